#include "readers/CDBV2GSync.h"

#include "readers/ReaderBus.h"

#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ProxyGetter.h"
#include "clients/secc/SccDbusInterface.h"
#include "sendal/TransportUtils.h"
#include "smartcharge/SmartChargingTypes.h"
#include "types/scc/ChargingNeeds.h"
#include "types/scc/VehicleRecords.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonValue>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace {

const QString kSccService = QStringLiteral("de.tolvik.SCC");
const QString kSccPath = QStringLiteral("/");
constexpr double kNominalVoltage = 230.0;

// A whole number of a JSON number; nothing for other types and numbers beyond int.
std::optional<int> WholeNumber(double number)
{
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// One phase's limit reason: absent 0, a boolean 0 or 1, a number cut to a whole one; other
// types throw. Reasons outside 1 to 9 count as 0.
int ReasonOf(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return 0;
    int reason = 0;
    if (found->is_boolean())
        reason = found->get<bool>() ? 1 : 0;
    else // texts, arrays, objects and null throw the library's type error
        reason = WholeNumber(found->get<double>()).value_or(0);
    return reason >= 1 && reason <= 9 ? reason : 0;
}

nlohmann::json ParseStrict(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size());
}

} // namespace

CDBV2GSync::CDBV2GSync(IDatabase& database)
    : m_database(database)
    , m_connection(readers::ReaderConnection())
    , m_meterGroups(readers::MeterGroupsOf(database))
{
}

CDBV2GSync::~CDBV2GSync()
{
    delete m_scc;
    delete m_watcher;
}

void CDBV2GSync::Init()
{
    if (m_scc)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSccService, &CDBV2GSync::onV2GServiceStarted,
                              &CDBV2GSync::onV2GServiceStopped)) {
        qInfo("[CDBV2GSync] V2G dbus service is available");
        onV2GServiceStarted();
    }
}

void CDBV2GSync::onV2GServiceStarted()
{
    qInfo("[CDBV2GSync] Starting late");
    readers::DropProxy(m_scc); // seen twice: the signals stay connected once
    m_scc = new SccDbusInterface(kSccService, kSccPath, m_connection);

    const auto queued = Qt::QueuedConnection;
    connect(m_scc, &SccDbusInterface::chargingStateChanged, this, &CDBV2GSync::onV2GSig_stateOfChargeChanged, queued);
    connect(m_scc, &SccDbusInterface::sigSessionEnergyChanged, this, &CDBV2GSync::onV2GSig_sigSessionEnergyChanged,
            queued);
    connect(m_scc, &SccDbusInterface::sigPowerStatusEVChanged, this, &CDBV2GSync::onV2GSig_sigPowerStatusEVChanged,
            queued);
    connect(m_scc, &SccDbusInterface::sigEVChargingNeeds, this, &CDBV2GSync::onV2GSig_EVChargingNeeds, queued);
    connect(m_scc, &SccDbusInterface::sigSECC_ACPowerPlan, this, &CDBV2GSync::onV2GSig_EVChargeSchedule, queued);
    connect(m_scc, &SccDbusInterface::sigIsV2GPLCEnabledChanged, this, &CDBV2GSync::onV2GSig_PLCEnabledChanged,
            queued);
    connect(m_scc, &SccDbusInterface::powerLimitReasonChanged, this, &CDBV2GSync::onV2GSig_powerLimitReasonChanged,
            queued);
    connect(m_scc, &SccDbusInterface::sigConsolidatedMaxCurrentLimit, this,
            &CDBV2GSync::onV2GSig_V2GCurrentLimitChanged, queued);
    connect(m_scc, &SccDbusInterface::sigPVExcessModeChanged, this, &CDBV2GSync::onV2GSig_V2GPVChargingModeChanged,
            queued);
    connect(m_scc, &SccDbusInterface::sigPhaseSwitchInfoChanged, this, &CDBV2GSync::onV2GSig_PhaseSwitchInfoChanged,
            queued);
    connect(m_scc, &SccDbusInterface::sigPropHMICurrentLimitChanged, this, &CDBV2GSync::onV2Gsig_HMICurrentChanged,
            queued);
    connect(m_scc, &SccDbusInterface::sigChargeParamEVUpdated, this, &CDBV2GSync::onV2Gsig_ChargeParamEVUpdated,
            queued);
    connect(m_scc, &SccDbusInterface::json_ConnectedCarDetailsChanged, this,
            &CDBV2GSync::onV2Gsig_ConnectedCarDetailsChanged, queued);
    connect(m_scc, &SccDbusInterface::sigHmiCurrentMinLimitChanged, this,
            &CDBV2GSync::onV2Gsig_HMICurrentMinLimitChanged, queued);
    connect(m_scc, &SccDbusInterface::sigHmiCurrentMaxLimitChanged, this,
            &CDBV2GSync::onV2Gsig_HMICurrentMaxLimitChanged, queued);

    RefreshStatus();
    onV2GSig_V2GCurrentLimitChanged(m_scc->propConsolidatedMaxCurrentLimit());
    onV2GSig_powerLimitReasonChanged(m_scc->json_powerLimitReason());
    emit sigV2GServiceAvailable();
    const int hmiCurrent = m_scc->propHMICurrentLimit();
    qInfo() << "[CDBV2GSync] HMI Current Limit is :" << hmiCurrent;
    m_database.SetHmiCurrentMaxLimit(static_cast<int>(m_scc->propHmiCurrentMaxLimit()));
    m_database.SetHmiCurrentMinLimit(static_cast<int>(m_scc->propHmiCurrentMinLimit()));
    m_database.SetHmiCurrent(hmiCurrent);
}

void CDBV2GSync::onV2GServiceStopped()
{
    qCritical("[CDBV2GSync] V2G Service was stopped during runtime");
    readers::DropProxy(m_scc);
}

bool CDBV2GSync::Usable() const
{
    return m_scc && utils::isDBusInterfaceInitialized(m_scc);
}

int CDBV2GSync::SocOf(const QString& powerStatusText)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(powerStatusText);
    if (!object)
        return -1;
    const QJsonValue soc = object->value(QStringLiteral("Soc"));
    if (!soc.isDouble())
        return -1; // absent, null or no number
    return std::max(WholeNumber(soc.toDouble()).value_or(-1), -1);
}

void CDBV2GSync::RefreshStatus()
{
    if (!Usable()) {
        qCritical("[CDBV2GSync] V2G interface not yet valid!");
        return;
    }
    V2GStatus status;
    status.timestamp = QDateTime::currentDateTimeUtc();
    status.soc = SocOf(m_scc->propPowerStatusEVUpdated());
    status.v2gState = m_scc->ChargeState();
    // A read that fails is an SECC going away or not answering, not an unplug: taken as 0 it
    // would end the connector's authorization and transaction. Its return reads afresh.
    if (quorra::lastPropertyError().isValid()) {
        qCritical().noquote() << "[CDBV2GSync] ChargeState not readable, the V2G status stays:"
                              << quorra::lastPropertyError().message();
        return;
    }
    status.sessionEnergy = m_scc->propSessionEnergy();
    m_database.SetV2GStatus(status);
    m_plcFromScc = m_scc->propIsV2GPLCEnabled();
    m_database.SetPlcEnabled(*m_plcFromScc);
    m_database.SetPvExcessMode(m_scc->propPVExcessMode());
    m_database.MarkPowerStatusReady();
}

void CDBV2GSync::onV2GSig_stateOfChargeChanged(int)
{
    RefreshStatus();
}

void CDBV2GSync::onV2GSig_sigSessionEnergyChanged(double)
{
    RefreshStatus();
}

void CDBV2GSync::onV2GSig_sigPowerStatusEVChanged()
{
    RefreshStatus();
    if (!m_scc)
        return;
    m_database.SetPowerStatusEV(scc::data::PowerStatusEV(m_scc->propPowerStatusEVUpdated()));
}

void CDBV2GSync::onV2GSig_EVChargingNeeds(const QString& jsonData)
{
    if (jsonData.isEmpty()) {
        qInfo("[CDBV2GSync] V2G signaled empty EV charging needs");
        m_database.ClearEVChargingNeeds();
        return;
    }
    try {
        scc::data::CEVChargingNeeds needs;
        from_json(ParseStrict(jsonData), needs);
        m_database.SetEVChargingNeeds(needs);
    } catch (const std::exception& error) {
        qCritical("[CDBV2GSync] Got EVChargingNeeds from V2G, but failed to deserialize payload: %s", error.what());
    }
}

void CDBV2GSync::onV2GSig_EVChargeSchedule(const QString& jsonData)
{
    if (jsonData.isEmpty()) {
        qInfo("[CDBV2GSync] V2G signaled empty EV charging schedule");
        m_database.ClearEVChargeSchedule();
        return;
    }
    try {
        libsmartcharge::ChargingSchedule schedule;
        from_json(ParseStrict(jsonData), schedule);
        m_database.SetEVChargeSchedule(schedule);
    } catch (const std::exception& error) {
        qCritical("[CDBV2GSync] Got EVChargingSchedule from V2G, but failed to deserialize payload: %s", error.what());
    }
}

void CDBV2GSync::onV2GSig_PLCEnabledChanged(bool isPlcEnabled)
{
    qInfo() << "[CDBC2GSync] V2G PLC enabled changed to " << isPlcEnabled;
    m_plcFromScc = isPlcEnabled;
    m_database.SetPlcEnabled(isPlcEnabled);
}

std::optional<int> CDBV2GSync::PowerLimitReasonOf(const QString& text, QString* failure)
{
    try {
        const nlohmann::json document = ParseStrict(text);
        if (!document.is_object())
            return 0;
        const int l1 = ReasonOf(document, "L1");
        const int l2 = ReasonOf(document, "L2");
        const int l3 = ReasonOf(document, "L3");
        return l1 != 0 ? l1 : (l2 != 0 ? l2 : l3);
    } catch (const std::exception& error) {
        if (failure)
            *failure = QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

void CDBV2GSync::onV2GSig_powerLimitReasonChanged(const QString& sJson)
{
    if (sJson.isEmpty())
        return;
    QString failure;
    const std::optional<int> reason = PowerLimitReasonOf(sJson, &failure);
    if (!reason) {
        qCritical("[CDBV2GSync] Got powerLimitReason from V2G, but failed to deserialize payload: %s",
                  qUtf8Printable(failure));
        return;
    }
    m_database.SetPowerLimitReason(*reason);
}

void CDBV2GSync::onV2GSig_V2GCurrentLimitChanged(double currentLimit)
{
    m_database.SetV2GCurrentLimit(currentLimit);
}

void CDBV2GSync::onV2GSig_V2GPVChargingModeChanged(int pvMode)
{
    m_database.SetPvExcessMode(pvMode);
}

void CDBV2GSync::onV2GSig_PhaseSwitchInfoChanged(const QString& json)
{
    if (const std::optional<QJsonObject> object = readers::JsonObjectOf(json)) {
        const auto phases = object->find(QStringLiteral("CurrentUsedNumberOfPhases"));
        if (phases != object->end())
            m_phases = phases->isDouble() ? WholeNumber(phases->toDouble()).value_or(0) : 0;
    }
    RecomputeOfferedValues();
}

void CDBV2GSync::RecomputeOfferedValues()
{
    const double current = m_database.GetV2GCurrentLimit();
    if (m_phases <= 0) {
        // The hub's count is held once known; its "unknown" (-1) is not a count of phases.
        const int hubPhases = m_database.GetNumberOfPhases();
        if (hubPhases > 0)
            m_phases = hubPhases;
    }
    const double power = std::max(m_phases, 0) * current * kNominalVoltage;
    if (m_meterGroups) {
        m_meterGroups->SetOfferedValues(current, power);
        return;
    }
    MeterValues record = m_database.GetMeterValues();
    record.offeredCurrentL1 = record.offeredCurrentL2 = record.offeredCurrentL3 = current;
    record.offeredPower = power;
    m_database.SetMeterValues(record);
}

void CDBV2GSync::onV2Gsig_HMICurrentChanged(int value)
{
    qInfo() << "[CDBV2GSync] HMI Current changed to" << value;
    m_database.SetHmiCurrent(value);
}

void CDBV2GSync::onV2Gsig_ChargeParamEVUpdated(const QString& propChargeParamEV)
{
    m_database.SetChargeParameter(scc::data::CChargeParameter(propChargeParamEV));
}

void CDBV2GSync::onV2Gsig_ConnectedCarDetailsChanged(const QString& connectedCarDetails)
{
    scc::data::CConnectedCarDetails details;
    if (!details.Deserialize(readers::JsonObjectOf(connectedCarDetails).value_or(QJsonObject()))) {
        qWarning("[CDBV2GSync] Failed Deserialization for ConnectedCar Details Json");
        return;
    }
    m_database.SetConnectedCarDetails(details);
}

void CDBV2GSync::onV2Gsig_HMICurrentMinLimitChanged(uint value)
{
    m_database.SetHmiCurrentMinLimit(static_cast<int>(value));
}

void CDBV2GSync::onV2Gsig_HMICurrentMaxLimitChanged(uint value)
{
    m_database.SetHmiCurrentMaxLimit(static_cast<int>(value));
}

void CDBV2GSync::notifyV2GOfOcppProfilesChange(QString profilesListJSON)
{
    if (!Usable()) {
        qCritical("[CDBV2GSync] Can't send smart charging profiles to V2G. Interface not yet valid!");
        return;
    }
    m_scc->SetOCPPChargingScheduleStack(profilesListJSON); // not waited for
}

void CDBV2GSync::OnDatabaseDataUpdated(DatabaseId updateId)
{
    switch (updateId) {
    case IdPlcEnabled: WritePlcEnabled(); break;
    case IdHmiPowerLimit: WriteHmiCurrent(); break;
    case IdPvExcessMode: WritePvExcessMode(); break;
    case IdV2GCurrentLimit: RecomputeOfferedValues(); break;
    default: break;
    }
}

void CDBV2GSync::WritePlcEnabled()
{
    const bool enabled = m_database.IsPlcEnabled();
    if (!Usable()) {
        qCritical("[CDBV2GSync] V2G IF interface not yet valid!");
        return;
    }
    // The SECC daemon's own value comes back here after it was stored: no call for it.
    if (m_plcFromScc == enabled || m_scc->propIsV2GPLCEnabled() == enabled)
        return;
    qInfo() << "[CDBV2GSync] Going to set new value for PLC enabled to " << enabled;
    m_scc->methSetIsV2GPLCEnabled(enabled);
}

void CDBV2GSync::WriteHmiCurrent()
{
    // Only a limit of this daemon's own goes to the SECC daemon: any other change of the hub's
    // power follows the SECC's own limit, which may have moved on since.
    const std::optional<int> watts = m_database.TakeHmiPowerLimitRequest();
    if (!watts)
        return;
    if (!Usable()) {
        qCritical("[CDBV2GSync] V2G DBus is not valid yet!");
        return;
    }
    if (!m_database.IsHmiCurrentWithinLimits())
        return;
    const int phases = m_database.GetNumberOfPhases() == 3 ? 3 : 1;
    const int current = utils::PowerHelper::ConvertPowerToCurrent(*watts, phases);
    qInfo() << "[CDBV2GSync] set V2G HMI current limit with" << current;
    m_scc->setPropHMICurrentLimit(current);
    m_database.SetHmiCurrent(current);
}

void CDBV2GSync::WritePvExcessMode()
{
    if (!Usable()) {
        qCritical("[CDBV2GSync] V2G DBus is not valid yet!");
        return;
    }
    m_scc->setPropPVExcessMode(m_database.GetPvExcessMode());
}
