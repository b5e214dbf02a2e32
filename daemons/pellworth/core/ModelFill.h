#pragma once
// Models filled from store records by the model's own JSON reading: unknown keys dropped, a
// missing record an empty model.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace pellworth::fill {

template <typename Model>
Model modelOf(const QJsonObject& record)
{
    Model model;
    model.fromJsonObject(record);
    return model;
}

// The "enabled" flag of a switch record; false when the record has none.
inline bool enabledIn(const QJsonObject& record)
{
    return record.value(QLatin1String("enabled")).toBool(false);
}

template <typename Model>
QList<Model> listOf(const QJsonArray& entries)
{
    QList<Model> list;
    for (const QJsonValue& entry : entries)
        list.append(modelOf<Model>(entry.toObject()));
    return list;
}

// Each entry reduced to the given keys (absent ones stay absent), then read into a model.
template <typename Model>
QList<Model> listOf(const QJsonArray& entries, std::initializer_list<const char*> keys)
{
    QList<Model> list;
    for (const QJsonValue& entry : entries) {
        const QJsonObject from = entry.toObject();
        QJsonObject copy;
        for (const char* key : keys)
            if (from.contains(QLatin1String(key)))
                copy.insert(QLatin1String(key), from.value(QLatin1String(key)));
        list.append(modelOf<Model>(copy));
    }
    return list;
}

} // namespace pellworth::fill
