#pragma once
// JSON helpers both OCPP daemons share: a text as an object, and lookups in arrays of objects.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CQJsonHelper
{
public:
    // An empty object for a text that is no JSON (with a warning) or whose root is no object.
    static QJsonObject toJsonObject(const QString& text);

    // The index of the first object of `array` whose `key` holds the int `value`; -1 (logged)
    // when there is none.
    static int IndexOfObject(const QJsonArray& array, const QString& key, int value);

    // That first object itself; an empty object (logged) when there is none.
    static QJsonObject findObjectByValue(const QJsonArray& array, const QString& key, int value);
};
