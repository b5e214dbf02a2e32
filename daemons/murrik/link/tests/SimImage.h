#pragma once
// EEPROM images for the co-processor simulator: item number to bytes, written as the JSON
// object m4sim reads.

#include "station/runtime.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>

// "item N" for each item, with the board identity bytes of items 5 to 8 (MBID 10, HWGK 1.2,
// FVK 3.4, RVK 5.6) where they are listed.
inline QMap<int, QByteArray> m4ImageItems(const QList<int>& numbers)
{
    const QMap<int, QByteArray> identity = {{5, QByteArray::fromHex("0A")}, {6, QByteArray::fromHex("0102")},
                                            {7, QByteArray::fromHex("0304")}, {8, QByteArray::fromHex("0506")}};
    QMap<int, QByteArray> items;
    for (int i : numbers)
        items.insert(i, identity.value(i, QByteArray("item ").append(QByteArray::number(i))));
    return items;
}

// Written under the station root; the path for m4sim.
inline QString writeM4Image(const QMap<int, QByteArray>& items, const QString& name = QStringLiteral("m4image.json"))
{
    QJsonObject object;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        object.insert(QString::number(it.key()), QString::fromLatin1(it.value().toHex()));
    const QString path = station::qpath(QStringLiteral("/tmp/") + name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(object).toJson());
    return path;
}

// Every item the daemon reads at start-up, each with the same bytes, so the daemon reaches
// its bus name.
inline QString writeSimImage(const QString& fileName, const QString& itemHex)
{
    QMap<int, QByteArray> items;
    for (int i : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                  20, 21, 22, 23, 24, 25, 26, 27, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53})
        items.insert(i, QByteArray::fromHex(itemHex.toLatin1()));
    return writeM4Image(items, fileName);
}
