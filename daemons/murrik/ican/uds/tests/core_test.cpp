// The UDS application's state machine against a recording port: EEPROM and LED identifiers,
// signing requests, pending answers and their time-out, one request at a time.

#include "ican/uds/cUdsCore.h"
#include "UdsFakePort.h"

#include "frames/MessageTypes.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

class UdsCore : public ::testing::Test
{
protected:
    void read(uint16_t id) { core.iCanUdsApplication(0x22, id, ICAN_TP_READ_ID_IND, {}, cUdsCore::kNoItem); }
    void write(uint16_t id, const QByteArray& data)
    {
        core.iCanUdsApplication(0x2E, id, ICAN_TP_WRITE_ID_IND, data, cUdsCore::kNoItem);
    }
    void control(uint16_t id, const QByteArray& data)
    {
        core.iCanUdsApplication(0x2F, id, ICAN_TP_IOC_ID_IND, data, cUdsCore::kNoItem);
    }
    // The time-out path: expiries until the request gives up.
    void expire(int times)
    {
        for (int i = 0; i < times; ++i)
            core.onPendingExpiry();
    }
    QString m4Hex(size_t i) const { return QString::fromLatin1(port.m4.at(i).payload.toHex()); }

    UdsFakePort port;
    cUdsCore core{port};
};

struct EepromCase
{
    uint16_t identifier;
    int item;
};

class UdsEepromTable : public UdsCore, public ::testing::WithParamInterface<EepromCase>
{
};

TEST_P(UdsEepromTable, ReadAsksTheCoProcessorForTheItemAndAnswersItsBytes)
{
    const EepromCase c = GetParam();
    port.memory[c.item] = "value";
    read(c.identifier);
    ASSERT_EQ(port.m4.size(), 1u);
    EXPECT_EQ(port.m4[0].type, int(MEM_READ_REQ));
    EXPECT_EQ(port.m4[0].destination, int(M4_DST_EEPROM));
    EXPECT_EQ(port.m4[0].payload, QByteArray(1, char(c.item)) + QByteArray(1, '\0'));
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    EXPECT_TRUE(port.timerRunning);
    EXPECT_EQ(port.timerMs, 1000);
    EXPECT_FALSE(core.isReady());

    core.onMemReadConf(c.item);
    const QByteArray expected = QByteArray(1, char(0x62)) + char(c.identifier >> 8) + char(c.identifier & 0xFF) + "value";
    EXPECT_EQ(port.answers.back(), expected);
    EXPECT_FALSE(port.timerRunning);
    EXPECT_TRUE(core.isReady());
}

INSTANTIATE_TEST_SUITE_P(Identifiers, UdsEepromTable,
                         ::testing::Values(EepromCase{0x1100, 1}, EepromCase{0x1119, 26}, EepromCase{0x111B, 27},
                                           EepromCase{0x1130, 29}, EepromCase{0x113D, 42}, EepromCase{0x1180, 43},
                                           EepromCase{0x1183, 45}, EepromCase{0x1184, 47}, EepromCase{0x1185, 46},
                                           EepromCase{0xF17C, 48}, EepromCase{0xF1A3, 51}, EepromCase{0xE191, 52},
                                           EepromCase{0xE1A3, 53}));

TEST_F(UdsCore, IdentifiersOutsideTheTablesAreRefusedAsInvalid)
{
    stationtest::LogCapture log;
    for (uint16_t id : {0x111A, 0x1181, 0x1234, 0x113E}) {
        read(id);
        EXPECT_EQ(port.last(), QStringLiteral("7f 22 13")) << id;
    }
    write(0x1234, "x");
    EXPECT_EQ(port.last(), QStringLiteral("7f 2e 13"));
    core.iCanUdsApplication(0x10, 0x0300, 77, {}, cUdsCore::kNoItem);
    EXPECT_EQ(port.last(), QStringLiteral("7f 10 13"));
    EXPECT_TRUE(port.m4.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid type - 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid type - 2")));
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsCore, WriteIsPendingThenConfirmedWithoutData)
{
    write(0x1184, "wallbox-7");
    ASSERT_EQ(port.m4.size(), 1u);
    EXPECT_EQ(port.m4[0].type, int(MEM_WRITE_REQ));
    EXPECT_EQ(port.m4[0].payload, hex("2f00") + "wallbox-7");
    EXPECT_EQ(port.last(), QStringLiteral("7f 2e 78"));
    core.onMemWriteConf();
    port.memory[47] = "wallbox-7";
    core.onMemReadConf(47);
    EXPECT_EQ(port.last(), QStringLiteral("6e 11 84"));
    EXPECT_TRUE(core.isReady());
    // The next read carries data again.
    read(0x1184);
    core.onMemReadConf(47);
    EXPECT_EQ(port.answers.back(), hex("621184") + "wallbox-7");
}

TEST_F(UdsCore, WriteLongerThanOneCoProcessorFrameIsRefused)
{
    write(0x1184, QByteArray(119, 'a'));
    EXPECT_EQ(port.last(), QStringLiteral("7f 2e 13"));
    EXPECT_TRUE(port.m4.empty());
    write(0x1184, QByteArray(118, 'a'));
    ASSERT_EQ(port.m4.size(), 1u);
    EXPECT_EQ(port.m4[0].payload.size(), 120);
    EXPECT_EQ(port.last(), QStringLiteral("7f 2e 78"));
}

TEST_F(UdsCore, RequestWhilePendingGetsNoAnswerAndTheFirstIsStillAnswered)
{
    port.memory[47] = "host";
    read(0x1184);
    const size_t answers = port.answers.size();
    read(0x1100);
    control(0x1509, hex("01020304"));
    EXPECT_EQ(port.answers.size(), answers);
    EXPECT_EQ(port.m4.size(), 1u);
    core.onMemReadConf(47);
    EXPECT_EQ(port.answers.back(), hex("621184") + "host");
}

TEST_F(UdsCore, ReadBacksNobodyWaitsForAreNotAnswered)
{
    core.onMemReadConf(47);
    core.onMemWriteConf();
    EXPECT_TRUE(port.answers.empty());
    port.memory[47] = "host";
    read(0x1184);
    core.onMemReadConf(46);  // another item: still waiting
    EXPECT_EQ(port.answers.size(), 1u);
    core.onMemReadConf(47);
    core.onMemReadConf(47);  // a second read-back after the answer
    EXPECT_EQ(port.answers.size(), 2u);
}

TEST_F(UdsCore, OwnWriteConfirmedDuringAPendingReadLeavesItsDataInTheAnswer)
{
    // The daemon writes items for itself (host name, factory data) while a tester reads.
    port.memory[47] = "host";
    read(0x1184);
    core.onMemWriteConf();
    core.onMemReadConf(47);
    EXPECT_EQ(port.answers.back(), hex("621184") + "host");
}

TEST_F(UdsCore, SilentCoProcessorIsRetriedThirtyTimesThenAnswered0x25)
{
    read(0x1184);
    expire(30);
    // Each expiry runs the read again: a new request and another 0x78.
    EXPECT_EQ(port.m4.size(), 31u);
    EXPECT_EQ(port.answers.size(), 31u);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    EXPECT_TRUE(port.timerRunning);
    expire(1);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 25"));
    EXPECT_FALSE(port.timerRunning);
    EXPECT_TRUE(core.isReady());
    EXPECT_EQ(core.pendingCount(), 0);
    // A late confirmation answers nothing; the next request is taken.
    core.onMemReadConf(47);
    EXPECT_EQ(port.answers.size(), 32u);
    read(0x1100);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
}

TEST_F(UdsCore, RoutineAnswerCarriesSubFunctionAndRoutineIdentifier)
{
    core.iCanUdsApplication(0x31, 0x0221, ICAN_ISOTP_ID_IND, hex("31022100"), cUdsCore::kNoItem);
    EXPECT_EQ(port.last(), QStringLiteral("71 02 21 00"));
    core.iCanUdsApplication(0x31, 0x0321, ICAN_ISOTP_ID_IND, hex("31032103"), cUdsCore::kNoItem);
    EXPECT_EQ(port.last(), QStringLiteral("71 03 21 03"));
    core.iCanUdsApplication(0x31, 0x0021, ICAN_ISOTP_ID_IND, hex("31002100"), cUdsCore::kNoItem);
    EXPECT_EQ(port.last(), QStringLiteral("7f 31 13"));
    core.iCanUdsApplication(0x31, 0x0121, ICAN_ISOTP_ID_IND, hex("3101"), cUdsCore::kNoItem);
    EXPECT_EQ(port.last(), QStringLiteral("7f 31 13"));
}

TEST_F(UdsCore, IoControlOfAnUnknownIdentifierIsPositiveWithoutData)
{
    control(0x2222, hex("03"));
    EXPECT_EQ(port.last(), QStringLiteral("6f 22 22"));
    EXPECT_TRUE(port.m4.empty());
}

TEST_F(UdsCore, SecretAnswersAreLoggedByIdentifierAndLengthOnly)
{
    stationtest::LogCapture log;
    port.memory[43] = "PUK98765";
    read(0x1180);
    core.onMemReadConf(43);
    EXPECT_EQ(port.answers.back(), hex("621180") + "PUK98765");
    const QString all = log.lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("PUK98765")));
    EXPECT_FALSE(all.contains(QStringLiteral("98765")));
    EXPECT_FALSE(all.contains(QStringLiteral("50554b"), Qt::CaseInsensitive));
    EXPECT_FALSE(all.contains(QStringLiteral("50 55 4b"), Qt::CaseInsensitive));
    EXPECT_TRUE(log.contains(QStringLiteral("identifier 0x1180, 11 bytes")));
}

// LED identifiers: the chains of co-processor requests, each step confirmed before the next.

TEST_F(UdsCore, ReadOfAnRgbyIdentifierAnswersColourAndBrightness)
{
    read(0x1523);
    ASSERT_EQ(port.m4.size(), 1u);
    EXPECT_EQ(port.m4[0].type, int(LED_RGB_READ_REQ));
    EXPECT_EQ(port.m4[0].destination, int(M4_DST_LED));
    EXPECT_EQ(m4Hex(0), QStringLiteral("03"));
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    EXPECT_TRUE(core.onLedConfirmation(LED_RGB_READ_CONF, hex("0a141e00")));
    ASSERT_EQ(port.m4.size(), 2u);
    EXPECT_EQ(port.m4[1].type, int(LED_BRIGHTNESS_RD_REQ));
    EXPECT_EQ(m4Hex(1), QStringLiteral("0300"));
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    EXPECT_TRUE(core.onLedConfirmation(LED_BRIGHTNESS_RD_CONF, hex("2800")));
    EXPECT_EQ(port.last(), QStringLiteral("62 15 23 0a 14 1e 28"));
    EXPECT_FALSE(port.timerRunning);
    EXPECT_FALSE(core.ledReadPending());
    EXPECT_TRUE(core.isReady());
}

struct LedReadCase
{
    const char* name;
    uint16_t identifier;
    int requestType;
    const char* requestHex;
    int confirmationType;
    const char* confirmationHex;
    const char* answer;
};

class UdsLedSingleRead : public UdsCore, public ::testing::WithParamInterface<LedReadCase>
{
};

TEST_P(UdsLedSingleRead, OneRequestOneConfirmation)
{
    const LedReadCase& c = GetParam();
    read(c.identifier);
    ASSERT_EQ(port.m4.size(), 1u);
    EXPECT_EQ(port.m4[0].type, c.requestType);
    EXPECT_EQ(m4Hex(0), QLatin1String(c.requestHex));
    EXPECT_TRUE(core.onLedConfirmation(c.confirmationType, hex(c.confirmationHex)));
    EXPECT_EQ(port.last(), QLatin1String(c.answer));
    EXPECT_FALSE(port.timerRunning);
}

INSTANTIATE_TEST_SUITE_P(
    Leds, UdsLedSingleRead,
    ::testing::Values(LedReadCase{"Brightness", 0x1501, LED_BRIGHTNESS_RD_REQ, "0000", LED_BRIGHTNESS_RD_CONF, "3200",
                                  "62 15 01 32"},
                      LedReadCase{"ColourIndex", 0x1500, LED_RGB_RD_REQ, "0000", LED_RGB_RD_CONF, "0500",
                                  "62 15 00 05 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdsCore, ColourControlRunsColourModeAndBrightnessForTheGroupMask)
{
    control(0x1521, hex("0a141e28"));
    EXPECT_TRUE(core.onLedConfirmation(LED_RGB_WRITE_CONF, hex("00")));
    EXPECT_TRUE(core.onLedConfirmation(LED_RGB_MODE_CONF, hex("00")));
    EXPECT_TRUE(core.onLedConfirmation(LED_BRIGHTNESS_WR_CONF, hex("00")));
    ASSERT_EQ(port.m4.size(), 3u);
    EXPECT_EQ(port.m4[0].type, int(LED_RGB_WRITE_REQ));
    EXPECT_EQ(m4Hex(0), QStringLiteral("020a141e"));
    EXPECT_EQ(port.m4[1].type, int(LED_RGB_MODE_REQ));
    EXPECT_EQ(m4Hex(1), QStringLiteral("0202000000"));
    EXPECT_EQ(port.m4[2].type, int(LED_BRIGHTNESS_WR_REQ));
    EXPECT_EQ(m4Hex(2), QStringLiteral("0228"));
    ASSERT_EQ(port.answers.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port.answers[size_t(i)], hex("7f2f78"));
    EXPECT_EQ(port.last(), QStringLiteral("6f 15 21"));
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsCore, BrightnessAndColourIndexControlsAddressAllLeds)
{
    control(0x1501, hex("40"));
    EXPECT_TRUE(core.onLedConfirmation(LED_RGB_MODE_CONF, hex("00")));
    EXPECT_TRUE(core.onLedConfirmation(LED_BRIGHTNESS_WR_CONF, hex("ff00")));
    EXPECT_EQ(m4Hex(0), QStringLiteral("ff02000000"));
    EXPECT_EQ(m4Hex(1), QStringLiteral("ff40"));
    EXPECT_EQ(port.last(), QStringLiteral("6f 15 01"));

    control(0x1500, hex("07"));
    EXPECT_EQ(port.m4.back().type, int(LED_MODE_WR_REQ));
    EXPECT_EQ(port.m4.back().payload, hex("ff07"));
    EXPECT_TRUE(core.onLedConfirmation(LED_MODE_WR_CONF, hex("00")));
    EXPECT_EQ(port.last(), QStringLiteral("6f 15 00"));
    // The answer ends the request: no later expiry runs it again.
    EXPECT_FALSE(port.timerRunning);
    const size_t answers = port.answers.size();
    core.onPendingExpiry();
    EXPECT_EQ(port.answers.size(), answers);
}

TEST_F(UdsCore, LedControlWithFewerBytesThanItsChainIsRefused)
{
    for (auto [id, bytes] : {std::pair<uint16_t, const char*>{0x1509, "010203"}, {0x1524, ""}, {0x1500, ""}}) {
        control(id, hex(bytes));
        EXPECT_EQ(port.last(), QStringLiteral("7f 2f 13")) << id;
    }
    EXPECT_TRUE(port.m4.empty());
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsCore, ConfirmationsAreGatedByWhatWaits)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(core.onLedConfirmation(LED_BRIGHTNESS_WR_CONF, hex("00")));
    read(0x1501);
    // A write confirmation while a read waits, and a failed read confirmation, go no further.
    EXPECT_FALSE(core.onLedConfirmation(LED_BRIGHTNESS_WR_CONF, hex("00")));
    EXPECT_FALSE(core.onLedConfirmation(LED_BRIGHTNESS_RD_CONF, hex("0003")));
    EXPECT_TRUE(log.contains(QStringLiteral("[M4Led]: LED_BRIGHTNESS_RD_CONF failed. status 3")));
    EXPECT_FALSE(core.onLedConfirmation(LED_BRIGHTNESS_RD_CONF, hex("000102")));
    EXPECT_TRUE(log.contains(QStringLiteral("[M4Led]: Could not deserialize LED_BRIGHTNESS_RD_CONF")));
    EXPECT_EQ(port.answers.size(), 1u);
    EXPECT_TRUE(core.ledReadPending());
}

TEST_F(UdsCore, UndecodableLedConfirmationsAreLoggedByNameAlone)
{
    const struct
    {
        int type;
        bool write;
        const char* category;
        const char* line;
    } cases[] = {
        // LED_RGB_WRITE_CONF reads any payload.
        {LED_RGB_MODE_CONF, true, "svc", "Could not deserialize LED_RGB_MODE_CONF"},
        {LED_MODE_WR_CONF, true, "svc", "Could not deserialize LED_MODE_WR_CONF"},
        {LED_BRIGHTNESS_WR_CONF, true, "default", "[M4Led]: Could not deserialize LED_BRIGHTNESS_WR_CONF"},
        {LED_RGB_READ_CONF, false, "default", "[M4Led]: Could not deserialize led read request :"},
        {LED_RGB_RD_CONF, false, "default", "[M4Led]: Could not deserialize LED_RGB_RD_CONF"},
        {LED_BRIGHTNESS_RD_CONF, false, "default", "[M4Led]: Could not deserialize LED_BRIGHTNESS_RD_CONF"},
    };
    control(0x1509, hex("01020304"));
    bool writing = true;
    for (const auto& c : cases) {
        if (writing && !c.write) {
            expire(31);
            read(0x1501);
            writing = false;
        }
        stationtest::LogCapture log;
        EXPECT_FALSE(core.onLedConfirmation(c.type, QByteArray()));
        EXPECT_EQ(log.lines(QtWarningMsg, QLatin1String(c.category)), QStringList{QLatin1String(c.line)})
            << c.type << log.dump().toStdString();
    }
}

TEST_F(UdsCore, FailedLedConfirmationEndsByTheTimeOutAndLateOnesAreIgnored)
{
    control(0x1509, hex("01020304"));
    EXPECT_FALSE(core.onLedConfirmation(LED_RGB_WRITE_CONF, hex("05")));
    expire(31);
    EXPECT_EQ(port.last(), QStringLiteral("7f 2f 25"));
    const size_t answers = port.answers.size();
    EXPECT_FALSE(core.onLedConfirmation(LED_RGB_WRITE_CONF, hex("00")));
    EXPECT_FALSE(core.onLedConfirmation(LED_RGB_READ_CONF, hex("01020300")));
    EXPECT_EQ(port.answers.size(), answers);
}

// Signing requests: pending until the diagnostic data source has one.

QString pemOfLength(int length)
{
    const QString head = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n");
    return head + QString(length - head.size(), QLatin1Char('A'));
}

TEST_F(UdsCore, SigningRequestIsPendingUntilItChangesThenSentAtOnce)
{
    stationtest::LogCapture log;
    read(0x2050);
    ASSERT_EQ(port.csrRequests.size(), 1u);
    EXPECT_EQ(port.csrRequests[0], QStringLiteral("KORAM-1|backend-"));
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    EXPECT_TRUE(log.contains(QStringLiteral("Koram Is KORAM-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[handleCsrRequest]: CSR generation started for backend-")));
    core.onPendingExpiry();
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    EXPECT_TRUE(log.contains(QStringLiteral("[handleCsrRequest]: CSR generation pending for backend-")));
    EXPECT_EQ(port.csrRequests.size(), 1u);
    port.csrText = pemOfLength(600);
    core.onCsrChanged();
    EXPECT_EQ(port.answers.back(), hex("622050") + port.csrText.toUtf8());
    EXPECT_FALSE(port.timerRunning);
    EXPECT_TRUE(core.isReady());
}

struct CsrCase
{
    const char* name;
    bool config;
    bool pki;
    int csrLength;  // 0: a failure text of the generation
    const char* answer;  // empty: the request with the signing request
    const char* line;    // a warning the outcome must leave
};

class UdsCsrOutcome : public UdsCore, public ::testing::WithParamInterface<CsrCase>
{
};

TEST_P(UdsCsrOutcome, AnswerOfTheSecondRead)
{
    const CsrCase& c = GetParam();
    stationtest::LogCapture log;
    port.configExists = c.config;
    port.pkiReady = c.pki;
    read(0x2053);
    port.csrText = c.csrLength ? pemOfLength(c.csrLength) : QStringLiteral("csr generation failed");
    core.onCsrChanged();
    if (*c.answer)
        EXPECT_EQ(port.last(), QLatin1String(c.answer));
    else
        EXPECT_EQ(port.answers.back(), hex("622053") + port.csrText.toUtf8());
    EXPECT_TRUE(log.contains(QLatin1String(c.line))) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(core.isReady());
    EXPECT_FALSE(port.timerRunning);
}

INSTANTIATE_TEST_SUITE_P(Csr, UdsCsrOutcome,
                         ::testing::Values(CsrCase{"NoConfiguration", false, true, 100, "7f 22 22",
                                                   "[CSR]: CSR generation for ocpp- not possible due to missing config "
                                                   "file /etc/config/branding/CertificateSigningRequestInput.json"},
                                           CsrCase{"NoKeys", true, false, 100, "7f 22 10", "Pki Is not Ready"},
                                           CsrCase{"Longest", true, true, 4091, "", "[handleCsrRequest]: ocpp- send "},
                                           CsrCase{"TooLong", true, true, 4092, "7f 22 13",
                                                   "[handleCsrRequest]: ocpp- file to big -----BEGIN CERTIFICATE "
                                                   "REQUEST-----\nAAAA"},
                                           CsrCase{"GenerationFailed", true, true, 0, "7f 22 22",
                                                   "[handleCsrRequest]: ocpp- generation failed: csr generation failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdsCore, SigningRequestChangeNobodyWaitsForIsIgnored)
{
    stationtest::LogCapture log;
    port.csrText = pemOfLength(100);
    core.onCsrChanged();
    EXPECT_TRUE(port.answers.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("ignore csr  changed, not our request")));
}

TEST_F(UdsCore, RequestDuringASigningRequestGenerationIsDroppedAndTheSigningRequestStillSent)
{
    read(0x2050);
    const size_t answers = port.answers.size();
    read(0x1100);
    EXPECT_EQ(port.answers.size(), answers);
    EXPECT_TRUE(port.m4.empty());
    port.csrText = pemOfLength(300);
    core.onCsrChanged();
    EXPECT_EQ(port.answers.back(), hex("622050") + port.csrText.toUtf8());
}

// A new signing request (the bus's generateCSR) while another request waits: only a waiting
// signing-request read takes it.
TEST(UdsCsrChange, LeavesAnyOtherWaitingRequestWaiting)
{
    const struct
    {
        const char* name;
        uint8_t service;
        uint8_t kind;
        uint16_t identifier;
        const char* data;
    } cases[] = {
        {"certificate store", 0x2E, ICAN_TP_WRITE_ID_IND, 0x2050, "41"},
        {"EEPROM write", 0x2E, ICAN_TP_WRITE_ID_IND, 0x1184, "41"},
        {"EEPROM read", 0x22, ICAN_TP_READ_ID_IND, 0x1184, ""},
        {"LED control", 0x2F, ICAN_TP_IOC_ID_IND, 0x1509, "01020304"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UdsFakePort port;
        cUdsCore core{port};
        core.iCanUdsApplication(c.service, c.identifier, c.kind, hex(c.data), cUdsCore::kNoItem);
        ASSERT_EQ(port.answers.back(), QByteArray(1, char(0x7F)).append(char(c.service)).append(char(0x78)));
        const size_t answers = port.answers.size();
        const size_t sent = port.m4.size();
        stationtest::LogCapture log;
        port.csrText = pemOfLength(100);
        core.onCsrChanged();
        EXPECT_EQ(port.answers.size(), answers);
        EXPECT_EQ(port.m4.size(), sent);
        EXPECT_TRUE(port.csrRequests.empty());
        EXPECT_FALSE(core.isReady());
        EXPECT_TRUE(port.timerRunning);
        EXPECT_TRUE(log.contains(QStringLiteral("ignore csr  changed, not our request")));
    }
}

TEST_F(UdsCore, CertificateStoreIsAnsweredByItsResultNotByANewSigningRequest)
{
    write(0x2053, "PEM");
    port.csrText = pemOfLength(100);
    core.onCsrChanged();
    core.onStoreCertificateConf(false);
    EXPECT_EQ(port.last(), QStringLiteral("7f 2e 24"));
    for (const QByteArray& a : port.answers)
        EXPECT_NE(a.at(0), char(0x6E)) << a.toHex(' ').constData();
}

TEST_F(UdsCore, UnfinishedSigningRequestEndsWith0x25)
{
    read(0x2051);
    expire(30);
    EXPECT_EQ(port.csrRequests.size(), 1u);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
    expire(1);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 25"));
}

TEST_F(UdsCore, RequestAfterAnsweredSigningRequestStillTimesOut)
{
    read(0x2050);
    port.csrText = pemOfLength(100);
    core.onCsrChanged();
    // The co-processor stays silent for the next request.
    read(0x1184);
    expire(31);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 25"));
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsCore, StoreConfirmationNobodyWaitsForIsIgnored)
{
    write(0x2060, "cert");
    const size_t answers = port.answers.size();
    core.onStoreCertificateConf(false);
    read(0x1184);
    core.onStoreCertificateConf(true);
    EXPECT_EQ(core.storeState(), 0);
    EXPECT_EQ(port.answers.size(), answers + 1);
    EXPECT_EQ(port.last(), QStringLiteral("7f 22 78"));
}

} // namespace
