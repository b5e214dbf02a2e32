// The identifier comparison against Qt's own case-insensitive one, and the stored text of the
// cache and the list against what QJsonDocument reads back from it.
#include "auth/CAuthorizationCache.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using ocpp::type::AuthorizationData;

TEST(OlvedoAuthRecords, IdentifiersCompareAsQtComparesWithoutCase)
{
    const QString pairs[][2] = {
        {"abc", "ABC"},       {"abc", "abd"},         {"04A2x", "04a2X"},  {"a@", "A`"},  {"[", "{"},
        {"", ""},             {"a", ""},              {"\u00c4BC", "\u00e4bc"}, {"k", "\u212a"}, {"stra\u00dfe", "STRASSE"},
        {"\u00e9t\u00e9", "\u00c9T\u00c9"}, {"x\u00e9", "X\u00ea"}, {"\U0001F600", "\U0001F600"}, {"1", "!"},
    };
    for (const auto& pair : pairs) {
        const bool qt = pair[0].compare(pair[1], Qt::CaseInsensitive) == 0;
        EXPECT_EQ(ocpp::type::SameIdentifier(pair[0], pair[1]), qt) << pair[0].toStdString() << " / " << pair[1].toStdString();
        EXPECT_EQ(ocpp::type::SameIdentifier(pair[1], pair[0]), qt);
    }
}

TEST(OlvedoAuthRecords, StoredTextIsWhatQtWritesAndReadsBack)
{
    QList<AuthorizationData> entries;
    AuthorizationData plain;
    plain.idTag = "TAG1";
    entries << plain;
    AuthorizationData answered;
    answered.idTag = "Card \"7\" \\ \n\t\x01 \u00e9";
    answered.parentIdTag = "Fleet";
    answered.status = 2;
    answered.expiryDate = ocpp::type::DateTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    entries << answered;
    AuthorizationData offset = answered;
    offset.idTag = "Offset";
    offset.expiryDate = ocpp::type::DateTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 7200));
    entries << offset;
    AuthorizationData token;
    token.idToken = "EMAID";
    token.idTokenType = ocpp::type::token::eMAID;
    token.status = 0;
    entries << token;
    AuthorizationData tokenOnly = token;
    tokenOnly.status = -1;
    entries << tokenOnly;

    QJsonArray qt;
    for (const AuthorizationData& entry : entries)
        qt.append(entry.toJson());
    const QString text = ocpp::AuthorizationArrayText(entries);
    EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()), QJsonDocument(qt));
    EXPECT_EQ(text.left(text.indexOf("Card")), QString::fromUtf8(QJsonDocument(qt).toJson(QJsonDocument::Compact)).left(text.indexOf("Card")));
    EXPECT_TRUE(text.contains(R"("expiryDate":"2030-01-02T03:04:05Z")"));
    EXPECT_TRUE(text.contains(R"("expiryDate":"2030-01-02T03:04:05+02:00")"));
    EXPECT_TRUE(text.contains(R"({"idTagInfo":{"status":"Accepted"},"idToken":{"idToken":"EMAID","type":"eMAID"}})"));

    QList<AuthorizationData> read;
    ASSERT_TRUE(ocpp::ReadAuthorizationArray(QJsonDocument::fromJson(text.toUtf8()).array(), read));
    ASSERT_EQ(read.size(), entries.size());
    EXPECT_EQ(read.at(0), plain);
    EXPECT_EQ(read.at(1).idTag, answered.idTag);
    EXPECT_EQ(read.at(1).expiryDate.m_time, answered.expiryDate.m_time.addMSecs(-678)) << "written to the second";
    EXPECT_EQ(read.at(3), token);
    EXPECT_EQ(read.at(4), tokenOnly);
}

} // namespace
