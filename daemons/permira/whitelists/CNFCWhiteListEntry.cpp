#include "CNFCWhiteListEntry.h"

#include "jsonkeys/jsonkeys_Permira.h"

#include <QJsonDocument>

namespace keys = jsonkeys_Permira::json_NFCWhitelistItem::json_NFCCardInfo;

CNFCWhiteListEntry::CNFCWhiteListEntry(const QString& name, const QString& uuid, const QString& id)
    : m_name(name)
    , m_uuid(uuid)
    , m_id(id)
    , m_valid(true)
{
}

QJsonObject CNFCWhiteListEntry::toJson() const
{
    return QJsonObject{{keys::jsonkey_Name, m_name}, {keys::jsonkey_UUID, m_uuid}, {keys::jsonkey_ID, m_id}};
}

QString CNFCWhiteListEntry::toString() const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

bool CNFCWhiteListEntry::fromJson(const QJsonObject& json)
{
    bool valid = true;
    auto take = [&](const QString& key, QString& field) {
        const QJsonValue value = json.value(key);
        if (value.isString()) {
            field = value.toString();
        } else {
            field.clear();
            valid = false;
        }
    };
    take(keys::jsonkey_Name, m_name);
    take(keys::jsonkey_UUID, m_uuid);
    take(keys::jsonkey_ID, m_id);
    m_valid = valid;
    return m_valid;
}

bool CNFCWhiteListEntry::fromString(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    return fromJson(document.object());
}
