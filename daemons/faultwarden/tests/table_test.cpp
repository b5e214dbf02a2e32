/*
 * Checks the built-in table of trouble codes as JSON and through lookup, including one code that
 * has two records. The positions 191, 216 and 221 follow the table's order and change when records
 * are inserted.
 */
#include "DtcConfig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

TEST(FaultwardenTable, ConfigListsEveryRecordInOrder)
{
    const std::string text = DtcConfig::configJson().toStdString();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind(R"x([{"classification":1,"code":1048576,"description":"Fatal internal self-test error Power Board (Control unit defective)"},)x", 0), 0u);
    const auto config = nlohmann::json::parse(text);
    ASSERT_EQ(config.size(), 221u);
    EXPECT_EQ(config.back(), (nlohmann::json{{"classification", 3}, {"code", 16712962},
                                             {"description", "Derating due to overheating internal Temperature sensor Socket outlet"}}));
    // Both records of the duplicate code are listed.
    EXPECT_EQ(config[191]["code"], 0xFF0102);
    EXPECT_EQ(config[216]["code"], 0xFF0102);
    for (std::size_t i = 0; i < DtcConfig::size(); ++i) {
        // A heal time of -1 means never; 604800 seconds are seven days.
        EXPECT_EQ(DtcConfig::at(i).healTime, -1);
        EXPECT_EQ(DtcConfig::at(i).clearTime, 604800);
    }
}

TEST(FaultwardenTable, LookupFindsTheFirstRecordOnly)
{
    const DtcConfigEntry* entry = DtcConfig::lookup(0xFF0102);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->description, "Shutdown due to undertemperature internal Temperature sensor 2");
    // Comparing addresses proves that record 191 was returned and not its duplicate at 216.
    EXPECT_EQ(entry, &DtcConfig::at(191));

    ASSERT_NE(DtcConfig::lookup(0x100028), nullptr);
    EXPECT_STREQ(DtcConfig::lookup(0x100028)->description, "A9 EMMC defective");
    EXPECT_EQ(DtcConfig::lookup(0x100028)->classification, 1u);

    // The first two codes lie just outside the valid range; 0x100001 is inside it but has no
    // record.
    for (int64_t code : {int64_t(0x0FFFFF), int64_t(0x1000000), int64_t(-1), int64_t(0x100001), int64_t(0)})
        EXPECT_EQ(DtcConfig::lookup(code), nullptr) << std::hex << code;
}
