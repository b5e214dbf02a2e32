/*
 * Turns a custom meter value into the compact JSON text that the connector sends as the data of a
 * DataTransfer.
 */
#include "transactions/CustomMeterValue.h"

#include <QJsonArray>
#include <QJsonDocument>

using ocpp::type::Enum;

QJsonObject CustomMeterValueJson(const CustomMeterValue& value)
{
    QJsonArray sampled;
    for (const CustomSampledValue& sample : value.samples) {
        QJsonObject object{{QStringLiteral("value"), sample.value}};
        // In the measurand, phase and unit -1 means not set; the key is then left out instead of
        // being written with an empty text.
        if (sample.measurand != -1)
            object.insert(QStringLiteral("measurand"), ocpp::type::EnumText(Enum::Measurand, sample.measurand));
        if (sample.phase != -1)
            object.insert(QStringLiteral("phase"), ocpp::type::EnumText(Enum::Phase, sample.phase));
        if (sample.unit != -1)
            object.insert(QStringLiteral("unit"), ocpp::type::EnumText(Enum::UnitOfMeasure, sample.unit));
        sampled.append(object);
    }
    // An invalid time gives an empty string, so the timestamp key is present in every object.
    const QString time = value.timestamp.isValid() ? value.timestamp.m_time.toUTC().toString(Qt::ISODate) : QString();
    return {{QStringLiteral("timestamp"), time}, {QStringLiteral("sampledValue"), sampled}};
}

QString CustomMeterValueText(const CustomMeterValue& value)
{
    // QJsonObject keeps its keys sorted, so the compact text has them in alphabetical order.
    return QString::fromUtf8(QJsonDocument(CustomMeterValueJson(value)).toJson(QJsonDocument::Compact));
}
