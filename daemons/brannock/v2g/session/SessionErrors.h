#pragma once
// How a failing V2G session ends: per error id, the response code the pending response carries
// and whether the session closes (fall-back to basic charging). Kept as data so the message
// handlers and the transport raise errors the same way.

#include <cstdint>

namespace V2G {

namespace ResponseCode {
inline constexpr const char* Ok = "OK";
inline constexpr const char* OkNewSessionEstablished = "OK_NewSessionEstablished";
inline constexpr const char* OkOldSessionJoined = "OK_OldSessionJoined";
inline constexpr const char* OkCertificateExpiresSoon = "OK_CertificateExpiresSoon";
inline constexpr const char* Failed = "FAILED";
inline constexpr const char* FailedNoCertificateAvailable = "FAILED_NoCertificateAvailable";
inline constexpr const char* FailedMeteringSignatureNotValid = "FAILED_MeteringSignatureNotValid";
inline constexpr const char* FailedContactorError = "FAILED_ContactorError";
inline constexpr const char* FailedUnknownSession = "FAILED_UnknownSession";
} // namespace ResponseCode

struct SessionErrorRule
{
    const char* responseCode; // null: the pending response keeps its code
    bool close;               // ready-for-HLC off, protocol finished, fall-back event
};

// Highest error id of the error handler.
inline constexpr int kLastSessionErrorId = 34;

// The rule of an error id; ids outside 0..34 get no code and no close.
SessionErrorRule sessionErrorRule(int errorId);

// What the routines act on: the stack's pending response and the application's reactions.
class ISessionErrorSink
{
public:
    virtual ~ISessionErrorSink() = default;
    virtual void setResponseCode(std::uint64_t sessionId, const char* code) = 0;
    virtual void setNotification(std::uint64_t sessionId, const char* notification) = 0;
    virtual void newError(int errorId) = 0;
    virtual void clearError(int errorId) = 0;
    virtual void clearReadyForHlc() = 0;
    virtual void setProtocolFinished() = 0;
    virtual void fallbackToBasicCharging() = 0;
};

class SessionErrors
{
public:
    explicit SessionErrors(ISessionErrorSink& sink) : m_sink(sink) {}

    void raiseSessionError(std::uint64_t sessionId, int errorId);
    // True when the request carries our session id; a mismatch raises the unknown-session error
    // and, with closeOnMismatch, also ends the session.
    bool checkSessionId(std::uint64_t requestSessionId, std::uint64_t ownSessionId, bool closeOnMismatch);
    // Response FAILED with the StopCharging notification; no event, no error signal.
    void abortSession(std::uint64_t sessionId, const char* reason);

private:
    ISessionErrorSink& m_sink;
};

} // namespace V2G
