#pragma once
// The store's reader of the co-processor daemon: identification, per-phase measurements with
// the phase limits, relay temperature and grid frequency, the grid cable's current selection
// and phase count, socket-lock configuration and state, the car cable, and the SECC leaf
// certificate's subject, which it also writes back.

#include "store/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;
class QDBusServiceWatcher;

class CDBICanSync : public QObject
{
    Q_OBJECT
public:
    enum NetSelection { INVALID = 0, SinglePhase = 5, ThreePhase = 7 };
    Q_ENUM(NetSelection)

    explicit CDBICanSync(IDatabase* database, QObject* parent = nullptr);
    ~CDBICanSync() override;

    // The phase count of a raw grid-cable value.
    static NetSelection NetSelectionOf(int raw);
    // The power-board software version of "propjIcanPwrIdentSW".
    static QString PowerSoftwareVersion(const QString& json);
    // "CHINA" when the region text reads 1, else "RDW".
    static QString CountryOfRegion(const QByteArray& content);
    // The per-phase values of an energy text into the record; false (record unchanged) when
    // the text is no complete measurement.
    static bool ApplyEnergy(const QString& json, IcanMeterValues& values);

signals:
    void sig_GridNetChanged(int gridNetSelection);
    void sig_GridCurrentChanged(int gridCurrentSelection);
    void sigSeccLeafSubjectCountryChanged(QString SeccLeafSubjectCountry);
    void sigSeccLeafSubjectOrganizationChanged(QString SeccLeafSubjectOrganization);

public slots:
    void Init();
    void SetSeccLeafSubjectCountry(QString country);
    void SetSeccLeafSubjectOrganization(QString organization);
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanAvailable();
    void onICanSig_IcanCurrentChanged(QString current);
    void onICanSig_RelayTempChanged(QString propjIcanTemp);
    void setPhaseSpecificMeasurands();
    void onICanSig_GridCurrentSelectionChanged(int gridCurrentSelection);
    void onICanSig_GridNetSelectionChanged(int gridNetSelection);
    void onIcanSig_SocketLockConfigStatChanged(unsigned int SocketLockConfig);
    void onSetSocketLockConfig(unsigned int SocketLockConfig);
    void onIcanSig_StateCarCableChanged(bool carCableState);
    void onIcanSocketOutletLockState(unsigned int SocketOutletState);
    void readICanData();

private:
    bool iCanUsable() const;
    bool iCanValid() const;
    DeviceIdentificationData readIdentification();
    void readCable();
    void takeNetSelection(int raw);
    void refreshMeasurements();
    void readLeafSubject(bool country);
    void writeLeafSubject(bool country, const QString& text);

    IDatabase* m_database;
    iCanDbusInterface* m_ican = nullptr;
    m4EEPROMControllerDbusInterface* m_eeprom = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IcanMeterValues m_values;
    NetSelection m_netSelection = INVALID;
    unsigned int m_currentSelection = 0;
};
