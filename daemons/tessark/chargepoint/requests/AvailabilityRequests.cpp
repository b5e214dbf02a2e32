// The operational state of the one EVSE, restarts, the cable lock and reservations.

#include "CChargePointImpl.h"
#include "requests/RequestTexts.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "core/CDatabase.h"
#include "core/SettingKey.h"

#include <QTimer>

using namespace requests;
using Firmware = ocpp2_enum_decl::FirmwareStatusEnum;

namespace {

// Firmware statuses during which the availability stays as it is.
bool blocksAvailabilityChange(int firmwareStatus)
{
    switch (static_cast<Firmware>(firmwareStatus)) {
    case Firmware::Downloaded:
    case Firmware::Downloading:
    case Firmware::Installing:
    case Firmware::InstallRebooting:
    case Firmware::SignatureVerified: return true;
    default: return false;
    }
}

constexpr int kUpdateDownloading = 10;
constexpr int kLastProgressForImmediateReset = 89;

} // namespace

void CChargePointImpl::OnChangeAvailabilityRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                   const msg::ChangeAvailabilityRequest& request)
{
    const auto& status = request.operationalStatus;
    const int evseId = request.evse ? request.evse->id : 0;
    const int connectorId = request.evse ? request.evse->connectorId.value_or(0) : 0;
    qInfo("[ChargePointImpl] Change availability of evse %d, connector %d to %s while %s and connector is %s", evseId,
          connectorId, status.isSet() ? qUtf8Printable(status.toString()) : "-", StateName(m_registration.state()),
          m_connector.GetStatus().isSet() ? qUtf8Printable(requests::StatusName(m_connector.GetStatus())) : "-");
    msg::ChangeAvailabilityResponse answer;
    answer.status = ocpp2_enum_decl::ChangeAvailabilityStatusEnum::Rejected;
    // A negative id names no EVSE or connector of the station.
    const bool addressed = !request.evse
                           || (request.evse->id >= 0 && request.evse->id <= 1
                               && request.evse->connectorId.value_or(0) >= 0 && request.evse->connectorId.value_or(0) <= 1);
    if (m_registration.state() != S::NormalOp || !addressed) {
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    if (blocksAvailabilityChange(m_hub.GetFirmwareStatus())) {
        qInfo("[ChargePointImpl] Cannot change the availability while an update is ongoing");
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    if (status == ocpp2_enum_decl::OperationalStatusEnum::Operative) {
        answer.status = ocpp2_enum_decl::ChangeAvailabilityStatusEnum::Accepted;
        proxy.Response(msgId, answer, guaranteed());
        m_availabilityChangeScheduled = false;
        m_model.Connector.Enabled.WriteValue(true);
        m_connector.Enable();
        return;
    }
    if (m_connector.HasTransaction()) {
        answer.status = ocpp2_enum_decl::ChangeAvailabilityStatusEnum::Scheduled;
        proxy.Response(msgId, answer, guaranteed());
        qInfo("[ChargePointImpl] The EVSE is in Charging State, Schedule the Availability");
        m_availabilityChangeScheduled = true;
        return;
    }
    answer.status = ocpp2_enum_decl::ChangeAvailabilityStatusEnum::Accepted;
    proxy.Response(msgId, answer, guaranteed());
    m_model.Connector.Enabled.WriteValue(false);
    m_connector.Disable(Trigger::RemoteStop, Reason::Other);
}

void CChargePointImpl::CarryOutScheduledAvailabilityChange()
{
    if (!m_availabilityChangeScheduled)
        return;
    m_model.Connector.Enabled.WriteValue(false);
    m_connector.Disable(Trigger::RemoteStop, Reason::Other);
    m_availabilityChangeScheduled = false;
}

void CChargePointImpl::OnResetRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                      const msg::ResetRequest& request)
{
    qInfo("[ChargePointImpl] RESET %s",
          request.type.isSet() ? qUtf8Printable(request.type.toString()) : "of Unknown type");
    m_requestedResetType = request.type.number();
    m_resetRequested = true;
    msg::ResetResponse answer;
    answer.status = ocpp2_enum_decl::ResetStatusEnum::Rejected;
    if (request.evseId) {
        answer.statusInfo =
            type::StatusInfo{QStringLiteral("UnsupportedParam"), QStringLiteral("Individual EVSE Reset not supported")};
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    if (!m_power) {
        answer.statusInfo = type::StatusInfo{QStringLiteral("InternalError"),
                                             QStringLiteral("Internal malfunction. PowerCtrl interface null")};
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    const bool updating = m_hub.IsUpdateOngoing();
    if (request.type == ocpp2_enum_decl::ResetEnum::Immediate) {
        const bool earlyDownload = m_hub.GetUpdateState() == kUpdateDownloading
                                   && m_hub.GetUpdateDownloadProgress() <= kLastProgressForImmediateReset;
        if (updating && !earlyDownload) {
            proxy.Response(msgId, answer, guaranteed());
            return;
        }
    } else if (m_connector.HasTransaction() || updating) {
        m_resetScheduled = true;
        answer.status = ocpp2_enum_decl::ResetStatusEnum::Scheduled;
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    answer.status = ocpp2_enum_decl::ResetStatusEnum::Accepted;
    proxy.Response(msgId, answer, guaranteed());
    ResetNow();
}

void CChargePointImpl::ResetNow()
{
    if (m_connector.HasTransaction()) {
        m_connector.StopTransaction(Trigger::ResetCommand, Reason::ImmediateReset, std::nullopt);
        m_permira.Deauthorize(Trigger::ResetCommand, Reason::Reboot);
    }
    StoreSetting(static_cast<int>(ocpp2::SettingKey::BootReason),
                 nlohmann::json(type::BootReasonEnum(ocpp2_enum_decl::BootReasonEnum::RemoteReset)));
    SwitchState(S::ShuttingDown);
    QTimer::singleShot(m_rebootDelayMs, this, &CChargePointImpl::RequestReboot);
}

void CChargePointImpl::OnUnlockConnectorRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                const msg::UnlockConnectorRequest& request)
{
    msg::UnlockConnectorResponse answer;
    answer.status = ocpp2_enum_decl::UnlockStatusEnum::UnlockFailed;
    if (!m_hub.IsSocketLockConfigured()) {
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    if (request.evseId < 0 || request.evseId >= 2 || request.connectorId < 0 || request.connectorId > 1) {
        answer.status = ocpp2_enum_decl::UnlockStatusEnum::UnknownConnector;
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    if (m_connector.HasTransaction()) {
        answer.status = ocpp2_enum_decl::UnlockStatusEnum::OngoingAuthorizedTransaction;
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    // Answered when the co-processor reader reports the outcome.
    m_hub.RequestUnlockConnector(msgId);
}

void CChargePointImpl::onIcanUnlockConnectorResult(QString msgId, bool bUnlockSuccess)
{
    msg::UnlockConnectorResponse answer;
    answer.status = bUnlockSuccess ? ocpp2_enum_decl::UnlockStatusEnum::Unlocked
                                   : ocpp2_enum_decl::UnlockStatusEnum::UnlockFailed;
    m_proxy.Response(msgId, answer, guaranteed());
}

void CChargePointImpl::OnReserveNowRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                           const msg::ReserveNowRequest& request)
{
    msg::ReserveNowResponse answer;
    answer.status = m_connector.ReserveNow(request);
    const CReservation& reservation = m_connector.GetReservation();
    if (reservation.id && *reservation.id == request.id) {
        type::AuthorizationData entry;
        const bool known = m_authCache.Find(request.idToken, entry);
        type::IdTokenInfo info = known && entry.idTokenInfo ? *entry.idTokenInfo : type::IdTokenInfo();
        entry.idToken = request.idToken;
        info.status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
        info.cacheExpiryDateTime = request.expiryDateTime;
        info.evseId.clear();
        if (request.evseId)
            info.evseId.push_back(*request.evseId);
        info.groupIdToken = request.groupIdToken;
        entry.idTokenInfo = info;
        m_authCache.Update(entry);
    }
    proxy.Response(msgId, answer, guaranteed());
}

void CChargePointImpl::OnCancelReservationRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                  const msg::CancelReservationRequest& request)
{
    msg::CancelReservationResponse answer;
    answer.status = m_connector.CancelReservation(request.reservationId)
                        ? ocpp2_enum_decl::CancelReservationStatusEnum::Accepted
                        : ocpp2_enum_decl::CancelReservationStatusEnum::Rejected;
    proxy.Response(msgId, answer, guaranteed());
}

void CChargePointImpl::onReservationEnded(int, type::ReservationUpdateStatusEnum status, int reservationId)
{
    msg::ReservationStatusUpdateRequest update;
    update.reservationId = reservationId;
    update.reservationUpdateStatus = status;
    m_proxy.Request(update, nullptr, guaranteed(), 0, true, 1);
}
