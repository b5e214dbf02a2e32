/*
 * Turns texts into JSON objects and finds the first array element with a given number under a key;
 * findObjectByValue builds on IndexOfObject.
 */
#include "ocpp/CQJsonHelper.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>

QJsonObject CQJsonHelper::toJsonObject(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        // Logs without a file, line or function as context.
        QMessageLogger(nullptr, 0, nullptr).warning("[CQJsonHelper] Invalid JSON string! Returning empty object.");
        return QJsonObject();
    }
    return document.isObject() ? document.object() : QJsonObject();
}

int CQJsonHelper::IndexOfObject(const QJsonArray& array, const QString& key, int value)
{
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue found = array.at(i).toObject().value(key);
        // Compared as doubles, so 3 and 3.0 match the value 3, while 3.5, the text "3" and a
        // missing key do not.
        if (found.isDouble() && found.toDouble() == double(value))
            return i;
    }
    qInfo() << "[CQJsonHelper] could not find object in array containing" << key << "and value" << value;
    return -1;
}

QJsonObject CQJsonHelper::findObjectByValue(const QJsonArray& array, const QString& key, int value)
{
    const int index = IndexOfObject(array, key, value);
    return index < 0 ? QJsonObject() : array.at(index).toObject();
}
