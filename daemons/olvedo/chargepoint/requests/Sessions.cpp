// Charging sessions: tags and Plug and Charge requests turned into authorizations, the
// authorization machine's start and stop turned into transactions, StartTransaction.conf, and
// the CSMS's remote starts and stops and reservations.

#include "CChargePointImpl.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CPermiraSM.h"
#include "config/IChargePointConfiguration.h"
#include "ocpp/LedInterfaces.h"
#include "store/IDatabase.h"
#include "types/nfc/TagText.h"

using namespace cp16;
using ocpp::type::AuthorizationData;
using ocpp::type::IdTokenType;
namespace token = ocpp::type::token;

namespace {

constexpr int kAccepted = 0;
constexpr int kRejected = 1;
constexpr int kReservationRejected = 3;
constexpr int kReasonLocal = 4;
constexpr int kReasonRemote = 8;

QString ConnectorStatusName(int status)
{
    const QString name = ocpp::type::EnumText(ocpp::type::Enum::ChargePointStatus, status);
    return name.isEmpty() ? QStringLiteral("<Undefined>") : name;
}

} // namespace

void CChargePointImpl::ConnectSessions()
{
    const auto queued = Qt::QueuedConnection;
    IConnector* connector = m_parts.connector.get();
    CPermiraSM* machine = m_authorization.get();
    connect(machine, &CPermiraSM::sig_StartTransaction, this, &CChargePointImpl::onAuthSM_StartTransaction, queued);
    connect(machine, &CPermiraSM::sig_StopTransaction, this, &CChargePointImpl::onAuthSM_StopTransaction, queued);
    connect(machine, &CPermiraSM::sig_UpdateConnectorAuthData, connector,
            [connector](const AuthorizationData& data) { connector->SetAuthorizationData(data); }, queued);
    connect(machine, &CPermiraSM::sig_UpdateConnectorState, connector,
            [connector](int status) { connector->ApplyRequestedStatus(status); }, queued);
    connect(connector, &IConnector::sig_RemoveAuthBit, machine, &CPermiraSM::onRemoveAuthBit, queued);
}

void CChargePointImpl::onTagInfo(const QString& tagInfo)
{
    leds::CRFIDLedInterface::sendLedEvent(leds::RFIDChecking);
    if (m_state == ShuttingDown) {
        qWarning("[ChargePointImpl] Ignored tag event in state ShuttingDown! Waiting for reset.");
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNotNeeded);
        return;
    }
    const chargepoint::TagRead read = chargepoint::ReadTagText(tagInfo);
    switch (read.outcome) {
    case chargepoint::TagRead::Outcome::NotJson:
        qWarning("[ChargePointImpl] Invalid JSON of nfc tag");
        return;
    case chargepoint::TagRead::Outcome::Unreadable:
        qWarning("[ChargePointImpl] Failed to deserialize NFC tag from JSON");
        return;
    case chargepoint::TagRead::Outcome::NotPresent:
        return;
    case chargepoint::TagRead::Outcome::Token:
        break;
    }
    const QString& tag = read.id;
    ITransactionMachine& transaction = m_parts.connector->Transaction();
    const bool isStop = m_authorization->authBits() == (CPermiraSM::kAuthorized | CPermiraSM::kConnected)
                        || transaction.GetState() != TransactionIdle;
    int type = token::RFID;
    if (!read.isCard && isStop) {
        // The vehicle's own address neither stops nor replaces the authorization it meets.
        qInfo("[ChargePointImpl] Ignored the vehicle's MAC address: the connector is authorized already");
        leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNotNeeded);
        return;
    }
    if (!read.isCard) {
        type = token::MAC;
    } else if (m_remoteStartPending && !isStop) {
        // The idTag of a remote start, authorized as the CSMS's own token.
        m_remoteStartPending = false;
        RequestAuthorization(tag, token::Central, false, QString());
        return;
    }
    if (isStop && tag.compare(transaction.GetIdTag(), Qt::CaseInsensitive) == 0) {
        m_parts.connector->StopTransaction(kReasonLocal, {tag, type});
        m_authorization->Deauthorize(ocpp::type::Reason{kReasonLocal});
        return;
    }
    RequestAuthorization(tag, type, isStop, QString());
}

void CChargePointImpl::onNewPnCDetails(const QString& certificate, const QString& idtoken)
{
    if (m_state == ShuttingDown) {
        qWarning("[ChargePointImpl] Ignored Plug-and-Charge authorization request in state ShuttingDown! Waiting for "
                 "reset.");
        return;
    }
    RequestAuthorization(idtoken, token::eMAID, false, certificate);
}

void CChargePointImpl::onAuthSM_StartTransaction(ocpp::type::AuthorizationData authData, AuthorizationType authType)
{
    if (m_state == ShuttingDown) {
        qInfo("[ChargePointImpl] Authorized to StartTransaction while ShuttingDown. Immediately deauthorizing...");
        m_authorization->Deauthorize(ocpp::type::Reason{m_resetType == 1 ? ReasonSoftReset : ReasonHardReset});
        return;
    }
    IConnector& connector = *m_parts.connector;
    leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNotNeeded);
    qInfo("[ChargePointImpl] Connector Authorized to StartTransaction while %s, and connector state %s",
          StateName(m_state), qPrintable(ConnectorStatusName(connector.GetStatus())));
    m_store.SetAuthType(int(authType));
    if (!connector.StartTransaction(authData, authType == AuthorizationType::Remotely))
        qInfo("[ChargePointImpl] Transaction cannot start yet. Connector status %s",
              qPrintable(ConnectorStatusName(connector.GetStatus())));
}

void CChargePointImpl::onAuthSM_StopTransaction(ocpp::type::IdTokenType tag, ocpp::type::Reason reason)
{
    IConnector& connector = *m_parts.connector;
    qInfo("[ChargePointImpl] De-Authorized connector %s", qPrintable(ConnectorStatusName(connector.GetStatus())));
    connector.StopTransaction(reason.value, tag);
}

void CChargePointImpl::OnStartTransactionConf(ocpp16::ICentralSystemProxy&, const quint64& reqId,
                                              const ocpp16::COcppDatagram&, const ocpp::StartTransaction_Conf& conf)
{
    IConnector& connector = *m_parts.connector;
    // The answer to an earlier transaction's StartTransaction, sent from the stored queue once
    // the link came back, neither starts nor cancels the start that waits for its own.
    const bool own = connector.Transaction().IsOwnStartRequest(reqId);
    connector.OnStartTransactionConf(reqId, conf);
    if (!own)
        return;
    if (connector.Transaction().GetState() == TransactionOngoing) {
        qInfo("[ChargePointImpl] Transaction started successfully");
        m_isTransactionIdRecieved = true;
        sendConnectedCarDetailsDataTransfer();
        return;
    }
    qWarning("[ChargePointImpl] Transaction couldn't start properly");
    emit sigNewErrorOccured(ocpp16::StartRefused, true);
    m_authorization->Deauthorize(ocpp::type::Reason{ReasonOther});
}

void CChargePointImpl::OnRemoteStartTransactionReq(ocpp16::ICentralSystemProxy& proxy,
                                                   const ocpp16::COcppDatagram& dgram,
                                                   const ocpp::RemoteStartTransaction_Req& req)
{
    IConnector& connector = *m_parts.connector;
    const auto answer = [&](int status) { proxy.RemoteStartStopTransaction(dgram.messageId, status, true); };
    // Connector 0 is the station itself, and a connector the station does not have starts nothing.
    if (!connector.IsOperative() || connector.Transaction().GetState() != TransactionIdle || req.idTag.isEmpty()
        || (req.connectorId.set && req.connectorId.value != connector.GetConnectorId())) {
        qInfo("[ChargePointImpl] Reject request to remotely start the transaction, because the connector is disabled "
              "or a transaction is already started.");
        answer(kRejected);
        return;
    }
    if (connector.HasValidReservation() && !connector.IsReservedFor(req.idTag)) {
        answer(kRejected);
        return;
    }
    const bool authorizeFirst = m_configuration.GetAuthorizeRemoteTxRequests();
    if (!authorizeFirst && m_state != NormalOp) {
        answer(kRejected);
        return;
    }
    // The profile goes to the SECC daemon only for a start that is accepted, so that a refused
    // start leaves no transaction profile behind.
    if (dgram.GetPayload().contains(QLatin1String("chargingProfile"))
        && (!ocpp16profiles::IsComplete(req.chargingProfile) || !HandOverProfile(req.chargingProfile))) {
        answer(kRejected);
        return;
    }
    if (authorizeFirst) {
        m_remoteStartPending = true;
        answer(kAccepted);
        onTagInfo(req.idTag);
        return;
    }
    m_authorization->AuthorizeRemotely(req);
    AuthorizationData data;
    data.idToken = req.idTag;
    data.idTokenType = token::Central;
    if (!connector.StartTransaction(data, true))
        qInfo("[ChargePointImpl] Transaction cannot start yet, but the connector stays authorized");
    answer(kAccepted);
}

void CChargePointImpl::OnRemoteStopTransactionReq(ocpp16::ICentralSystemProxy& proxy,
                                                  const ocpp16::COcppDatagram& dgram,
                                                  const ocpp::RemoteStopTransaction_Req& req)
{
    const ocpp::type::OptionalInt running = m_parts.connector->Transaction().GetTransactionId();
    if (!req.transactionId.set || !running.set || req.transactionId.value != running.value) {
        proxy.RemoteStartStopTransaction(dgram.messageId, kRejected, false);
        return;
    }
    proxy.RemoteStartStopTransaction(dgram.messageId, kAccepted, false);
    m_parts.connector->StopTransaction(kReasonRemote, {QString(), token::Central});
    m_authorization->Deauthorize(ocpp::type::Reason{kReasonRemote});
}

void CChargePointImpl::OnReserveNowReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                       const ocpp::ReserveNow_Req& req)
{
    IConnector& connector = *m_parts.connector;
    // Connector 0 reserves the station's one connector only where ReserveConnectorZeroSupported
    // says so; a connector the station does not have is never reserved.
    const int requested = req.connectorId.set ? req.connectorId.value : connector.GetConnectorId();
    const bool known = requested == connector.GetConnectorId()
                       || (requested == 0 && m_configuration.GetReserveConnectorZeroSupported());
    if (!known) {
        qInfo("[ChargePointImpl] Reject reservation of connector %d", requested);
        proxy.ReserveNow(dgram.messageId, kReservationRejected);
        return;
    }
    const int status = connector.ReserveNow(req);
    if (status != kReservationRejected && connector.ReservationId() == req.reservationId) {
        // The reserved tag stays usable at least until the reservation ends.
        ocpp::type::IdTagInfo cached;
        const bool known = m_cache->FindAuthorization(req.idTag, cached);
        ocpp::type::IdTagInfo info;
        info.status = ocpp::type::status::Accepted;
        info.parentIdTag = known ? cached.parentIdTag : QString();
        const bool keepCached = known && cached.expiryDate.m_time.isValid()
                                && cached.expiryDate.m_time > req.expiryDate.m_time;
        info.expiryDate = keepCached ? cached.expiryDate : req.expiryDate;
        m_cache->Update(req.idTag, info);
    }
    proxy.ReserveNow(dgram.messageId, status);
}

void CChargePointImpl::OnCancelReservationReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                              const ocpp::CancelReservation_Req& req)
{
    proxy.CancelReservation(dgram.messageId, m_parts.connector->CancelReservation(req.reservationId) ? kAccepted
                                                                                                      : kRejected);
}
