/*
 * Keeps whether the connector is authorized, by which means and with which token, and announces
 * each start and end of that through two signals. Ways that need the CSMS add an entry to
 * m_attempts, which later goes by an answer, a failed request, the time-out tick or a discard; the
 * other ways decide at once. Starts meet in takeAuthorization, while stops go through
 * endAuthorization or Deauthorize, and the fields are written before the signal because the
 * emitters read them. A start taken as UnknownOffline is provisional: later attempts may still
 * confirm it or end it.
 */
#include "core/CPermiraSM.h"

#include "csms/CCentralSystemProxy.h"

#include <algorithm>

using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;
using ocpp2::type::AuthorizationData;

namespace {

const char* purposeText(bool stop)
{
    return stop ? "StopTransaction" : "StartTransaction";
}

// Case-blind text of a token, the type not compared: how a stop request is recognised.
bool sameText(const ocpp2::type::IdToken& a, const ocpp2::type::IdToken& b)
{
    return a.idToken.compare(b.idToken, Qt::CaseInsensitive) == 0;
}

template <typename E>
QString enumOrQuestionMark(const E& value)
{
    return value.isSet() ? value.toString() : QStringLiteral("?");
}

} // namespace

// An empty clock is replaced by utils::Timeout::Now, so now() can call m_clock without a check.
CPermiraSM::CPermiraSM(QObject* parent, MonotonicClock clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : MonotonicClock(&utils::Timeout::Now))
{
    // A queued connection copies the signal arguments through their registered types, so these
    // names keep the spelling used in the signal declarations.
    qRegisterMetaType<ocpp2::type::TriggerReasonEnum>("ocpp2::type::TriggerReasonEnum");
    qRegisterMetaType<ocpp2::type::AuthorizationData>("ocpp2::type::AuthorizationData");
    qRegisterMetaType<PermiraExtraData>("PermiraExtraData");
    qRegisterMetaType<ocpp2::type::ReasonEnum>("ocpp2::type::ReasonEnum");
    m_onAuthorized = [this] { emitAuthorized(); };
    m_onDeauthorized = [this] { emitDeauthorized(); };
    // As a child, the timer follows this object when it moves to another thread. Being a member,
    // it is destroyed before the QObject base deletes its children, so it is not deleted twice.
    m_timer.setParent(this);
    m_timer.setInterval(kTickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CPermiraSM::onTimer);
}

CPermiraSM::~CPermiraSM() = default;

void CPermiraSM::emitAuthorized()
{
    emit sigConnectorAuthorized(m_triggerReason, m_authorizationData, m_extraData);
}

// The stop token is filled only when another member of the group stopped the transaction; in other
// cases the token that started it is reported.
void CPermiraSM::emitDeauthorized()
{
    emit sigConnectorDeauthorized(m_triggerReason, m_stopReason,
                                  m_stopIdToken.idToken.IsValid() ? m_stopIdToken : m_authorizationData);
}

// Callers test m_authorized first, so a running authorization is not announced a second time.
void CPermiraSM::takeAuthorization(AuthorizationKind kind, const AuthorizationData& token, Trigger trigger,
                                   const PermiraExtraData& extra)
{
    m_authorizationKind = kind;
    m_authorized = true;
    m_authorizationData = token;
    m_triggerReason = trigger;
    m_extraData = extra;
    m_onAuthorized();
}

// The token and the kind stay in place after the end: emitDeauthorized still needs the token, and
// the getters keep answering with the last authorization.
void CPermiraSM::endAuthorization(Trigger trigger, Reason reason)
{
    m_authorized = false;
    m_triggerReason = trigger;
    m_stopReason = reason;
    m_onDeauthorized();
}

void CPermiraSM::endLocally()
{
    if (m_authorized)
        endAuthorization(Trigger::StopAuthorized, Reason::Local);
}

// Sends a start or a stop to the CSMS as an attempt; nothing is decided until
// processAuthorizeResponse gets the answer. A stop without an authorization has nothing to end,
// but it still withdraws a start that is waiting.
void CPermiraSM::AuthorizeByCSMS(ocpp2::CCentralSystemProxy& link, const AuthorizationData& token, bool stop,
                                 const PermiraExtraData& extra)
{
    qInfo("[AuthSM] Try to CSMS-Authorize to %s, while %s", purposeText(stop), stateText());
    if (stop) {
        if (!m_authorized) {
            discardAttempts();
            return;
        }
        // Only a start still waiting is overtaken by the stop; earlier stops keep running.
        m_attempts.remove_if([](const CAuthorizationAttempt& a) {
            return a.state == AttemptState::Pending && a.purpose == AttemptPurpose::StartTransaction;
        });
        // Several stops may wait side by side, for example two cards shown in turn. Each is
        // compared with the running token only when its own answer arrives.
        m_attempts.emplace_back(link, now(), token, AttemptPurpose::StopTransaction, PermiraExtraData{});
        watchAttempts();
        return;
    }
    // An offline start passes this test on purpose, so that the CSMS can confirm or refuse it;
    // with another kind a further start is ignored.
    if (m_authorized && m_authorizationKind != AuthorizationKind::UnknownOffline)
        return;
    // The vehicle's own address comes by itself once its session starts: it does not overtake a
    // start that a presented identifier still waits for, or a card shown just before the car
    // talked would lose to the car's address.
    const bool vehicleAddress =
        token.idToken.type.number() == static_cast<int>(ocpp2_enum_decl::IdTokenEnum::MacAddress);
    // If a card waits and the address arrives, the card's attempt stays alone. In the reverse
    // order the card goes on to the discard below and replaces the address.
    if (vehicleAddress && std::any_of(m_attempts.begin(), m_attempts.end(), [](const CAuthorizationAttempt& a) {
            return a.state == AttemptState::Pending && a.purpose == AttemptPurpose::StartTransaction;
        })) {
        qInfo("[AuthSM] A start attempt is pending: the vehicle's address waits no attempt of its own");
        return;
    }
    // This keeps at most one start waiting. The answer to a discarded attempt finds no entry in
    // the list and so changes nothing.
    discardAttempts();
    m_attempts.emplace_back(link, now(), token, AttemptPurpose::StartTransaction, extra);
    watchAttempts();
}

// Takes the same gate as a start in AuthorizeByCSMS, but is a start in every case and replaces
// whatever waits, a vehicle's address included.
void CPermiraSM::AuthorizeByPnC(ocpp2::CCentralSystemProxy& link, const AuthorizationData& token,
                                const QString& certificate)
{
    qInfo("[AuthSM] Try to PnC-Authorize to StartTransaction, while %s", stateText());
    if (m_authorized && m_authorizationKind != AuthorizationKind::UnknownOffline)
        return;
    discardAttempts();
    m_attempts.emplace_back(link, now(), token, certificate);
    watchAttempts();
}

// The decision is local, so the attempts go first, even when the start then changes nothing
// because the connector is already authorized.
void CPermiraSM::authorizeFromEntry(AuthorizationKind kind, const char* via, const AuthorizationData& entry, bool stop,
                                    const PermiraExtraData& extra)
{
    discardAttempts();
    if (stop)
        return;
    qInfo("[AuthSM] Authorize to StartTransaction via %s, while %s", via, stateText());
    if (!m_authorized)
        takeAuthorization(kind, entry, Trigger::Authorized, extra);
}

void CPermiraSM::AuthorizeByLocalAuthList(const AuthorizationData& entry, bool stop, const PermiraExtraData& extra)
{
    authorizeFromEntry(AuthorizationKind::LocalAuthList, "LocalAuthList", entry, stop, extra);
}

void CPermiraSM::AuthorizeByCache(const AuthorizationData& entry, bool stop, const PermiraExtraData& extra)
{
    authorizeFromEntry(AuthorizationKind::Cache, "Cache", entry, stop, extra);
}

// A stop compares no token here: whatever authorization is running ends with StopAuthorized and
// Local. Without one, endLocally sends no signal.
void CPermiraSM::authorizeInMode(AuthorizationKind kind, const char* mode, const AuthorizationData& token, bool stop,
                                 const PermiraExtraData& extra)
{
    discardAttempts();
    qInfo("[AuthSM] Authorize %s in %s mode, while %s", stop ? "Stop" : "Start", mode, stateText());
    if (stop)
        endLocally();
    else if (!m_authorized)
        takeAuthorization(kind, token, Trigger::Authorized, extra);
}

void CPermiraSM::AuthorizeFreeCharging(const AuthorizationData& token, bool stop, const PermiraExtraData& extra)
{
    authorizeInMode(AuthorizationKind::FreeCharging, "Free-Charging", token, stop, extra);
}

void CPermiraSM::AuthorizeOffline(const AuthorizationData& token, bool stop, const PermiraExtraData& extra)
{
    authorizeInMode(AuthorizationKind::UnknownOffline, "Offline", token, stop, extra);
}

// The CSMS asked for this start itself, so no attempt is sent and the request counts as the
// authorization.
void CPermiraSM::AuthorizeRemotely(const ocpp2::message::RequestStartTransactionRequest& request)
{
    qInfo("[AuthSM] Try to Remotely Authorize to StartTransaction, while %s", stateText());
    if (m_authorized && m_authorizationKind != AuthorizationKind::UnknownOffline)
        return;
    discardAttempts();
    AuthorizationData token;
    token.idToken = request.idToken;
    // The group is wrapped in an accepted info because evaluate looks for it there when another
    // member of the group wants to stop. Without a group the info stays empty, and only the same
    // token text can match.
    if (request.groupIdToken) {
        ocpp2::type::IdTokenInfo info;
        info.status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
        info.groupIdToken = request.groupIdToken;
        token.idTokenInfo = info;
    }
    PermiraExtraData extra;
    extra.remoteStartId = request.remoteStartId;
    extra.chargingProfile = request.chargingProfile;
    if (m_authorized) {
        // The offline start becomes the remote one; the transaction is already under way.
        m_authorizationKind = AuthorizationKind::Remote;
        m_extraData = extra;
        return;
    }
    takeAuthorization(AuthorizationKind::Remote, token, Trigger::RemoteStart, extra);
}

// Dropping the attempts first keeps a late answer from authorizing the connector again after this
// end. The signal goes out only if there was an authorization.
void CPermiraSM::Deauthorize(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason)
{
    qInfo("[AuthSM] Deauthorze trigger=%s, reason=%s", qPrintable(enumOrQuestionMark(trigger)),
          qPrintable(enumOrQuestionMark(reason)));
    discardAttempts();
    if (!m_authorized)
        return;
    m_triggerReason = trigger;
    m_stopReason = reason;
    m_authorized = false;
    m_onDeauthorized();
}

// The answer is offered to each attempt, and one that stays pending is kept. Evaluation may emit a
// signal inside this loop, so receivers must be connected queued: a slot that called back directly
// could clear the list under the iterator.
void CPermiraSM::processAuthorizeResponse(const QString& messageId, const ocpp2::message::AuthorizeResponse& response)
{
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        it->OnAuthorizeResponse(messageId, response);
        if (it->state == AttemptState::Pending) {
            ++it;
            continue;
        }
        evaluate(*it, response);
        it = m_attempts.erase(it);
    }
}

// An accepted stop may end the authorization and an accepted start may begin or confirm one. A
// refused stop changes nothing, and a refused start matters only to an offline authorization.
void CPermiraSM::evaluate(const CAuthorizationAttempt& attempt, const ocpp2::message::AuthorizeResponse& response)
{
    const bool successful = attempt.state == AttemptState::Successful;
    const bool stop = attempt.purpose == AttemptPurpose::StopTransaction;
    qInfo("[AuthSM] %s CSMS authorization attempt to %s transaction", successful ? "Successful" : "Unsuccessful",
          stop ? "stop" : "start");
    if (successful && stop) {
        bool match = sameText(attempt.authorizationData.idToken, m_authorizationData.idToken);
        // The second way to match needs a group on both sides. If card A of group G started and
        // card B of group G is accepted, the texts differ but the groups agree, so B may stop and
        // is kept as the stop token to be reported.
        if (!match && response.idTokenInfo.groupIdToken && m_authorizationData.idTokenInfo &&
            m_authorizationData.idTokenInfo->groupIdToken) {
            const auto& answered = *response.idTokenInfo.groupIdToken;
            const auto& ours = *m_authorizationData.idTokenInfo->groupIdToken;
            if (answered.type == ours.type && sameText(answered, ours)) {
                m_stopIdToken = attempt.authorizationData;
                match = true;
            }
        }
        if (match && m_authorized)
            endAuthorization(Trigger::StopAuthorized, Reason::Local);
        // An accepted token that matches neither way leaves the transaction running.
        return;
    }
    if (successful) {
        if (!m_authorized) {
            // The remote start id in the attempt's extra data decides which trigger is reported.
            const Trigger trigger = attempt.extraData.remoteStartId ? Trigger::RemoteStart : Trigger::Authorized;
            takeAuthorization(attempt.authorizationKind, attempt.authorizationData, trigger, attempt.extraData);
        } else if (m_authorizationKind == AuthorizationKind::FreeCharging ||
                   m_authorizationKind == AuthorizationKind::UnknownOffline) {
            // The CSMS confirms a start that is already running: no second start.
            m_authorizationKind = attempt.authorizationKind;
            m_extraData = attempt.extraData;
        }
        return;
    }
    // Only an answer leads here. An attempt that fails or times out is dropped by failAttempts
    // without evaluation, so an offline start keeps running while the CSMS is silent.
    if (!stop && m_authorized && m_authorizationKind == AuthorizationKind::UnknownOffline) {
        qInfo("[AuthSM] De-Authorize current Unknown Authorized Tag after receiving %s from CSMS for a "
              "re-authorization attempt",
              qPrintable(StatusText(response.idTokenInfo.status, "<undefined>")));
        endAuthorization(Trigger::Deauthorized, Reason::Other);
    }
}

void CPermiraSM::failAttempts(const std::function<void(CAuthorizationAttempt&)>& check)
{
    for (auto& attempt : m_attempts)
        check(attempt);
    m_attempts.remove_if([](const CAuthorizationAttempt& a) { return a.state == AttemptState::Failed; });
}

void CPermiraSM::processFailedRequest(const QString& messageId, bool)
{
    failAttempts([&messageId](CAuthorizationAttempt& a) { a.OnRequestFailed(messageId); });
}

// One reading of the clock serves the whole pass. With a limit of 30 s and a tick of 1021 ms, an
// attempt may outlive its limit by about a second. The timer is stopped only here, so after a
// discard it runs until the next tick.
void CPermiraSM::onTimer()
{
    const utils::Timeout current = now();
    failAttempts([&current](CAuthorizationAttempt& a) { a.CheckTimeout(kAttemptTimeoutSeconds, current); });
    if (m_attempts.empty())
        m_timer.stop();
}

// Starting an active QTimer would begin its interval anew, and attempts in quick succession could
// then keep putting off the time-out check.
void CPermiraSM::watchAttempts()
{
    if (!m_timer.isActive())
        m_timer.start();
}

// An empty id is refused first, as it could otherwise equal that of an attempt without a message
// id. The token is copied out even when it is invalid and the result is false.
bool CPermiraSM::GetIdTokenOfRequest(const QString& messageId, ocpp2::type::IdToken& out) const
{
    if (messageId.isEmpty())
        return false;
    for (const auto& attempt : m_attempts) {
        if (attempt.messageId == messageId) {
            out = attempt.authorizationData.idToken;
            return out.IsValid();
        }
    }
    return false;
}

// Without this reset, the token of a group member who stopped one transaction would be reported
// again at the next stop, even if the starting token ended that one.
bool CPermiraSM::ResetAuthorizedIdToken()
{
    const bool wasValid = m_stopIdToken.idToken.IsValid();
    m_stopIdToken.idToken.idToken.clear();
    return wasValid;
}
