// The CSMS's reads and writes of the device model (GetVariables, SetVariables, GetBaseReport,
// GetReport), new network connection profiles, the store behind the device model and the
// changed variables the rest of the daemon follows.

#include "CChargePointImpl.h"

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace msg = ocpp2::message;
namespace type = ocpp2::type;
using ocpp2::cmodel::IComponent;
using ocpp2::cmodel::IVariable;
using GenericStatus = ocpp2_enum_decl::GenericDeviceModelStatusEnum;

namespace {

bool sameName(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool secureScheme(const QString& url)
{
    return url.startsWith(QLatin1String("https")) || url.startsWith(QLatin1String("wss"));
}

// The three rules a new connection profile has to meet.
bool AcceptableNetworkProfile(const msg::SetNetworkProfileRequest& request)
{
    const type::NetworkConnectionProfile& p = request.connectionData;
    if (request.configurationSlot != 2 && request.configurationSlot != 3)
        return false;
    const QString& url = p.ocppCsmsUrl;
    if (!(url.startsWith(QLatin1String("http")) || url.startsWith(QLatin1String("ws")))
        || p.ocppTransport != ocpp2_enum_decl::OCPPTransportEnum::JSON)
        return false;
    const QUrl parsed(url);
    const bool user = !parsed.userName().isEmpty();
    const bool password = !parsed.password().isEmpty();
    switch (p.securityProfile) {
    case 0: return !user && !password && !secureScheme(url);
    case 1: return user && password && !secureScheme(url);
    default: return user && secureScheme(url);
    }
}

// A request with more entries than the station takes in one message is refused as a whole,
// with the CALLERROR the CSMS expects, rather than answered in part or in full.
bool withinItemsPerMessage(ocpp2::CCentralSystemProxy& proxy, const QString& msgId, std::size_t items, int limit,
                           const char* action)
{
    if (limit < 0 || items <= std::size_t(limit))
        return true;
    qWarning("[ChargePointImpl] %s with %zu items, ItemsPerMessage is %d", action, items, limit);
    proxy.SendError(msgId, ocpp::ErrorCode::OccurenceConstraintViolation,
                    QStringLiteral("%1 items, at most %2 per message").arg(items).arg(limit));
    return false;
}

// The answer to a report request goes out before the report itself.
template <typename Response>
bool answerReport(ocpp2::CCentralSystemProxy& proxy, const QString& msgId, bool selected, GenericStatus refusal,
                  bool queue)
{
    Response response;
    response.status = selected ? GenericStatus::Accepted : refusal;
    proxy.Response(msgId, response, queue);
    return selected;
}

} // namespace

int CChargePointImpl::BytesPerMessage(const QString& action) const
{
    const auto& data = m_model.DeviceDataCtrlr;
    const auto& monitoring = m_model.MonitoringCtrlr;
    const std::pair<const char*, const ocpp2::cmodel::IntRO*> limits[] = {
        {"GetReport", &data.BytesPerMessageGetReport},
        {"GetVariables", &data.BytesPerMessageGetVariables},
        {"SetVariables", &data.BytesPerMessageSetVariables},
        {"ClearVariableMonitoring", &monitoring.BytesPerMessageClearVariableMonitoring},
        {"SetVariableMonitoring", &monitoring.BytesPerMessageSetVariableMonitoring},
        {"SendLocalList", &m_model.LocalAuthListCtrlr.BytesPerMessage},
    };
    for (const auto& [name, variable] : limits) {
        if (action == QLatin1String(name))
            return variable->Value();
    }
    return -1;
}

ocpp::type::DateTime CChargePointImpl::UtcNow()
{
    return ocpp::type::DateTime(QDateTime::currentDateTimeUtc());
}

// ---- the store behind the device model ---------------------------------------------------

void CChargePointImpl::StoreVariable(const IVariable& variable)
{
    m_persistency.StoreModelVariable(variable);
}

void CChargePointImpl::ClearModelVariables()
{
    m_persistency.ClearModelVariables();
}

void CChargePointImpl::ClearMonitors()
{
    m_persistency.ClearMonitors();
}

void CChargePointImpl::RemoveMonitor(int id, bool predefined)
{
    m_persistency.RemoveMonitor(id, predefined);
}

void CChargePointImpl::StoreCustomMonitor(const ocpp2::cmodel::MonitoringRecord& record)
{
    m_persistency.StoreCustomMonitor(record);
}

void CChargePointImpl::ClearPersistentVariables()
{
    m_persistency.ClearPersistentVariables();
}

void CChargePointImpl::RestoreModelValues()
{
    // A stored value reaches the rest of the daemon once. A default does not: it would
    // overwrite what the hub learnt from the peers (the system's time zone, the active slot).
    QVector<std::pair<IComponent*, IVariable*>> read;
    for (IComponent* component : m_model.GetComponents()) {
        for (IVariable* variable : component->GetVariables()) {
            if (variable->IsPersistent() && m_persistency.ReadModelVariable(*variable))
                read.append({component, variable});
        }
    }
    for (const auto& [component, variable] : read)
        OnVariableChanged(*component, *variable);
    // The enable switch of the authorization controller lives in the file that outlives a
    // removal of the others; a calibration-law meter decides that switch itself.
    if (!m_hub.IsEichrechtEnabled())
        m_persistency.ReadPersistentVariable(m_model.AuthCtrlr.Enabled);
}

void CChargePointImpl::RestoreMonitors()
{
    QList<int> cleared;
    m_persistency.LoadClearedPredefinedMonitors(cleared);
    for (int id : cleared)
        m_model.ClearMonitor(id, false);
    const auto& components = m_model.GetComponents();
    m_persistency.LoadCustomMonitors(UtcNow(), std::vector<IComponent*>(components.begin(), components.end()));
}

// ---- GetVariables and SetVariables -------------------------------------------------------

void CChargePointImpl::OnGetVariablesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                             const msg::GetVariablesRequest& request)
{
    qInfo("[ChargePointImpl] GetVariables (count %zu)", request.getVariableData.size());
    if (!withinItemsPerMessage(proxy, msgId, request.getVariableData.size(),
                               m_model.DeviceDataCtrlr.ItemsPerMessageGetVariables.Value(), "GetVariables"))
        return;
    msg::GetVariablesResponse response;
    response.getVariableResult.reserve(request.getVariableData.size());
    for (const type::GetVariableData& entry : request.getVariableData)
        m_model.GetVariable(entry, response.getVariableResult);
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnSetVariablesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                             const msg::SetVariablesRequest& request)
{
    using Status = ocpp2_enum_decl::SetVariableStatusEnum;
    if (!withinItemsPerMessage(proxy, msgId, request.setVariableData.size(),
                               m_model.DeviceDataCtrlr.ItemsPerMessageSetVariables.Value(), "SetVariables"))
        return;
    msg::SetVariablesResponse response;
    response.setVariableResult.reserve(request.setVariableData.size());
    for (const type::SetVariableData& entry : request.setVariableData) {
        type::SetVariableResult result;
        IVariable* variable = m_model.SetVariable(entry.component, entry.variable, result);
        result.attributeType = entry.attributeType;
        if (variable) {
            if (entry.attributeType && *entry.attributeType != ocpp2_enum_decl::AttributeEnum::Actual)
                result.attributeStatus = Status::NotSupportedAttributeType;
            else if (!variable->SetValueFromString(entry.attributeValue, false))
                result.attributeStatus = Status::Rejected;
        }
        if (sameName(entry.component.name, "AuthCtrlr") && sameName(entry.variable.name, "Enabled"))
            m_persistency.StorePersistentVariable(m_model.AuthCtrlr.Enabled);
        response.setVariableResult.push_back(std::move(result));
    }
    proxy.Response(msgId, response, guaranteed());
}

// ---- reports -----------------------------------------------------------------------------

void CChargePointImpl::SendNotifyReport(std::int32_t requestId, const QVector<IVariable*>& variables)
{
    // One report, however large: the CSMS gets the whole selection under seqNo 0. Entry by
    // entry into the frame, so that the report costs little more than its text.
    const ocpp::type::DateTime generatedAt = UtcNow();
    int next = 0;
    const ocpp2::text::ReportEntries entries = [&](type::ReportData& entry) {
        if (next == variables.size())
            return false;
        m_model.MakeReportData(*variables[next++], entry, true);
        return true;
    };
    m_proxy.RequestWritten<msg::NotifyReportRequest>(
        [&](ocpp2::text::CJsonWriter& out) {
            ocpp2::text::writeNotifyReport(out, generatedAt, requestId, 0, std::nullopt, entries);
            return true;
        },
        nullptr, guaranteed(), 0, false, 1);
}

void CChargePointImpl::OnGetBaseReportRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                              const msg::GetBaseReportRequest& request)
{
    qInfo("[ChargePointImpl] GetBaseReport %s, id=%d",
          request.reportBase.isSet() ? qPrintable(request.reportBase.toString()) : "<invalid>", request.requestId);
    QVector<IVariable*> selected;
    const bool known = m_model.CollectBaseReport(request.reportBase, selected);
    if (answerReport<msg::GetBaseReportResponse>(proxy, msgId, known, GenericStatus::NotSupported, guaranteed()))
        SendNotifyReport(request.requestId, selected);
}

void CChargePointImpl::OnGetReportRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                          const msg::GetReportRequest& request)
{
    QVector<IVariable*> selected;
    const bool found = m_model.CollectReport(request, selected) && !selected.isEmpty();
    if (answerReport<msg::GetReportResponse>(proxy, msgId, found, GenericStatus::EmptyResultSet, guaranteed()))
        SendNotifyReport(request.requestId, selected);
}

// ---- network profiles --------------------------------------------------------------------

void CChargePointImpl::OnSetNetworkProfileRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                  const msg::SetNetworkProfileRequest& request)
{
    msg::SetNetworkProfileResponse response;
    const bool accepted = AcceptableNetworkProfile(request);
    // The URL may carry a password: only its host part is logged.
    qInfo("[ChargePointImpl] SetNetworkProfile slot %d, security profile %d, host %s: %s", request.configurationSlot,
          request.connectionData.securityProfile, qPrintable(QUrl(request.connectionData.ocppCsmsUrl).host()),
          accepted ? "Accepted" : "Rejected");
    response.status = accepted ? ocpp2_enum_decl::SetNetworkProfileStatusEnum::Accepted
                               : ocpp2_enum_decl::SetNetworkProfileStatusEnum::Rejected;
    if (accepted)
        m_hub.SetRequestedNetworkProfile(RequestedNetworkProfile{request.configurationSlot, request.connectionData});
    proxy.Response(msgId, response, guaranteed());
}

// ---- changed variables -------------------------------------------------------------------

void CChargePointImpl::OnVariableChanged(IComponent&, IVariable& variable)
{
    auto& comm = m_model.OCPPCommCtrlr;
    auto& lte = m_model.DataLinkLte;
    auto& security = m_model.SecurityCtrlr;
    const IVariable* v = &variable;
    if (v == &comm.WebSocketPingInterval) {
        const int interval = comm.WebSocketPingInterval.Value();
        // The gateway takes it with its next parameters.
        m_gatewayParameters.pingInterval = interval < 1 ? 0 : interval;
    } else if (v == &m_model.ClockCtrlr.TimeZone) {
        qInfo("[CChargePointImpl] Time Zone changed from backend to %s",
              qPrintable(m_model.ClockCtrlr.TimeZone.Value()));
        m_hub.SetCurrentTimeZone(m_model.ClockCtrlr.TimeZone.Value());
    } else if (v == &comm.RetryBackOffRandomRange) {
        emit sigInitRetryBackOffRandomRange(comm.RetryBackOffRandomRange.Value());
    } else if (v == &comm.RetryBackOffWaitMinimum) {
        emit sigRetryBackOffWaitMinimumChanged(comm.RetryBackOffWaitMinimum.Value());
    } else if (v == &lte.Enabled) {
        m_hub.SetLteEnabled(lte.Enabled.Value());
    } else if (v == &lte.APNUserName || v == &lte.APN) {
        QJsonObject apn;
        apn.insert(QStringLiteral("apnUsername"), lte.APNUserName.Value());
        apn.insert(QStringLiteral("apnName"), lte.APN.Value());
        m_hub.SetLteApnInformation(QString::fromUtf8(QJsonDocument(apn).toJson(QJsonDocument::Compact)), true);
    } else if (v == &lte.simPin) {
        m_hub.SetLteSimPin(lte.simPin.Value(), true);
    } else if (v == &m_model.ISO15118Ctrlr.Enabled) {
        m_hub.SetPlcEnabled(m_model.ISO15118Ctrlr.Enabled.Value());
    } else if (v == &security.BasicAuthPassword || v == &security.Identity || v == &security.OrganizationName) {
        if (!m_initialising)
            RaiseSecurityEvent(type::SecurityEvent(ocpp2_enum_decl::SecurityEvent::ReconfigurationOfSecurityParameters),
                               true);
    } else if (v == &m_model.TxCtrlr.EVConnectionTimeOut) {
        m_hub.SetVehicleConnectionTimeout(m_model.TxCtrlr.EVConnectionTimeOut.Value());
    } else if (v == &m_model.SmartChargingCtrlr.PVExcessMode) {
        int mode = 0;
        variable.ToInt(mode);
        m_hub.SetPvExcessMode(mode);
    } else if (v == &m_model.ISO15118Ctrlr.PrivateEnvEnabled) {
        m_hub.SetPrivateEnvEnabled(m_model.ISO15118Ctrlr.PrivateEnvEnabled.Value());
    } else if (v == &comm.ActiveNetworkProfile) {
        m_hub.SetActiveConfigurationSlot(comm.ActiveNetworkProfile.Value());
    } else if (v == &comm.NetworkConfigurationPriority) {
        m_hub.SetNetworkProfilePriorityList(comm.NetworkConfigurationPriority.Value());
    } else if (v == &m_model.ChargingStation.ConfiguredCustomerLimit) {
        m_hub.RequestHmiPowerLimit(int(m_model.ChargingStation.ConfiguredCustomerLimit.Value()));
    }
}
