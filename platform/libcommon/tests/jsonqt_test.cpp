/*
 * Checks that Qt strings, string lists and JSON objects pass into nlohmann json and back without
 * loss, and that reading the wrong JSON type throws instead of giving an empty value. The last
 * test checks a key constant against its literal text.
 */
#include "libCommon/JsonQt.h"

#include "jsonkeys.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(JsonQt, QStringRoundTripKeepsUnicode)
{
    // Holds two-byte and three-byte UTF-8 characters and quotes, so dump() has to escape and
    // parse() has to restore them.
    const QString text = QStringLiteral("Ladestation \u00fc\u20ac \"quoted\"");
    json j = text;
    EXPECT_TRUE(j.is_string());
    EXPECT_EQ(j.get<QString>(), text);
    EXPECT_EQ(json::parse(j.dump()).get<QString>(), text);
}

TEST(JsonQt, NonStringReadAsStringIsTypeError)
{
    for (const json& value : {json(5), json(true), json::array(), json::object(), json(nullptr)}) {
        try {
            (void)value.get<QString>();
            ADD_FAILURE() << "no error for " << value.dump();
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, 302) << e.what();
        }
    }
}

TEST(JsonQt, QJsonObjectRoundTrip)
{
    const QByteArray text = R"({"a":1,"b":2.5,"c":"x","d":[true,null,{"e":-7}],"f":{}})";
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    json j = object;
    EXPECT_EQ(j, json::parse(text.toStdString()));
    // nlohmann compares 1 and 1.0 as equal, so only the dumped text shows that the integer stayed
    // an integer.
    EXPECT_EQ(j["a"].dump(), "1");
    EXPECT_EQ(j.get<QJsonObject>(), object);
}

TEST(JsonQt, ObjectAndArrayReadsCheckType)
{
    EXPECT_THROW((void)json::array().get<QJsonObject>(), json::type_error);
    EXPECT_THROW((void)json::object().get<QJsonArray>(), json::type_error);
    EXPECT_THROW((void)json("x").get<QStringList>(), json::type_error);
    // The container is right here but its element is a number, so the elements are checked too.
    EXPECT_THROW((void)json::array({1}).get<QStringList>(), json::type_error);
}

TEST(JsonQt, StringListRoundTrip)
{
    // QString treats null and empty as equal, so the comparison below does not tell which of them
    // comes back.
    const QStringList list{QStringLiteral("a"), QString(), QStringLiteral("\u00e4")};
    json j = list;
    EXPECT_EQ(j.size(), 3u);
    EXPECT_EQ(j.get<QStringList>(), list);
}

TEST(JsonQt, LargeIntegersSurvive)
{
    // 9007199254740991 is 2^53 - 1, the top of the range in which a double holds every integer
    // exactly.
    json j = json::parse("{\"n\": 9007199254740991, \"m\": -3}");
    QJsonObject o = j.get<QJsonObject>();
    EXPECT_EQ(json(o), j);
}

TEST(JsonKeys, ConstantsAreUsableAsKeys)
{
    QJsonObject o;
    o.insert(jsonkeys_PMNG::pmngPassPhrase, QStringLiteral("x"));
    EXPECT_TRUE(o.contains(QStringLiteral("passPhrase")));
}

} // namespace
