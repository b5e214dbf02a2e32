// Messages of the station sent again on the CSMS's demand; the answer always goes first.

#include "CChargePointImpl.h"
#include "requests/RequestTexts.h"

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

using namespace requests;
using Requested = ocpp2_enum_decl::MessageTriggerEnum;
using Answer = ocpp2_enum_decl::TriggerMessageStatusEnum;

// Answers the request and then sends the wanted message, so the CSMS reads the verdict before the
// message it asked for. Certificate signing is offered the request first; if it takes it, nothing
// more is sent from here. Otherwise each path answers exactly once.
void CChargePointImpl::OnTriggerMessageRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                               const msg::TriggerMessageRequest& request)
{
    if (TriggerCertificateSigning(proxy, msgId, request))
        return;
    msg::TriggerMessageResponse answer;
    answer.status = Answer::NotImplemented;
    // Both helpers capture by reference and send at once. A case that calls one has to return
    // without reaching another Response, or the same msgId would be answered twice.
    const auto accept = [&] {
        answer.status = Answer::Accepted;
        proxy.Response(msgId, answer, guaranteed());
    };
    const auto reject = [&] {
        answer.status = Answer::Rejected;
        proxy.Response(msgId, answer, guaranteed());
    };
    // A requestedMessage that is not set keeps the initial NotImplemented.
    if (!request.requestedMessage.isSet()) {
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
    switch (request.requestedMessage.value()) {
    case Requested::BootNotification: {
        qInfo("[ChargePointImpl] Trigger BootNotification in state %s", StateName(m_registration.state()));
        // Refused only in NormalOp; in any other state, Offline for instance, the boot request is
        // sent again with the reason Triggered.
        if (m_registration.state() == S::NormalOp) {
            reject();
            return;
        }
        accept();
        m_bootRequest.reason = ocpp2_enum_decl::BootReasonEnum::Triggered;
        QString id;
        // The registration learns the message id and the time of sending only if the proxy took
        // the request.
        if (m_proxy.Request(m_bootRequest, &id, guaranteed(), 0, false, 1))
            m_registration.BootSent(id.toStdString(), now());
        m_persistency.RemoveSetting(static_cast<int>(ocpp2::SettingKey::BootReason));
        return;
    }
    case Requested::LogStatusNotification: {
        qInfo("[ChargePointImpl] Trigger DiagnosticsStatusNotification");
        accept();
        // A copy, so the Idle status filled in below doesn't alter the remembered notification.
        msg::LogStatusNotificationRequest status = LastLogStatusNotification().request;
        // Before the first log job there is no status to repeat: the station is idle.
        if (!status.status.isSet()) {
            status.status = ocpp2_enum_decl::UploadLogStatusEnum::Idle;
            status.requestId.reset();
        }
        QString id = LastLogStatusNotification().messageId;
        m_proxy.Request(status, &id, guaranteed(), 0, false, 1);
        return;
    }
    case Requested::FirmwareStatusNotification: {
        qInfo("[ChargePointImpl] Trigger FirmwareStatusNotification");
        accept();
        msg::FirmwareStatusNotificationRequest status = m_lastFirmwareStatusNotification;
        const int current = m_hub.GetFirmwareStatus();
        // A negative number from the hub means there is no status to convert: -1 is sent as Idle,
        // while 0 and above go through fromNumber.
        status.status = current >= 0 ? type::FirmwareStatusEnum::fromNumber(current)
                                     : type::FirmwareStatusEnum(ocpp2_enum_decl::FirmwareStatusEnum::Idle);
        QString id;
        m_proxy.Request(status, &id, guaranteed(), 0, false, 1);
        return;
    }
    case Requested::Heartbeat:
        qInfo("[ChargePointImpl] Trigger Heartbeat");
        accept();
        // The heartbeat time moves only when the request was taken by the proxy.
        if (m_proxy.Request(msg::HeartbeatRequest(), &m_heartbeatId, guaranteed(), 0, false, 1))
            m_registration.HeartbeatSent(now());
        return;
    case Requested::MeterValues:
        qInfo("[ChargePointImpl] Trigger MeterValues");
        accept();
        // Accepted without asking for a transaction, unlike the TransactionEvent case below.
        m_connector.Transaction().RequestClockAlignedMeterValues();
        return;
    case Requested::StatusNotification:
        // The request has to name EVSE 1 and connector 1 explicitly. An evse with id 1 but no
        // connectorId reads as connector 0 and is rejected, as is a request without evse.
        if (!request.evse || request.evse->id != 1 || request.evse->connectorId.value_or(0) != 1) {
            qInfo("[ChargePointImpl] Trigger StatusNotification - rejected");
            reject();
            return;
        }
        qInfo("[ChargePointImpl] Trigger StatusNotification");
        accept();
        // Repeats the status last reported by onConnectorStateChanged; only the timestamp is new.
        // The message id and sending time go to the same members that method uses.
        m_lastStatusNotification.timestamp = ocpp::type::DateTime(QDateTime::currentDateTimeUtc());
        if (m_proxy.Request(m_lastStatusNotification, &m_statusNotificationId, guaranteed(), 0, false, 1))
            m_statusNotificationSentMs = now();
        return;
    case Requested::TransactionEvent:
        // Needs a running transaction, since the event is produced by asking that transaction for
        // sampled meter values.
        if (!m_connector.HasTransaction()) {
            qWarning("[ChargePointImpl] Trigger TransactionEvent, but no transaction is ongoing - rejected");
            reject();
            return;
        }
        qInfo("[ChargePointImpl] Trigger TransactionEvent");
        accept();
        m_connector.Transaction().RequestSampledMeterValues();
        return;
    default:
        // The certificate-signing rows belong to the certificate jobs; the rest is not offered.
        proxy.Response(msgId, answer, guaranteed());
        return;
    }
}
