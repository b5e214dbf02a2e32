// Transactions started and stopped by the CSMS, its verdicts on them, and the connector's
// status, readiness and transaction state as the charge point reacts to them.

#include "CChargePointImpl.h"
#include "requests/RequestTexts.h"

#include "core/CDatabase.h"
#include "core/IErrorHandler.h"
#include "ocpp/LedInterfaces.h"

#include <QStringList>

using namespace requests;
using Status = ocpp2_enum_decl::ConnectorStatusEnum;

// Sorts a TransactionEvent answer into three cases: the running transaction's event was accepted,
// the transaction is already gone or stopping, or its start was refused. Ownership is asked before
// the connector handles the answer, while the transaction state is read after it, so the state
// compared below already includes whatever the answer changed.
void CChargePointImpl::OnTransactionEventResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                                  const msg::TransactionEventResponse& response)
{
    // The answer to an earlier transaction's event, sent from the stored queue once the link
    // came back, judges nothing of the transaction that starts now.
    const bool own = m_connector.IsOwnTransactionEvent(msgId);
    // The connector gets the answer whether or not it belongs to the running transaction; own only
    // decides how the result is judged here.
    const bool accepted = m_connector.OnTransactionEventResponse(msgId, response, m_authCache);
    // The second branch compares with >=, so it relies on the order of the TransactionState
    // enumerators: the stopping states have to stay at or after
    // TransactionStoppingWaitToStopCharging. An answer that is not own, met while a transaction
    // runs, matches no branch and leaves no trace here.
    if (own && accepted) {
        qInfo("[ChargePointImpl] Transaction started successfully");
    } else if (const TransactionState state = m_connector.GetTransactionState();
               state == TransactionState::Idle || state >= TransactionState::TransactionStoppingWaitToStopCharging) {
        // The answer to an update that the transaction's end overtook (the end was queued before
        // the answer came) judges no start.
        qInfo("[ChargePointImpl] TransactionEvent response after the transaction's stop began");
    } else if (own) {
        qWarning("[ChargePointImpl] Transaction couldn't start properly");
        // Reached only for an own event that was not accepted while the transaction is neither
        // Idle nor stopping, so a late answer can't raise the error.
        m_errors.SetDtcActive(AuthorizationFailed);
    }
}

// Gathers every reason for refusal in texts and sends one answer: Rejected if there is a reason,
// otherwise Accepted, followed by the start attempt. Steps that change something, adding the
// profile and ending the reservation, come after the plain checks, so a request refused by those
// checks leaves both as they were.
void CChargePointImpl::OnRequestStartTransactionRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                        const msg::RequestStartTransactionRequest& request)
{
    QStringList texts;
    const auto& connector = m_model.Connector;
    if (!connector.Available.Value() || !connector.Enabled.Value())
        texts << QStringLiteral("The connector is disabled.");
    if (m_hub.IsChargingAllowed())
        texts << QStringLiteral("Charging is already allowed for an ongoing transaction.");
    // A running transaction whose token type is NoAuthorization is no obstacle by itself. Once
    // charging is allowed for it, the check above refuses the request anyway.
    if (m_connector.HasTransaction()
        && m_connector.GetAuthorizationData().idToken.type != TokenType::NoAuthorization)
        texts << QStringLiteral("An authorized transaction is ongoing.");
    if (m_registration.state() != S::NormalOp)
        texts << QStringLiteral("Can't start transactions in CP state %1.")
                     .arg(QLatin1String(StateName(m_registration.state())));
    if (m_hub.IsUpdateOngoing())
        texts << QStringLiteral("A new firmware is being installed.");
    const auto& profile = request.chargingProfile;
    QString reason;
    // Checked only while no other reason stands, so a request that is already refused gets no text
    // about its profile. Without an evseId the profile is validated for EVSE 1.
    if (profile && texts.isEmpty()) {
        if (profile->chargingProfilePurpose != ocpp2_enum_decl::ChargingProfilePurposeEnum::TxProfile) {
            texts << QStringLiteral("The Purpose of the ChargingProfile SHALL always be TxProfile (K05.FR.02)");
        } else {
            // Held to the limits SetChargingProfile holds it to, before the transaction has its id;
            // it joins the profile source once every check has passed.
            if (!ValidateChargingProfile(*profile, reason, request.evseId.value_or(1), true))
                texts << QStringLiteral("The provided profile is invalid.") << reason;
        }
    }
    // The token to start with, in the group the request names.
    type::AuthorizationData token;
    token.idToken = request.idToken;
    // The group travels inside an idTokenInfo marked Accepted. Without a group in the request,
    // idTokenInfo stays unset.
    if (request.groupIdToken) {
        type::IdTokenInfo info;
        info.status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
        info.groupIdToken = request.groupIdToken;
        token.idTokenInfo = info;
    }
    const CReservation& reservation = m_connector.GetReservation();
    const bool reserved = reservation.IsActive();
    bool reservedForThisToken = false;
    if (reserved) {
        // Three ways to hold the reservation: the request's token is the reserved one, it equals
        // the reserved group token, or the reservation itself matches the token with its group.
        // For a reservation of token A in group G, a request with idToken G passes through the
        // second comparison.
        reservedForThisToken = ocpp2::SameToken(reservation.idToken, request.idToken)
                               || ocpp2::SameToken(reservation.groupIdToken, request.idToken)
                               || reservation.MatchesIdToken(token);
        if (!reservedForThisToken)
            texts << QStringLiteral("Connector is reserved for other token");
    }
    // A refused add leaves nothing changed: the reservation is ended only after it.
    if (texts.isEmpty() && profile && !m_profileSource.AddProfile(*profile, QDateTime::currentDateTimeUtc(), m_scc))
        texts << QStringLiteral("The provided profile is invalid.") << reason;

    msg::RequestStartTransactionResponse answer;
    // The log gets all reasons, the CSMS only the first, so the order of the checks decides what
    // it reads. With a disabled connector and a firmware installation under way, statusInfo says
    // "The connector is disabled." and the log names both.
    if (!texts.isEmpty()) {
        qInfo("[ChargePointImpl] Reject request to remotely start the transaction. %s",
              qUtf8Printable(texts.join(QLatin1Char(' '))));
        answer.status = ocpp2_enum_decl::RequestStartStopStatusEnum::Rejected;
        answer.statusInfo = type::StatusInfo{QStringLiteral("Unspecified"), texts.first()};
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    // The start uses the reservation its token holds; only a token the connector would not take
    // for it (the reserved group token as the idToken) ends it first.
    if (reserved && reservedForThisToken && !reservation.MatchesIdToken(token))
        m_connector.EndReservation();
    // Accepted is sent before the start is tried, so it tells that the request was taken, not that
    // a transaction runs.
    answer.status = ocpp2_enum_decl::RequestStartStopStatusEnum::Accepted;
    proxy.Response(msgId, answer, guaranteed());
    // Only a Central token can skip authorization, and only with AuthorizeRemoteStart off. Other
    // token types go through AuthorizeToken whatever that setting says.
    if (request.idToken.type != TokenType::Central || m_model.AuthCtrlr.AuthorizeRemoteStart.Value()) {
        qInfo("[ChargePointImpl] Try to start transaction remotely (authorization required)");
        AuthorizeToken(token, false, request.remoteStartId, profile, QString());
        return;
    }
    qInfo("[ChargePointImpl] Try to start transaction remotely (authorization is not required)");
    // The authorization is set before the start and outlives a failed one. When the car is plugged
    // in later, onConnectorStateChanged finds IsAuthorized true and can start the pending
    // transaction.
    m_permira.AuthorizeRemotely(request);
    if (!m_connector.StartTransaction(token, Trigger::RemoteStart, request.remoteStartId))
        qInfo("[ChargePointImpl] Transaction cannot start yet, but the connector stays authorized");
}

// Stops the running transaction if the request names it. The answer begins as Rejected and turns
// to Accepted only when the connector takes the stop.
void CChargePointImpl::OnRequestStopTransactionRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                       const msg::RequestStopTransactionRequest& request)
{
    msg::RequestStopTransactionResponse answer;
    answer.status = ocpp2_enum_decl::RequestStartStopStatusEnum::Rejected;
    // The id is compared only when a transaction exists, and without regard to case: "ab12" stops
    // "AB12". A request for another id, or in a state other than NormalOp, touches neither the
    // transaction nor the authorization.
    const bool ours = m_registration.state() == S::NormalOp && m_connector.HasTransaction()
                      && QString(m_connector.GetTransactionId())
                                 .compare(QString(request.transactionId), Qt::CaseInsensitive)
                             == 0;
    if (!ours) {
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    if (m_connector.StopTransaction(Trigger::RemoteStop, Reason::Remote, std::nullopt)) {
        answer.status = ocpp2_enum_decl::RequestStartStopStatusEnum::Accepted;
        proxy.Response(msgId, answer, guaranteed());
        m_permira.Deauthorize(Trigger::RemoteStop, Reason::Remote);
        return;
    }
    // The authorization is withdrawn even though the connector did not take the stop; the CSMS
    // still reads Rejected.
    m_permira.Deauthorize(Trigger::RemoteStop, Reason::Remote);
    proxy.Response(msgId, answer, guaranteed());
}

// The connector's own status counts only in the three listed registration states. An Occupied
// connector is reported as Unavailable during ShuttingDown, for example.
type::ConnectorStatusEnum CChargePointImpl::ReportedStatus() const
{
    switch (m_registration.state()) {
    case S::Offline:
    case S::NormalOp:
    case S::AcceptedTemporaryOffline: return m_connector.GetStatus();
    default: return Status::Unavailable;
    }
}

// Reports a changed status, updates the device model, then looks for a transaction to start. The
// two start branches exclude each other, since one needs the authorization control disabled and
// the other enabled.
void CChargePointImpl::onConnectorStateChanged(int)
{
    const type::ConnectorStatusEnum status = m_connector.GetStatus();
    const type::ConnectorStatusEnum reported = ReportedStatus();
    const bool enabled = AuthCtrlrEnabled();
    qInfo("[ChargePointImpl] onConnectorStateChanged to %s in state %s => %s (auth ctrl %s, %s)",
          qUtf8Printable(requests::StatusName(status)), StateName(m_registration.state()),
          qUtf8Printable(requests::StatusName(reported)), enabled ? "enabled" : "disabled",
          m_sessionReady ? "ready" : "previously not unplugged");
    // Compared with the last notification, so a state change that leaves the reported status as it
    // was sends nothing. The stored notification is also what a triggered StatusNotification
    // repeats.
    if (reported != m_lastStatusNotification.connectorStatus) {
        m_lastStatusNotification.connectorStatus = reported;
        m_lastStatusNotification.connectorId = m_model.Connector.GetConnectorId();
        m_lastStatusNotification.evseId = 1;
        m_lastStatusNotification.timestamp = ocpp::type::DateTime(QDateTime::currentDateTimeUtc());
        if (m_proxy.Request(m_lastStatusNotification, &m_statusNotificationId, guaranteed(), 0, true, 1))
            m_statusNotificationSentMs = now();
    }
    // Both components take the connector's own status, not the reported one, and each notifies
    // only if its value really changes.
    for (const auto& component : std::initializer_list<std::pair<ocpp2::cmodel::IComponent*, ocpp2::cmodel::ConnectorStatusROP*>>{
             {&m_model.ChargingStation, &m_model.ChargingStation.AvailabilityState},
             {&m_model.EVSE, &m_model.EVSE.AvailabilityState}}) {
        if (component.second->Value() != status) {
            component.second->SetValue(status, false);
            component.second->NotifyValueChanged(component.first->GetEvseId(), component.first->GetConnectorId());
        }
    }
    const bool running = m_connector.HasTransaction();
    // m_sessionReady limits this to one free start: it is cleared below and again when a
    // transaction reaches Started. A cable left in after the transaction's end therefore starts no
    // second one while the flag stays false.
    if (!enabled && reported == Status::Occupied && !running && m_sessionReady) {
        qInfo("[ChargePointImpl] Car plugged in while authorization ctrl is disabled. Attempt to start a free charging "
              "transaction.");
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNotNeeded);
        type::AuthorizationData free;
        free.idToken.type = TokenType::NoAuthorization;
        m_connector.StartTransaction(free, Trigger::CablePluggedIn, std::nullopt);
        if (!m_permira.IsAuthorized())
            m_permira.AuthorizeFreeCharging(free, false, PermiraExtraData());
        m_sessionReady = false;
    }
    // Catches a car plugged in after the authorization. HasTransaction is asked afresh here
    // instead of reusing running, which was read before the branch above could start something.
    if (reported == Status::Occupied && !m_connector.HasTransaction() && m_permira.IsAuthorized() && m_startAllowed
        && enabled) {
        qInfo("[ChargePointImpl] Aready authorized but delayed plugged in car. Start transaction now.");
        StartPendingTransaction();
    }
}

// Passes the connector's readiness on to the hub, withholding it during shutdown and for a
// transaction without a token where one is required. With ready true, type NoAuthorization, no
// Eichrecht and AuthCtrlr enabled, the hub gets false. The hub is told on every call, so a lost
// readiness also withdraws the permission.
void CChargePointImpl::onConnectorReadyToChargeChanged(int, bool ready)
{
    bool value = ready && m_registration.state() != S::ShuttingDown;
    if (value && m_connector.GetAuthorizationData().idToken.type == TokenType::NoAuthorization) {
        const bool calibrationLaw = m_hub.IsEichrechtEnabled();
        if (calibrationLaw || AuthCtrlrEnabled()) {
            qWarning("[ChargePointImpl] Prevent charging authorization without token, because %s",
                     calibrationLaw ? "of Eichrecht" : "AuthCtrlr is enabled");
            value = false;
        }
    }
    m_hub.SetChargingAllowed(value);
}

// Ties the transaction's stages to the rest of the charge point: Started uses up the free start,
// the ongoing state sends the vehicle's data, and Idle drops the authorization before
// ReconnectWhenIdle runs. Other states need nothing here.
void CChargePointImpl::onConnectorTransactionStateChanged(int, TransactionState state, type::IdentifierString)
{
    switch (state) {
    case TransactionState::Started: m_sessionReady = false; break;
    case TransactionState::TransactionOngoingCarPluggedIn:
        // What the vehicle told before the transaction ran reaches the CSMS now, not only on its next change.
        SendEVDetailsUpdate();
        SendChargeParameterUpdate();
        SendPowerStatusUpdate();
        break;
    case TransactionState::Idle:
        qInfo("[ChargePointImpl] Connector is now Idle, deauthorize");
        m_permira.Deauthorize(Trigger::EVConnectTimeout, Reason::Other);
        ReconnectWhenIdle();
        break;
    default: break;
    }
}
