#include "core/CDeratingParamsFileIO.h"

#include "core/iDatabase.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct ParameterGroup
{
    const char* key;
    void (iDatabase::*setDeratingFactor)(double);
    void (iDatabase::*setSamplingInterval)(double);
    void (iDatabase::*setThresholdTemperature)(double);
};

#define FROSTLINE_GROUP_SETTERS(Group)                                                                                 \
    &iDatabase::setDeratingFactor##Group, &iDatabase::setSamplingInterval##Group,                                      \
        &iDatabase::setThresholdTemperature##Group

const ParameterGroup kParameterGroups[] = {
    {"ComCPU", FROSTLINE_GROUP_SETTERS(Cpu)},
    {"ComCPUScaling", FROSTLINE_GROUP_SETTERS(CpuScaling)},
    {"EMMC", FROSTLINE_GROUP_SETTERS(EMMC)},
    {"InputPath", FROSTLINE_GROUP_SETTERS(InputCable)},
    {"OutputPath", FROSTLINE_GROUP_SETTERS(OutputCable)},
    {"MCU", FROSTLINE_GROUP_SETTERS(MCU)},
    {"Relais", FROSTLINE_GROUP_SETTERS(Relay)},
    {"EnergyMeter", FROSTLINE_GROUP_SETTERS(EnergyMeter)},
    {"LTE", FROSTLINE_GROUP_SETTERS(LTE)},
};

#undef FROSTLINE_GROUP_SETTERS

bool isNumber(const QJsonObject& json, const char* key)
{
    return json.contains(QLatin1String(key)) && json.value(QLatin1String(key)).isDouble();
}

} // namespace

bool CDeratingParam::fromJson(const QJsonObject& json)
{
    if (!json.contains(QLatin1String("Key")) || json.value(QLatin1String("Key")).toString().isEmpty())
        return false;
    if (!isNumber(json, "DeratingFactor") || !isNumber(json, "SamplingInterval")
        || !isNumber(json, "ThresholdTemperature"))
        return false;
    Key = json.value(QLatin1String("Key")).toString();
    DeratingFactor = json.value(QLatin1String("DeratingFactor")).toDouble();
    SamplingInterval = json.value(QLatin1String("SamplingInterval")).toDouble();
    ThresholdTemperature = json.value(QLatin1String("ThresholdTemperature")).toDouble();
    return true;
}

CDeratingParamsFileIO::CDeratingParamsFileIO(iDatabase& store)
    : m_store(store)
{
}

void CDeratingParamsFileIO::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo() << "[CDeratingParamsFileIO] Could not defaults file";
        return;
    }
    parseContent(QString::fromUtf8(file.readAll()));
}

void CDeratingParamsFileIO::parseContent(const QString& content)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("[CDeratingParamsFileIO] Failed to parse content: %s", qPrintable(error.errorString()));
        return;
    }
    // A top-level object has no array: it counts as an empty one.
    const QJsonArray entries = document.array();
    if (entries.isEmpty()) {
        qWarning() << "[CDeratingParamsFileIO] Config is empty";
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        CDeratingParam entry;
        if (!entry.fromJson(entries.at(i).toObject())) {
            qWarning() << "[CDeratingParamsFileIO] Could not deserialize setting nr. " << i;
            continue;
        }
        const ParameterGroup* group = nullptr;
        for (const ParameterGroup& candidate : kParameterGroups) {
            if (entry.Key == QLatin1String(candidate.key))
                group = &candidate;
        }
        if (!group) {
            qWarning() << "[CDeratingParamsFileIO] Key not found " << entry.Key;
            continue;
        }
        (m_store.*group->setDeratingFactor)(entry.DeratingFactor);
        (m_store.*group->setSamplingInterval)(entry.SamplingInterval);
        (m_store.*group->setThresholdTemperature)(entry.ThresholdTemperature);
    }
}
