/*
 * Tracks whether the connector may charge as two bits, authorized and connected, driven by tags,
 * vehicle events and CSMS answers. Sources that already hold their answer go straight to
 * handleAuthorized, while CSMS and contract requests wait in m_attempts until a response, a
 * failure or the timer tick makes them final. An accepted attempt then leads to handleAuthorized
 * or withdrawAuthorization, which set the shared identity and reason before emitting the signals
 * that carry them and change the bits last. Clearing m_attempts abandons a request, because its
 * late answer finds nothing to settle.
 */
#include "auth/CPermiraSM.h"

#include "auth/IAuthorizationRecords.h"
#include "certificates/IOcspRequestSource.h"

#include "config/IChargePointConfiguration.h"
#include "station/runtime.h"

#include <QElapsedTimer>

#include <algorithm>

using ocpp::type::AuthorizationData;
using ocpp::type::IdTokenType;
namespace reason = ocpp::type::reason;

namespace {

const char* const kCaStoreFile = "/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem";

// The first call starts the clock and returns about 0, so a single reading has no meaning and only
// the difference between two readings does.
qint64 monotonicNow()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void authInfo(const char* text)
{
    qInfo("[AuthSM]%s", text);
}

QString reasonText(qint32 value)
{
    return ocpp::type::EnumText(ocpp::type::Enum::Reason, value);
}

} // namespace

// Queued connections copy their arguments through the meta-type system, so these types are
// registered under the qualified names used in the signal and slot declarations. Registering a
// type again is harmless, so each constructed machine may call this.
void RegisterAuthorizationMetatypes()
{
    qRegisterMetaType<AuthorizationType>("AuthorizationType");
    qRegisterMetaType<ocpp::type::IdTokenType>("ocpp::type::IdTokenType");
    qRegisterMetaType<ocpp::type::AuthorizationData>("ocpp::type::AuthorizationData");
    qRegisterMetaType<ocpp::type::Reason>("ocpp::type::Reason");
}

// The configuration and database are held but not owned; both must be non-null and outlive the
// machine, while ocsp may be null. The parameter leds does not hide the namespace of that name,
// since lookup before :: skips variables.
CPermiraSM::CPermiraSM(ocpp::IChargePointConfiguration* configuration, IAuthorizationRecords* database, Timing timing,
                       LedSink leds, IOcspRequestSource* ocsp)
    : m_configuration(configuration), m_database(database), m_ocsp(ocsp), m_timing(std::move(timing)),
      m_leds(leds ? std::move(leds) : LedSink(&leds::CRFIDLedInterface::sendLedEvent))
{
    if (!m_timing.utcNow)
        m_timing.utcNow = &QDateTime::currentDateTimeUtc;
    if (!m_timing.monotonicMs)
        m_timing.monotonicMs = &monotonicNow;
    RegisterAuthorizationMetatypes();
    // As a child, the timer follows the machine when it is moved to another thread. As a member,
    // it is destroyed before the QObject base deletes its children, and it leaves that list by
    // itself.
    m_timer.setParent(this);
    m_timer.setInterval(kTickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CPermiraSM::onTimer);
    if (m_timing.startTimer)
        m_timer.start();
}

CPermiraSM::~CPermiraSM() = default;

// Prefers the typed token and falls back to the plain idTag, marked with type -1, when the token
// is empty or untyped. A record with idTag "A1" and no idToken gives {"A1", -1}. m_authData
// survives a withdrawal, so a later stop signal can still name a tag.
IdTokenType CPermiraSM::currentIdToken() const
{
    if (!m_authData.idToken.isEmpty() && m_authData.idTokenType != -1)
        return {m_authData.idToken, m_authData.idTokenType};
    return {m_authData.idTag, -1};
}

QString CPermiraSM::stateName() const
{
    // Both tables are indexed by the number of m_authType, so their rows must keep the order of
    // AuthorizationType; a new type needs a row in each and a higher bound below. Index 1 with
    // only the authorized bit set reads "Authorized by Cache but not connected".
    static const char* const authorizedOnly[] = {
        "CSMS-Authorized but not connected",   "Authorized by Cache but not connected",
        "Authorized by LocalAuthList but not connected", "Unknown-Authorized but not connected",
        "PnC-Authorized but not connected",    "Remotely-Authorized but not connected",
        "FreeCharging but not connected"};
    static const char* const full[] = {"Fully-Authorized by CSMS and connected",
                                       "Fully-Authorized by Cache and connected",
                                       "Fully-Authorized by LocalAuthList and connected",
                                       "Unknown-Authorized and connected",
                                       "Fully-Authorized via PnC and connected",
                                       "Remotely-Authorized and connected",
                                       "FreeCharging and connected"};
    const int type = int(m_authType);
    const bool known = type >= 0 && type < 7;
    switch (m_authBits) {
    case kAuthorized: return QLatin1String(known ? authorizedOnly[type] : "Authorized but not connected");
    case kAuthorized | kConnected: return QLatin1String(known ? full[type] : "Fully-Authorized and connected");
    case kConnected: return QStringLiteral("Not-Authorized but connected");
    default: return QStringLiteral("Not-Authorized");
    }
}

void CPermiraSM::setAuthBits(AuthBits bits)
{
    if (bits == m_authBits)
        return;
    qInfo("[AuthSM] connector %d, auth bits 0x%X to 0x%X", m_connectorId, unsigned(m_authBits), unsigned(bits));
    m_authBits = bits;
}

// Writes only the stored record. m_authType is set separately in handleAuthorized and can differ:
// an online cache hit is stored as Cached but held as CSMS.
void CPermiraSM::storeAuthType(AuthorizationType type, const char* name)
{
    qInfo("[AuthSM] Going to set AuthType in Database to %s with enum ID %d", name, int(type));
    m_database->SetAuthType(int(type));
}

void CPermiraSM::emitStartTransaction()
{
    emit sig_StartTransaction(m_authData, m_authType);
}

// When already authorized, this swaps in and publishes the new identity and restarts the
// connection time, but sends no second start. On a first authorization the vehicle decides: a card
// shown before plugging in only signals connector state 1, and the start follows from
// handlePlugEvent.
void CPermiraSM::handleAuthorized(AuthorizationType type, const AuthorizationData& data)
{
    m_authorizedSinceMs = m_timing.monotonicMs();
    m_authType = type;
    m_authData = data;
    emit sig_UpdateConnectorAuthData(m_authData);
    if (authorized()) {
        authInfo(" [STATE] Authorized");
        authInfo(" [TARGETLESS_TRANSITION] Authorized____AUTHORIZED");
        authInfo(" [ACTION]");
        return;
    }
    authInfo(" [STATE] Deauthorized");
    authInfo(" [TRANSITION] Deauthorized____AUTHORIZED____authorized");
    authInfo(" [ACTION]");
    // A remote start needs no card feedback and waits for the charge point's own start.
    if (type != AuthorizationType::Remotely) {
        led(leds::RFIDCheckOk);
        if (connected())
            emitStartTransaction();
        else
            emit sig_UpdateConnectorState(1);
    } else if (!connected()) {
        emit sig_UpdateConnectorState(1);
    }
    setAuthBits(m_authBits | kAuthorized);
}

// An authorization that was waiting for the vehicle starts its transaction here. Without one,
// access mode 1 grants free charging at once, and other modes ask for a card by LED.
void CPermiraSM::handlePlugEvent(bool plugged)
{
    if (plugged) {
        if (authorized()) {
            authInfo(" [STATE] Authorized");
            authInfo(" [TARGETLESS_TRANSITION] AUTHORIZED____PLUGGED");
            if (m_authType != AuthorizationType::Remotely)
                emitStartTransaction();
            setAuthBits(m_authBits | kConnected);
            return;
        }
        authInfo(" [STATE] DeAuthorized");
        authInfo(" [TARGETLESS_TRANSITION] DEAUTHORIZED____PLUGGED");
        if (m_configuration->GetAccessMode() == 1) {
            m_authType = AuthorizationType::FreeCharging;
            m_authData.idTag = QStringLiteral("free");
            m_authData.idToken = QStringLiteral("free");
            m_authData.idTokenType = ocpp::type::token::NoAuthorization;
            m_database->SetAuthType(int(AuthorizationType::FreeCharging));
            led(leds::RFIDNotNeeded);
            emitStartTransaction();
            setAuthBits(kAuthorized | kConnected);
        } else {
            led(leds::RFIDNeeded);
            setAuthBits(m_authBits | kConnected);
        }
        return;
    }
    if (authorized()) {
        authInfo(" [STATE] Authorized");
        authInfo(" [TARGETLESS_TRANSITION] AUTHORIZED____UNPLUGGED");
        // The connected bit is still set at this point, so the withdrawal takes its connected
        // branch; the bit is cleared at the end of this method.
        withdrawAuthorization(reason::EVDisconnected, m_authData);
        emit sig_StopTransaction(currentIdToken(), m_reason);
    } else {
        authInfo(" [STATE] DeAuthorized");
        authInfo(" [TARGETLESS_TRANSITION] DEAUTHORIZED____UNPLUGGED");
    }
    led(leds::RFIDNotNeeded);
    setAuthBits(m_authBits & ~kConnected);
}

// Does nothing without an authorization, so repeated calls are harmless. The given data replaces
// m_authData before the stop signal, which therefore names the tag that stopped and not the one
// that started; callers with no other tag pass m_authData itself. With a vehicle connected a stop
// goes out, otherwise the connector returns to state 0.
void CPermiraSM::withdrawAuthorization(qint32 why, const AuthorizationData& data)
{
    if (!authorized())
        return;
    qInfo("[CPermiraSM] Authorization state Deauthorized");
    m_reason.value = why;
    m_authData = data;
    emit sig_UpdateConnectorAuthData(AuthorizationData());
    if (why != reason::EVDisconnected && why != reason::Other)
        led(leds::RFIDCheckOk);
    if (connected()) {
        emit sig_StopTransaction(currentIdToken(), m_reason);
        if (why != reason::EVDisconnected)
            led(leds::RFIDNeeded);
    } else {
        emit sig_UpdateConnectorState(0);
        led(leds::RFIDNotNeeded);
    }
    setAuthBits(m_authBits & ~kAuthorized);
}

void CPermiraSM::Deauthorize(ocpp::type::Reason why)
{
    qInfo("[CPermiraSM] Deauthorze with reason %s", qPrintable(reasonText(why.value)));
    // Pending requests go first: an answer arriving later could otherwise authorize again right
    // after the withdrawal.
    m_attempts.clear();
    withdrawAuthorization(why.value, m_authData);
}

void CPermiraSM::onRemoveAuthBit(ocpp::type::AuthorizationData ad)
{
    withdrawAuthorization(reason::Other, ad);
}

void CPermiraSM::onVehicleConnectionTimeout()
{
    qInfo("[CPermiraSM] Vehicle Connection timeout has been reached");
    if (m_authBits != (kAuthorized | kConnected))
        emit sig_StopTransaction(currentIdToken(), m_reason);
}

void CPermiraSM::OnV2GStateChanged(int chargeState)
{
    switch (chargeState) {
    case 0: // Unplugged
        // Without a connected vehicle an Unplugged report is ignored, which also keeps alive the
        // request of a card presented before the cable is plugged in.
        if (!connected())
            return;
        if (!m_attempts.empty()) {
            const int count = int(m_attempts.size());
            qInfo("[CPermiraSM] Car unplugged. Cancel %d pending authorization attempt%s.", count, count == 1 ? "" : "s");
            m_attempts.clear();
        }
        handlePlugEvent(false);
        return;
    case 1: // Connecting
    case 3: // Established
    case 5: // Active
        handlePlugEvent(true);
        return;
    default: return;
    }
}

void CPermiraSM::signalTagRejected()
{
    led(leds::RFIDCheckNok);
    if (connected() && !authorized())
        led(leds::RFIDNeeded);
}

// Pending attempts are dropped for a start and a stop alike, since the local entry has decided.
// For a stop that is the whole effect: authorization, bits and stored type stay as they are.
void CPermiraSM::authorizeFromEntry(AuthorizationType type, const char* source, const AuthorizationData& entry,
                                    bool isStop, bool online)
{
    m_attempts.clear();
    if (isStop)
        return;
    qInfo("[AuthSM] Authorize to StartTransaction via %s, while %s", source, qPrintable(stateName()));
    storeAuthType(type, type == AuthorizationType::Cached ? "Cached" : "LocalAuthList");
    // Online, the list and the cache stand for the CSMS's own answer.
    handleAuthorized(online ? AuthorizationType::CSMS : type, entry);
}

void CPermiraSM::AuthorizeByCache(const AuthorizationData& entry, bool isStop, bool online)
{
    authorizeFromEntry(AuthorizationType::Cached, "Cache", entry, isStop, online);
}

void CPermiraSM::AuthorizeByLocalAuthList(const AuthorizationData& entry, bool isStop, bool online)
{
    authorizeFromEntry(AuthorizationType::LocalAuthList, "LocalAuthList", entry, isStop, online);
}

// Admits a tag nobody has confirmed and marks it UnknowOfflineAuth. The mark matters later: the
// remote, CSMS and PnC paths return early when another kind of authorization is in force, but let
// this one be authorized again.
void CPermiraSM::AuthorizeOffline(const QString& idTag, bool isStop)
{
    m_attempts.clear();
    if (isStop)
        return;
    qInfo("[AuthSM] Authorize to StartTransaction via UnknowTag, while %s", qPrintable(stateName()));
    storeAuthType(AuthorizationType::UnknowOfflineAuth, "UnknowOfflineAuth");
    AuthorizationData data;
    data.idTag = idTag;
    data.idToken = idTag;
    data.idTokenType = ocpp::type::token::RFID;
    handleAuthorized(AuthorizationType::UnknowOfflineAuth, data);
}

void CPermiraSM::AuthorizeRemotely(const ocpp::RemoteStartTransaction_Req& request)
{
    qInfo("[AuthSM] Try to Remotely Authorize to StartTransaction, while %s", qPrintable(stateName()));
    storeAuthType(AuthorizationType::Remotely, "Remotely");
    if (authorized() && m_authType != AuthorizationType::UnknowOfflineAuth)
        return;
    m_attempts.clear();
    AuthorizationData data;
    data.idTag = request.idTag;
    data.idToken = request.idTag;
    data.idTokenType = ocpp::type::token::Central;
    handleAuthorized(AuthorizationType::Remotely, data);
}

void CPermiraSM::AuthorizeByCSMS(ocpp16::ICentralSystemProxy& link, const IdTokenType& token, bool isStop)
{
    // The car's MAC address comes on its own a moment after the user's card: it must not take
    // the place of the card's Authorize still waiting for its answer (both go out together once
    // a restarted daemon has connected).
    if (!isStop && token.type == ocpp::type::token::MAC
        && std::any_of(m_attempts.begin(), m_attempts.end(), [](const std::unique_ptr<CAuthorizationAttempt>& attempt) {
               return attempt->purpose == AttemptPurpose::Start && attempt->state == AttemptState::Pending
                   && attempt->data.idTokenType != ocpp::type::token::MAC;
           })) {
        qInfo("[AuthSM] The car's MAC address waits: the Authorize of the user's token is still open");
        return;
    }
    qInfo("[AuthSM] Try to CSMS-Authorize to %s, while %s", isStop ? "StopTransaction" : "StartTransaction",
          qPrintable(stateName()));
    storeAuthType(AuthorizationType::CSMS, "CSMS");
    // Written after the check above, so a MAC address that is held back does not replace the
    // stored token of the card.
    m_database->SetAuthIdToken(token);
    const bool keepType = m_database->IsFeatureEnabled(kFeatureStartTransactionExt);
    if (isStop) {
        if (!authorized()) {
            m_attempts.clear();
            return;
        }
        // A stop overtakes the starts still waiting; earlier stops go on.
        m_attempts.remove_if([](const std::unique_ptr<CAuthorizationAttempt>& attempt) {
            return attempt->purpose == AttemptPurpose::Start;
        });
        m_attempts.push_back(
            std::make_unique<CAuthorizationAttempt>(link, token, AttemptPurpose::Stop, keepType, utcNow()));
        return;
    }
    if (authorized() && m_authType != AuthorizationType::UnknowOfflineAuth)
        return;
    m_attempts.clear();
    m_attempts.push_back(std::make_unique<CAuthorizationAttempt>(link, token, AttemptPurpose::Start, keepType, utcNow()));
}

// Access mode 2 with extension 1 uses only the contract ID and leaves the certificate aside. Other
// combinations pass on the certificate with its OCSP data, and that list is empty when no source
// was given.
void CPermiraSM::AuthorizeByPnC(ocpp16::ICentralSystemProxy& link, const QString& contractId, const QString& certificate)
{
    qInfo("[AuthSM] Try to PnC-Authorize to StartTransaction, while %s", qPrintable(stateName()));
    storeAuthType(AuthorizationType::PlugAndCharge, "PlugAndCharge");
    if (authorized() && m_authType != AuthorizationType::UnknowOfflineAuth)
        return;
    const bool keepType = m_database->IsFeatureEnabled(kFeatureStartTransactionExt);
    const int accessMode = m_configuration->GetAccessMode();
    const int extension = m_configuration->GetISO15118PnCExtension();
    m_attempts.clear();
    if (accessMode == 2 && extension == 1) {
        // The operator's backend authorizes the vehicle's PCID by a plain Authorize.
        m_attempts.push_back(std::make_unique<CAuthorizationAttempt>(
            link, IdTokenType{contractId, ocpp::type::token::PCID}, AttemptPurpose::Start, keepType, utcNow()));
        return;
    }
    const QList<ocpp::type::OCSPRequestData> ocsp =
        m_ocsp ? m_ocsp->getOcspRequestData(certificate.toUtf8(), station::qpath(QLatin1String(kCaStoreFile)))
               : QList<ocpp::type::OCSPRequestData>();
    m_attempts.push_back(
        std::make_unique<CAuthorizationAttempt>(link, contractId, certificate, extension, accessMode, ocsp, utcNow()));
}

void CPermiraSM::forEachAttempt(const std::function<void(CAuthorizationAttempt&)>& operation,
                                const std::function<void(CAuthorizationAttempt&)>& settle)
{
    for (const auto& attempt : m_attempts)
        operation(*attempt);
    // Taken out first: settling emits signals, and a direct receiver may call back into the machine.
    Attempts finished;
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        // The successor is taken before the splice, because the splice moves the node into the
        // other list and stepping on from it would leave m_attempts.
        auto next = std::next(it);
        if ((*it)->isFinal())
            finished.splice(finished.end(), m_attempts, it);
        it = next;
    }
    // The local list owns these attempts, so they stay valid even if settling one leads to
    // m_attempts.clear().
    for (const auto& attempt : finished)
        settle(*attempt);
}

// Settles attempts ended by a data transfer answer, a failure or a time-out, where no IdTagInfo is
// at hand. One that was not accepted is dropped without touching the LED or an existing
// authorization.
void CPermiraSM::settleSweep(CAuthorizationAttempt& attempt)
{
    if (attempt.state != AttemptState::Accepted)
        return;
    if (attempt.purpose == AttemptPurpose::Stop)
        withdrawAuthorization(reason::Local, m_authData);
    else
        handleAuthorized(attempt.type, attempt.data);
}

void CPermiraSM::settleAuthorizeResponse(CAuthorizationAttempt& attempt, const ocpp::type::IdTagInfo& info)
{
    const bool accepted = attempt.state == AttemptState::Accepted;
    const bool stop = attempt.purpose == AttemptPurpose::Stop;
    qInfo("[AuthSM] %s CSMS authorization attempt to %s transaction", accepted ? "successful" : "unsuccessful",
          stop ? "stop" : "start");
    if (accepted && stop) {
        // Only the tag that started, or one of its group, may stop.
        const bool sameGroup = !info.parentIdTag.isEmpty()
                            && ocpp::type::SameIdentifier(info.parentIdTag, m_authData.parentIdTag);
        // If tag A of group G started, a stop by tag B counts when its answer names parent G. Two
        // empty parents must not count as a match, so without groups the tags themselves have to
        // agree. Another accepted tag changes nothing.
        if (sameGroup || ocpp::type::SameIdentifier(attempt.data.idTag, currentIdToken().idToken))
            withdrawAuthorization(reason::Local, attempt.data);
        return;
    }
    if (accepted) {
        handleAuthorized(attempt.type, attempt.data);
        return;
    }
    // An offline admission is provisional, so a start attempt that the CSMS does not accept takes
    // it back. Authorizations from other sources survive such an answer.
    if (authorized() && !stop && attempt.type == AuthorizationType::CSMS
        && m_authType == AuthorizationType::UnknowOfflineAuth) {
        qInfo("[AuthSM] De-Authorize current Unknown Authorized Tag after receiving %s from CSMS for a "
              "re-authorization attempt",
              qPrintable(AuthorizationStatusText(info.status, "<undefined>")));
        withdrawAuthorization(reason::Other, m_authData);
    }
    // Other statuses, such as ConcurrentTx, leave the LED alone. The check comes after the
    // withdrawal so that signalTagRejected sees the authorized bit already cleared and can ask for
    // a card again.
    const bool refused = info.status == ocpp::type::status::Blocked || info.status == ocpp::type::status::Expired
                      || info.status == ocpp::type::status::Invalid;
    if (refused && attempt.data.idTokenType != ocpp::type::token::MAC)
        signalTagRejected();
}

void CPermiraSM::processAuthorizeResponse(quint64 messageId, const ocpp::type::IdTagInfo& info)
{
    forEachAttempt([&](CAuthorizationAttempt& attempt) { attempt.processAuthorizeResponse(messageId, info); },
                   [&](CAuthorizationAttempt& attempt) { settleAuthorizeResponse(attempt, info); });
}

void CPermiraSM::processDataTransferResponse(const quint64 messageId, const ocpp::DataTransfer_Conf conf)
{
    forEachAttempt([&](CAuthorizationAttempt& attempt) { attempt.processDataTransferResponse(messageId, conf); },
                   [this](CAuthorizationAttempt& attempt) { settleSweep(attempt); });
}

void CPermiraSM::processFailedRequest(const quint64 messageId, bool)
{
    forEachAttempt([&](CAuthorizationAttempt& attempt) { attempt.processFailedRequest(messageId); },
                   [this](CAuthorizationAttempt& attempt) { settleSweep(attempt); });
}

void CPermiraSM::checkVehicleConnectionTimeout(int seconds)
{
    if (m_authBits != kAuthorized || m_authorizedSinceMs < 0)
        return;
    // Whole seconds are compared: with a limit of 60, 60999 ms divides to 60 and is still in time,
    // while 61000 ms gives 61 and withdraws. The vehicle is absent here, so no stop signal
    // results.
    if ((m_timing.monotonicMs() - m_authorizedSinceMs) / 1000 > seconds)
        withdrawAuthorization(reason::Other, m_authData);
}

void CPermiraSM::onTimer()
{
    checkVehicleConnectionTimeout(m_configuration->GetConnectionTimeOut());
    int seconds = m_configuration->GetConnectionTimeOut();
    // The replacement value applies only to the pending requests; the connection check above has
    // used the configured one.
    if (seconds < 0)
        seconds = 1;
    const QDateTime now = utcNow();
    forEachAttempt([&](CAuthorizationAttempt& attempt) { attempt.checkTimeout(seconds, now); },
                   [this](CAuthorizationAttempt& attempt) { settleSweep(attempt); });
}
