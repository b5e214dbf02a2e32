/*
 * Follows one Authorize request from sending to its verdict. Both constructors fill the request
 * and hand it to the link through send, which leaves the attempt Pending. From there
 * OnAuthorizeResponse, OnRequestFailed or CheckTimeout moves it to Successful or Failed, and a
 * settled attempt no longer changes. The owner has to pass in answers and failures by message id
 * and call CheckTimeout regularly, since nothing here runs on its own.
 */
#include "core/CAuthorizationAttempt.h"

#include "csms/CCentralSystemProxy.h"

using AttemptStatus = ocpp2_enum_decl::AuthorizationStatusEnum;

const char* AuthorizationText(bool authorized, AuthorizationKind kind)
{
    static const char* const texts[] = {"CSMS-Authorized", "Authorized by Cache",  "Authorized by LocalAuthList",
                                        "UnknownOffline-Authorized", "PnC-Authorized", "Remotely-Authorized",
                                        "Free-Charging-Authorized"};
    // A refusal hides the kind: the table is read only for an authorized token.
    if (!authorized)
        return "Not-Authorized";
    const auto index = static_cast<std::int32_t>(kind);
    // The table is indexed by the number of the kind, so its order must follow AuthorizationKind.
    // A number outside 0 to 6 gets the general text instead of a read past the end.
    return index >= 0 && index < 7 ? texts[index] : "Authorized by unspecified means";
}

QString StatusText(const ocpp2::type::AuthorizationStatusEnum& status, const char* fallback)
{
    return status.isSet() ? status.toString() : QString::fromLatin1(fallback);
}

CAuthorizationAttempt::CAuthorizationAttempt(ocpp2::CCentralSystemProxy& link, const utils::Timeout& now,
                                             const ocpp2::type::AuthorizationData& token, AttemptPurpose purpose_,
                                             const PermiraExtraData& extra)
    : authorizationData(token), authorizationKind(AuthorizationKind::CSMS), purpose(purpose_), extraData(extra)
{
    request.idToken = token.idToken;
    send(link, now);
}

CAuthorizationAttempt::CAuthorizationAttempt(ocpp2::CCentralSystemProxy& link, const utils::Timeout& now,
                                             const ocpp2::type::AuthorizationData& token, const QString& certificate)
    : authorizationData(token), authorizationKind(AuthorizationKind::PnC), purpose(AttemptPurpose::StartTransaction)
{
    request.idToken = token.idToken;
    request.certificate = certificate;
    send(link, now);
}

void CAuthorizationAttempt::send(ocpp2::CCentralSystemProxy& link, const utils::Timeout& now)
{
    // Not guaranteed, the link's default time-out, one attempt: a lost answer is our own
    // time-out's business.
    if (link.Request(request, &messageId, false, 0, true, 1))
        sentAt = now;
    // Pending even when the link took nothing. sentAt then stays zero, so CheckTimeout measures
    // from the clock's origin and fails the attempt once the clock reading itself exceeds the
    // limit.
    state = AttemptState::Pending;
}

void CAuthorizationAttempt::OnAuthorizeResponse(const QString& id, const ocpp2::message::AuthorizeResponse& response)
{
    // An empty id is refused first, because messageId is empty too after a settled request and the
    // two would compare equal.
    if (id.isEmpty() || messageId != id || state != AttemptState::Pending)
        return;
    const QString status = StatusText(response.idTokenInfo.status, "NOT ACCEPTED");
    if (response.certificateStatus) {
        const QString certificate = response.certificateStatus->isSet() ? response.certificateStatus->toString()
                                                                        : QStringLiteral("Unknown");
        qInfo("[AuthSM] Authorization token %s, certificate status %s", qPrintable(status), qPrintable(certificate));
    } else {
        qInfo("[AuthSM] Authorization token %s", qPrintable(status));
    }
    messageId.clear();
    authorizationData.idTokenInfo = response.idTokenInfo;
    state = response.idTokenInfo.status == AttemptStatus::Accepted ? AttemptState::Successful : AttemptState::Failed;
}

void CAuthorizationAttempt::OnRequestFailed(const QString& id)
{
    if (id.isEmpty() || state != AttemptState::Pending || messageId != id)
        return;
    messageId.clear();
    state = AttemptState::Failed;
}

void CAuthorizationAttempt::CheckTimeout(int seconds, const utils::Timeout& now)
{
    if (state == AttemptState::Successful || state == AttemptState::Failed)
        return;
    // Only the two kinds the constructors set can wait for an answer, so another value ends the
    // attempt at once.
    if (authorizationKind != AuthorizationKind::CSMS && authorizationKind != AuthorizationKind::PnC) {
        qCritical("[AuthSM] Invalid Type of Authorization Attempt: %d", static_cast<int>(authorizationKind));
        state = AttemptState::Failed;
        return;
    }
    const std::int64_t sent = utils::Timeout::TimespecToMilliseconds(sentAt);
    const std::int64_t current = utils::Timeout::TimespecToMilliseconds(now);
    // A reading not later than the sending counts as no time passed.
    if (sent >= current)
        return;
    // Whole seconds, and strictly more than the limit: with seconds 10, 10999 ms gives 10 and the
    // attempt goes on, 11000 ms gives 11 and it fails.
    if ((current - sent) / 1000 > seconds)
        state = AttemptState::Failed;
}
