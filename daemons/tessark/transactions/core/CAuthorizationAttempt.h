#pragma once
// One Authorize request on its way to the CSMS: the token, the request as sent, and what the
// connector becomes when the CSMS accepts it.

#include "core/AuthorizationKind.h"

#include "messages/Authorization.h"
#include "sendal/Timeout.h"

#include <QString>

namespace ocpp2 {
class CCentralSystemProxy;
}

enum class AttemptState { Pending = 1, Successful = 2, Failed = 3 };
enum class AttemptPurpose { StartTransaction = 0, StopTransaction = 1 };

class CAuthorizationAttempt
{
public:
    // A CSMS attempt: the payload carries only the token.
    CAuthorizationAttempt(ocpp2::CCentralSystemProxy& link, const utils::Timeout& now,
                          const ocpp2::type::AuthorizationData& token, AttemptPurpose purpose,
                          const PermiraExtraData& extra);
    // A Plug and Charge attempt: the contract certificate goes with the token, for a start.
    CAuthorizationAttempt(ocpp2::CCentralSystemProxy& link, const utils::Timeout& now,
                          const ocpp2::type::AuthorizationData& token, const QString& certificate);

    void OnAuthorizeResponse(const QString& messageId, const ocpp2::message::AuthorizeResponse& response);
    void OnRequestFailed(const QString& messageId);
    // Fails a pending attempt older than the seconds on the monotonic clock reading now.
    void CheckTimeout(int seconds, const utils::Timeout& now);

    ocpp2::type::AuthorizationData authorizationData;
    QString messageId;
    utils::Timeout sentAt; // zero: never handed to the link
    ocpp2::message::AuthorizeRequest request;
    AttemptState state = AttemptState::Pending;
    AuthorizationKind authorizationKind = AuthorizationKind::CSMS;
    AttemptPurpose purpose = AttemptPurpose::StartTransaction;
    PermiraExtraData extraData;

private:
    void send(ocpp2::CCentralSystemProxy& link, const utils::Timeout& now);
};

// Log texts of the CSMS's verdicts, with the fallbacks of values outside the tables.
QString StatusText(const ocpp2::type::AuthorizationStatusEnum& status, const char* fallback);
