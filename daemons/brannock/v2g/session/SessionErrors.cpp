#include "v2g/session/SessionErrors.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>

#include <array>

namespace V2G {

namespace {

constexpr int kUnknownSession = 21;

// Index = error id of the error handler.
constexpr std::array<SessionErrorRule, kLastSessionErrorId + 1> kRules{{
    {"FAILED_CertChainError", true},                  // 0
    {"FAILED_CertificateExpired", true},              // 1
    {"FAILED_CertificateNotAllowedAtThisEVSE", true}, // 2
    {"FAILED_CertificateRevoked", true},              // 3
    {"FAILED_ChallengeInvalid", true},                // 4
    {"FAILED_ChargingProfileInvalid", true},          // 5
    {nullptr, true},                                  // 6
    {nullptr, true},                                  // 7
    {"FAILED_ContractCanceled", true},                // 8
    {nullptr, true},                                  // 9
    {nullptr, true},                                  // 10
    {"FAILED", true},                                 // 11
    {"FAILED_NoChargeServiceSelected", true},         // 12
    {"FAILED_PaymentSelectionInvalid", true},         // 13
    {"FAILED_PowerDeliveryNotApplied", true},         // 14
    {"FAILED_SequenceError", true},                   // 15
    {"FAILED_ServiceIDInvalid", true},                // 16
    {"FAILED_ServiceSelectionInvalid", true},         // 17
    {"FAILED_SignatureError", false},                 // 18
    {"FAILED_TariffSelectionInvalid", true},          // 19
    {nullptr, true},                                  // 20
    {ResponseCode::FailedUnknownSession, false},      // 21
    {"FAILED_WrongEnergyTransferMode", true},         // 22
    {"FAILED_WrongChargeParameter", true},            // 23
    {nullptr, false},                                 // 24
    {nullptr, false},                                 // 25
    {nullptr, false},                                 // 26
    {nullptr, false},                                 // 27
    {nullptr, false},                                 // 28
    {nullptr, true},                                  // 29
    {"FAILED", true},                                 // 30
    {"FAILED", false},                                // 31
    {nullptr, false},                                 // 32
    {nullptr, false},                                 // 33
    {nullptr, false},                                 // 34
}};

} // namespace

SessionErrorRule sessionErrorRule(int errorId)
{
    if (errorId < 0 || errorId > kLastSessionErrorId)
        return {nullptr, false};
    return kRules[static_cast<std::size_t>(errorId)];
}

void SessionErrors::raiseSessionError(std::uint64_t sessionId, int errorId)
{
    if (errorId < 0 || errorId > kLastSessionErrorId) {
        qCritical() << "[SCC] Error: Unhandled enum Value in cErrorHandler::eErrorId";
        m_sink.newError(errorId);
        return;
    }
    const SessionErrorRule rule = sessionErrorRule(errorId);
    if (rule.responseCode)
        m_sink.setResponseCode(sessionId, rule.responseCode);
    m_sink.newError(errorId);
    if (rule.close) {
        m_sink.clearReadyForHlc();
        m_sink.setProtocolFinished();
        m_sink.fallbackToBasicCharging();
    }
}

bool SessionErrors::checkSessionId(std::uint64_t requestSessionId, std::uint64_t ownSessionId, bool closeOnMismatch)
{
    if (requestSessionId == ownSessionId) {
        m_sink.clearError(kUnknownSession);
        return true;
    }
    if (svc().isCriticalEnabled()) {
        qCCritical(svc).nospace() << "[SCC] ERROR: Session ID sent by PEV (" << requestSessionId
                                  << ") does not match with the one assigned by the EVSE (" << ownSessionId << ")";
        qCCritical(svc) << "[SCC] V2G Session will be stopped!";
    }
    if (closeOnMismatch) {
        m_sink.setProtocolFinished();
        m_sink.fallbackToBasicCharging();
    }
    raiseSessionError(ownSessionId, kUnknownSession);
    return false;
}

void SessionErrors::abortSession(std::uint64_t sessionId, const char* reason)
{
    qCritical().noquote() << "[SCC] Error:" << reason;
    m_sink.setResponseCode(sessionId, ResponseCode::Failed);
    m_sink.setNotification(sessionId, "StopCharging");
    m_sink.setProtocolFinished();
}

} // namespace V2G
