// Variable monitors: the records' timing, the check against the variable, installing,
// replacing, clearing and reporting monitors, the predefined monitors of the branding file
// and the one-second step of the periodic monitors. Times are passed in.

#include "devicemodel/DeviceModel.h"

#include "sendal/ClockAlignment.h"
#include "setup/LoggerKeys.h"
#include "station/runtime.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QMessageLogger>

#include <climits>
#include <cmath>

namespace ocpp2 {
namespace cmodel {

namespace {

using M = ocpp2_enum_decl::MonitorEnum;
using S = ocpp2_enum_decl::SetMonitoringStatusEnum;
using D = ocpp2_enum_decl::DataEnum;

// Both kinds run on time alone, so the timing fields of a record matter for these two types only.
bool isPeriodic(int type)
{
    return type == int(M::Periodic) || type == int(M::PeriodicClockAligned);
}

// Maps a moment to the number of its time slot in the day. IsDue and Restart must both go through
// here, because they compare slot numbers. The guard is written as a negated range so that NaN,
// which fails every comparison, ends up at 0 too.
int slotIndex(double interval, const ocpp::type::DateTime& at)
{
    // Outside 1..86399 (negative, NaN and huge values included) the index is always 0.
    if (!(interval >= 1.0 && interval < 86400.0))
        return 0;
    // The cast drops the fraction, so 900.7 counts as 900 s. The guard above keeps it in range,
    // since converting a negative or huge double to unsigned would be undefined.
    return utils::CClockAlignment::CalcClockAlignedTimeSlotIndex(static_cast<unsigned int>(interval), at.m_time);
}

} // namespace

// Used for refusals. The accepting paths set the status themselves and reset statusInfo, so no
// reason from an earlier step stays in an accepted answer.
void SetStatus(type::SetMonitoringResult& result, S status, const char* reasonCode, const char* additionalInfo)
{
    result.status = status;
    result.statusInfo = type::StatusInfo{QString::fromLatin1(reasonCode), QString::fromLatin1(additionalInfo)};
}

// Not a plain query: a true result also stores now as the last trigger, so asking twice at the
// same moment gives true and then false. Call it only when the event can be sent. Threshold and
// delta monitors are never due here.
bool MonitoringRecord::IsDue(const ocpp::type::DateTime& now)
{
    const int type = monitor.type.number();
    if (type == int(M::Periodic)) {
        // A record without a valid last trigger skips the wait and is due at once.
        if (lastTrigger && lastTrigger->isValid()) {
            const qint64 elapsed = lastTrigger->m_time.secsTo(now.m_time);
            // With a value of 60 and a last trigger at 12:00:00, 12:00:59 gives 59 and waits,
            // 12:01:00 gives 60 and fires. The fraction of the value is cut, so 2.9 waits 2 s. A
            // zero or negative difference, as after the clock was set back, never fires.
            if (elapsed <= 0 || static_cast<double>(elapsed) < std::trunc(monitor.value))
                return false;
        }
        // The next wait is counted from this call and not from the planned moment, so a late step
        // moves the later ones too.
        lastTrigger = now;
        return true;
    }
    if (type == int(M::PeriodicClockAligned)) {
        const int index = slotIndex(monitor.value, now);
        // Any change of slot fires, also one to a lower number, as happens at midnight or when the
        // clock is set back. Slots passed over between two calls give one event, not several.
        if (index == clockAlignedSlot)
            return false;
        clockAlignedSlot = index;
        lastTrigger = now;
        return true;
    }
    return false;
}

// Starts the waiting time anew, so that a monitor just installed at a valid time reports after its
// interval or at the next slot and not immediately. Other types return early and keep their old
// timing fields, which IsDue doesn't read for them.
void MonitoringRecord::Restart(const std::optional<ocpp::type::DateTime>& at)
{
    const int type = monitor.type.number();
    if (!isPeriodic(type))
        return;
    // Without a time the trigger becomes a default DateTime. The optional is filled in either
    // case, which the dereference below relies on.
    lastTrigger = at ? *at : ocpp::type::DateTime();
    if (type == int(M::PeriodicClockAligned))
        clockAlignedSlot = slotIndex(monitor.value, *lastTrigger);
}

// Gives the record new settings but keeps its variable, so the caller must have checked that the
// data belongs to that variable. The monitor must be assigned before Restart, which reads the new
// type and value.
void MonitoringRecord::Replace(const type::VariableMonitoring& data, bool alert,
                               type::EventNotificationEnum notificationType, const ocpp::type::DateTime& now)
{
    monitor = data;
    alerting = alert;
    eventNotificationType = notificationType;
    Restart(now);
}

// A record not yet tied to a variable gives an empty component. The component is found through the
// variable, since the record holds no pointer of its own to it.
type::Component MonitoringRecord::GetComponentType() const
{
    return variable ? variable->GetComponent()->ToComponentType() : type::Component();
}

type::Variable MonitoringRecord::GetVariableType() const
{
    return variable ? variable->ToVariableType() : type::Variable();
}

// Checks a monitor against the variable's characteristics. It writes to result only on refusal, so
// after true the caller still has to set Accepted. New, replaced and predefined monitors all pass
// through here.
bool ValidateMonitor(const type::VariableCharacteristics& c, const type::VariableMonitoring& monitor,
                     type::SetMonitoringResult& result)
{
    if (!c.supportsMonitoring) {
        SetStatus(result, S::UnsupportedMonitorType, "InvalidValue", "Variable does not support monitor");
        return false;
    }
    const int type = monitor.type.number();
    const int dataType = c.dataType.number();
    const bool threshold = type == int(M::UpperThreshold) || type == int(M::LowerThreshold);
    const bool number = dataType == int(D::decimal) || dataType == int(D::integer);
    // These types have no numeric order to compare with a limit, so thresholds on them are
    // refused. Delta and periodic monitors on them stay possible.
    const bool text = dataType == int(D::string) || dataType == int(D::dateTime) || dataType == int(D::boolean) ||
                      dataType == int(D::OptionList) || dataType == int(D::SequenceList) ||
                      dataType == int(D::MemberList);
    if (threshold && text) {
        SetStatus(result, S::UnsupportedMonitorType, "InvalidValue", "Unsupported Monitor Type");
        return false;
    }
    if (threshold && number) {
        // Each threshold is held only against the limit on its own side, and a missing limit
        // refuses nothing. With maxLimit 32, an upper threshold of 32 passes and 33 is refused.
        const bool outside = type == int(M::UpperThreshold) ? c.maxLimit && monitor.value > *c.maxLimit
                                                            : c.minLimit && monitor.value < *c.minLimit;
        if (outside)
            SetStatus(result, S::Rejected, "ValueOutOfRange", "Value out of range");
        // Thresholds on numbers end here; the checks below concern the other types.
        return !outside;
    }
    if (type == int(M::Delta) && monitor.value < 0) {
        SetStatus(result, S::Rejected, "ValueOutOfRange", "Invalid Delta Value");
        return false;
    }
    // The upper bound is 365 days of 86400 s and is itself allowed. Zero is refused, because IsDue
    // would then fire at each step of a second or more.
    if (type == int(M::Periodic) && (monitor.value <= 0 || monitor.value > 31536000)) {
        SetStatus(result, S::Rejected, "ValueOutOfRange", "interval negative, zero or exceeds 1 year");
        return false;
    }
    // Unlike for Periodic, zero is accepted here, and so is a full day of 86400 s.
    if (type == int(M::PeriodicClockAligned) && (monitor.value < 0 || monitor.value > 86400)) {
        SetStatus(result, S::Rejected, "ValueOutOfRange", "interval negative or exceeds 24 hours");
        return false;
    }
    return true;
}

// Installs a monitor whose id the caller has already chosen; the id is neither checked for being
// unique nor copied to the result. On any refusal the list stays unchanged and the result holds
// the reason.
bool IComponent::AddMonitor(IVariable& variable, const type::VariableMonitoring& monitor,
                            type::EventNotificationEnum eventNotificationType, const ocpp::type::DateTime& now,
                            type::SetMonitoringResult& result)
{
    // Records keep a bare pointer to the variable, and reports look only at the component's own
    // variables, so a foreign variable must not get into this list.
    if (variable.GetComponent() != this) {
        SetStatus(result, S::UnknownVariable, "InvalidValue", "Variable does not belong to component");
        return false;
    }
    if (!ValidateMonitor(variable.GetCharacteristics(), monitor, result))
        return false;
    // Variable, type and severity together form the key; the value doesn't count. With an upper
    // threshold of 20 at severity 5 installed, one of 30 at severity 5 is a duplicate, while one
    // of 30 at severity 4 is accepted.
    for (const MonitoringRecord& record : m_monitors) {
        if (record.variable == &variable && record.monitor.type == monitor.type &&
            record.monitor.severity == monitor.severity) {
            SetStatus(result, S::Duplicate, "InvalidValue", "Duplicate");
            return false;
        }
    }
    MonitoringRecord record;
    record.variable = &variable;
    record.monitor = monitor;
    record.eventNotificationType = eventNotificationType;
    // Must follow the assignment of monitor, since it reads type and value, and precede the
    // append, which stores a copy.
    record.Restart(now);
    m_monitors.append(record);
    result.status = S::Accepted;
    result.statusInfo.reset();
    return true;
}

// Appends one entry for each listed variable that has at least one matching monitor, and leaves
// what data already holds. Returns whether anything was added.
bool IComponent::CollectMonitoringData(std::vector<type::MonitoringData>& data,
                                       const std::vector<type::MonitoringCriterionEnum>& criteria)
{
    using C = ocpp2_enum_decl::MonitoringCriterionEnum;
    auto reported = [&criteria](int type) {
        // No criteria means no filter. With several criteria one match is enough; upper and lower
        // thresholds share a criterion, and so do both periodic types.
        if (criteria.empty())
            return true;
        for (const auto& criterion : criteria) {
            const int c = criterion.number();
            if ((c == int(C::ThresholdMonitoring) && (type == int(M::UpperThreshold) || type == int(M::LowerThreshold))) ||
                (c == int(C::DeltaMonitoring) && type == int(M::Delta)) ||
                (c == int(C::PeriodicMonitoring) && isPeriodic(type)))
                return true;
        }
        return false;
    };
    bool added = false;
    if (m_monitors.isEmpty())
        return false;
    // By the listed variables: a hidden variable's monitors are not reported.
    for (IVariable* variable : GetVariables()) {
        type::MonitoringData entry;
        for (const MonitoringRecord& record : m_monitors) {
            if (record.variable == variable && reported(record.monitor.type.number()))
                entry.variableMonitoring.push_back(record.monitor);
        }
        // A variable whose monitors were all filtered out gets no entry, so no entry is sent with
        // an empty monitor list.
        if (entry.variableMonitoring.empty())
            continue;
        entry.component = ToComponentType();
        entry.variable = variable->ToVariableType();
        data.push_back(std::move(entry));
        added = true;
    }
    return added;
}

} // namespace cmodel
} // namespace ocpp2

namespace devicemodel {

using namespace ocpp2;
using cmodel::MonitoringRecord;
using S = ocpp2_enum_decl::SetMonitoringStatusEnum;

namespace {

// A null and an empty QString compare as equal, so a name without an instance matches one whose
// instance is empty.
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// For log lines only: an unset status gets a visible placeholder.
QString statusText(const type::SetMonitoringStatusEnum& status)
{
    return status.isSet() ? status.toString() : QStringLiteral("<status?>");
}

bool isPeriodicRecord(const MonitoringRecord& record)
{
    const int type = record.monitor.type.number();
    return type == int(ocpp2_enum_decl::MonitorEnum::Periodic) ||
           type == int(ocpp2_enum_decl::MonitorEnum::PeriodicClockAligned);
}

} // namespace

// Adds the file's monitors to the lists that SetMonitoringBase installs from; nothing is installed
// here. It appends, so a second call would list the same monitors twice.
void DeviceModel::ReadPredefinedMonitors()
{
    QFile file(station::qpath(QStringLiteral("/media/persistence/config/branding/predefined_monitors.json")));
    if (!file.exists()) {
        QMessageLogger(nullptr, 0, nullptr).info("[PreDefinedMonitorParser] Predefined Monitors file does not exist");
        return;
    }
    if (file.open(QIODevice::ReadOnly))
        ParsePredefinedMonitors(file.readAll(), m_predefined);
}

// Works only on the lists passed in, so it can run without a model. Anything thrown by the JSON
// library is caught and logged, and the records read before it stay in the lists.
void DeviceModel::ParsePredefinedMonitors(const QByteArray& text, PredefinedLists& lists)
{
    if (text.isEmpty())
        return;
    try {
        const nlohmann::json root = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        if (!root.is_object())
            return;
        // The indexes must agree with the numbers of MonitoringBaseEnum, because
        // GetPredefinedMonitors uses base.number() as the index.
        const std::pair<const char*, int> bases[] = {{"All", 0}, {"FactoryDefault", 1}};
        for (const auto& [key, index] : bases) {
            const auto found = root.find(key);
            if (found == root.end())
                continue;
            // get_ref throws if the value is not an array, and get throws on a record that doesn't
            // fit. Either ends the whole reading: if the third record under "All" is bad, the
            // first two stay and "FactoryDefault" is not read.
            for (const nlohmann::json& element : found->get_ref<const nlohmann::json::array_t&>())
                lists[index].push_back(element.get<cmodel::PreDefinedMonitorRecord>());
        }
    } catch (const std::exception& e) {
        SmartLog(QStringLiteral("JSON exception: %1").arg(QString::fromUtf8(e.what())),
                 LoggerKeys::BRAND_SPECIFIC_MONITOR_PARSER, 2, LoggerKeys::instance());
    }
}

const std::vector<cmodel::PreDefinedMonitorRecord>& DeviceModel::GetPredefinedMonitors(
    type::MonitoringBaseEnum base) const
{
    // Static, so that the reference returned for an unset base stays valid after the call.
    static const std::vector<cmodel::PreDefinedMonitorRecord> none;
    return base.isSet() ? m_predefined[base.number()] : none;
}

// Hands out ids from 1001 to 2147483640 and then starts again at 1001, passing over ids still
// installed. From 1004, with 1005 in use, it gives 1006. The range ends below INT_MAX, so the
// addition can't overflow.
int DeviceModel::NextMonitorId()
{
    for (;;) {
        m_lastMonitorId = m_lastMonitorId >= 1000 && m_lastMonitorId <= 2147483639 ? m_lastMonitorId + 1 : 1001;
        if (!FindMonitor(m_lastMonitorId))
            return m_lastMonitorId;
    }
}

// Searches all components and returns the first match, or null. The pointer leads into the
// component's own list, so use it before monitors are added or removed.
MonitoringRecord* DeviceModel::FindMonitor(int id) const
{
    for (IComponent* component : m_components) {
        for (MonitoringRecord& record : component->GetMonitors()) {
            if (record.monitor.id == id)
                return &record;
        }
    }
    return nullptr;
}

// Without an id in the data a new monitor is installed; with one, the monitor of that id is
// replaced. Both ways need the component and variable to exist and the variable to be readable and
// to support monitoring. Storage is written only after the change has succeeded, and only if
// persist is set.
bool DeviceModel::SetVariableMonitoring(const type::SetMonitoringData& data, type::SetMonitoringResult& result,
                                        const ocpp::type::DateTime& now, type::EventNotificationEnum notificationType,
                                        bool persist)
{
    // The request is echoed first, so that each refusal below still says which item it answers.
    result.component = data.component;
    result.variable = data.variable;
    result.type = data.type;
    result.severity = data.severity;
    result.status = S::UnknownComponent;
    result.statusInfo = type::StatusInfo();

    IComponent* component = FindComponent(data.component);
    if (!component) {
        cmodel::SetStatus(result, S::UnknownComponent, "UnsupportedParam", "Unknown component");
        return false;
    }
    IVariable* variable = component->FindVariable(data.variable);
    if (!variable) {
        cmodel::SetStatus(result, S::UnknownVariable, "UnsupportedParam", "Unknown Variable");
        return false;
    }
    if (!variable->GetCharacteristics().supportsMonitoring || IsWriteOnly(variable)) {
        cmodel::SetStatus(result, S::Rejected, "InvalidValue", "Does not support monitoring or is write only");
        return false;
    }
    type::VariableMonitoring monitor;
    monitor.severity = data.severity;
    monitor.transaction = data.transaction.value_or(false);
    monitor.type = data.type;
    monitor.value = data.value;

    if (!data.id) {
        // The id is drawn before the checks in AddMonitor, so a refused monitor uses up a number.
        // The result gets the id only after success.
        monitor.id = NextMonitorId();
        if (!component->AddMonitor(*variable, monitor, notificationType, now, result))
            return false;
        result.id = monitor.id;
        if (persist && m_persistency) {
            // AddMonitor stored a copy with its timing started, so the installed record is looked
            // up again by its id and that one is stored.
            const MonitoringRecord* added = nullptr;
            for (const MonitoringRecord& record : component->GetMonitors()) {
                if (record.monitor.id == monitor.id)
                    added = &record;
            }
            if (added)
                m_persistency->StoreCustomMonitor(*added);
            else
                QMessageLogger(nullptr, 0, nullptr)
                    .warning("[DeviceModel] CRITICAL ERROR. Can't find newly added monitor id %d", monitor.id);
        }
        result.status = S::Accepted;
        result.statusInfo.reset();
        return true;
    }

    result.id = *data.id;
    // Ids are searched across all components, so a match may belong to another variable than the
    // one requested. The names are compared below to keep a request from overwriting a foreign
    // monitor.
    MonitoringRecord* record = FindMonitor(*data.id);
    if (!record) {
        cmodel::SetStatus(result, S::Rejected, "NotFound", "Given ID not found");
        return false;
    }
    const type::Component owner = record->GetComponentType();
    const type::Variable watched = record->GetVariableType();
    // The EVSE ids count only if both sides have one.
    const bool evseDiffers = data.component.evse && owner.evse && data.component.evse->id != owner.evse->id;
    if (!sameName(owner.name, data.component.name) || !sameName(owner.instance, data.component.instance) ||
        evseDiffers || !sameName(watched.name, data.variable.name) ||
        !sameName(watched.instance, data.variable.instance)) {
        cmodel::SetStatus(result, S::Rejected, "NotFound", "No Matching Component or variable found");
        return false;
    }
    // A replacement is checked like a new monitor: a Periodic 0 s would fire every second.
    monitor.id = *data.id;
    if (!cmodel::ValidateMonitor(record->variable->GetCharacteristics(), monitor, result))
        return false;
    // Alerting is cleared, as it belonged to the old settings, and the timing starts again at now.
    record->Replace(monitor, false, notificationType, now);
    if (persist && m_persistency)
        m_persistency->StoreCustomMonitor(*record);
    result.status = S::Accepted;
    result.statusInfo.reset();
    return true;
}

// Removes the monitor from its component and, if asked, from storage. Returning right after
// removeAt matters, because the list has shifted and the loop must not go on over it.
type::ClearMonitoringStatusEnum DeviceModel::ClearMonitor(int id, bool persist)
{
    for (IComponent* component : m_components) {
        auto& monitors = component->GetMonitors();
        for (int i = 0; i < monitors.size(); ++i) {
            if (monitors[i].monitor.id != id)
                continue;
            monitors.removeAt(i);
            // The second argument is true for ids below the range of NextMonitorId: 1000 gives
            // true, 1001 gives false.
            if (persist && m_persistency)
                m_persistency->RemoveMonitor(id, id < 1001);
            return ocpp2_enum_decl::ClearMonitoringStatusEnum::Accepted;
        }
    }
    return ocpp2_enum_decl::ClearMonitoringStatusEnum::NotFound;
}

// Switches the set of monitors. "All" keeps the installed ones and adds the predefined ones, while
// any other base first removes everything, custom monitors included. A rejected call changes
// neither the list nor the storage.
type::GenericDeviceModelStatusEnum DeviceModel::SetMonitoringBase(type::MonitoringBaseEnum base, bool persist,
                                                                  const ocpp::type::DateTime& now)
{
    using B = ocpp2_enum_decl::MonitoringBaseEnum;
    if (!MonitoringCtrlr.Available.GetValue() || !MonitoringCtrlr.Enabled.GetValue() || !base.isSet())
        return ocpp2_enum_decl::GenericDeviceModelStatusEnum::Rejected;
    const bool all = base.number() == int(B::All);
    if (persist && m_persistency) {
        // Must come before the loop below, which writes the custom monitors back.
        m_persistency->ClearMonitors();
        // The custom monitors stay installed under "All": keep them stored as well, or they
        // would be gone after the next start.
        if (all) {
            for (IComponent* component : m_components) {
                for (const MonitoringRecord& record : component->GetMonitors()) {
                    if (record.eventNotificationType.number() ==
                        int(ocpp2_enum_decl::EventNotificationEnum::CustomMonitor))
                        m_persistency->StoreCustomMonitor(record);
                }
            }
        }
    }
    if (!all) {
        for (IComponent* component : m_components)
            component->GetMonitors().clear();
    }
    // A predefined monitor whose variable the station doesn't have is passed over, and one refused
    // by its checks is only logged. The base is accepted all the same.
    for (const cmodel::PreDefinedMonitorRecord& p : GetPredefinedMonitors(base)) {
        type::Variable wanted;
        wanted.name = p.variable;
        wanted.instance = p.variableInstance;
        IVariable* variable = FindComponentVariable(p.component, p.componentInstance, wanted);
        if (!variable)
            continue;
        ApplyPredefinedMonitor(p.id, *variable, p.severity, p.value, p.transactional, p.monitorType, now,
                               p.eventNotificationType);
    }
    return ocpp2_enum_decl::GenericDeviceModelStatusEnum::Accepted;
}

// Installs a predefined monitor, or updates the installed one with the same variable, severity and
// type. That is the key AddMonitor refuses as a duplicate, so applying the same list again renews
// the monitors.
bool DeviceModel::ApplyPredefinedMonitor(int id, IVariable& variable, int severity, double value, bool transactional,
                                         type::MonitorEnum type, const ocpp::type::DateTime& now,
                                         type::EventNotificationEnum notificationType)
{
    const QByteArray name = variable.GetName().toUtf8();
    if (!variable.GetCharacteristics().supportsMonitoring || IsWriteOnly(&variable)) {
        QMessageLogger(nullptr, 0, nullptr)
            .warning("[DeviceModel] Reject predefined monitoring on variable %s (no support or write-only)",
                     name.constData());
        return false;
    }
    IComponent* component = variable.GetComponent();
    type::VariableMonitoring monitor;
    monitor.id = id;
    monitor.severity = severity;
    monitor.transaction = transactional;
    monitor.type = type;
    monitor.value = value;
    for (MonitoringRecord& record : component->GetMonitors()) {
        if (record.variable != &variable || record.monitor.severity != severity || record.monitor.type != type)
            continue;
        // The installed id wins over the one passed in, so a renewed monitor keeps the number it
        // was reported under.
        monitor.id = record.monitor.id;
        type::SetMonitoringResult check;
        if (!cmodel::ValidateMonitor(variable.GetCharacteristics(), monitor, check)) {
            QMessageLogger(nullptr, 0, nullptr)
                .warning("[DeviceModel] Reject replacing predefined monitoring on variable %s: %s", name.constData(),
                         qUtf8Printable(statusText(check.status)));
            return false;
        }
        // When the kind of monitor changes, it gets a fresh id. This comes after the check, so a
        // refusal uses up no number.
        if (record.eventNotificationType != notificationType)
            monitor.id = NextMonitorId();
        // The alerting state is carried over here, unlike in SetVariableMonitoring, which clears
        // it.
        record.Replace(monitor, record.alerting, notificationType, now);
        return true;
    }
    type::SetMonitoringResult result;
    if (!component->AddMonitor(variable, monitor, notificationType, now, result)) {
        QMessageLogger(nullptr, 0, nullptr)
            .warning("[DeviceModel] Reject predefined monitoring on variable %s: %s", name.constData(),
                     qUtf8Printable(statusText(result.status)));
        return false;
    }
    return true;
}

// An empty request list means all components. A listed component that isn't found adds nothing and
// doesn't stop the others.
void DeviceModel::CollectMonitoringReport(const message::GetMonitoringReportRequest& request,
                                          std::vector<type::MonitoringData>& data) const
{
    if (request.componentVariable.empty()) {
        for (IComponent* component : m_components)
            component->CollectMonitoringData(data, request.monitoringCriteria);
        return;
    }
    for (const type::ComponentVariable& entry : request.componentVariable) {
        if (IComponent* component = FindComponent(entry.component))
            component->CollectMonitoringData(data, request.monitoringCriteria);
    }
}

// Collects an event for each periodic monitor that is due and appends it to one of two lists by
// severity. The caller owns the counter and must pass it on from call to call to keep event ids
// apart.
void DeviceModel::ProcessPeriodicMonitors(const ocpp::type::DateTime& now, bool transactionRunning,
                                          int monitoringLevel, int& eventCounter,
                                          std::vector<type::EventData>& lessSevere,
                                          std::vector<type::EventData>& queued)
{
    // A higher number is less severe. With 4 here, a monitor of severity 5 goes to lessSevere, and
    // one of 4 or lower to queued.
    const int offlineSeverity = MonitoringCtrlr.OfflineQueuingSeverity.GetValue();
    for (IComponent* component : m_components) {
        for (MonitoringRecord& record : component->GetMonitors()) {
            // These tests must stay ahead of IsDue, which uses up the trigger. A monitor held back
            // for want of a transaction keeps its old trigger, so it can fire in the first step
            // after one starts.
            if (record.monitor.severity > monitoringLevel || !isPeriodicRecord(record) ||
                (record.monitor.transaction && !transactionRunning) || !record.variable)
                continue;
            // IsDue is asked first, so a variable not listed at the moment uses up its turn
            // without an event, and its interval goes on from there.
            if (!record.IsDue(now) || !component->GetVariables().contains(record.variable))
                continue;
            // Runs from 1 to INT_MAX and then back to 1, which avoids signed overflow. A counter
            // of 0 gives 1 as the first id.
            eventCounter = eventCounter >= INT_MAX ? 1 : eventCounter + 1;
            type::EventData event;
            event.eventId = eventCounter;
            event.timestamp = now;
            event.trigger = ocpp2_enum_decl::EventTriggerEnum::Periodic;
            record.variable->GetValueString(event.actualValue);
            event.component = record.GetComponentType();
            event.variable = record.GetVariableType();
            event.variableMonitoringId = record.monitor.id;
            event.eventNotificationType = record.eventNotificationType;
            (record.monitor.severity > offlineSeverity ? lessSevere : queued).push_back(std::move(event));
        }
    }
}

} // namespace devicemodel
