#pragma once
// A grid configuration whose every number may lie in -limit..limit, so that the settings
// and MQTT readers can succeed on whatever a fuzzer sends.

#include "grid/core/cGridSettings.h"

#include <QJsonDocument>
#include <QJsonObject>

inline QString wideGridConfiguration(double limit)
{
    QJsonObject json =
        QJsonDocument::fromJson(V2G::GridSettings::cGridSettings().SerializeToGridConfigString().toUtf8()).object();
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject limits = it.value().toObject();
        limits["min"] = -limit;
        limits["max"] = limit;
        it.value() = limits;
    }
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}
