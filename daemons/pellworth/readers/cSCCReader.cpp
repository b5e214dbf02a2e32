#include "readers/cSCCReader.h"

#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/secc/SccDbusInterface.h"
#include "types/sysctrl/RelayPhaseSwitchMode.h"

#include <logwell/DLT_Logs.h>

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>
#include <QMetaEnum>

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kSccService = QStringLiteral("de.tolvik.SCC");

// Whole amperes, cut toward zero. NaN, an infinity or a value beyond int has no whole number
// to cut to (the bare conversion is undefined): nothing.
std::optional<int> truncated(double value)
{
    if (!std::isfinite(value) || value <= double(std::numeric_limits<int>::min()) - 1.0
        || value >= double(std::numeric_limits<int>::max()) + 1.0)
        return std::nullopt;
    return int(value);
}

void storeConsolidatedMaxCurrent(IDatabase* database, double value)
{
    if (const std::optional<int> amperes = truncated(value))
        database->SetChargingMaxCurrent(*amperes);
    else
        qWarning() << "[cSCCReader] Consolidated max current is no number of amperes:" << value;
}

QString modeText(sysCtrl::data::relay::RelayPhaseSwitchMode mode)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<sysCtrl::data::relay::RelayPhaseSwitchMode>().valueToKey(int(mode)));
}

} // namespace

cSCCReader::cSCCReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cSCCReader::~cSCCReader()
{
    readers::DropProxy(m_pSECCInterface);
    readers::DropProxy(m_watcher);
}

bool cSCCReader::Init()
{
    qInfo() << "[cSCCReader] Starting SECC Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSccService, &cSCCReader::onDBUSSig_serviceStarted,
                              &cSCCReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cSCCReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cSCCReader] dbus is not registered!!!";
    return false;
}

void cSCCReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cSCCReader] DBus not initialized";
        return;
    }
    // Init's direct start and a registration queued at the same moment both land here: the
    // proxy of the first goes with its connections, so each signal is followed once.
    readers::DropProxy(m_pSECCInterface);
    m_pSECCInterface = new SccDbusInterface(kSccService, QStringLiteral("/"), m_connection);
    if (!m_pSECCInterface->isValid())
        qCritical() << "[cSCCReader] SECC interface is invalid";
    SccDbusInterface* p = m_pSECCInterface;
    connect(p, &SccDbusInterface::chargingStateChanged, this, &cSCCReader::onChargingStateChanged);
    connect(p, &SccDbusInterface::sigPropHMICurrentLimitChanged, this, &cSCCReader::onChargingUserLimitCurrent);
    connect(p, &SccDbusInterface::sigIsV2GPLCEnabledChanged, this, &cSCCReader::onConnectionPlcEnabledChanged);
    connect(p, &SccDbusInterface::sigHmiCurrentMinLimitChanged, this, &cSCCReader::onCurrentMinLimitChanged);
    connect(p, &SccDbusInterface::sigHmiCurrentMaxLimitChanged, this, &cSCCReader::onCurrentMaxLimitChanged);
    connect(p, &SccDbusInterface::sigConsolidatedMaxCurrentLimit, this, &cSCCReader::onChargingConsolidatedMaxCurrent);
    connect(p, &SccDbusInterface::sigChargingRestrictionsChanged, this, &cSCCReader::onChargingRestrictionsChanged);
    connect(p, &SccDbusInterface::sigPhaseSwitchInfoChanged, this, &cSCCReader::onPhaseSwitchInfoChanged);
    connect(p, &SccDbusInterface::sigPVExcessModeChanged, this, &cSCCReader::onPVExcessModeChanged);
    connect(p, &SccDbusInterface::json_ConnectedCarDetailsChanged, this, &cSCCReader::onConnectedCarDetailsChanged);
    connect(p, &SccDbusInterface::sigV2GGridConfigurationsUpdated, this, &cSCCReader::onV2GGridConfigurationsUpdated);
    connect(p, &SccDbusInterface::sigGridRegulationChanged, this, &cSCCReader::onV2gGridRegulationsUpdated);
    m_serviceUp = true;

    readPhaseSwitchInfo();
    readChargingState();
    readChargingLimitCurrent();
    readConsolidatedMaxCurrent();
    readChargingRestrictions();
    readPlcStatus();
    readMinCurrentCapability();
    readMaxCurrentCapability();
    readConnectedCarDetails();
    readGridCountryCodes();
    readGridCountryInfo();
    readGridConfiguration();
    readGridSettingsEnabled();
    readPvOptimizationMode();
    readGridRegulationsSettings();
}

void cSCCReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cSCCReader] Service was stopped during runtime";
    readers::DropProxy(m_pSECCInterface);
    m_serviceUp = false;
}

bool cSCCReader::usable() const
{
    return m_pSECCInterface && m_pSECCInterface->isValid();
}

void cSCCReader::readPhaseSwitchInfo()
{
    if (!usable()) {
        qCritical() << "void cSCCReader::readPhaseSwitchInfo()" << "m_pSECCInterface is either invalid or nullptr";
        return;
    }
    storePhaseSwitchInfo(m_pSECCInterface->propPhaseSwitchInfo(), true);
}

void cSCCReader::readChargingState()
{
    if (!usable()) {
        qWarning() << "[cSCCReader] readChargingState read problem!";
        return;
    }
    m_database->SetActualChargingState(m_pSECCInterface->ChargeState());
}

void cSCCReader::readChargingLimitCurrent()
{
    if (!usable()) {
        qWarning() << "[cSCCReader] readChargingLimitCurrent read problem!";
        return;
    }
    m_database->SetChargingUserLimitCurrent(m_pSECCInterface->propHMICurrentLimit());
}

void cSCCReader::readConsolidatedMaxCurrent()
{
    if (!usable()) {
        qWarning() << "[cSCCReader] readConsolidatedMaxCurrent read problem!";
        return;
    }
    storeConsolidatedMaxCurrent(m_database, m_pSECCInterface->propConsolidatedMaxCurrentLimit());
}

void cSCCReader::readChargingRestrictions()
{
    if (!usable()) {
        qWarning() << "[cSCCReader]readChargingRestrictions read problem!";
        return;
    }
    m_database->SetChargingRestrictions(m_pSECCInterface->propChargingRestrictions());
}

void cSCCReader::readPlcStatus()
{
    if (!usable()) {
        qWarning() << "[cSCCReader] readPlcStatus read Problem!";
        return;
    }
    m_database->SetConnectionPlcEnabled(m_pSECCInterface->propIsV2GPLCEnabled());
}

void cSCCReader::readMinCurrentCapability()
{
    if (!usable()) {
        qWarning() << "[cSCCReader] readMinCurrentCapability Problem!";
        return;
    }
    m_database->SetSystemGridMinCurrentCapabilityJson(int(m_pSECCInterface->propHmiCurrentMinLimit()));
}

void cSCCReader::readMaxCurrentCapability()
{
    if (!usable()) {
        qWarning() << "[cSCCReader] readMaxCurrentCapability Problem!";
        return;
    }
    m_database->SetSystemGridMaxCurrentCapabilityJson(int(m_pSECCInterface->propHmiCurrentMaxLimit()));
}

void cSCCReader::readConnectedCarDetails()
{
    if (!usable()) {
        qWarning() << "readConnectedCarDetails" << "Could not read car connected details !";
        return;
    }
    const QString details = m_pSECCInterface->json_ConnectedCarDetails();
    m_database->SetConnectedCarDetails(details);
    qInfo() << "readConnectedCarDetails" << "Car connected details Updated to: " << details;
}

void cSCCReader::readGridCountryCodes()
{
    if (!usable()) {
        qInfo() << "readGridCountryCodes" << "Grid country code read Problem!";
        return;
    }
    const QString defaults = m_pSECCInterface->propGridDefaultSettings();
    m_database->SetCountryCodeListDefaults(defaults);
    qInfo() << "readGridCountryCodes" << "Grid country code defaults updated to: " << defaults;
}

void cSCCReader::readGridCountryInfo()
{
    if (!usable()) {
        qInfo() << "readGridCountryInfo" << "Grid country Info read Problem!";
        return;
    }
    const QString info = m_pSECCInterface->propisGridSettingsToBeDisplayed() ? QStringLiteral("NoContent") : QString();
    m_database->SetV2GCountryInfo(info);
    qInfo() << "readGridCountryInfo" << "Grid country Info updated to: " << info;
}

void cSCCReader::readGridConfiguration()
{
    if (!usable()) {
        qInfo() << "readGridConfiguration" << "Grid code settings Read Problem!";
        return;
    }
    const QString configuration = m_pSECCInterface->propGridConfigurationSettings();
    m_database->SetV2GGridConfiguration(configuration);
    qInfo() << "readGridConfiguration" << "Grid code settings Updated to: " << configuration;
}

void cSCCReader::readGridSettingsEnabled()
{
    if (!usable()) {
        qInfo() << "readGridSettingsEnabled" << "gridSettingsEnabled Read Problem!";
        return;
    }
    const bool enabled = m_pSECCInterface->propGridSettingsEnabled();
    m_database->SetV2GEnabled(enabled);
    qInfo() << "readGridSettingsEnabled" << "gridSettingsEnabled Updated to: " << enabled;
}

void cSCCReader::readPvOptimizationMode()
{
    if (!usable()) {
        qWarning() << "readPvOptimizationMode" << "PV Optimization Mode Read Problem!";
        return;
    }
    const int mode = m_pSECCInterface->propPVExcessMode();
    m_database->SetPvOptimizationMode(mode);
    qInfo() << "readPvOptimizationMode" << "PV Optimization Mode Updated to: " << mode;
}

void cSCCReader::readGridRegulationsSettings()
{
    if (!usable()) {
        qInfo() << "readGridRegulationsSettings" << "Grid regulations settings Read Problem!";
        return;
    }
    const QString regulation = m_pSECCInterface->propGridRegulation();
    m_database->SetV2gGridRegulationsSettings(regulation);
    qInfo() << "readGridRegulationsSettings" << "Grid regulations settings Updated to: " << regulation;
}

void cSCCReader::onChargingStateChanged(int chargingState)
{
    qInfo() << "[cSCCReader] Charging state changed " << chargingState;
    m_database->SetActualChargingState(chargingState);
}

void cSCCReader::onChargingUserLimitCurrent(int chargingLimitCurrent)
{
    qCInfo(svc) << "[cSCCReader] Charging user limit - current changed " << chargingLimitCurrent;
    m_database->SetChargingUserLimitCurrent(chargingLimitCurrent);
}

void cSCCReader::onChargingConsolidatedMaxCurrent(double consolidatedMaxCurrent)
{
    qInfo() << "[cSCCReader] Charging consolidated limit - current changed " << consolidatedMaxCurrent;
    storeConsolidatedMaxCurrent(m_database, consolidatedMaxCurrent);
}

void cSCCReader::onChargingRestrictionsChanged(const QString& chargingRestrictions)
{
    qInfo() << "[cSCCReader] Charging Restrictions Changed - chargingRestrictions: " << chargingRestrictions;
    m_database->SetChargingRestrictions(chargingRestrictions);
}

void cSCCReader::onPhaseSwitchInfoChanged(const QString& phaseSwitchInfo)
{
    storePhaseSwitchInfo(phaseSwitchInfo, false);
}

void cSCCReader::onConnectionPlcEnabledChanged(bool PlcStatus)
{
    m_database->SetConnectionPlcEnabled(PlcStatus);
}

void cSCCReader::onCurrentMinLimitChanged(uint MinCurrentLimit)
{
    if (!usable()) {
        qWarning() << "[cSCCReader] onCurrentMinLimitChanged Read Problem!";
        return;
    }
    qInfo() << "[cSCCReader] Min Current Limit Updated to: " << MinCurrentLimit;
    m_database->SetSystemGridMinCurrentCapabilityJson(int(MinCurrentLimit));
}

void cSCCReader::onCurrentMaxLimitChanged(uint MaxCurrentLimit)
{
    if (!usable()) {
        qWarning() << "[cSCCReader] onCurrentMaxLimitChanged Read Problem!";
        return;
    }
    qInfo() << "[cSCCReader] Max Current Limit Updated to: " << MaxCurrentLimit;
    m_database->SetSystemGridMaxCurrentCapabilityJson(int(MaxCurrentLimit));
}

void cSCCReader::onPVExcessModeChanged(int pvOptiMode)
{
    if (!usable()) {
        qWarning() << "onPVExcessModeChanged" << "PV Optimization Mode Read Problem!";
        return;
    }
    qInfo() << "onPVExcessModeChanged" << "PV Optimization Mode Updated to: " << pvOptiMode;
    m_database->SetPvOptimizationMode(pvOptiMode);
}

void cSCCReader::onV2GGridConfigurationsUpdated()
{
    readGridCountryCodes();
    readGridCountryInfo();
    readGridConfiguration();
    readGridSettingsEnabled();
}

void cSCCReader::onConnectedCarDetailsChanged(const QString& carDetails)
{
    m_database->SetConnectedCarDetails(carDetails);
    qInfo() << "onConnectedCarDetailsChanged" << "Car connected details Updated to: " << carDetails;
}

void cSCCReader::onV2gGridRegulationsUpdated()
{
    readGridRegulationsSettings();
}

void cSCCReader::storePhaseSwitchInfo(const QString& text, bool fromRead)
{
    if (text.isEmpty()) {
        qWarning() << "[cSCCReader] phaseSwitchInfo string is empty";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        qWarning() << (fromRead ? "[cSCCReader] phaseSwitchInfo Jdocument is not an object"
                                : "[cSCCReader] phaseSwitchInfo doc is not an object");
        return;
    }
    qInfo() << (fromRead ? "[cSCCReader] reading phaseSwitchInfo" : "[cSCCReader] phaseSwitchInfo Changed");
    if (const std::optional<QString> state = RelaisSwitchStateOf(document.object()))
        m_database->SetRelaisSwitchState(*state);
}

std::optional<QString> cSCCReader::RelaisSwitchStateOf(const QJsonObject& info)
{
    for (const char* key : {"SecondRelayAssembled", "PhaseL23Available", "SwitchPossible", "HlcLimitation",
                            "PhaseSwitchPending", "AutoPhaseSwitchEnabled"}) {
        if (!info.value(QLatin1String(key)).isBool()) {
            qWarning() << "[cSCCReader] Couldn't get phaseSwitchInfo from object";
            return std::nullopt;
        }
    }
    for (const char* key : {"ActualPhaseTerminals", "PhaseSwitchRequest"}) {
        if (!info.value(QLatin1String(key)).isDouble()) {
            qWarning() << "[cSCCReader] Couldn't get phaseSwitchInfo from object";
            return std::nullopt;
        }
    }
    const auto flag = [&info](const char* key) { return info.value(QLatin1String(key)).toBool(); };

    using sysCtrl::data::relay::RelayPhaseSwitchMode;
    QString mode;
    if (flag("AutoPhaseSwitchEnabled")) {
        qInfo() << "[cSCCReader] Phase switch mode is automatic";
        mode = modeText(RelayPhaseSwitchMode::automatic);
    } else {
        qInfo() << "[cSCCReader] Phase switch mode is manual";
        mode = modeText(RelayPhaseSwitchMode::manual);
    }

    const int actual = info.value(QLatin1String("ActualPhaseTerminals")).toInt();
    int target = info.value(QLatin1String("PhaseSwitchRequest")).toInt();
    if (target == 0 || flag("HlcLimitation"))
        target = actual;
    qInfo() << "[cSCCReader] Relay status is" << actual << "phase. Requested:" << target;
    QString currentState = QStringLiteral("threePhase");
    if (target == 1) {
        currentState = QStringLiteral("onePhase");
    } else if (target != 3) {
        qWarning() << "[cSCCReader] Invalid number of phases:" << target << ", fallback to 3";
    }

    QString value = currentState;
    QString reason;
    if (!flag("SecondRelayAssembled")) {
        qInfo() << "[cSCCReader] Phase switch is not available";
        value = QStringLiteral("notAvailable");
    } else if (!flag("PhaseL23Available")) {
        qInfo() << "[cSCCReader] Phase switch is not possible due to grid limitation";
        value = QStringLiteral("notPossible");
        reason = QStringLiteral("gridLimitation");
    } else if (!flag("SwitchPossible")) {
        qWarning() << "[cSCCReader] This state should not be reached. Wrong PhaseSwitchInfo";
        value = QStringLiteral("notAvailable");
    } else if (flag("HlcLimitation")) {
        qInfo() << "[cSCCReader] Phase switch is not possible due to HLC limitation";
        value = QStringLiteral("notPossible");
        reason = QStringLiteral("hlcLimitation");
    } else if (flag("PhaseSwitchPending")) {
        qInfo() << "[cSCCReader] Phase switch is pending";
        value = QStringLiteral("switchInProgress");
    } else {
        qInfo() << "[cSCCReader] Phase switch is available";
    }

    const QJsonObject state{{QStringLiteral("currentState"), currentState},
                            {QStringLiteral("limitationReason"), reason},
                            {QStringLiteral("mode"), mode},
                            {QStringLiteral("value"), value}};
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Indented));
}
