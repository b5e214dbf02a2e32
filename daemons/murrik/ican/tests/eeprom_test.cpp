// EEPROM items on the iCAN interface: the three read forms, raw reads and writes with their
// bounds, the PUK check, the CAN communication mode, the writable items and the table of
// writes that hold back sleep.

#include "PowerBoardFixture.h"

using icantest::PowerBoard;
using stationtest::LogCapture;
using stationtest::waitFor;

namespace {

using Eeprom = PowerBoard;

QString readText(ciCanApplication& app, const char* property)
{
    return app.property(property).toString();
}

} // namespace

TEST_F(Eeprom, TextsAreSimplifiedAndComplexScriptsReadEmpty)
{
    struct Case
    {
        QByteArray bytes;
        QString shown;
    };
    const Case cases[] = {
        {" wallbox  one\t", "wallbox one"},
        {"plain", "plain"},
        // Hebrew alef, Arabic alef, a Thai letter, the replacement character.
        {"host-\xd7\x90", ""},
        {"\xd8\xa7", ""},
        {"\xe0\xb8\x81", ""},
        {"\xef\xbf\xbd", ""},
        // Latin beyond ASCII and CJK stay.
        {"Stra\xc3\x9f" "e", QString::fromUtf8("Stra\xc3\x9f" "e")},
        {"\xe4\xb8\xad", QString::fromUtf8("\xe4\xb8\xad")},
    };
    for (const Case& c : cases) {
        memRead(47, c.bytes);
        EXPECT_EQ(readText(*application, "propEepSysHostName"), c.shown) << c.bytes.toHex().constData();
        // The raw read gives the text as held.
        EXPECT_EQ(application->methReadEEPData(47), QString::fromUtf8(c.bytes)) << c.bytes.toHex().constData();
    }
}

TEST_F(Eeprom, NumbersReadTheFirstByteOrALittleEndianValue)
{
    memRead(1, QByteArray::fromHex("fe01"));
    memRead(23, QByteArray());
    EXPECT_EQ(application->property("propEepromVersion").toUInt(), 0xFEu);
    EXPECT_EQ(application->property("propEepSystemBrandID").toUInt(), 0u);

    memRead(9, QByteArray::fromHex("3412"));
    EXPECT_TRUE(readText(*application, "propjEepCalibrationData").contains(QLatin1String("\"EEP_MAN_COM_LIGHTSENSOR_CAL\": 4660")));
    memRead(9, QByteArray::fromHex("0102030405"));
    EXPECT_TRUE(readText(*application, "propjEepCalibrationData").contains(QLatin1String("\"EEP_MAN_COM_LIGHTSENSOR_CAL\": 0")));
}

TEST_F(Eeprom, HardwareVersionPropertiesReadTheirOwnItems)
{
    memRead(50, "HW-50");
    memRead(51, "VER-51");
    memRead(53, "VAL-53");
    EXPECT_EQ(readText(*application, "propEepSysEcuHardwareNumber"), QStringLiteral("HW-50"));
    EXPECT_EQ(readText(*application, "propEepSysEcuHardwareVersionNumber"), QStringLiteral("VER-51"));
    EXPECT_EQ(readText(*application, "propEepSysEcuHardwareVersionVal"), QStringLiteral("VAL-53"));
}

TEST_F(Eeprom, RawAccessIsBoundedToTheFiftyThreeItems)
{
    LogCapture capture;
    for (int item : {0, 54, -1}) {
        EXPECT_EQ(application->methReadEEPData(item), QString());
        application->methRequestReadEEPData(item);
    }
    EXPECT_TRUE(takeM4().isEmpty());
    EXPECT_EQ(capture.size(), 0) << capture.dump().toStdString();

    application->methRequestReadEEPData(53);
    application->methRequestReadEEPData(1);
    EXPECT_EQ(takeM4(), (QStringList{"19@5 3500", "19@5 0100"}));

    application->methWriteEEPData(54, QStringLiteral("x"));
    EXPECT_TRUE(takeM4().isEmpty());
    EXPECT_EQ(capture.lines(), QStringList{"[ciCanApplication] EEP Address out of bounds 54"});

    application->methWriteEEPData(47, QString());
    application->methWriteEEPData(2, QString::fromUtf8("\xc3\xa4"));
    EXPECT_EQ(takeM4(), (QStringList{"21@5 2f00", "21@5 0200c3a4"}));
}

TEST_F(Eeprom, AWriteLongerThanOneFrameCarriesIsRefused)
{
    LogCapture capture;
    application->methWriteEEPData(44, QString(118, QLatin1Char('a')));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].payload.size(), 120);
    sent.clear();
    // 59 two-byte characters are 118 bytes; one more is too many.
    application->methWriteEEPData(44, QString(59, QChar(0xE4)));
    EXPECT_EQ(sent.size(), 1);
    sent.clear();
    application->methWriteEEPData(44, QString(119, QLatin1Char('a')));
    application->methWriteEEPData(44, QString(60, QChar(0xE4)));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(capture.lines(QtWarningMsg).size(), 2);
}

TEST_F(Eeprom, PukMatchesOnlyItsFirstTenCharactersExactlyAndIsNeverLogged)
{
    LogCapture capture;
    EXPECT_EQ(application->methVerifyPuk(QString()), 1u);
    memRead(43, " 0123456789AB ");
    struct Case
    {
        const char* given;
        uint answer;
    };
    const Case cases[] = {{"0123456789", 0}, {"0123456789AB", 1}, {"012345678", 1}, {" 0123456789", 1}, {"", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(application->methVerifyPuk(QString::fromLatin1(c.given)), c.answer) << c.given;
    memRead(43, "abcdefghij");
    EXPECT_EQ(application->methVerifyPuk(QStringLiteral("ABCDEFGHIJ")), 1u);
    EXPECT_EQ(application->methVerifyPuk(QStringLiteral("abcdefghij")), 0u);
    memRead(43, "   ");
    EXPECT_EQ(application->methVerifyPuk(QString()), 1u);
    EXPECT_FALSE(capture.dump().contains(QLatin1String("0123456789"))) << capture.dump().toStdString();
    EXPECT_FALSE(capture.dump().contains(QLatin1String("abcdefghij")));
}

TEST_F(Eeprom, CanCommunicationIsWrittenAsADigitAndChangesOnlyByTheReadBack)
{
    LogCapture capture;
    application->setProperty("propM4CanCommunication", 3u);
    application->setProperty("propM4CanCommunication", 0u);
    EXPECT_TRUE(takeM4().isEmpty());
    EXPECT_EQ(capture.count(QStringLiteral("Invalid value of M4CanCommunication.")), 2);

    application->setProperty("propM4CanCommunication", 2u);
    EXPECT_EQ(takeM4(), QStringList{"21@5 1b0032"});
    EXPECT_TRUE(capture.contains(QStringLiteral("Value of M4CanCommunication is valid and is changed to:  2")))
        << capture.dump().toStdString();
    EXPECT_EQ(application->property("propM4CanCommunication").toUInt(), 0u);
    EXPECT_TRUE(capture.contains(QStringLiteral("[M4ICAN] propM4CanCommunication 0")));
    memRead(27, "1");
    EXPECT_EQ(application->property("propM4CanCommunication").toUInt(), 1u);
}

TEST_F(Eeprom, WritableItemsSendOneRequestWithTheirLogLine)
{
    LogCapture capture;
    application->setProperty("propEepHlcGlobalEnabled", 257u);
    application->setProperty("propEepHlcPncTls", 0xABu);
    application->setProperty("propEepSysHostName", QString());
    application->setProperty("propEepSysHostName", QStringLiteral("wallbox-1"));
    application->setProperty("propEepSysHostName", QString(30, QLatin1Char('h')));
    EXPECT_EQ(takeM4(), (QStringList{"21@5 190001", "21@5 1a00ab", "21@5 2f000a", "21@5 2f0077616c6c626f782d310a",
                                     "21@5 2f00" + QString::fromLatin1(QByteArray(26, 'h').toHex()) + "0a"}));
    EXPECT_EQ(capture.lines(QtWarningMsg).mid(0, 4),
              (QStringList{"Writing EEP_MAN_SYS_HLC_GLOBAL_ENABLED 01", "Writing EEP_MAN_SYS_HLC_PNC_TLS ab",
                           "Writing EEP_DEV_SYS_HOST_NAME \n", "Writing EEP_DEV_SYS_HOST_NAME wallbox-1\n"}));
    // Nothing changes before the co-processor's read-back.
    EXPECT_EQ(readText(*application, "propEepSysHostName"), QString());
}

TEST_F(Eeprom, ConfirmedWriteIsReadBackAndLeavesThePendingTable)
{
    const CTTYMessage write(MEM_WRITE_REQ, 1, 5, 17, QByteArray::fromHex("2f0041"));
    application->addPendingEepRequest(write);
    application->sendPendingEepRequests();
    application->sendPendingEepRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].seqNr, 17);
    EXPECT_EQ(sent[1].seqNr, 17);
    sent.clear();

    cMemWriteConf conf;
    conf.init(47, 0);
    notify(MEM_WRITE_CONF, conf.toByteArray(), 4, 17);
    EXPECT_EQ(application->pendingEepRequestCount(), 0);
    EXPECT_EQ(takeM4(), QStringList{"19@5 2f00"});
}

TEST_F(Eeprom, AnUnconfirmedWriteLeavesTheTableAfterTheGiveUpTime)
{
    ciCanApplication::Timings t = fast();
    t.eepromGiveUpMs = 40;
    application->setTimings(t);
    bool acknowledged = false;
    QObject::connect(application.get(), &ciCanApplication::sigAckknowledgeSleep, [&] { acknowledged = true; });
    LogCapture capture;
    application->addPendingEepRequest(CTTYMessage(MEM_WRITE_REQ, 1, 5, 21, QByteArray::fromHex("190001")));
    application->addPendingEepRequest(CTTYMessage(MEM_WRITE_REQ, 1, 5, 22, QByteArray::fromHex("1a0001")));
    application->setReady2SleepPending();
    application->setReady2Sleep();
    EXPECT_FALSE(acknowledged);
    ASSERT_TRUE(waitFor([&] { return application->pendingEepRequestCount() == 0; }, 2000));
    EXPECT_TRUE(waitFor([&] { return acknowledged; }, 2000));
    EXPECT_EQ(capture.count(QStringLiteral("not confirmed by the co-processor, given up")), 2) << capture.dump().toStdString();
}
