#pragma once
// Follows the system controller's power controller: energy saving, onboarding, disclaimer,
// brand, device state, relay switching, the selected phases and current, the factory reset.
// When onboarding ends it hands the selected phase type and current back to the controller.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class CPowerControllerDBusInterface;

class cPowerControllerReader : public QObject
{
    Q_OBJECT

public:
    explicit cPowerControllerReader(IDatabase* database, QObject* parent = nullptr);
    ~cPowerControllerReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onPowerSavingChanged(bool powerSavingEnabledStatus);
    void isOnBoardingChanged(bool isOnboardingEnabled);
    void onDisclaimerConfirmedChanged(bool disclaimerConfirmed);
    void onDeviceStateChanged(const QString& deviceState);
    void onRelaisSwitchEnabledChanged(bool relaisSwitchEnabled);
    void onRelayPhaseSwitchModeChanged(int mode);

private:
    bool usable() const;
    void readLastFactoryResetMethod();
    void readPowerSavingStatus(bool value);
    void readIsOnboardingStatus(bool value);
    void readElectronicTypePlate();
    void readIsDisclaimerConfirmed();
    void readDeviceState();
    void readRelaysEnabled();
    void readRelayPhaseSwitchingMode();
    void readChargingPhaseTypeSelected();
    void readMaxCurrentSelected();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CPowerControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
