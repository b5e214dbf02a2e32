// How a presented token becomes an authorization of the connector, and how an authorization
// becomes a transaction start.

#include "CChargePointImpl.h"
#include "requests/RequestTexts.h"

#include "core/CAuthorizationAttempt.h"
#include "core/CDatabase.h"
#include "core/ConnectorStatus.h"
#include "core/IErrorHandler.h"
#include "ocpp/LedInterfaces.h"

using namespace requests;

// To be called once: a second call would connect each signal again and run each slot twice. The
// types are registered first because the queued connections need them to copy their arguments.
// Being queued, the slots run after the call that raised the signal has returned.
void CChargePointImpl::ConnectAuthorizationAndTransactions()
{
    qRegisterMetaType<type::ReservationUpdateStatusEnum>("ocpp2::type::ReservationUpdateStatusEnum");
    qRegisterMetaType<type::IdentifierString>("ocpp2::type::IdentifierString");
    const auto queued = Qt::QueuedConnection;
    connect(&m_permira, &CPermiraSM::sigConnectorAuthorized, this, &CChargePointImpl::onConnectorAuthorized, queued);
    connect(&m_permira, &CPermiraSM::sigConnectorDeauthorized, this, &CChargePointImpl::onConnectorDeauthorized,
            queued);
    connect(&m_connector, &CChargingConnector::sigChangedReadyToCharge, this,
            &CChargePointImpl::onConnectorReadyToChargeChanged, queued);
    connect(&m_connector, &CChargingConnector::sigTransactionStateChanged, this,
            &CChargePointImpl::onConnectorTransactionStateChanged, queued);
    connect(&m_connector, &CChargingConnector::sigReservationEnded, this, &CChargePointImpl::onReservationEnded,
            queued);
    connect(&m_hub, &CDatabase::sigIcanUnlockConnectorResult, this, &CChargePointImpl::onIcanUnlockConnectorResult,
            queued);
}

bool CChargePointImpl::AuthCtrlrEnabled() const
{
    return m_model.AuthCtrlr.IsEnabled();
}

void CChargePointImpl::SignalAuthorizationFailure()
{
    leds::CRFIDLedInterface::sendLedEvent(leds::RFIDCheckNok);
    // After the refusal the reader asks for a card again, but only where one is useful: with
    // authorization in use, a vehicle plugged in and nobody authorized yet. A wrong card held to
    // the reader during an authorized charge gives the refusal alone.
    if (AuthCtrlrEnabled() && m_carPluggedIn && !m_permira.IsAuthorized())
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNeeded);
}

// First step for each presented token. A stop by the transaction's own token is settled here; the
// rest goes to JudgeToken, either at once or when the startup hold lets it go.
void CChargePointImpl::AuthorizeToken(const type::AuthorizationData& presented, bool forStop,
                                      std::optional<std::int32_t> remoteStartId,
                                      const std::optional<type::ChargingProfile>& profile, const QString& pncData)
{
    type::AuthorizationData token = presented;
    PermiraExtraData extra;
    extra.remoteStartId = remoteStartId;
    extra.chargingProfile = profile;

    if (forStop) {
        type::AuthorizationData cached;
        type::AuthorizationData listed;
        const bool inCache = m_authCache.Find(token.idToken, cached);
        const bool inList = m_localList.Find(token.idToken, listed);
        // Adds what is known locally about the token before it is compared with the transaction.
        // The local list goes before the cache, and information that came with the token is kept.
        if (!token.idTokenInfo && token.idToken.type != TokenType::NoAuthorization) {
            if (inList && listed.idTokenInfo)
                token.idTokenInfo = listed.idTokenInfo;
            else if (inCache && cached.idTokenInfo)
                token.idTokenInfo = cached.idTokenInfo;
        }
        // The transaction's own token stops it at once: that needs no CSMS.
        if (m_connector.IsTransactionIdToken(token)) {
            leds::CRFIDLedInterface::sendLedEvent(leds::RFIDCheckOk);
            // The stop is made directly so that it carries the presented token. A deauthorization
            // signal from the next call arrives through the queue, so onConnectorDeauthorized runs
            // after this stop.
            m_connector.StopTransaction(Trigger::StopAuthorized, Reason::Local, token.idToken);
            m_permira.Deauthorize(Trigger::StopAuthorized, Reason::Local);
            return;
        }
    }
    const QString what = QStringLiteral("%1 token \"%2\"").arg(requests::EnumText(token.idToken.type),
                                                               QString(token.idToken.idToken));
    // The lambda keeps copies, because the references passed to this method may be gone when it
    // runs. If Hold returns true the judgement is left to that lambda; going on here would judge
    // the token twice.
    if (m_startupHold.Hold(what, [this, token, forStop, extra, pncData] { JudgeToken(token, forStop, extra, pncData); }))
        return;
    JudgeToken(token, forStop, extra, pncData);
}

void CChargePointImpl::JudgeToken(const type::AuthorizationData& token, bool forStop, const PermiraExtraData& extra,
                                  const QString& pncData)
{
    type::AuthorizationData cached;
    type::AuthorizationData listed;
    // Looked up again instead of taken from AuthorizeToken: between the two calls the token may
    // have been held, and list or cache may have changed meanwhile.
    const bool inCache = m_authCache.Find(token.idToken, cached);
    const bool inList = m_localList.Find(token.idToken, listed);

    const auto listOutcome = [&] {
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDCheckOk);
        m_permira.AuthorizeByLocalAuthList(listed, forStop, extra);
    };
    const auto cacheOutcome = [&] {
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDCheckOk);
        m_permira.AuthorizeByCache(cached, forStop, extra);
    };
    const S state = m_registration.state();
    const auto offlineRejection = [&] {
        SignalAuthorizationFailure();
        qWarning("[ChargePointImpl] Rejected Offline Authorization attempt by NFC tag in state %s", StateName(state));
    };
    const bool enabled = AuthCtrlrEnabled();
    const bool emaid = token.idToken.type == TokenType::eMAID;

    // Online, the order is free charging if authorization is off, then local list or cache if
    // local pre-authorization is allowed, then the CSMS. A branch that has decided returns, so a
    // token is authorized in one way only.
    if (state == S::NormalOp) {
        if (!enabled) {
            m_permira.AuthorizeFreeCharging(token, forStop, extra);
            return;
        }
        if (m_model.AuthCtrlr.LocalPreAuthorize.Value()) {
            // A list entry decides alone: an invalid one is not overridden by the cache.
            if (inList) {
                // An invalid list entry isn't refused here but passed on to the CSMS. With a
                // blocked list entry and a valid cache entry, the cache is not consulted and the
                // CSMS has the last word.
                if (listed.IsValid(true)) {
                    listOutcome();
                    return;
                }
            } else if (inCache && cached.IsValid(true)) {
                cacheOutcome();
                return;
            }
        }
        if (emaid)
            m_permira.AuthorizeByPnC(m_proxy, token, pncData);
        else
            m_permira.AuthorizeByCSMS(m_proxy, token, forStop, extra);
        return;
    }

    if ((!emaid && !enabled) || (emaid && !m_model.ISO15118Ctrlr.ContractValidationOffline.Value())) {
        m_permira.AuthorizeFreeCharging(token, forStop, extra);
        return;
    }
    // This switch comes before the lookup results are used, so without it even a token with a
    // valid list entry is refused while offline.
    if (!m_model.AuthCtrlr.LocalAuthorizeOffline.Value()) {
        SignalAuthorizationFailure();
        qWarning("[ChargePointImpl] Rejected Authorization attempt by NFC tag in state %s, because Offline "
                 "Authorization is DISABLED!",
                 StateName(state));
        return;
    }
    // Offline the list entry decides first, then the cache entry; an invalid one refuses.
    if (inList || inCache) {
        // One entry is judged, never both: an invalid list entry refuses even if the cache holds a
        // valid one. Online the same token would be sent to the CSMS instead.
        const bool valid = inList ? listed.IsValid(true) : cached.IsValid(true);
        if (!valid)
            offlineRejection();
        else if (inList)
            listOutcome();
        else
            cacheOutcome();
        return;
    }
    // Reached only by a token found in neither list nor cache; a known but invalid one was refused
    // above and can't profit from this setting.
    if (m_model.AuthCtrlr.OfflineTxForUnknownIdEnabled.Value()) {
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDCheckOk);
        m_permira.AuthorizeOffline(token, forStop, extra);
        return;
    }
    SignalAuthorizationFailure();
    qWarning("[ChargePointImpl] Rejected Offline Authorization attempt in state %s for an unknown NFC tag, because "
             "Unknown Offline Authorization is disabled",
             StateName(state));
}

void CChargePointImpl::OnAuthorizeResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                           const msg::AuthorizeResponse& response)
{
    const type::IdTokenInfo& info = response.idTokenInfo;
    type::IdToken token;
    // The response doesn't name the token it is about, so it is found through the message id. If
    // the id is unknown, the cache stays untouched and the log shows an empty token.
    if (m_permira.GetIdTokenOfRequest(msgId, token)) {
        type::AuthorizationData entry;
        entry.idToken = token;
        entry.idTokenInfo = info;
        // Stored whatever the status is. A refusal is kept too, so the token is later refused
        // offline as well, unless a list entry decides otherwise.
        m_authCache.Update(entry);
    }
    qInfo("[ChargePointImpl] Received Authorization response %s for token \"%s\", parent \"%s\", expiration %s",
          qUtf8Printable(StatusText(info.status, "<nothing>")), qUtf8Printable(QString(token.idToken)),
          qUtf8Printable(info.groupIdToken ? QString(info.groupIdToken->idToken) : QString()),
          qUtf8Printable(info.cacheExpiryDateTime.isValid() ? info.cacheExpiryDateTime.toString() : QString()));
    if (info.status != ocpp2_enum_decl::AuthorizationStatusEnum::Accepted) {
        SignalAuthorizationFailure();
        m_errors.SetDtcActive(AuthorizationFailed);
        qInfo("[ChargePointImpl] Authorization using invaid id Tag");
    } else {
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDCheckOk);
        // Written on each acceptance, with an empty text if none came, so the message for the
        // previous driver doesn't stay on the display.
        m_hub.SetPersonalMessage(info.personalMessage ? info.personalMessage->content : QString());
        m_errors.SetDtcPassive(AuthorizationFailed);
    }
    // Called for acceptance and refusal alike, after the cache, LED and error state are up to
    // date, so that whatever the state machine does next meets the new state.
    m_permira.processAuthorizeResponse(msgId, response);
}

void CChargePointImpl::onConnectorAuthorized(type::TriggerReasonEnum trigger, type::AuthorizationData token,
                                             PermiraExtraData extra)
{
    // The signal comes through the queue, so a shutdown may have begun since the token was
    // accepted. The authorization is then given back instead of leading to a transaction that the
    // restart would cut off.
    if (m_registration.state() == S::ShuttingDown) {
        qInfo("[ChargePointImpl] Authorized to StartTransaction while ShuttingDown. Immediately deauthorizing...");
        m_permira.Deauthorize(Trigger::ResetCommand, m_resetRequested ? Reason::ImmediateReset : Reason::Reboot);
        return;
    }
    qInfo("[ChargePointImpl] Connector Authorized to StartTransaction while %s (trigger %s), and connector state %s",
          StateName(m_registration.state()), qUtf8Printable(requests::EnumText(trigger)),
          qUtf8Printable(requests::StatusName(m_connector.GetStatus())));
    m_hub.SetAuthorizationMethod(static_cast<int>(m_permira.GetAuthorizationKind()));
    // Any one of three things allows the start: a transaction is there already, a vehicle is
    // plugged in and the session is ready, or the configured start points contain Authorized. A
    // card held up before the cable, with only other start points set, gives false and goes on to
    // the pending part.
    const bool startNow = m_connector.HasTransaction() || (m_sessionReady && m_carPluggedIn)
                          || m_model.TxCtrlr.TxStartPoint.Value().selected.contains(
                              type::TxStartStopPoint(ocpp2_enum_decl::TxStartStopPoint::Authorized));
    if (startNow) {
        StartOnConnector(token, trigger, extra, true);
        return;
    }
    m_startAllowed = true;
    m_pendingAuthorization = token;
    m_pendingExtraData = extra;
    // A remote start is only stored here, with its own trigger reason, while a local authorization
    // goes on to the start right away. The three pending members belong together and are filled
    // before StartPendingTransaction reads them.
    if (extra.remoteStartId) {
        m_pendingTriggerReason = static_cast<int>(Trigger::RemoteStart);
    } else {
        m_pendingTriggerReason = static_cast<int>(Trigger::Authorized);
        StartPendingTransaction();
    }
    qInfo("[ChargePointImpl] TxStartPoint does not contain Authorize as start point for starting a transaction. Wait "
          "for cable to be plugged in.");
}

bool CChargePointImpl::StartOnConnector(const type::AuthorizationData& token, type::TriggerReasonEnum trigger,
                                        const PermiraExtraData& extra, bool ledEvent)
{
    // Lowered while the connector starts the transaction and raised again at the end, whatever the
    // result. An early return added in between would leave it false.
    m_startAllowed = false;
    if (ledEvent)
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNotNeeded);
    const bool started = m_connector.StartTransaction(token, trigger, extra.remoteStartId);
    if (!started) {
        qInfo("[ChargePointImpl] Transaction cannot start yet. Connector status %s",
              qUtf8Printable(requests::StatusName(m_connector.GetStatus())));
        // A failed start with no transaction gives the authorization back, so it isn't left
        // standing with nothing to charge. If a transaction exists, the authorization belongs to
        // it and stays.
        if (!m_connector.HasTransaction())
            m_permira.Deauthorize(Trigger::AbnormalCondition, Reason::Other);
    } else {
        // The profile is added only after a successful start, because its check needs the
        // transaction it applies to.
        AddRequestedProfile(extra.chargingProfile);
    }
    m_startAllowed = true;
    return started;
}

void CChargePointImpl::AddRequestedProfile(const std::optional<type::ChargingProfile>& profile)
{
    if (!profile)
        return;
    // Now checked against the transaction it is for; one without its id was taken at the request.
    QString reason;
    if (!ValidateChargingProfile(*profile, reason, 1, false))
        return;
    if (!m_profileSource.AddProfile(*profile, QDateTime::currentDateTimeUtc(), m_scc))
        qCritical("[ChargePointImpl] Failed to set requested TxProfile after authorization. %s",
                  qUtf8Printable(reason));
}

void CChargePointImpl::StartPendingTransaction()
{
    // Checked again here because the start works on stored data, and the state may have changed
    // since the authorization was taken.
    if (m_registration.state() == S::ShuttingDown) {
        qInfo("[ChargePointImpl] Authorized to StartTransaction while ShuttingDown. Immediately deauthorizing...");
        m_permira.Deauthorize(Trigger::ResetCommand, m_resetRequested ? Reason::ImmediateReset : Reason::Reboot);
        return;
    }
    const auto trigger = type::TriggerReasonEnum::fromNumber(m_pendingTriggerReason);
    qInfo("[ChargePointImpl] Connector Authorized to StartTransaction while %s (trigger %s), and connector state %s",
          StateName(m_registration.state()), qUtf8Printable(requests::EnumText(trigger)),
          qUtf8Printable(requests::StatusName(m_connector.GetStatus())));
    StartOnConnector(m_pendingAuthorization, trigger, m_pendingExtraData, false);
    // Cleared only after the call above, which receives references to these members. The -1 marks
    // that no trigger is pending, so an old token can't be mixed with a later reason.
    m_pendingAuthorization = type::AuthorizationData();
    m_pendingExtraData = PermiraExtraData();
    m_pendingTriggerReason = -1;
    m_startAllowed = true;
}

void CChargePointImpl::onConnectorDeauthorized(type::TriggerReasonEnum trigger, type::ReasonEnum reason,
                                               type::AuthorizationData token)
{
    qInfo("[ChargePointImpl] Deauthorized connector trigger=%s, reason=%s, availability=%s", qUtf8Printable(requests::EnumText(trigger)),
          qUtf8Printable(requests::EnumText(reason)), qUtf8Printable(requests::StatusName(m_connector.GetStatus())));
    // Only a local stop names the token that ended the transaction. For other reasons, such as a
    // reset, the transaction ends without a stopping token, and the authorized token isn't reset
    // from here.
    if (reason == Reason::Local) {
        m_connector.StopTransaction(trigger, reason, token.idToken);
        m_permira.ResetAuthorizedIdToken();
    } else {
        m_connector.StopTransaction(trigger, reason, std::nullopt);
    }
}
