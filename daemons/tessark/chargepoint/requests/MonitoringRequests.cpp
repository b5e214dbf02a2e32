// Variable monitors: the CSMS's monitoring requests, monitor events as NotifyEvent and the
// one-second pass over periodic monitors.

#include "CChargePointImpl.h"

#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

#include <climits>

namespace msg = ocpp2::message;
namespace type = ocpp2::type;
using ocpp2::cmodel::IComponent;
using ocpp2::cmodel::IVariable;
using ocpp2::cmodel::MonitoringRecord;
using S = chargepoint::RegistrationState;

namespace {

QString criteriaText(const std::vector<type::MonitoringCriterionEnum>& criteria)
{
    if (criteria.empty())
        return QStringLiteral("-");
    QStringList names;
    for (const auto& c : criteria)
        names << (c.isSet() ? c.toString() : QStringLiteral("?"));
    return names.join(QStringLiteral(", "));
}

QString variablesText(const std::vector<type::ComponentVariable>& entries)
{
    if (entries.empty())
        return QStringLiteral("-");
    QStringList names;
    for (const auto& e : entries)
        names << e.component.name + QLatin1Char(' ') + (e.variable ? QString(e.variable->name) : QString());
    return names.join(QStringLiteral(", "));
}

} // namespace

std::int32_t CChargePointImpl::NextEventId()
{
    m_eventIdCounter = m_eventIdCounter >= INT_MAX ? 1 : m_eventIdCounter + 1;
    return m_eventIdCounter;
}

void CChargePointImpl::OnGetMonitoringReportRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                    const msg::GetMonitoringReportRequest& request)
{
    qInfo("[ChargePointImpl] GetMonitoringReportRequest criteria [%s], variables [%s], id=%d",
          qPrintable(criteriaText(request.monitoringCriteria)), qPrintable(variablesText(request.componentVariable)),
          request.requestId);
    msg::GetMonitoringReportResponse response;
    msg::NotifyMonitoringReportRequest report;
    m_model.CollectMonitoringReport(request, report.monitor);
    if (report.monitor.empty()) {
        response.status = ocpp2_enum_decl::GenericDeviceModelStatusEnum::EmptyResultSet;
        proxy.Response(msgId, response, guaranteed());
        return;
    }
    response.status = ocpp2_enum_decl::GenericDeviceModelStatusEnum::Accepted;
    proxy.Response(msgId, response, guaranteed());
    report.requestId = request.requestId;
    report.generatedAt = UtcNow();
    report.seqNo = 0;
    m_proxy.Request(report, nullptr, guaranteed(), 0, true, 1);
}

void CChargePointImpl::OnSetVariableMonitoringRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                      const msg::SetVariableMonitoringRequest& request)
{
    const auto& monitoring = m_model.MonitoringCtrlr;
    const bool usable = monitoring.Available.Value() && monitoring.Enabled.Value();
    const ocpp::type::DateTime now = UtcNow();
    msg::SetVariableMonitoringResponse response;
    for (const type::SetMonitoringData& data : request.setMonitoringData) {
        type::SetMonitoringResult result;
        if (usable) {
            m_model.SetVariableMonitoring(data, result, now, ocpp2_enum_decl::EventNotificationEnum::CustomMonitor,
                                          true);
        } else {
            result.id = data.id;
            result.component = data.component;
            result.variable = data.variable;
            result.type = data.type;
            result.severity = data.severity;
            result.status = ocpp2_enum_decl::SetMonitoringStatusEnum::Rejected;
        }
        response.setMonitoringResult.push_back(std::move(result));
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnClearVariableMonitoringRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                        const msg::ClearVariableMonitoringRequest& request)
{
    msg::ClearVariableMonitoringResponse response;
    for (std::int32_t id : request.id) {
        type::ClearMonitoringResult result;
        result.id = id;
        result.status = m_model.ClearMonitor(id, true);
        response.clearMonitoringResult.push_back(std::move(result));
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnSetMonitoringBaseRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                  const msg::SetMonitoringBaseRequest& request)
{
    msg::SetMonitoringBaseResponse response;
    response.status = ocpp2_enum_decl::GenericDeviceModelStatusEnum::Rejected;
    if (m_registration.state() == S::NormalOp) {
        response.status = m_model.SetMonitoringBase(request.monitoringBase, true, UtcNow());
        // Read back at start as a number.
        m_persistency.StoreSettingJson(int(ocpp2::SettingKey::MonitoringBase),
                                       nlohmann::json(request.monitoringBase.number()));
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnSetMonitoringLevelRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                   const msg::SetMonitoringLevelRequest& request)
{
    msg::SetMonitoringLevelResponse response;
    response.status = ocpp2_enum_decl::GenericStatusEnum::Rejected;
    if (request.severity <= 9 && m_registration.state() == S::NormalOp) {
        response.status = ocpp2_enum_decl::GenericStatusEnum::Accepted;
        m_monitoringLevel = request.severity;
        m_persistency.StoreSettingNumber(int(ocpp2::SettingKey::MonitoringSeverity), request.severity);
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnMonitorEvent(IComponent&, IVariable& variable, MonitoringRecord& monitor,
                                      type::EventNotificationEnum eventNotificationType)
{
    using M = ocpp2_enum_decl::MonitorEnum;
    const auto& monitoring = m_model.MonitoringCtrlr;
    if (!monitoring.Available.Value() || !monitoring.Enabled.Value()
        || (monitor.monitor.transaction && !m_connector.HasTransaction())
        || m_monitoringLevel < monitor.monitor.severity)
        return;
    type::EventData event;
    switch (monitor.monitor.type.value()) {
    case M::UpperThreshold:
    case M::LowerThreshold: {
        const bool upper = monitor.monitor.type == M::UpperThreshold;
        if (!variable.ExceedsThreshold(upper, monitor.monitor.value)) {
            monitor.alerting = false;
            return;
        }
        if (monitor.alerting)
            return; // one event per excursion
        monitor.alerting = true;
        event.trigger = ocpp2_enum_decl::EventTriggerEnum::Alerting;
        break;
    }
    case M::Delta: event.trigger = ocpp2_enum_decl::EventTriggerEnum::Delta; break;
    default: return; // periodic monitors are the timer's
    }
    event.eventId = NextEventId();
    event.timestamp = UtcNow();
    variable.GetValueString(event.actualValue);
    event.component = monitor.GetComponentType();
    event.variable = monitor.GetVariableType();
    event.variableMonitoringId = monitor.monitor.id;
    event.eventNotificationType = eventNotificationType;
    msg::NotifyEventRequest notify;
    notify.generatedAt = event.timestamp;
    notify.seqNo = 0;
    notify.eventData.push_back(std::move(event));
    const bool keep = monitor.monitor.severity <= monitoring.OfflineQueuingSeverity.Value() || guaranteed();
    m_proxy.Request(notify, nullptr, keep, 0, true, 1);
}

void CChargePointImpl::onPeriodicMonitoringTimer()
{
    const auto& monitoring = m_model.MonitoringCtrlr;
    if (!monitoring.Available.Value() || !monitoring.Enabled.Value() || m_registration.state() == S::ShuttingDown)
        return;
    const ocpp::type::DateTime now = UtcNow();
    std::vector<type::EventData> others;
    std::vector<type::EventData> queued;
    m_model.ProcessPeriodicMonitors(now, m_connector.HasTransaction(), m_monitoringLevel, m_eventIdCounter, others,
                                    queued);
    auto send = [&](std::vector<type::EventData>&& events, bool keep) {
        if (events.empty())
            return;
        msg::NotifyEventRequest notify;
        notify.generatedAt = now;
        notify.seqNo = 0;
        notify.eventData = std::move(events);
        m_proxy.Request(notify, nullptr, keep, 0, true, 1);
    };
    if (guaranteed()) {
        queued.insert(queued.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
        send(std::move(queued), true);
        return;
    }
    send(std::move(queued), true);
    if (m_registration.state() == S::NormalOp)
        send(std::move(others), false);
}
