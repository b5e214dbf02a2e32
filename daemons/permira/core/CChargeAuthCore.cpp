#include "CChargeAuthCore.h"

#include "logwell/DLT_Logs.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace chargeAuth {
namespace core {

using namespace authModule;

namespace {
const QString kFreeChargeKey = QStringLiteral("freeChargeEnabled");
const QString kCalibrationLawKey = QStringLiteral("calibrationLawConfigEnabled");
const QString kNfcName = moduleText(NFCChargeModule);
const QString kOcppName = moduleText(OCPPChargeModule);
const QString kFreeName = moduleText(FreeChargeModule);
constexpr uint kLedWaitingForCard = 7;
constexpr uint kLedOtherAuthorization = 26;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}
} // namespace

CChargeAuthCore::CChargeAuthCore(IAuthCoreBus& bus, PersClient::iVaultClient& vault, IChargeAuthModule* freeCharge,
                                 IChargeAuthModule* ocpp, IChargeAuthModule* nfc, IChargeAuthModule* pnc,
                                 IChargeAuthModule* direct, IChargeAuthModule* modbus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_vault(vault)
    , m_freeCharge(freeCharge)
    , m_ocpp(ocpp)
    , m_nfc(nfc)
    , m_pnc(pnc)
    , m_direct(direct)
    , m_modbus(modbus)
{
    registerAuthMetaTypes();
}

CChargeAuthCore::~CChargeAuthCore()
{
    m_bus.withdraw();
}

QString CChargeAuthCore::currentAuthorizationModule() const
{
    qInfo().noquote() << "[CChargeAuthCore] Module which has provided the ongoing authorization:" << m_currentModule;
    return m_currentModule;
}

void CChargeAuthCore::setFreeChargingEnabled(bool enabled)
{
    setFreeCharging(enabled);
}

QString CChargeAuthCore::authInfo() const
{
    return recordText();
}

QString CChargeAuthCore::recordText() const
{
    return QString::fromUtf8(QJsonDocument(QJsonObject(m_record)).toJson(QJsonDocument::Compact));
}

QList<CChargeAuthCore::IChargeAuthModule*> CChargeAuthCore::loadedModules() const
{
    return m_loaded;
}

QString CChargeAuthCore::chargeStateText(int state)
{
    static const char* const texts[] = {"Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished"};
    if (state < 0 || state > 6)
        return QString();
    return QString::fromLatin1(texts[state]);
}

void CChargeAuthCore::methSetIsFreeChargingEnabled(bool enabled)
{
    if (m_calibrationLawConfigEnabled && enabled) {
        qWarning() << "[CChargeAuthCore] Calibration law config has been enabled - freecharging not possible!";
        return;
    }
    setFreeCharging(enabled);
}

bool CChargeAuthCore::methEnableCalibrationLawConfig()
{
    if (!m_calibrationLawDevice) {
        qWarning() << "[CChargeAuthCore] Device is not a L-variant - calibration law config state cannot be changed!";
        return false;
    }
    if (!m_ocppEnabled) {
        qWarning() << "[CChargeAuthCore] OCPP not enabled - calibration law config could not be enabled!";
        return false;
    }
    if (m_calibrationLawConfigEnabled) {
        qWarning() << "[CChargeAuthCore] Calibration law config already enabled!";
        return false;
    }
    setCalibrationLawConfig(true);
    return true;
}

bool CChargeAuthCore::methDisableCalibrationLawConfig()
{
    if (!m_calibrationLawConfigEnabled) {
        qWarning() << "[CChargeAuthCore] Calibration law config already disabled!";
        return false;
    }
    setCalibrationLawConfig(false);
    return true;
}

void CChargeAuthCore::onNewAuthState(PermiraModules module, PermiraState state)
{
    switch (module) {
    case FreeChargeModule:
        return;
    case DirectAuthChargeModule:
    case PnCModule:
    case ModbusChargeModule:
        if (state == Authorized)
            checkAuthorization();
        else
            cancelAuthorization();
        return;
    case NFCChargeModule:
    case OCPPChargeModule:
        if (state != Authorized)
            cancelAuthorization();
        else if (!m_carUnplugged)
            checkAuthorization();
        return;
    }
    qWarning() << "[CChargeAuthCore] Unknown module - it should never happen!";
}

void CChargeAuthCore::onInitIsOCPPEnabled(bool value)
{
    m_ocppEnabled = value;
    startUp();
}

void CChargeAuthCore::onIsOCPPEnabledChanged(bool value)
{
    m_ocppEnabled = value;
    if (!m_started)
        startUp();
    if (m_ocppEnabled && m_freeChargingEnabled) {
        qInfo() << "[CChargeAuthCore] OCPP enabled - disabling freecharging...";
        m_freeChargingEnabled = false;
        Q_EMIT isFreeChargingEnabledChanged(false);
        storeSettings();
    }
    loadModules();
}

void CChargeAuthCore::onIsChargeLockEnabledChanged(bool enabled)
{
    m_chargeLock = enabled;
    if (enabled) {
        qCInfo(svc) << "[CChargeAuthCore] External charging lock enabled";
        if (m_authorized)
            cancelAuthorization();
        else
            Q_EMIT sigChargingStopped();
    } else {
        qCInfo(svc) << "[CChargeAuthCore] External charging lock disabled";
    }
}

void CChargeAuthCore::onEichrechtDeviceDetected()
{
    qInfo() << "[CChargeAuthCore] Device is Eichrecht compliant";
    m_calibrationLawDevice = true;
}

void CChargeAuthCore::triggerRFIDLed(uint ledStatus)
{
    m_bus.sendLedEvent(ledStatus);
}

void CChargeAuthCore::onReloadParameters()
{
    m_settingsReadable = true;
    readSettings();
}

void CChargeAuthCore::startUp()
{
    m_started = true;
    qInfo() << "[CChargeAuthCore] Reading initial states from the persistency...";
    if (m_settingsReadable) {
        readSettings();
        loadModules();
    } else {
        // A default read now could enable free charging and overwrite what is stored.
        qInfo() << "[CChargeAuthCore] Persistency not registered yet - settings follow the registration";
    }
    m_bus.watchScc();
    m_bus.publish(this);
}

void CChargeAuthCore::readSettings()
{
    int freeCharge = 1;
    const bool freeChargeRead = m_vault.read(kFreeChargeKey, freeCharge, 1);
    int calibrationLaw = 0;
    const bool calibrationLawRead = m_vault.read(kCalibrationLawKey, calibrationLaw, 0);
    // Both are read before either is applied: applying one stores both, which would otherwise
    // overwrite the stored calibration-law setting with the one held before the read.
    m_calibrationLawConfigEnabled = calibrationLaw != 0;
    if (freeChargeRead) {
        setFreeCharging(freeCharge != 0);
    } else {
        qWarning("[CChargeAuthCore] - Reading freecharge from persistency failed, default value '%s' will be used and "
                 "storing to persistency will be skipped",
                 boolText(true));
        m_freeChargingEnabled = true;
        Q_EMIT isFreeChargingEnabledChanged(true);
    }
    if (!calibrationLawRead)
        qWarning("[CChargeAuthCore] - Reading calibrationLawConfig from persistency failed, default value '%s' will be used",
                 boolText(false));
    setCalibrationLawConfig(calibrationLaw != 0);
}

void CChargeAuthCore::setFreeCharging(bool value)
{
    if (value == m_freeChargingEnabled)
        return;
    qCInfo(svc).noquote() << "Free charging enabled changed to:" << boolText(value);
    m_freeChargingEnabled = value;
    if (!value)
        m_currentModule.clear();
    Q_EMIT isFreeChargingEnabledChanged(value);
    storeSettings();
    loadModules();
}

void CChargeAuthCore::setCalibrationLawConfig(bool value)
{
    m_calibrationLawConfigEnabled = value;
    if (value && m_freeChargingEnabled) {
        qInfo() << "[CChargeAuthCore] Enabling calibration law config - freecharging will be disabled";
        m_freeChargingEnabled = false;
        Q_EMIT isFreeChargingEnabledChanged(false);
    }
    Q_EMIT sigCalibrationLawConfigChanged(m_calibrationLawConfigEnabled);
    storeSettings();
    loadModules();
}

void CChargeAuthCore::storeSettings()
{
    m_vault.storeValue(kFreeChargeKey, int(m_freeChargingEnabled), true, true, PersClient::SurviveFlagCleared);
    m_vault.storeValue(kCalibrationLawKey, int(m_calibrationLawConfigEnabled), true, true, PersClient::SurviveFlagSet);
}

void CChargeAuthCore::loadModules()
{
    // Before the first OCPP reading and the first readable settings nothing is loaded.
    if (!m_started || !m_settingsReadable)
        return;
    QMutexLocker locker(&m_lock);
    m_loaded.clear();
    for (IChargeAuthModule* module : {m_freeCharge, m_ocpp, m_nfc, m_pnc, m_direct, m_modbus}) {
        if (module)
            module->setActive(false);
    }
    auto load = [this](IChargeAuthModule* module) {
        if (!module)
            return;
        qInfo().noquote() << QStringLiteral("[CChargeAuthCore] Loading %1...").arg(module->moduleName());
        m_loaded.append(module);
        module->setActive(true);
    };
    if (m_ocppEnabled) {
        load(m_ocpp);
    } else if (m_calibrationLawConfigEnabled) {
        qWarning() << "[CChargeAuthCore] Calibration law config is enabled - charge authorisation possible only via OCPP!";
    } else if (m_freeChargingEnabled) {
        load(m_freeCharge);
    } else {
        for (IChargeAuthModule* module : {m_nfc, m_pnc, m_direct, m_modbus})
            load(module);
    }
}

bool CChargeAuthCore::checkAuthorization()
{
    qInfo() << "[CChargeAuthCore] Checking authorization...";
    QMutexLocker locker(&m_lock);
    bool result = false;
    if (m_chargeLock) {
        qWarning() << "[CChargeAuthCore] External charging lock is activated, authorization is not allowed";
        Q_EMIT sigChargingStopped();
    } else {
        const QList<IChargeAuthModule*> modules = m_loaded;
        for (IChargeAuthModule* module : modules) {
            const QString name = module->moduleName();
            qInfo().noquote() << "[CChargeAuthCore] Current authorization state of the" << name << ":"
                              << module->AuthStateName();
            if (module->AuthState() != Authorized)
                continue;
            m_currentModule = name;
            qCInfo(svc).noquote() << "[CChargeAuthCore] Charging allowed by:" << name;
            Q_EMIT sigChargingAuthAndStarted(name);
            m_record.Token = module->AuthToken();
            m_record.Cause = module->AuthCause();
            if (m_record.Cause == CauseRfidCard)
                m_authorizedManually = true;
            Q_EMIT authInfoChanged(recordText());
            if (name != kNfcName && name != kOcppName && name != kFreeName)
                triggerRFIDLed(kLedOtherAuthorization);
            result = true;
            break;
        }
    }
    if (result != m_authorized) {
        m_authorized = result;
        Q_EMIT isAuthorizedChanged(result);
    }
    return result;
}

void CChargeAuthCore::cancelAuthorization()
{
    QMutexLocker locker(&m_lock);
    if (!m_authorized)
        return;
    qWarning().noquote() << "[CChargeAuthCore] Authorization cancelled by" << m_currentModule;
    m_authorized = false;
    m_authorizedManually = false;
    m_currentModule.clear();
    Q_EMIT isAuthorizedChanged(false);
    Q_EMIT sigChargingStopped();
    m_record = auth::data::CAuthInfo();
    Q_EMIT authInfoChanged(recordText());
}

void CChargeAuthCore::plugIn()
{
    qInfo() << "[CChargeAuthCore] Car plugged in";
    if (!m_ocppEnabled && !m_freeChargingEnabled) {
        const QList<IChargeAuthModule*> modules = loadedModules();
        for (IChargeAuthModule* module : modules) {
            if (module->type() == NFCChargeModule && module->isActive() && module->AuthState() != Authorized) {
                triggerRFIDLed(kLedWaitingForCard);
                break;
            }
        }
    }
    m_carUnplugged = false;
    Q_EMIT sigIsCarUnplugged(false);
}

void CChargeAuthCore::onInitialChargeState(int state)
{
    qInfo().noquote() << "[CChargeAuthCore] Initial charging state read from brannock:" << chargeStateText(state);
    if (state == 1 || state == 3)
        plugIn();
}

void CChargeAuthCore::onSccStarted(std::optional<int> initialState)
{
    // An unreadable state counts as "Unplugged", as the property's conversion gives it.
    onInitialChargeState(initialState.value_or(0));
    if (!m_carUnplugged)
        checkAuthorization();
}

void CChargeAuthCore::onChargingStateChanged(int state)
{
    qInfo().noquote() << "[CChargeAuthCore] Charging state changed to:" << chargeStateText(state);
    if (state == 1 || state == 3) {
        plugIn();
        checkAuthorization();
    } else if (state == 0) {
        qInfo() << "[CChargeAuthCore] Car unplugged";
        if (!m_ocppEnabled && !m_freeChargingEnabled)
            triggerRFIDLed(kLedOtherAuthorization);
        m_carUnplugged = true;
        Q_EMIT sigIsCarUnplugged(true);
        cancelAuthorization();
    }
}

} // namespace core
} // namespace chargeAuth
