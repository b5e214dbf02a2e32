#pragma once
// Whether the charge point's connector may charge: two facts (authorized, vehicle connected),
// the identity that authorized and its source, and the requests still waiting for the CSMS.
// The charge point chooses the source of a presented tag and calls one authorize operation;
// the machine tells it, by signals, when a transaction is to start or to stop. Every
// connection to and from it is queued; it runs in the charge point's thread.

#include "auth/AuthorizationTypes.h"
#include "auth/CAuthorizationAttempt.h"

#include "messages/Payloads.h"
#include "messages/Received.h"
#include "ocpp/LedInterfaces.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>

class IAuthorizationRecords;
class IOcspRequestSource;

namespace ocpp {
class IChargePointConfiguration;
}

namespace ocpp16 {
class ICentralSystemProxy;
}

// The clocks and the tick of the machine; tests pass their own and tick by hand.
struct AuthTiming
{
    std::function<QDateTime()> utcNow;   // send times of the requests
    std::function<qint64()> monotonicMs; // time since the authorization
    bool startTimer = true;
};

class CPermiraSM : public QObject
{
    Q_OBJECT
public:
    using AuthBits = quint8;
    static constexpr AuthBits kAuthorized = 1;
    static constexpr AuthBits kConnected = 2;
    static constexpr int kTickMilliseconds = 1021;
    static constexpr int kFeatureStartTransactionExt = 14; // cBranding::OCPP16_StartTransactionExt

    using Timing = AuthTiming;
    using LedSink = std::function<void(const leds::LedEvent&)>;

    // leds: the RFID LED queue unless given; ocsp: the OCSP data of contract chains (none: empty).
    CPermiraSM(ocpp::IChargePointConfiguration* configuration, IAuthorizationRecords* database, Timing timing = {},
               LedSink leds = {}, IOcspRequestSource* ocsp = nullptr);
    ~CPermiraSM() override;

    void AuthorizeByCSMS(ocpp16::ICentralSystemProxy& link, const ocpp::type::IdTokenType& token, bool isStop);
    void AuthorizeByPnC(ocpp16::ICentralSystemProxy& link, const QString& contractId, const QString& certificate);
    void AuthorizeByLocalAuthList(const ocpp::type::AuthorizationData& entry, bool isStop, bool online);
    void AuthorizeByCache(const ocpp::type::AuthorizationData& entry, bool isStop, bool online);
    void AuthorizeOffline(const QString& idTag, bool isStop);
    void AuthorizeRemotely(const ocpp::RemoteStartTransaction_Req& request);
    void Deauthorize(ocpp::type::Reason reason);

    void processAuthorizeResponse(quint64 messageId, const ocpp::type::IdTagInfo& info);
    void processDataTransferResponse(const quint64 messageId, const ocpp::DataTransfer_Conf conf);
    // A time-out (true) or a CALLERROR (false) of a request of the station.
    void processFailedRequest(const quint64 messageId, bool timedOut);
    // The charging controller's charge state: 0 Unplugged .. 6 Finished.
    void OnV2GStateChanged(int chargeState);
    // LED feedback of a refused tag.
    void signalTagRejected();

    AuthBits authBits() const { return m_authBits; }
    AuthorizationType authType() const { return m_authType; }
    ocpp::type::Reason reason() const { return m_reason; }
    const ocpp::type::AuthorizationData& authData() const { return m_authData; }
    // The token of the current or last authorization.
    ocpp::type::IdTokenType currentIdToken() const;
    const std::list<std::unique_ptr<CAuthorizationAttempt>>& attempts() const { return m_attempts; }
    // "Not-Authorized", "Fully-Authorized by Cache and connected", ...
    QString stateName() const;

signals:
    void sig_StartTransaction(ocpp::type::AuthorizationData authData, AuthorizationType authType);
    void sig_StopTransaction(ocpp::type::IdTokenType tag, ocpp::type::Reason reason);
    void sig_UpdateConnectorState(int chargePointStatus);
    void sig_UpdateConnectorAuthData(ocpp::type::AuthorizationData authData);

public slots:
    void onVehicleConnectionTimeout();
    void onRemoveAuthBit(ocpp::type::AuthorizationData ad);

private slots:
    void onTimer();

private:
    using Attempts = std::list<std::unique_ptr<CAuthorizationAttempt>>;

    void setAuthBits(AuthBits bits);
    bool authorized() const { return m_authBits & kAuthorized; }
    bool connected() const { return m_authBits & kConnected; }
    void led(const leds::LedEvent& event) { m_leds(event); }
    void storeAuthType(AuthorizationType type, const char* name);
    void emitStartTransaction();
    void handleAuthorized(AuthorizationType type, const ocpp::type::AuthorizationData& data);
    void handlePlugEvent(bool plugged);
    void withdrawAuthorization(qint32 reason, const ocpp::type::AuthorizationData& data);
    void authorizeFromEntry(AuthorizationType type, const char* source, const ocpp::type::AuthorizationData& entry,
                            bool isStop, bool online);
    void checkVehicleConnectionTimeout(int seconds);
    // Applies the operation to every attempt, then takes the final ones out and settles them.
    void forEachAttempt(const std::function<void(CAuthorizationAttempt&)>& operation,
                        const std::function<void(CAuthorizationAttempt&)>& settle);
    void settleSweep(CAuthorizationAttempt& attempt);
    void settleAuthorizeResponse(CAuthorizationAttempt& attempt, const ocpp::type::IdTagInfo& info);
    QDateTime utcNow() const { return m_timing.utcNow(); }

    ocpp::IChargePointConfiguration* m_configuration;
    IAuthorizationRecords* m_database;
    IOcspRequestSource* m_ocsp;
    Timing m_timing;
    LedSink m_leds;
    Attempts m_attempts;
    QTimer m_timer;
    int m_connectorId = 1;
    AuthBits m_authBits = 0;
    AuthorizationType m_authType = AuthorizationType::UnknowOfflineAuth;
    ocpp::type::Reason m_reason;
    ocpp::type::AuthorizationData m_authData;
    qint64 m_authorizedSinceMs = -1; // -1: never authorized
};
