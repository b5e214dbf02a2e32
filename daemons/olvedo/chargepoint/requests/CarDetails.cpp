// The connected car reported to the CSMS through the vendor configuration extension: its
// details (PCID, brand, model) once per transaction after the CSMS confirmed the start, and its
// EVCCID while EVConnected is set.

#include "CChargePointImpl.h"

#include "config/CChargePointConfiguration.h"
#include "store/IDatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace cp16;

namespace {

constexpr int kCarDetailsTimeoutS = 30;
constexpr int kVendorConfigExtension = 2;

QJsonValue transactionIdOrNull(const ocpp::type::OptionalInt& id)
{
    return id.set ? QJsonValue(id.value) : QJsonValue(QJsonValue::Null);
}

} // namespace

void CChargePointImpl::SendVendorDataTransfer(const QString& messageId, const QJsonObject& data)
{
    ocpp::DataTransfer_Req req;
    req.vendorId = ocpp::CChargePointConfiguration::vendorIdOfExtension(kVendorConfigExtension);
    req.messageId = messageId;
    req.data = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    m_proxy->DataTransfer(req, kCarDetailsTimeoutS);
}

void CChargePointImpl::sendConnectedCarDetailsDataTransfer()
{
    const scc::data::CConnectedCarDetails car = m_store.GetConnectedCarDetails();
    const ocpp::type::OptionalInt transactionId = m_parts.connector->Transaction().GetTransactionId();
    if (m_isTransactionIdRecieved && !car.pcid.isEmpty() && !car.brand.isEmpty() && !car.model.isEmpty()) {
        SendVendorDataTransfer(QStringLiteral("ConnectedCarDetails"),
                               {{QStringLiteral("transactionId"), transactionIdOrNull(transactionId)},
                                {QStringLiteral("PCID"), car.pcid},
                                {QStringLiteral("vehicleBrand"), car.brand},
                                {QStringLiteral("vehicleModel"), car.model}});
        m_isTransactionIdRecieved = false;
    } else {
        qInfo("[CChargePointImpl] ConnectedCarDetails Parameters: m_isTransactionIdRecieved= %s, carDetails.PCID= %s, "
              "carDetails.Brand= %s, carDetails.Model= %s",
              m_isTransactionIdRecieved ? "true" : "false", qPrintable(car.pcid), qPrintable(car.brand),
              qPrintable(car.model));
    }
    if (transactionId.set && transactionId.value != 0 && !m_evccid.isEmpty())
        sendChargingSessionDetailsDataTransfer();
}

void CChargePointImpl::sendChargingSessionDetailsDataTransfer()
{
    qInfo("[CChargePointImpl] sendChargingSessionDetailsDataTransfer: m_isTransactionIdRecieved= %s, "
          "carDetails.EVCCID= %s",
          m_isTransactionIdRecieved ? "true" : "false", qPrintable(m_evccid));
    SendVendorDataTransfer(
        QStringLiteral("EVConnected"),
        {{QStringLiteral("transactionId"), transactionIdOrNull(m_parts.connector->Transaction().GetTransactionId())},
         {QStringLiteral("evccid"), m_evccid}});
}

void CChargePointImpl::onEVCCIDUpdate(QString jsonString)
{
    if (!m_configuration.GetEVConnected())
        return;
    m_evccid.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonString.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("JSON Parse Error: %s", qPrintable(error.errorString()));
        return;
    }
    if (!document.isObject()) {
        qWarning("JSON is not an object");
        return;
    }
    const QJsonValue evccid = document.object().value(QStringLiteral("EVCCID"));
    if (!evccid.isString())
        return;
    m_evccid = QStringLiteral("VID:") + evccid.toString().remove(QLatin1Char(':'));
    sendChargingSessionDetailsDataTransfer();
}
