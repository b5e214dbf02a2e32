#pragma once
// Follows the co-processor daemon: grid net selection, electronic type plate, ground
// monitoring, socket outlet, OTP parameters, FVK and RVK versions, root and leaf certificates.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class IDatabase;
class QDBusServiceWatcher;
class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;

namespace iCan::data {
class CICanPwrOtpParam;
}

class cRPMsgReader : public QObject
{
    Q_OBJECT

public:
    explicit cRPMsgReader(IDatabase* database, QObject* parent = nullptr);
    ~cRPMsgReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewGroundMonitoringStatus();
    void onIcanInitialised();
    void onNewGroundMonitoringAvailability();
    void onGridNetSelectionChanged(uint GridSelection);
    void onNewSocketOutletLockState();
    void onNewSocketOutletConfigState();
    void onReadRvkValue(int rvkMajor, int rvkMinor);
    void onReadOtpParameters(const QString& OtpParameters);

private:
    bool icanUsable() const;
    bool eepromUsable() const;
    void ReadKomIdentHw();
    void ReadElectronicTypePlate();
    void readOtpParameters();
    void storeOtpParameters(const QString& text, const char* routine);
    bool deserializeOtpParameters(const QString& text, iCan::data::CICanPwrOtpParam& parameters) const;
    void readGridNetSelection();
    void readGroundMonitorState();
    void readSocketOutletLockState();
    void readSocketOutletConfigState();
    void readGroundMonitorAvailability();
    void readRootCertificates();
    void readLeafCertificates();
    void storeRvk(int major, int minor);

    IDatabase* m_database;
    QDBusConnection m_connection;
    iCanDbusInterface* m_pICanInterface = nullptr;
    m4EEPROMControllerDbusInterface* m_pEEPROMInterface = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QString m_lastOtpParameters;
    bool m_serviceUp = false;
};
