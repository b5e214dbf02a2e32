#include "uds/DiagTexts.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace diagdata {

QString meterIdentification(const QString& json, const char* member, int minLength, int maxLength,
                            std::optional<QString>* read)
{
    const QJsonArray records = QJsonDocument::fromJson(json.toUtf8()).array();
    if (records.isEmpty())
        return QString();
    const QString value = records.first().toObject().value(QLatin1String(member)).toString();
    if (read)
        *read = value;
    return value.size() >= minLength && value.size() <= maxLength ? value : QString();
}

double meterEnergyKWh(const QString& json)
{
    if (json.isEmpty())
        return -1;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (doc.isNull())
        return -1;
    const QJsonObject first = doc.array().first().toObject();
    if (!first.contains(QLatin1String("sample")))
        return -1;
    const double kWh = first.value(QLatin1String("sample")).toDouble() / 1000.0;
    qInfo().noquote() << "PowerValue = " << QString::number(kWh, 'g', 10) << " kWh";
    if (kWh < 0 || kWh >= 4294968.0)
        return -1;
    return kWh;
}

double ambientLux(const QString& json)
{
    if (json.isEmpty())
        return -1;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject() || !doc.object().contains(QLatin1String("LevelLux")))
        return -1;
    return doc.object().value(QLatin1String("LevelLux")).toDouble();
}

bool nfcTagPresent(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonValue tag = doc.object().value(QLatin1String("tag"));
    const QJsonValue present = tag.toObject().value(QLatin1String("present"));
    return doc.isObject() && tag.isObject() && present.isBool() && present.toBool();
}

QString macFromIfconfig(const QByteArray& output)
{
    static const QRegularExpression pattern(QStringLiteral("HWaddr ([0-9A-Fa-f:]{17})"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(output));
    return match.hasMatch() ? match.captured(1) : QString();
}

QByteArray macBytes(const QString& text)
{
    QByteArray bytes;
    for (const QString& part : text.split(QLatin1Char(':'), Qt::KeepEmptyParts))
        bytes.append(char(part.toUInt(nullptr, 16) & 0xFF));
    return bytes;
}

} // namespace diagdata
