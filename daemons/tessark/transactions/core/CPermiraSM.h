#pragma once
// Whether the station's one connector may start or stop a transaction, and by which means:
// the ways to authorize, the Authorize requests outstanding with the CSMS and their answers.
// Every change is announced by the two signals, which the charge point takes queued.

#include "core/AuthorizationKind.h"
#include "core/CAuthorizationAttempt.h"

#include "messages/Authorization.h"
#include "messages/Enums.h"
#include "messages/Transactions.h"
#include "sendal/Timeout.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <list>

namespace ocpp2 {
class CCentralSystemProxy;
}

class CPermiraSM : public QObject
{
    Q_OBJECT
public:
    using MonotonicClock = std::function<utils::Timeout()>;

    // Attempts older than this many seconds fail at the next tick.
    static constexpr int kAttemptTimeoutSeconds = 30;
    static constexpr int kTickMilliseconds = 1021;

    explicit CPermiraSM(QObject* parent = nullptr, MonotonicClock clock = {});
    ~CPermiraSM() override;

    void AuthorizeByCSMS(ocpp2::CCentralSystemProxy& link, const ocpp2::type::AuthorizationData& token, bool stop,
                         const PermiraExtraData& extra);
    void AuthorizeByPnC(ocpp2::CCentralSystemProxy& link, const ocpp2::type::AuthorizationData& token,
                        const QString& certificate);
    void AuthorizeByLocalAuthList(const ocpp2::type::AuthorizationData& entry, bool stop,
                                  const PermiraExtraData& extra);
    void AuthorizeByCache(const ocpp2::type::AuthorizationData& entry, bool stop, const PermiraExtraData& extra);
    void AuthorizeFreeCharging(const ocpp2::type::AuthorizationData& token, bool stop, const PermiraExtraData& extra);
    void AuthorizeOffline(const ocpp2::type::AuthorizationData& token, bool stop, const PermiraExtraData& extra);
    void AuthorizeRemotely(const ocpp2::message::RequestStartTransactionRequest& request);

    void processAuthorizeResponse(const QString& messageId, const ocpp2::message::AuthorizeResponse& response);
    void processFailedRequest(const QString& messageId, bool timedOut);
    void Deauthorize(ocpp2::type::TriggerReasonEnum trigger, ocpp2::type::ReasonEnum reason);

    bool GetIdTokenOfRequest(const QString& messageId, ocpp2::type::IdToken& out) const;
    bool ResetAuthorizedIdToken();

    bool IsAuthorized() const { return m_authorized; }
    AuthorizationKind GetAuthorizationKind() const { return m_authorizationKind; }
    const ocpp2::type::AuthorizationData& GetAuthorizationData() const { return m_authorizationData; }
    const PermiraExtraData& GetExtraData() const { return m_extraData; }
    ocpp2::type::TriggerReasonEnum GetTriggerReason() const { return m_triggerReason; }
    ocpp2::type::ReasonEnum GetStopReason() const { return m_stopReason; }
    const ocpp2::type::AuthorizationData& GetStopIdToken() const { return m_stopIdToken; }
    const std::list<CAuthorizationAttempt>& GetAttempts() const { return m_attempts; }

signals:
    void sigConnectorAuthorized(ocpp2::type::TriggerReasonEnum triggerReason,
                                ocpp2::type::AuthorizationData idtoken, PermiraExtraData extra);
    void sigConnectorDeauthorized(ocpp2::type::TriggerReasonEnum triggerReason, ocpp2::type::ReasonEnum reason,
                                  ocpp2::type::AuthorizationData idtoken);

private slots:
    void onTimer();
    // The time-out tick runs only while an attempt waits: an idle station is not woken by it.
    void watchAttempts();

private:
    const char* stateText() const { return AuthorizationText(m_authorized, m_authorizationKind); }
    utils::Timeout now() const { return m_clock(); }
    void takeAuthorization(AuthorizationKind kind, const ocpp2::type::AuthorizationData& token,
                           ocpp2_enum_decl::TriggerReasonEnum trigger, const PermiraExtraData& extra);
    // The local list and the cache: a stop only discards the attempts.
    void authorizeFromEntry(AuthorizationKind kind, const char* via, const ocpp2::type::AuthorizationData& entry,
                            bool stop, const PermiraExtraData& extra);
    // Free charging and offline: a stop ends the authorization here.
    void authorizeInMode(AuthorizationKind kind, const char* mode, const ocpp2::type::AuthorizationData& token,
                         bool stop, const PermiraExtraData& extra);
    // A stop in free-charging or offline mode.
    void endLocally();
    void endAuthorization(ocpp2_enum_decl::TriggerReasonEnum trigger, ocpp2_enum_decl::ReasonEnum reason);
    void evaluate(const CAuthorizationAttempt& attempt, const ocpp2::message::AuthorizeResponse& response);
    // Applies the check to every attempt, then drops those it failed.
    void failAttempts(const std::function<void(CAuthorizationAttempt&)>& check);
    void discardAttempts() { m_attempts.clear(); }
    void emitAuthorized();
    void emitDeauthorized();

    MonotonicClock m_clock;
    QTimer m_timer;
    std::list<CAuthorizationAttempt> m_attempts;
    bool m_authorized = false;
    AuthorizationKind m_authorizationKind = AuthorizationKind::CSMS;
    ocpp2::type::TriggerReasonEnum m_triggerReason;
    ocpp2::type::ReasonEnum m_stopReason;
    ocpp2::type::AuthorizationData m_authorizationData;
    PermiraExtraData m_extraData;
    ocpp2::type::AuthorizationData m_stopIdToken;
    std::function<void()> m_onAuthorized;
    std::function<void()> m_onDeauthorized;
};
