#pragma once
// Follows the co-processor's iCAN interface: the external charging lock, and whether the
// device is a calibration-law variant (told once per start of the service, never withdrawn).

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;
class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;

class CICanReader : public QObject
{
    Q_OBJECT
public:
    explicit CICanReader(QObject* parent = nullptr);
    ~CICanReader() override;

    void startProcessing(QDBusConnection* connection);

Q_SIGNALS:
    void sig_initialiCANStart();
    void sigIsChargeLockEnabled(bool isChargeLockEnabled);
    void sigEichrechtDeviceDetected();

public Q_SLOTS:
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanSig_ChargeLockChanged(bool chargeLockEnabled);

private:
    void readInitialData();

    iCanDbusInterface* m_ican = nullptr;
    m4EEPROMControllerDbusInterface* m_eeprom = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection* m_connection = nullptr;
};
