/*
 * Keeps a name and a ski and answers whether a set changed them; it also parses a device-list
 * text, where "[]" and a failed parse give the same empty array.
 */
#include "store/cEEBusStatus.h"

#include "store/RecordPattern.h"

#include <QDebug>

bool cEEBusStatus::setName(const QString& name) { return storerecord::changeTo(m_name, name); }

bool cEEBusStatus::setSki(const QString& ski) { return storerecord::changeTo(m_ski, ski); }

QJsonArray cEEBusStatus::toJsonArray(const QString& json) const
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (document.isArray())
        return document.array();
    qInfo() << "[cEEBusStatus] could not convert string to array!";
    return {};
}
