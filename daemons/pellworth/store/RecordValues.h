#pragma once
// What the store's records share: the change-detecting assignment and the lenient reading of
// JSON texts that other daemons deliver.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace records {

// Stores the value when it differs; returns whether it did.
template <typename T>
bool assign(T& stored, const T& value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}

// Anything but a JSON array reads as an empty one.
inline QJsonArray arrayOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }
// Anything but a JSON object reads as an empty one.
inline QJsonObject objectOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

} // namespace records
