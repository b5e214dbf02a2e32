// Charging profiles from the CSMS on their way to the SECC daemon, which holds the profile
// stack and computes the composite schedule; the profile lists it publishes answer
// GetChargingProfiles and keep the Entries count in step.

#include "CChargePointImpl.h"

#include "clients/secc/SccDbusInterface.h"
#include "core/CDatabase.h"
#include "smartcharge/SeccProfileLink.h"
#include "core/ChargingProfileChecks.h"
#include "smartcharge/ProfileRules.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace msg = ocpp2::message;
namespace type = ocpp2::type;
using S = chargepoint::RegistrationState;
using Source = ocpp2_enum_decl::ChargingLimitSourceEnum;

namespace {

type::StatusInfo reason(const QString& text)
{
    return type::StatusInfo{QString(), text};
}

// The SECC daemon's source numbers by limit source; SO has no list.
int seccSource(Source source)
{
    switch (source) {
    case Source::EMS: return seccprofiles::kEmsSource;
    case Source::Other: return seccprofiles::kOtherSource;
    case Source::CSO: return seccprofiles::kCsoSource;
    default: return -1;
    }
}

// The answer to GetCompositeSchedule from the SECC daemon's schedule text; an empty or
// unreadable text has no valid schedule.
msg::GetCompositeScheduleResponse scheduleAnswer(const msg::GetCompositeScheduleRequest& request, const QString& text)
{
    msg::GetCompositeScheduleResponse response;
    response.status = ocpp2_enum_decl::GenericStatusEnum::Rejected;
    bool ok = false;
    const libsmartcharge::CompositeSchedule schedule =
        text.isEmpty() ? libsmartcharge::CompositeSchedule() : libsmartcharge::CompositeSchedule(text, &ok);
    if (!ok) {
        response.statusInfo = reason(QStringLiteral("No Valid schedule for the requested time and duration"));
        return response;
    }
    type::CompositeSchedule out;
    out.chargingRateUnit =
        request.chargingRateUnit.value_or(type::ChargingRateUnitEnum(ocpp2_enum_decl::ChargingRateUnitEnum::A));
    out.duration = request.duration;
    out.evseId = request.evseId;
    out.scheduleStart = ocpp::type::DateTime(schedule.scheduleStart.toUTC());
    for (const auto& period : schedule.chargingSchedulePeriod) {
        type::ChargingSchedulePeriod p;
        p.startPeriod = period.startPeriod;
        p.limit = period.limit;
        p.numberPhases = period.numberPhases;
        p.phaseToUse = period.phaseToUse;
        out.chargingSchedulePeriod.push_back(p);
    }
    response.schedule = out;
    response.status = ocpp2_enum_decl::GenericStatusEnum::Accepted;
    return response;
}

} // namespace

void CChargePointImpl::SetSeccInterface(SccDbusInterface* secc)
{
    m_scc = secc;
}

SccDbusInterface* CChargePointImpl::Secc()
{
    if (m_scc)
        return m_scc;
    m_scc = new SccDbusInterface(SccDbusInterface::staticInterfaceName(), QStringLiteral("/"), m_bus, this);
    const auto queued = Qt::QueuedConnection;
    connect(m_scc, &SccDbusInterface::sigEMSProfilesChanged, &m_profileHandler,
            &GetProfileHandler::onEMSProfilesUpdated, queued);
    connect(m_scc, &SccDbusInterface::sigCSOProfilesChanged, &m_profileHandler,
            &GetProfileHandler::onCSOProfilesUpdated, queued);
    connect(m_scc, &SccDbusInterface::sigLocalProfilesChanged, &m_profileHandler,
            &GetProfileHandler::onLocalProfilesUpdated, queued);
    return m_scc;
}

bool CChargePointImpl::ValidateChargingProfile(const type::ChargingProfile& profile, QString& error, int evseId,
                                               bool relaxed, QString* reasonCode)
{
    namespace rc = libsmartcharge::reason;
    const auto fail = [&](const char* failure, const QString& text) {
        error = text;
        if (reasonCode)
            *reasonCode = QLatin1String(failure);
        return false;
    };
    auto& smart = m_model.SmartChargingCtrlr;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const auto refusal = ocpp2::profilecheck::check(profile, now))
        return fail(refusal->reasonCode.toLatin1().constData(), refusal->text);
    bool ok = true;
    const auto& entries = smart.EntriesChargingProfiles;
    const std::optional<double> maxEntries = entries.GetCharacteristics().maxLimit;
    if (maxEntries && entries.Value() >= *maxEntries
        && !m_profileHandler.ContainsProfile(profile, seccprofiles::kCsoSource)) {
        ok = fail(rc::OutOfStorage,
                  QStringLiteral("the number of charging profile will exceed the max limit if this profile is added"));
    }
    // A TxProfile on EVSE 0 is set in the wrong place; on any other it names an EVSE the station lacks.
    const char* evseFailure = evseId == 0 ? rc::InvalidProfile : rc::UnknownEvse;
    if (profile.chargingProfilePurpose == ocpp2_enum_decl::ChargingProfilePurposeEnum::TxProfile) {
        if (!relaxed) {
            const QString running = m_connector.GetTransactionId();
            if (profile.transactionId.isEmpty()
                || QString(profile.transactionId).compare(running, Qt::CaseInsensitive) != 0) {
                if (evseId != 1)
                    return fail(evseFailure, QStringLiteral("invalid EVSE Id"));
                return fail(rc::TxNotFound, QStringLiteral("invalid transaction Id"));
            }
        }
        if (evseId != 1)
            return fail(evseFailure, QStringLiteral("invalid EVSE Id"));
        if (!ok)
            return false;
    }
    if (profile.stackLevel > smart.ProfileStackLevel.Value())
        return fail(rc::InvalidStackLevel,
                    QStringLiteral("stack level exceeds the level specified in the SmartchargingCtrl"));
    const int periods = smart.PeriodsPerSchedule.Value();
    for (const type::ChargingSchedule& schedule : profile.chargingSchedule) {
        if (int(schedule.chargingSchedulePeriod.size()) > periods)
            return fail(rc::TooManyElements,
                        QStringLiteral("number of periods exceeds the number specified in the SmartchargingCtrl"));
        bool supported = false;
        for (const auto& unit : smart.RateUnit.Value().selected)
            supported = supported || unit.number() == schedule.chargingRateUnit.number();
        if (!supported)
            return fail(rc::UnsupportedRateUnit, QStringLiteral("period rate unit is not supported"));
        if (!smart.ACPhaseSwitchingSupported.Value()) {
            for (const auto& period : schedule.chargingSchedulePeriod)
                if (period.phaseToUse)
                    return fail(rc::UnsupportedParam,
                                QStringLiteral("phaseToUse needs ACPhaseSwitchingSupported in the SmartChargingCtrlr"));
        }
    }
    if (profile.chargingSchedule.empty() && periods < 0)
        return false;

    // Where the purpose may be set, and how the profile stands to those the CSMS set before.
    const libsmartcharge::ChargingProfile incoming = ocpp2::profilecheck::toLibrary(profile, evseId);
    if (const auto refusal = libsmartcharge::checkPlacement(incoming))
        return fail(refusal->reasonCode.toLatin1().constData(), refusal->text);
    for (const libsmartcharge::ChargingProfile& held : m_profileHandler.HeldProfiles(seccprofiles::kCsoSource)) {
        // One whose validTo has passed is on its way out of the SECC daemon's stack.
        if (held.validTo.isValid() && held.validTo <= now)
            continue;
        libsmartcharge::Refusal why;
        if (libsmartcharge::standing(incoming, held, &why) == libsmartcharge::Standing::Clashes)
            return fail(rc::DuplicateProfile, why.text);
    }
    return ok;
}

void CChargePointImpl::OnSetChargingProfileRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                   const msg::SetChargingProfileRequest& request)
{
    msg::SetChargingProfileResponse response;
    response.status = ocpp2_enum_decl::ChargingProfileStatusEnum::Rejected;
    if (m_registration.state() == S::NormalOp) {
        QString error;
        QString code;
        bool valid = false;
        if (request.evseId < 0 || request.evseId >= 2) {
            error = QStringLiteral("In Valid EVSE");
            code = QLatin1String(libsmartcharge::reason::UnknownEvse);
        } else {
            valid = ValidateChargingProfile(request.chargingProfile, error, request.evseId, false, &code);
        }
        if (valid && error.isEmpty()
            && m_profileSource.AddProfile(request.chargingProfile, QDateTime::currentDateTimeUtc(), Secc(),
                                          request.evseId)) {
            response.status = ocpp2_enum_decl::ChargingProfileStatusEnum::Accepted;
        } else {
            // Checked here and taken nevertheless not by the SECC daemon (or none to ask).
            if (code.isEmpty())
                code = QLatin1String(libsmartcharge::reason::InternalError);
            response.statusInfo = type::StatusInfo{code, error};
        }
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnClearChargingProfileRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                     const msg::ClearChargingProfileRequest& request)
{
    msg::ClearChargingProfileResponse response;
    response.status = ocpp2_enum_decl::ClearChargingProfileStatusEnum::Unknown;
    const bool both = request.chargingProfileId && request.chargingProfileCriteria;
    if (m_registration.state() == S::NormalOp && !both && m_profileSource.ClearProfile(request, Secc()))
        response.status = ocpp2_enum_decl::ClearChargingProfileStatusEnum::Accepted;
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnGetChargingProfilesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                    const msg::GetChargingProfilesRequest& request)
{
    msg::GetChargingProfilesResponse response;
    response.status = ocpp2_enum_decl::GetChargingProfileStatusEnum::NoProfiles;
    if (m_registration.state() != S::NormalOp) {
        proxy.Response(msgId, response, guaranteed());
        return;
    }
    if (request.evseId && (*request.evseId < 0 || *request.evseId >= 2)) {
        response.statusInfo =
            type::StatusInfo{QLatin1String(libsmartcharge::reason::UnknownEvse), QStringLiteral("Invalid EVSE")};
        proxy.Response(msgId, response, guaranteed());
        return;
    }
    const type::ChargingProfileCriterion& criterion = request.chargingProfile;
    std::vector<type::ChargingLimitSourceEnum> sources = criterion.chargingLimitSource;
    if (sources.empty())
        sources = {Source::CSO, Source::EMS, Source::Other};
    // Only what every given criterion selects, by source and then EVSE in enumeration order:
    // each report names one source and the one EVSE its profiles were set on.
    const auto selected = [&](const type::ChargingProfile& profile, int evse) {
        if (request.evseId && *request.evseId != evse)
            return false;
        if (criterion.chargingProfilePurpose
            && criterion.chargingProfilePurpose->number() != profile.chargingProfilePurpose.number())
            return false;
        if (criterion.stackLevel && *criterion.stackLevel != profile.stackLevel)
            return false;
        const auto& ids = criterion.chargingProfileId;
        return ids.empty() || std::find(ids.begin(), ids.end(), profile.id) != ids.end();
    };
    std::map<std::pair<int, int>, QList<type::ChargingProfile>> filed;
    std::set<int> asked;
    for (const auto& source : sources) {
        const int number = source.isSet() ? seccSource(source.value()) : -1;
        if (number < 0 || !asked.insert(number).second)
            continue;
        const QList<type::ChargingProfile> records = m_profileHandler.GetProfiles(number);
        const std::vector<libsmartcharge::ChargingProfile> held = m_profileHandler.HeldProfiles(number);
        for (int i = 0; i < records.size() && std::size_t(i) < held.size(); ++i) {
            const int evse = libsmartcharge::evseOf(held[std::size_t(i)]);
            if (selected(records[i], evse))
                filed[{source.number(), evse}].append(records[i]);
        }
    }
    if (!filed.empty())
        response.status = ocpp2_enum_decl::GetChargingProfileStatusEnum::Accepted;
    proxy.Response(msgId, response, guaranteed());
    std::size_t left = filed.size();
    for (const auto& [place, list] : filed) {
        msg::ReportChargingProfilesRequest report;
        report.requestId = request.requestId;
        report.chargingLimitSource = type::ChargingLimitSourceEnum::fromNumber(place.first);
        report.evseId = place.second;
        report.chargingProfile.assign(list.begin(), list.end());
        report.tbc = --left > 0;
        m_proxy.Request(report, nullptr, false, 0, true, 1);
    }
}

void CChargePointImpl::OnGetCompositeScheduleRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                     const msg::GetCompositeScheduleRequest& request)
{
    const char* state = chargepoint::StateName(m_registration.state());
    qInfo("[ChargePointImpl] Request calculation of composite schedule in state %s", state);
    const auto& smart = m_model.SmartChargingCtrlr;
    QString error;
    if (m_registration.state() != S::NormalOp)
        error = QStringLiteral("GetCompositeScheduleRequest is not allowed in state %1").arg(QLatin1String(state));
    else if (!smart.Enabled.Value() || !smart.Available.Value())
        error = QStringLiteral("Smart charging is not enabled");
    else if (request.duration < 1)
        error = QStringLiteral("Invalid duration");
    else if (request.evseId < 0 || request.evseId > 1)
        error = QStringLiteral("Invalid EVSE");
    SccDbusInterface* secc = error.isEmpty() ? Secc() : nullptr;
    if (!error.isEmpty() || !seccprofiles::isUsable(secc)) {
        msg::GetCompositeScheduleResponse response = scheduleAnswer(request, QString());
        if (!error.isEmpty())
            response.statusInfo = reason(error);
        proxy.Response(msgId, response, guaranteed());
        return;
    }
    // Asked without blocking the event loop: a stuck SECC daemon costs this one request its
    // time-out, and a reply after that is dropped.
    const bool inWatt = request.chargingRateUnit && *request.chargingRateUnit == ocpp2_enum_decl::ChargingRateUnitEnum::W;
    auto* pending =
        new QDBusPendingCallWatcher(secc->getCompositeSchedule(request.duration, true, inWatt, true), this);
    auto* deadline = new QTimer(pending);
    deadline->setSingleShot(true);
    ocpp2::CCentralSystemProxy* to = &proxy;
    connect(deadline, &QTimer::timeout, this, [this, to, msgId, request] {
        qWarning("[ChargePointImpl] No composite schedule from the SECC daemon within %d ms",
                 m_compositeScheduleTimeoutMs);
        msg::GetCompositeScheduleResponse late = scheduleAnswer(request, QString());
        late.statusInfo = reason(QStringLiteral("Composite schedule calculation took too long"));
        to->Response(msgId, late, guaranteed());
    });
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, to, msgId, request, pending, deadline] {
        pending->deleteLater();
        const QDBusPendingReply<QString> reply = *pending;
        if (!deadline->isActive()) {
            if (reply.isValid())
                qInfo("[ChargePointImpl] Composite schedule for %s came after its answer; dropped", qPrintable(msgId));
            return;
        }
        deadline->stop();
        to->Response(msgId, scheduleAnswer(request, reply.isValid() ? reply.value() : QString()), guaranteed());
    });
    deadline->start(m_compositeScheduleTimeoutMs);
}

void CChargePointImpl::onChargingProfilesCountChanged(int count)
{
    qInfo("[ChargePointImpl] Profiles Count Changed to: %d", count);
    auto& entries = m_model.SmartChargingCtrlr.EntriesChargingProfiles;
    const auto& c = entries.GetCharacteristics();
    const std::optional<double> low = entries.HasMinSet() ? entries.MinSet : c.minLimit;
    const std::optional<double> high = entries.HasMaxSet() ? entries.MaxSet : c.maxLimit;
    if ((low && count < *low) || (high && count > *high))
        return;
    if (!c.valuesList.isEmpty() && !c.valuesList.split(QLatin1Char(',')).contains(QString::number(count)))
        return;
    if (entries.Value() != count)
        entries.SetValue(count, true);
}

void CChargePointImpl::OnNotifyEVChargingNeedsResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                                       const msg::NotifyEVChargingNeedsResponse& response)
{
    if (m_pendingChargingNeedsId.isEmpty())
        return;
    if (response.status == ocpp2_enum_decl::NotifyEVChargingNeedsStatusEnum::Rejected)
        qInfo("[CChargePointImpl] NotifyEVChargingNeeds rejected");
    if (msgId == m_pendingChargingNeedsId)
        m_pendingChargingNeedsId.clear();
}

void CChargePointImpl::ReportChargingLimit(int reasonCode, double limit)
{
    if (reasonCode == 0 || m_registration.state() != S::NormalOp) {
        m_lastLimitValue = limit;
        return;
    }
    const bool significant =
        std::fabs(limit - m_lastLimitValue) >= m_model.SmartChargingCtrlr.LimitChangeSignificance.Value();
    if (reasonCode == m_lastLimitReason && !significant)
        return;
    m_lastLimitReason = reasonCode;
    switch (reasonCode) {
    case 2:
    case 6:
    case 7:
    case 8:
        // These reasons release the limit.
        if (m_activeLimitSource) {
            msg::ClearedChargingLimitRequest cleared;
            cleared.chargingLimitSource = *m_activeLimitSource;
            m_proxy.Request(cleared, nullptr, guaranteed(), 0, true, 1);
            m_activeLimitSource.reset();
        }
        m_lastLimitValue = limit;
        return;
    default: break;
    }
    if (!significant && m_activeLimitSource)
        return;
    const Source source = reasonCode == 1 ? Source::EMS : reasonCode == 3 ? Source::CSO : Source::Other;
    m_activeLimitSource = type::ChargingLimitSourceEnum(source);
    msg::NotifyChargingLimitRequest notify;
    notify.chargingLimit.chargingLimitSource = source;
    if (m_model.SmartChargingCtrlr.NotifyChargingLimitWithSchedules.Value()) {
        type::ChargingSchedule schedule;
        schedule.id = 0;
        schedule.chargingRateUnit = ocpp2_enum_decl::ChargingRateUnitEnum::W;
        schedule.startSchedule = UtcNow();
        type::ChargingSchedulePeriod period;
        period.startPeriod = 0;
        period.limit = limit;
        schedule.chargingSchedulePeriod.push_back(period);
        notify.chargingSchedule.push_back(schedule);
    }
    m_proxy.Request(notify, nullptr, guaranteed(), 0, true, 1);
    m_lastLimitValue = limit;
}

void CChargePointImpl::SendEVChargingSchedule()
{
    if (m_registration.state() != S::NormalOp)
        return;
    // The library's schedule as the OCPP record, through the profile conversion.
    libsmartcharge::ChargingProfile carrier;
    carrier.chargingSchedule.push_back(m_hub.GetEVChargeSchedule());
    type::ChargingProfile converted;
    GetProfileHandler::ToOcpp2(carrier, converted);
    msg::NotifyEVChargingScheduleRequest request;
    request.timeBase = UtcNow();
    request.evseId = 1;
    if (!converted.chargingSchedule.empty())
        request.chargingSchedule = converted.chargingSchedule.front();
    m_proxy.Request(request, nullptr, guaranteed(), 0, true, 1);
}
