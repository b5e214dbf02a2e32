#pragma once
// One card of the NFC white list: its user-given name, the UUID read from the card (its
// identity, compared exactly) and the list's ID for it.

#include <QJsonObject>
#include <QString>

class CNFCWhiteListEntry
{
public:
    CNFCWhiteListEntry() = default;
    CNFCWhiteListEntry(const QString& name, const QString& uuid, const QString& id);

    QString name() const { return m_name; }
    QString uuid() const { return m_uuid; }
    QString id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    bool isValid() const { return m_valid; }

    bool operator==(const CNFCWhiteListEntry& other) const { return m_uuid == other.m_uuid; }
    bool operator!=(const CNFCWhiteListEntry& other) const { return !(*this == other); }

    QJsonObject toJson() const;
    QString toString() const;
    // Each of "Name", "UUID" and "ID" is taken when it is a string and cleared otherwise; the
    // result, and the new valid flag, tell whether all three were.
    bool fromJson(const QJsonObject& json);
    // False, with the entry unchanged, for a text that is no JSON object.
    bool fromString(const QString& text);

private:
    QString m_name;
    QString m_uuid;
    QString m_id;
    bool m_valid = false;
};
