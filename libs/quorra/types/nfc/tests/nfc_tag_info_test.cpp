#include "types/nfc/CNfcTagInfo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using nfc::CNfcTagInfo;
using nfc::NDEFRecordDescr;

namespace {

QJsonObject parse(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// A record holding something in every field, so that a failing read shows what it reset.
CNfcTagInfo filledTag()
{
    CNfcTagInfo tag;
    tag.present = true;
    tag.id = QStringLiteral("old");
    tag.technologyType = 9;
    tag.technologyName = QStringLiteral("old tech");
    tag.timestamp = QDateTime::fromString(QStringLiteral("2020-01-01T00:00:00Z"), Qt::ISODate);
    NDEFRecordDescr record;
    record.len = 3;
    record.tnf = QStringLiteral("t");
    tag.ndef.append(record);
    return tag;
}

TEST(QuorraNfcTagInfo, ReadsTheReaderServiceText)
{
    QFile file(QStringLiteral(NFC_TEST_DATA "/reader-tag.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();

    CNfcTagInfo tag = filledTag();
    ASSERT_TRUE(tag.LoadFromJson(json));
    EXPECT_TRUE(tag.present);
    EXPECT_EQ(tag.id, QStringLiteral("04A1B2C3D4E580"));
    EXPECT_EQ(tag.technologyType, 2);
    EXPECT_EQ(tag.technologyName, QStringLiteral("ISO14443A"));
    EXPECT_EQ(tag.timestamp, QDateTime(QDate(2026, 3, 4), QTime(10, 15, 30), Qt::UTC));
    ASSERT_EQ(tag.ndef.size(), 2);
    EXPECT_EQ(tag.ndef[0].len, 17);
    EXPECT_EQ(tag.ndef[0].tnf, QStringLiteral("wellKnown"));
    EXPECT_EQ(tag.ndef[0].recordtype, QStringLiteral("U"));
    EXPECT_EQ(tag.ndef[0].payload, QStringLiteral("https://x.test/a"));
    EXPECT_EQ(tag.ndef[1].len, 0);
    EXPECT_TRUE(tag.ndef[1].payload.isEmpty());
}

struct LoadCase
{
    const char* name;
    const char* json;
    bool result;
    // What the record holds afterwards (it always starts from the defaults).
    bool tagRead;
    bool timeRead;
    int ndefCount;
};

class QuorraNfcTagInfoLoad : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(QuorraNfcTagInfoLoad, ClearsFirstAndKeepsWhatWasReadBeforeAFailure)
{
    const LoadCase& c = GetParam();
    CNfcTagInfo tag = filledTag();
    EXPECT_EQ(tag.LoadFromJson(parse(c.json)), c.result);

    if (c.tagRead) {
        EXPECT_EQ(tag.id, QStringLiteral("A1"));
        EXPECT_EQ(tag.technologyName, QStringLiteral("T"));
    } else {
        EXPECT_FALSE(tag.present);
        EXPECT_TRUE(tag.id.isEmpty());
        EXPECT_EQ(tag.technologyType, 0);
        EXPECT_TRUE(tag.technologyName.isEmpty());
    }
    if (c.timeRead)
        EXPECT_EQ(tag.timestamp, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    else
        EXPECT_FALSE(tag.timestamp.isValid());
    EXPECT_EQ(tag.ndef.size(), c.ndefCount);
}

#define TAG_OK R"("tag": {"present": false, "id": "A1", "technologyType": 1, "technologyName": "T"})"
#define TIME_OK R"("timestamp": "2026-01-02T03:04:05Z")"
#define NDEF_OK R"({"len": 1, "tnf": "a", "recordtype": "b"})"

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraNfcTagInfoLoad,
    ::testing::Values(
        LoadCase{"NoTagPresentStillReads", "{" TAG_OK ", " TIME_OK "}", true, true, true, 0},
        LoadCase{"EmptyNdefArray", "{" TAG_OK ", " TIME_OK R"(, "ndef": []})", true, true, true, 0},
        LoadCase{"TwoNdefRecords", "{" TAG_OK ", " TIME_OK R"(, "ndef": [)" NDEF_OK "," NDEF_OK "]}", true, true, true, 2},
        LoadCase{"TagMissing", "{" TIME_OK "}", false, false, false, 0},
        LoadCase{"TagNotAnObject", R"({"tag": "x", )" TIME_OK "}", false, false, false, 0},
        LoadCase{"TagKeyMissing", R"({"tag": {"present": true, "id": "A1", "technologyType": 1}, )" TIME_OK "}",
                 false, false, false, 0},
        LoadCase{"TechnologyTypeAsText",
                 R"({"tag": {"present": true, "id": "A1", "technologyType": "1", "technologyName": "T"}, )" TIME_OK "}",
                 false, false, false, 0},
        LoadCase{"PresentAsNumber",
                 R"({"tag": {"present": 1, "id": "A1", "technologyType": 1, "technologyName": "T"}, )" TIME_OK "}",
                 false, false, false, 0},
        LoadCase{"TimestampMissing", "{" TAG_OK "}", false, true, false, 0},
        LoadCase{"TimestampEmpty", "{" TAG_OK R"(, "timestamp": ""})", false, true, false, 0},
        LoadCase{"TimestampNumber", "{" TAG_OK R"(, "timestamp": 1700000000})", false, true, false, 0},
        LoadCase{"TimestampUnparsable", "{" TAG_OK R"(, "timestamp": "yesterday"})", false, true, false, 0},
        LoadCase{"NdefNotAnArray", "{" TAG_OK ", " TIME_OK R"(, "ndef": {}})", false, true, true, 0},
        LoadCase{"NdefNull", "{" TAG_OK ", " TIME_OK R"(, "ndef": null})", false, true, true, 0},
        LoadCase{"NdefStopsAtNegativeLength",
                 "{" TAG_OK ", " TIME_OK R"(, "ndef": [)" NDEF_OK R"(, {"len": -1, "tnf": "a", "recordtype": "b"}, )" NDEF_OK "]}",
                 false, true, true, 1},
        LoadCase{"NdefStopsAtNonObject", "{" TAG_OK ", " TIME_OK R"(, "ndef": [)" NDEF_OK ", 5]}", false, true, true, 1}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(QuorraNfcTagInfo, TechnologyTypeThatIsNoWholeIntReadsAsMinusOne)
{
    for (const char* number : {"2.5", "3000000000", "-2147483649"}) {
        CNfcTagInfo tag;
        const QByteArray text = QByteArray(R"({"tag": {"present": true, "id": "A1", "technologyType": )") + number
                                + R"(, "technologyName": "T"}, )" TIME_OK "}";
        EXPECT_TRUE(tag.LoadFromJson(QJsonDocument::fromJson(text).object())) << number;
        EXPECT_EQ(tag.technologyType, -1) << number;
    }
}

struct NdefCase
{
    const char* name;
    const char* json;
    bool result;
    int len;
    const char* tnf; // what the record holds afterwards
    const char* payload;
};

class QuorraNfcNdefRecord : public ::testing::TestWithParam<NdefCase>
{
};

TEST_P(QuorraNfcNdefRecord, ReadsInTheOrderOfItsChecks)
{
    const NdefCase& c = GetParam();
    NDEFRecordDescr record;
    record.len = 7;
    record.tnf = QStringLiteral("old");
    record.recordtype = QStringLiteral("oldtype");
    record.payload = QStringLiteral("oldpayload");
    EXPECT_EQ(record.setJson(QJsonDocument::fromJson(c.json).object()), c.result);
    EXPECT_EQ(record.len, c.len);
    EXPECT_EQ(record.tnf, QString::fromLatin1(c.tnf));
    EXPECT_EQ(record.payload, QString::fromLatin1(c.payload));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraNfcNdefRecord,
    ::testing::Values(
        NdefCase{"Complete", R"({"len": 4, "tnf": "n", "recordtype": "T", "payload": "abcd"})", true, 4, "n", "abcd"},
        NdefCase{"WithoutPayloadKeepsOldPayload", R"({"len": 4, "tnf": "n", "recordtype": "T"})", true, 4, "n", "oldpayload"},
        NdefCase{"NegativeLengthStoresLengthAndPayload", R"({"len": -1, "tnf": "n", "recordtype": "T", "payload": "p"})",
                 false, -1, "old", "p"},
        NdefCase{"FractionalLengthIsMinusOne", R"({"len": 2.5, "tnf": "n", "recordtype": "T"})", false, -1, "old", "oldpayload"},
        NdefCase{"PayloadNotText", R"({"len": 4, "tnf": "n", "recordtype": "T", "payload": 1})", false, 7, "old", "oldpayload"},
        NdefCase{"LengthAsText", R"({"len": "4", "tnf": "n", "recordtype": "T"})", false, 7, "old", "oldpayload"},
        NdefCase{"RecordTypeMissing", R"({"len": 4, "tnf": "n"})", false, 7, "old", "oldpayload"}),
    [](const ::testing::TestParamInfo<NdefCase>& info) { return std::string(info.param.name); });

TEST(QuorraNfcNdefRecord, NonObjectValuesFail)
{
    NDEFRecordDescr record;
    for (const QJsonValue& value : {QJsonValue(), QJsonValue(1), QJsonValue(QStringLiteral("x")), QJsonValue(QJsonArray{})})
        EXPECT_FALSE(record.setJson(value));
}

TEST(QuorraNfcTagInfo, WritesTheNestedFormAndReadsItBack)
{
    CNfcTagInfo tag;
    tag.present = true;
    tag.id = QStringLiteral("04AABB");
    tag.technologyType = 3;
    tag.technologyName = QStringLiteral("MIFARE");
    tag.timestamp = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 3600);
    NDEFRecordDescr withPayload;
    withPayload.len = 2;
    withPayload.tnf = QStringLiteral("mime");
    withPayload.recordtype = QStringLiteral("text/plain");
    withPayload.payload = QStringLiteral("hi");
    NDEFRecordDescr withoutPayload;
    withoutPayload.tnf = QStringLiteral("empty");
    tag.ndef = {withPayload, withoutPayload};

    QJsonObject json{{QStringLiteral("other"), 1}};
    tag.ToJson(json);
    EXPECT_EQ(json.value(QStringLiteral("other")).toInt(), 1) << "the writer does not empty the object";
    EXPECT_EQ(json.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2026-05-06T07:08:09+01:00"));
    const QJsonObject jsonTag = json.value(QStringLiteral("tag")).toObject();
    EXPECT_EQ(jsonTag.keys(), (QStringList{"id", "present", "technologyName", "technologyType"}));
    const QJsonArray records = json.value(QStringLiteral("ndef")).toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject().value(QStringLiteral("payload")).toString(), QStringLiteral("hi"));
    EXPECT_FALSE(records[1].toObject().contains(QStringLiteral("payload")));

    CNfcTagInfo back;
    ASSERT_TRUE(back.LoadFromJson(json));
    EXPECT_EQ(back.id, tag.id);
    EXPECT_EQ(back.present, tag.present);
    EXPECT_EQ(back.technologyType, tag.technologyType);
    EXPECT_EQ(back.timestamp, tag.timestamp);
    ASSERT_EQ(back.ndef.size(), 2);
    EXPECT_EQ(back.ndef[0].payload, QStringLiteral("hi"));
    EXPECT_EQ(back.ndef[1].tnf, QStringLiteral("empty"));
}

TEST(QuorraNfcTagInfo, WithoutRecordsNoNdefKeyAndADefaultRecordDoesNotReadBack)
{
    CNfcTagInfo tag;
    tag.id = QStringLiteral("X");
    tag.timestamp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QJsonObject json;
    tag.ToJson(json);
    EXPECT_FALSE(json.contains(QStringLiteral("ndef")));
    CNfcTagInfo back;
    EXPECT_TRUE(back.LoadFromJson(json));
    EXPECT_EQ(back.id, QStringLiteral("X"));
    EXPECT_EQ(back.timestamp, tag.timestamp);

    QJsonObject defaults;
    CNfcTagInfo().ToJson(defaults);
    EXPECT_EQ(defaults.value(QStringLiteral("timestamp")).toString(), QString());
    EXPECT_TRUE(defaults.value(QStringLiteral("timestamp")).isString());
    EXPECT_FALSE(back.LoadFromJson(defaults));
}

TEST(QuorraNfcTagInfo, ClearEmptiesEverything)
{
    CNfcTagInfo tag = filledTag();
    tag.Clear();
    EXPECT_FALSE(tag.present);
    EXPECT_TRUE(tag.id.isEmpty());
    EXPECT_EQ(tag.technologyType, 0);
    EXPECT_TRUE(tag.technologyName.isEmpty());
    EXPECT_TRUE(tag.timestamp.isNull());
    EXPECT_TRUE(tag.ndef.isEmpty());
}

} // namespace
