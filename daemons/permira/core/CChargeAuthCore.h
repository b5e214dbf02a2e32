#pragma once
// Decides whether charging is authorized: loads the modules the settings allow, asks them in
// a fixed order when something happens and publishes the first authorizing module's result.
// Inputs arrive as slots (plug state, charge lock, OCPP switch, module states); the bus is
// reached only through IAuthCoreBus.

#include "CChargeAuthModule.h"
#include "IAuthCoreBus.h"

#include "types/auth/CAuthInfo.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <optional>

namespace PersClient {
class iVaultClient;
}

namespace chargeAuth {
namespace core {

class CChargeAuthCore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthorized READ isAuthorized)
    Q_PROPERTY(bool isAuthorizedManually READ isAuthorizedManually)
    Q_PROPERTY(QString currentAuthorizationModule READ currentAuthorizationModule)
    Q_PROPERTY(bool isFreeChargingEnabled READ isFreeChargingEnabled WRITE setFreeChargingEnabled)
    Q_PROPERTY(QString authInfo READ authInfo)
    Q_PROPERTY(bool isCalibrationLawConfigEnabled READ isCalibrationLawConfigEnabled)
public:
    using IChargeAuthModule = authModule::IChargeAuthModule;

    // Modules may be null while their kind is not built; they are then never loaded.
    CChargeAuthCore(IAuthCoreBus& bus, PersClient::iVaultClient& vault, IChargeAuthModule* freeCharge,
                    IChargeAuthModule* ocpp, IChargeAuthModule* nfc, IChargeAuthModule* pnc,
                    IChargeAuthModule* direct, IChargeAuthModule* modbus, QObject* parent = nullptr);
    ~CChargeAuthCore() override;

    bool isAuthorized() const { return m_authorized; }
    bool isAuthorizedManually() const { return m_authorizedManually; }
    QString currentAuthorizationModule() const;
    bool isFreeChargingEnabled() const { return m_freeChargingEnabled; }
    // The property's write: applies the value without the calibration-law refusal.
    void setFreeChargingEnabled(bool enabled);
    QString authInfo() const;
    bool isCalibrationLawConfigEnabled() const { return m_calibrationLawConfigEnabled; }

    bool isStarted() const { return m_started; }
    bool isCarUnplugged() const { return m_carUnplugged; }
    QList<IChargeAuthModule*> loadedModules() const;

    // The SECC daemon's charge state when its link starts: a car found plugged in is noted
    // (without a decision).
    void onInitialChargeState(int state);
    // The link to the SECC daemon started, with its charge state (none when unreadable): the
    // decision follows for a plugged-in car (none is made for an empty socket, which would
    // publish free charging as an authorization without a car).
    void onSccStarted(std::optional<int> initialState);
    // The decision; true when some loaded module authorizes.
    bool checkAuthorization();

    static QString chargeStateText(int state);

Q_SIGNALS:
    void isAuthorizedChanged(bool isAuthorized);
    void isFreeChargingEnabledChanged(bool freeChargingEnabled);
    void sigCalibrationLawConfigChanged(bool calibrationLawConfigEnabled);
    void authInfoChanged(const QString& authInfo);
    void sigChargingAuthAndStarted(const QString& moduleName);
    void sigChargingStopped();
    void sigIsCarUnplugged(bool isCarUnplugged);

public Q_SLOTS:
    void methSetIsFreeChargingEnabled(bool enabled);
    bool methEnableCalibrationLawConfig();
    bool methDisableCalibrationLawConfig();
    void onNewAuthState(chargeAuth::authModule::PermiraModules module, chargeAuth::authModule::PermiraState state);
    void onInitIsOCPPEnabled(bool value);
    void onIsOCPPEnabledChanged(bool value);
    void onIsChargeLockEnabledChanged(bool enabled);
    void onEichrechtDeviceDetected();
    void triggerRFIDLed(uint ledStatus);
    // The persistency registration succeeded (first time or after a factory reset): the
    // settings can be read now, and the modules loaded once the core has started.
    void onReloadParameters();
    void onChargingStateChanged(int state);

private:
    void startUp();
    void readSettings();
    void setFreeCharging(bool value);
    void setCalibrationLawConfig(bool value);
    void storeSettings();
    void loadModules();
    void cancelAuthorization();
    void plugIn();
    QString recordText() const;

    IAuthCoreBus& m_bus;
    PersClient::iVaultClient& m_vault;
    IChargeAuthModule* const m_freeCharge;
    IChargeAuthModule* const m_ocpp;
    IChargeAuthModule* const m_nfc;
    IChargeAuthModule* const m_pnc;
    IChargeAuthModule* const m_direct;
    IChargeAuthModule* const m_modbus;
    QMutex m_lock;
    QList<IChargeAuthModule*> m_loaded;
    bool m_freeChargingEnabled = false;
    bool m_ocppEnabled = false;
    bool m_calibrationLawConfigEnabled = false;
    bool m_chargeLock = false;
    bool m_authorized = false;
    bool m_authorizedManually = false;
    QString m_currentModule;
    bool m_carUnplugged = true;
    bool m_calibrationLawDevice = false;
    bool m_started = false;
    // Set once the settings could be read: nothing is loaded from defaults before.
    bool m_settingsReadable = false;
    auth::data::CAuthInfo m_record;
};

} // namespace core
} // namespace chargeAuth
