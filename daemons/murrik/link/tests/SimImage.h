#pragma once
// An EEPROM image for the co-processor simulator holding every item the daemon reads at
// start-up, each with the same bytes, so the daemon reaches its bus name.

#include "station/runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

inline QString writeSimImage(const QString& fileName, const QString& itemHex)
{
    QJsonObject items;
    for (int i : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                  20, 21, 22, 23, 24, 25, 26, 27, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53})
        items.insert(QString::number(i), itemHex);
    const QString path = station::qpath(QStringLiteral("/tmp/") + fileName);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(items).toJson());
    return path;
}
