// What the readers make of the texts their peers send.

#include "ReaderTexts.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

// Feeds tables of peer texts to three of the text readers and compares their answers, so a text
// that does not read has to come back as an empty id, an empty optional or 0. The tag cases also
// check what the reader logs, since several different faults give the same empty id.
TEST(ReaderTexts, TagTextGivesTheIdOfAPresentCard)
{
    const QString stamp = QStringLiteral(",\"timestamp\":\"2024-05-01T10:00:00Z\"}");
    // A null log means that the row checks no message. "not json" stands twice because a row holds
    // one message and that text must give both: the parse failure and the missing object.
    const struct { QString text; const char* id; const char* log; } table[] = {
        {"{\"tag\":{\"present\":true,\"id\":\"04A1B2\",\"technologyType\":1,\"technologyName\":\"NFC-A\"}" + stamp, "04A1B2", nullptr},
        {"{\"tag\":{\"present\":false,\"id\":\"04A1B2\",\"technologyType\":1,\"technologyName\":\"NFC-A\"}" + stamp, "", nullptr},
        {"{\"tag\":{\"present\":true,\"id\":\"\",\"technologyType\":1,\"technologyName\":\"NFC-A\"}" + stamp, "",
         "[CNFCReader] The sent Tag is empty!"},
        // The id counts even when a later member of the record does not read.
        {"{\"tag\":{\"present\":true,\"id\":\"04\",\"technologyType\":1,\"technologyName\":\"A\"},\"timestamp\":5}", "04", nullptr},
        {"{\"tag\":{\"present\":true}}", "", "[CNFCReader] The sent Tag is empty!"},
        {"[1,2]", "", "[CNFCReader] The sent Tag is no JSON object!"},
        {"not json", "", "[CNFCReader] Failed to parse content:"},
        {"not json", "", "[CNFCReader] The sent Tag is no JSON object!"},
        {"", "", "[CNFCReader] The sent Tag is no JSON object!"},
    };
    for (const auto& row : table) {
        // A fresh capture for each row keeps a message of an earlier row from satisfying this one.
        stationtest::LogCapture log;
        EXPECT_EQ(readertexts::presentTagId(row.text), QString::fromLatin1(row.id)) << qPrintable(row.text);
        if (row.log)
            EXPECT_TRUE(log.contains(QString::fromLatin1(row.log))) << qPrintable(row.text) << qPrintable(log.dump());
    }
}

TEST(ReaderTexts, CarDetailsPassOnlyWithACertificate)
{
    const auto details = readertexts::pncDetails(
        QStringLiteral("{\"brand\":\"Alpha\",\"pcid\":\"P1\",\"certificate\":\"MIIB\",\"subcommonname\":\"EMA1\"}"));
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->brand, QStringLiteral("Alpha"));
    EXPECT_EQ(details->pcid, QStringLiteral("P1"));
    EXPECT_EQ(details->subcommonname, QStringLiteral("EMA1"));
    // A missing certificate and an empty one are refused alike, even beside a good brand and pcid.
    for (const char* text : {"{\"brand\":\"Alpha\",\"pcid\":\"P1\"}", "{\"certificate\":\"\"}", "{}", "[]", "x", ""})
        EXPECT_FALSE(readertexts::pncDetails(QString::fromLatin1(text)).has_value()) << text;
}

TEST(ReaderTexts, HardwareIdentificationMajor)
{
    // Only a JSON number that is a whole int counts: the string "3", 3.5 and 1e300 all read as 0,
    // the same answer as for an absent member.
    const struct { const char* text; int major; } table[] = {
        {"{\"HwFvkMajor\":3}", 3}, {"{\"HwFvkMajor\":2,\"x\":1}", 2}, {"{\"HwFvkMajor\":\"3\"}", 0},
        {"{\"HwFvkMajor\":3.5}", 0}, {"{\"HwFvkMajor\":1e300}", 0},   {"{}", 0}, {"[3]", 0}, {"", 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(readertexts::hwFvkMajor(QString::fromLatin1(row.text)), row.major) << row.text;
}
