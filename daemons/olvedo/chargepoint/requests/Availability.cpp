// The connector's status to the CSMS (StatusNotification for connector 1 and for the whole
// station), the trouble-code lists behind Faulted, ChangeAvailability and the SECC daemon's
// charge state.

#include "CChargePointImpl.h"

#include "clients/branding/cBranding.h"
#include "config/IChargePointConfiguration.h"
#include "messages/Types.h"
#include "store/IDatabase.h"
#include "vaultclient/iVaultClient.h"

using namespace cp16;

namespace {

// Used for both writing and reading. Under another key the stored value would not be found, and a
// station set inoperative would start as operative.
const char* const kAvailabilityKey = "ChargePointAvailability";

QString statusText(int status)
{
    return ocpp::type::EnumText(ocpp::type::Enum::ChargePointStatus, status);
}

// Keeps the order of the list, which matters because the first entry supplies the vendor error
// code.
QList<ActiveError> activeErrors(const QList<ocpp::ErrorPair>& list)
{
    QList<ActiveError> errors;
    for (const ocpp::ErrorPair& pair : list)
        errors.append({pair.dtc, pair.errorCode});
    return errors;
}

} // namespace

// Keeps the request id and the time of sending with the record. A clock already running is left
// alone, so sending again does not restart its interval.
void CChargePointImpl::Send(SentNotification& record)
{
    record.reqId = m_proxy->StatusNotification(record.req, kRequestTimeoutSeconds);
    record.sent = utcNow();
    if (!record.clock.running())
        start(record.clock);
}

// Turns a change of the connector into up to two notifications, one for the whole station and one
// for the connector. The state, the connector's status and both trouble-code lists together decide
// what is reported.
void CChargePointImpl::onConnectorStateChanged(int nConnectorId)
{
    const IConnector& connector = *m_parts.connector;
    const int connectorStatus = connector.GetStatus();
    // Both meter value clocks are stopped at every change, even if no notification follows, and
    // start again only further down. Going from Charging to SuspendedEV in NormalOp thus begins a
    // fresh interval.
    m_samplingClock = Clock();
    m_periodicClock = Clock();
    const StatusDecision decision = DecideStatus(m_state, connectorStatus, m_fatal, m_nonFatal);
    if (decision.suppressed) {
        qInfo("[ChargePointImpl] Suppress StatusNotification '%s' for connector %d due to CP being disconnected from "
              "backend while in state '%s'.",
              qPrintable(statusText(connectorStatus)), nConnectorId, StateName(m_state));
        return;
    }
    if (m_state == NormalOp
        && (connectorStatus == Charging || connectorStatus == SuspendedEVSE || connectorStatus == SuspendedEV)) {
        start(m_samplingClock);
        if (m_store.CheckBrandingFeature(cBranding::CustomPeriodicMeterValue)
            && m_configuration.GetPeriodicMeasurementsEnabled())
            start(m_periodicClock);
    }
    qInfo("[ChargePointImpl] onConnectorStateChanged to %s in state %s => %s", qPrintable(statusText(connectorStatus)),
          StateName(m_state), qPrintable(statusText(connectorStatus)));
    // Must come before the record is filled, as it compares with the status last recorded there. A
    // repeated status is not sent again, and nothing is sent while an abnormal exit is still to be
    // reported.
    if (decision.status == m_connectorRecord.req.status || m_abnormalExitPending)
        return;
    FillStatusNotificationForConnector(decision.errorCode, decision.status);
    FillStatusNotificationVendorErrorCode(decision.list);
    // If the station's own notification is due, it goes out before the connector's.
    CheckAndRunStatusNotificationForEVSE(decision.status, decision.errorCode);
    Send(m_connectorRecord);
}

// Leaves vendorErrorCode untouched, so FillStatusNotificationVendorErrorCode has to follow or the
// code of the previous notification would be sent again.
void CChargePointImpl::FillStatusNotificationForConnector(int errorCode, int status, const QString& errorInfo)
{
    ocpp::StatusNotification_Req& req = m_connectorRecord.req;
    req.connectorId = ocpp::type::OptionalInt::of(m_parts.connector->GetConnectorId());
    req.errorCode = errorCode;
    req.info = errorInfo;
    req.status = status;
    req.timestamp = ocpp::type::DateTime(utcNow());
    req.vendorId.clear();
}

// The list named must not be empty, because first() needs an entry. With ErrorListNone the old
// code is cleared.
void CChargePointImpl::FillStatusNotificationVendorErrorCode(ErrorListClassification errorListUsed)
{
    QString& code = m_connectorRecord.req.vendorErrorCode;
    switch (errorListUsed) {
    case ErrorListFatal:
        qInfo("[ChargePointImpl] Found active dtc in fatal list %i", m_fatal.first().dtc);
        code = VendorErrorCode(m_fatal.first().dtc);
        break;
    case ErrorListNonFatal:
        qInfo("[ChargePointImpl] Found active dtc in non fatal list %i", m_nonFatal.first().dtc);
        code = VendorErrorCode(m_nonFatal.first().dtc);
        break;
    case ErrorListNone:
        code.clear();
        break;
    }
}

void CChargePointImpl::CheckAndRunStatusNotificationForEVSE(int status, int errorCode)
{
    const EvseDecision decision = DecideEvseStatus(status, m_lastEvseStatus, m_configuration.GetSocketLockConfig());
    // When only the connector was set inoperative, its Unavailable is not reported for the whole
    // station.
    if (!decision.send || (status == Unavailable && m_connectorOnlyInoperative))
        return;
    ocpp::StatusNotification_Req& req = m_evseRecord.req;
    req.status = decision.status;
    // In OCPP 1.6, connector 0 stands for the charge point as a whole.
    req.connectorId = ocpp::type::OptionalInt::of(0);
    req.errorCode = errorCode;
    req.info.clear();
    req.vendorId.clear();
    req.vendorErrorCode.clear();
    req.timestamp = ocpp::type::DateTime(utcNow());
    // Remembers the connector's status, not the one sent, because the next call compares it with
    // the connector's status again.
    m_lastEvseStatus = status;
    Send(m_evseRecord);
}

// Sends at once, without DecideStatus and without a notification for the station. The record then
// holds the current status, so a following change to the same status sends nothing.
void CChargePointImpl::ReportAbnormalExit()
{
    FillStatusNotificationForConnector(InternalError, m_parts.connector->GetStatus(), QStringLiteral("AbnormalExit"));
    FillStatusNotificationVendorErrorCode(ErrorListNone);
    Send(m_connectorRecord);
}

// Only replaces the list. The new codes take effect at the next status decision; nothing is sent
// from here.
void CChargePointImpl::onUpdatedErrorCodeList(QList<ocpp::ErrorPair> nonFatalErrorCodeList)
{
    qInfo("[CChargePointImpl] received updated error code list");
    m_nonFatal = activeErrors(nonFatalErrorCodeList);
}

void CChargePointImpl::onUpdatedFatalErrorCodeList(QList<ocpp::ErrorPair> fatalErrorCodeList)
{
    qInfo("[CChargePointImpl] received updated fatal error code list");
    m_fatal = activeErrors(fatalErrorCodeList);
}

// Carries out the change, answers the CSMS and then stores the new availability. A running
// transaction can postpone the change, which is why the decision is given whether the machine is
// idle.
void CChargePointImpl::OnChangeAvailabilityReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                               const ocpp::ChangeAvailability_Req& req)
{
    IConnector& connector = *m_parts.connector;
    const AvailabilityDecision decision =
        DecideChangeAvailability(req.connectorId.value, connector.GetConnectorId(), req.type,
                                 connector.Transaction().GetState() == TransactionIdle);
    // True only for an inoperative request aimed at a single connector: connector 1 gives true,
    // connector 0 gives false, and type 1 gives false for either. Set before the action, since the
    // status change it causes is checked against this flag.
    if (decision.action != AvailabilityAction::None)
        m_connectorOnlyInoperative = req.type != 1 && req.connectorId.value != 0;
    switch (decision.action) {
    case AvailabilityAction::Leave:
        // The latest instruction holds: a change still scheduled is dropped, and a later entry
        // into NormalOp keeps the connector available.
        m_operative = true;
        m_scheduledInoperative = false;
        connector.LeaveUnavailable();
        break;
    case AvailabilityAction::Schedule:
        qInfo("[ChargePointImpl] The EVSE is in Charging State, Schedule the Availability");
        // ProcessV2GState carries the change out at charge state 0. The stored availability is
        // written below without waiting for that, so a restart in between already comes up
        // inoperative.
        m_scheduledInoperative = true;
        break;
    case AvailabilityAction::MakeUnavailable:
        qInfo("[CChargePointImpl] Disable The Connector");
        // Kept in memory too, so that a reconnection does not make the connector available again.
        m_operative = false;
        connector.MakeUnavailable(ReasonOther);
        break;
    case AvailabilityAction::None:
        break;
    }
    proxy.ChangeAvailability(dgram.messageId, decision.answer);
    // A rejected request leaves the stored availability as it was.
    if (decision.action != AvailabilityAction::None)
        PersistAvailability(req.type == 1);
}

void CChargePointImpl::PersistAvailability(bool operative)
{
    m_vault.storeValue(QString::fromLatin1(kAvailabilityKey),
                       operative ? QStringLiteral("Operative") : QStringLiteral("Inoperative"), true, true,
                       PersClient::MetadataSurviveFlagType(0));
}

// With nothing stored the default "Operative" applies. Any text other than the two known words
// leaves m_operative as it was.
void CChargePointImpl::onPersistancyInitAvailability()
{
    emit sigPersistencyInitialized();
    QString text;
    m_vault.read(QString::fromLatin1(kAvailabilityKey), text, QStringLiteral("Operative"));
    if (text == QLatin1String("Inoperative"))
        m_operative = false;
    else if (text == QLatin1String("Operative"))
        m_operative = true;
}

// Passes the SECC's charge state first to the connector and then to the authorization machine, and
// afterwards carries out a scheduled change to inoperative.
void CChargePointImpl::ProcessV2GState()
{
    if (m_store.IsPersistenceOverflow()) {
        qInfo("[CChargePointImpl] Do not react to V2G states, Until overFlow be solved");
        return;
    }
    IConnector& connector = *m_parts.connector;
    if (connector.GetStatus() == Unavailable) {
        qInfo("[ChargePointImpl] Dont react to V2G States while Unavailable");
        // Notes that a state was left unhandled; the flag is cleared once a state has been
        // processed to the end.
        m_v2gReactionPending = true;
        return;
    }
    static const char* const names[] = {"Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished"};
    const V2GStatus data = m_store.GetV2GStatus();
    // Guards the seven names against a state out of range. Only the log depends on it: a state of
    // 7 is logged without a name and still handed on.
    const bool known = data.ChargeState >= 0 && data.ChargeState < 7;
    qInfo("[ChargePointImpl] V2G state=%s", known ? names[data.ChargeState] : "");
    connector.ProcessV2GData(data);
    m_authorization->OnV2GStateChanged(data.ChargeState);
    // State 0 is "Unplugged". The connector has already processed it above, so it sees the
    // unplugging before it is made unavailable.
    if (data.ChargeState == 0 && m_scheduledInoperative) {
        qInfo("[CChargePointImpl] Change Availability of the Connector to Disable");
        m_operative = false;
        connector.MakeUnavailable(ReasonOther);
        PersistAvailability(false);
        m_scheduledInoperative = false;
    }
    m_v2gReactionPending = false;
}
