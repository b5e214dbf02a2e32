// Parsing of forwarded requests and the log form of secret identifiers.

#include "uds/UdsRequest.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char* name;
    const char* hex;
    int service;
    int identifier;
    int kind;
    const char* dataHex;
};

class UdsRequestParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(UdsRequestParse, ServiceIdentifierKindAndData)
{
    const ParseCase& c = GetParam();
    const UdsRequest r = parseUdsRequest(QByteArray::fromHex(c.hex));
    EXPECT_EQ(r.service, c.service);
    EXPECT_EQ(r.identifier, c.identifier);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.data.toHex(), QByteArray(c.dataHex));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UdsRequestParse,
    ::testing::Values(ParseCase{"Read", "222070", 0x22, 0x2070, 58, ""},
                      ParseCase{"Write", "2e20210102", 0x2E, 0x2021, 60, "0102"},
                      ParseCase{"IoControl", "2f1521030a141e28", 0x2F, 0x1521, 62, "030a141e28"},
                      ParseCase{"Routine", "31012103", 0x31, 0x0121, 66, "31012103"},
                      ParseCase{"OtherService", "1003", 0x10, 0x0300, 77, ""},
                      // Too short for their service: refused rather than read as identifier 0x..00.
                      ParseCase{"ReadMissingByte", "2211", 0x22, 0x1100, 77, ""},
                      ParseCase{"WriteWithoutData", "2e1184", 0x2E, 0x1184, 77, ""},
                      ParseCase{"RoutineShort", "3101", 0x31, 0x0100, 77, ""},
                      ParseCase{"ServiceAlone", "22", 0x22, 0, 77, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UdsRequestLog, SecretIdentifiersShowOnlyIdentifierAndLength)
{
    const QByteArray puk = QByteArray::fromHex("6211803132333435");
    EXPECT_EQ(udsLogText(puk, 0x1180), QStringLiteral("identifier 0x1180, 8 bytes"));
    for (uint16_t id : {0x2080, 0x2085, 0x208C, 0x1180, 0x1185})
        EXPECT_FALSE(udsLogText(puk, id).contains(QStringLiteral("31 32"))) << id;
    EXPECT_EQ(udsLogText(QByteArray::fromHex("621184ab"), 0x1184), QStringLiteral("62 11 84 ab"));
    EXPECT_FALSE(isSecretUdsIdentifier(0x207F));
    EXPECT_FALSE(isSecretUdsIdentifier(0x208D));
}

} // namespace
