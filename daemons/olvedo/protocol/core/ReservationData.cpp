#include "core/ReservationData.h"

#include "messages/Received.h"
#include "vaultclient/iVaultClient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace ocpp16 {

namespace {

const QString kReservationKey = QStringLiteral("ReservationTag");
const QString kCounterKey = QStringLiteral("localTransactionId");
const QString kNotFound = QStringLiteral("KeyNotFound");

} // namespace

ReservationData::ReservationData(const ocpp::ReserveNow_Req& req)
    : reservationId(req.reservationId)
    , expiryDate(req.expiryDate.m_time)
    , idTag(req.idTag)
    , parentIdTag(req.parentIdTag)
{
}

void ReservationData::load(PersClient::iVaultClient& vault)
{
    QString text;
    if (!vault.read(kReservationKey, text, kNotFound) || text == kNotFound)
        return;
    qInfo("Reservation data Key is Found ");
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    if (object.isEmpty()) {
        qInfo("JSON is not an object");
        return;
    }
    reservationId = {};
    const QJsonValue id = object.value(QLatin1String("reservationId"));
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (std::floor(number) == number && number >= std::numeric_limits<int>::min()
            && number <= std::numeric_limits<int>::max())
            reservationId = ocpp::type::OptionalInt::of(int(number));
    }
    idTag = object.value(QLatin1String("IdTag")).toString();
    parentIdTag = object.value(QLatin1String("parentIdTag")).toString();
    const QJsonValue expiry = object.value(QLatin1String("expiryDate"));
    if (expiry.isString()) {
        const QDateTime parsed = QDateTime::fromString(expiry.toString(), Qt::ISODateWithMs);
        if (parsed.isValid() && !parsed.isNull())
            expiryDate = parsed;
    }
}

QByteArray ReservationData::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("reservationId"), reservationId.orNull());
    object.insert(QLatin1String("IdTag"), idTag);
    object.insert(QLatin1String("parentIdTag"), parentIdTag);
    object.insert(QLatin1String("expiryDate"), expiryDate.isValid() ? expiryDate.toString(Qt::ISODateWithMs) : QString());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void ReservationData::store(PersClient::iVaultClient& vault) const
{
    if (vault.storeValue(kReservationKey, QString::fromUtf8(toJson()), true, true, PersClient::MetadataSurviveFlagType(0)))
        qInfo("Reservation Data stored sucessfully to persistency ");
    else
        qInfo("Reservation Data isn't stored ");
}

void ReservationData::clear(PersClient::iVaultClient& vault)
{
    reservationId = {};
    idTag = QString();
    parentIdTag = QString();
    vault.deleteRecord(kReservationKey);
}

void LocalTransactionId::load()
{
    m_vault.read(kCounterKey, m_counter, quint64(0));
}

quint64 LocalTransactionId::next()
{
    ++m_counter;
    persist();
    return m_counter;
}

void LocalTransactionId::reset()
{
    m_counter = 1;
    persist();
}

void LocalTransactionId::persist()
{
    if (!m_vault.storeValue(kCounterKey, m_counter, true, true, PersClient::MetadataSurviveFlagType(0)))
        qWarning("[LocalTransactionId] could not store the counter %llu", static_cast<unsigned long long>(m_counter));
}

} // namespace ocpp16
