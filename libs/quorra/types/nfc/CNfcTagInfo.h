#pragma once
// The card or tag in the NFC reader's field, as the reader service publishes it.

#include <QDateTime>
#include <QList>
#include <QString>

class QJsonObject;
class QJsonValue;

namespace nfc {

// One NDEF record of the tag. Written only as part of CNfcTagInfo.
class NDEFRecordDescr
{
public:
    int len = 0; // never negative after a successful read
    QString tnf;
    QString recordtype;
    QString payload; // written only when not empty

    // Reads one record from a JSON object. The payload (and a bad length) are stored before
    // the length check fails, as the reader service's clients expect.
    bool setJson(const QJsonValue& value);
};

class CNfcTagInfo
{
public:
    bool present = false;
    QString id;
    int technologyType = 0;
    QString technologyName;
    QDateTime timestamp;
    QList<NDEFRecordDescr> ndef;

    // Adds "tag", "timestamp" and (when there are records) "ndef" to the object.
    void ToJson(QJsonObject& json) const;
    // Clears first; on failure keeps what was read before it (tag, time stamp, records so far).
    bool LoadFromJson(const QJsonObject& json);
    void Clear();
};

} // namespace nfc
