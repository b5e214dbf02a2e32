#include "types/nfc/CNfcTagInfo.h"

#include "libCommon/IsoDateTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace nfc {

bool NDEFRecordDescr::setJson(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject json = value.toObject();
    const QJsonValue jsonLen = json.value(QLatin1String("len"));
    const QJsonValue jsonTnf = json.value(QLatin1String("tnf"));
    const QJsonValue jsonType = json.value(QLatin1String("recordtype"));
    if (!jsonLen.isDouble() || !jsonTnf.isString() || !jsonType.isString())
        return false;

    const QJsonValue jsonPayload = json.value(QLatin1String("payload"));
    if (!jsonPayload.isUndefined()) {
        if (!jsonPayload.isString())
            return false;
        payload = jsonPayload.toString();
    }

    len = jsonLen.toInt(-1);
    if (len < 0)
        return false;
    tnf = jsonTnf.toString();
    recordtype = jsonType.toString();
    return true;
}

void CNfcTagInfo::ToJson(QJsonObject& json) const
{
    json.insert(QLatin1String("tag"), QJsonObject{{QLatin1String("present"), present},
                                                   {QLatin1String("id"), id},
                                                   {QLatin1String("technologyType"), technologyType},
                                                   {QLatin1String("technologyName"), technologyName}});
    json.insert(QLatin1String("timestamp"), timestamp.toString(Qt::ISODate));
    if (ndef.isEmpty())
        return;
    QJsonArray records;
    for (const NDEFRecordDescr& record : ndef) {
        QJsonObject jsonRecord{{QLatin1String("len"), record.len},
                               {QLatin1String("tnf"), record.tnf},
                               {QLatin1String("recordtype"), record.recordtype}};
        if (!record.payload.isEmpty())
            jsonRecord.insert(QLatin1String("payload"), record.payload);
        records.append(jsonRecord);
    }
    json.insert(QLatin1String("ndef"), records);
}

bool CNfcTagInfo::LoadFromJson(const QJsonObject& json)
{
    Clear();

    const QJsonValue jsonTag = json.value(QLatin1String("tag"));
    if (!jsonTag.isObject())
        return false;
    const QJsonObject tag = jsonTag.toObject();
    const QJsonValue jsonPresent = tag.value(QLatin1String("present"));
    const QJsonValue jsonId = tag.value(QLatin1String("id"));
    const QJsonValue jsonTechType = tag.value(QLatin1String("technologyType"));
    const QJsonValue jsonTechName = tag.value(QLatin1String("technologyName"));
    if (!jsonPresent.isBool() || !jsonId.isString() || !jsonTechType.isDouble() || !jsonTechName.isString())
        return false;
    present = jsonPresent.toBool();
    id = jsonId.toString();
    technologyType = jsonTechType.toInt(-1);
    technologyName = jsonTechName.toString();

    const QJsonValue jsonTime = json.value(QLatin1String("timestamp"));
    if (!jsonTime.isString())
        return false;
    timestamp = libCommon::fromIsoDateTime(jsonTime.toString());
    if (!timestamp.isValid())
        return false;

    const QJsonValue jsonNdef = json.value(QLatin1String("ndef"));
    if (jsonNdef.isUndefined())
        return true;
    if (!jsonNdef.isArray())
        return false;
    const QJsonArray records = jsonNdef.toArray();
    for (const QJsonValue& value : records) {
        NDEFRecordDescr record;
        if (!record.setJson(value))
            return false;
        ndef.append(record);
    }
    return true;
}

void CNfcTagInfo::Clear()
{
    *this = CNfcTagInfo();
}

} // namespace nfc
