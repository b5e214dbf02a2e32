#pragma once
// One authorization request that waits for the CSMS: an Authorize for a token (CSMS attempt) or
// a DataTransfer "Authorize" of Plug and Charge in one of the two extension dialects. The request
// goes out in the constructor; the matching confirmation, failure or time-out ends the attempt
// as Accepted or Failed, and its owner then settles it.

#include "auth/AuthorizationTypes.h"
#include "certificates/IOcspRequestSource.h"

#include "messages/Payloads.h"

#include <QDateTime>
#include <QList>

namespace ocpp16 {
class ICentralSystemProxy;
}

enum class AttemptState { Idle = 0, Pending = 1, Accepted = 2, Failed = 3 };
enum class AttemptPurpose { Start = 0, Stop = 1 };

class CAuthorizationAttempt
{
public:
    // Authorize for the token; with keepType the token's type goes along (a PCID token makes
    // the attempt a Plug and Charge one). now: the UTC time of sending.
    CAuthorizationAttempt(ocpp16::ICentralSystemProxy& link, const ocpp::type::IdTokenType& token,
                          AttemptPurpose purpose, bool keepType, const QDateTime& now);
    // DataTransfer "Authorize" for the contract in the dialect of the extension value.
    CAuthorizationAttempt(ocpp16::ICentralSystemProxy& link, const QString& contractId, const QString& certificate,
                          int extension, int accessMode, const QList<ocpp::type::OCSPRequestData>& ocspList,
                          const QDateTime& now);

    void processAuthorizeResponse(quint64 messageId, const ocpp::type::IdTagInfo& info);
    void processDataTransferResponse(quint64 messageId, const ocpp::DataTransfer_Conf& conf);
    void processFailedRequest(quint64 messageId);
    // Fails a pending attempt sent more than the seconds before now, either direction.
    void checkTimeout(qint64 seconds, const QDateTime& now);

    bool isFinal() const { return state == AttemptState::Accepted || state == AttemptState::Failed; }

    ocpp::type::AuthorizationData data;
    ocpp::type::IdTokenType requestToken;
    quint64 authorizeMessageId = 0;
    QDateTime authorizeSentAt;
    ocpp::DataTransfer_Req request;
    quint64 dataTransferMessageId = 0;
    QDateTime dataTransferSentAt;
    AttemptState state = AttemptState::Idle;
    AuthorizationType type = AuthorizationType::CSMS;
    AttemptPurpose purpose = AttemptPurpose::Start;
};

// "Accepted" .. "ConcurrentTx", the fallback for any other value.
QString AuthorizationStatusText(int status, const char* fallback);
