// The iCAN application's handling of the co-processor's messages.

#include "AppFixture.h"

namespace {

using icantest::Application;
using stationtest::LogCapture;

// Three reactions to one message type: item 8 hands its bytes on as a list of numbers, item 23
// ends up as the brand number and item 18 as the serial number text.
TEST_F(Application, ReadConfirmationsFillTheCacheAndReactPerItem)
{
    memRead(8, QByteArray::fromHex("0203"));
    memRead(23, QByteArray::fromHex("07"));
    memRead(18, QByteArray("SN 1"));
    EXPECT_EQ(rvk, QList<int>({2, 3}));
    EXPECT_EQ(brands, QList<uint>({7}));
    EXPECT_EQ(eeprom->propEepSysSerialNumber(), QStringLiteral("SN 1"));
    EXPECT_EQ(eeprom->propEepSystemBrandID(), 7u);

    // The data is text, not a binary number: the character 1 selects setting 1, while 2, 7 and an
    // empty payload all end at 2.
    const struct
    {
        QByteArray data;
        uint setting;
    } canCases[] = {{"1", 1}, {"2", 2}, {"7", 2}, {"", 2}};
    for (const auto& c : canCases) {
        memRead(27, c.data);
        EXPECT_EQ(application->m4CanCommunication(), c.setting) << c.data.constData();
    }
    // The application's setting and the EEPROM property are separate values: the first has just
    // reached 2 while this one remains 0.
    EXPECT_EQ(eeprom->propM4CanCommunication(), 0u) << "the controller's own value stays";
}

TEST_F(Application, IdentityItemsSetTheirFlags)
{
    const struct
    {
        int item;
        const char* flag;
    } cases[] = {{5, "KOM_s_HW_MBID"},      {6, "KOM_s_HW_HWGK"},    {7, "KOM_s_HW_FVK"},
                 {8, "KOM_s_HW_RVK"},       {18, "SystemSerialNumber"}, {20, "SystemTimeStamp"},
                 {48, "KoramString"},       {49, "SystemPartNumber"},   {51, "ComHwVer"}};
    for (const auto& c : cases) {
        // Checked right before its own item arrives, so a flag set by one of the earlier items
        // would be caught here.
        EXPECT_FALSE(application->identFlag(QLatin1String(c.flag))) << c.flag;
        memRead(c.item, QByteArray::fromHex("0102"));
        EXPECT_TRUE(application->identFlag(QLatin1String(c.flag))) << c.flag;
    }
    // Other items are only stored.
    memRead(21, QByteArray("x"));
    EXPECT_FALSE(application->identFlag(QStringLiteral("PWR_s_SW_VER_Char1")));
}

TEST_F(Application, SecretItemsAreLoggedByItemAndLengthOnly)
{
    // Capturing has to start before the items arrive, or the checks below would look at a log
    // without their lines.
    LogCapture log;
    memRead(43, QByteArray("PukValue99"));
    memRead(46, QByteArray("wpa-key-value"));
    // Shows that the secret really reached the cache. If the item had been dropped, its absence
    // from the log would mean nothing.
    EXPECT_EQ(eeprom->methVerifyPuk(QStringLiteral("PukValue99")), 0u);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("PukValue99"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("wpa-key-value"))) << line.toStdString();
        // The hex form gives the secret away just as well, so a payload dump is ruled out along
        // with the plain text.
        EXPECT_FALSE(line.contains(QLatin1String(QByteArray("PukValue99").toHex()))) << line.toStdString();
    }
    // The line still names item 43 and the length, 10 for the ten characters of the value, which
    // is enough to trace a read.
    EXPECT_TRUE(log.contains("[MEM_READ_CONF] EEPROM Value  9 43 length 10")) << log.dump().toStdString();
}

TEST_F(Application, UndecodablePayloadsAreLoggedAndDropped)
{
    const struct
    {
        int type;
        QByteArray payload;
        const char* line;
        QtMsgType level;
    } cases[] = {{MEM_READ_CONF, QByteArray::fromHex("0500"), "Could not deserialize MEM_READ_CONF", QtInfoMsg},
                 {MEM_WRITE_CONF, QByteArray::fromHex("01"), "Could not deserialize MEM_WRITE_CONF", QtWarningMsg},
                 {SW_VERSION_CONF, QByteArray::fromHex("010203"), "Could not deserialize M4 SW_VERSION_CONF",
                  QtWarningMsg},
                 {DEBUG_LEVEL_CONF, QByteArray::fromHex("04020000"), "Could not deserialize debug level request",
                  QtWarningMsg},
                 {RESET_CONF, QByteArray::fromHex("000000"), "Could not deserialize RESET_CONF", QtWarningMsg},
                 {LED_TEMP_CONF, QByteArray::fromHex("0000"), "[M4Led]: Could not deserialize LED_TEMP_CONF",
                  QtWarningMsg},
                 {MSG_TEXT, QByteArray::fromHex("0102"), "M4 MSG_TEXT:received invalid text message", QtWarningMsg}};
    for (const auto& c : cases) {
        // A new capture for each case, so that the expected line can only come from this payload
        // and not from an earlier one.
        LogCapture log;
        sent.clear();
        notify(c.type, c.payload);
        // Filtering by level first makes the severity part of the check: the read confirmation is
        // logged as info, the other types as warnings.
        EXPECT_FALSE(log.lines(c.level).filter(QLatin1String(c.line)).isEmpty()) << c.type << log.dump().toStdString();
        EXPECT_TRUE(sent.isEmpty()) << c.type;
    }
    // The broken read confirmation began with 05, the item that sets this flag, so a decoder that
    // acted on a partial payload would have set it.
    EXPECT_FALSE(application->identFlag(QStringLiteral("KOM_s_HW_MBID")));
    EXPECT_TRUE(application->m4SwVersion().isEmpty());
}

TEST_F(Application, TextsAndConfirmationsAreLogged)
{
    LogCapture log;
    // The text starts after two leading bytes, and the zero bytes behind it do not reach the log.
    // The two leading bytes alone count as an invalid message.
    notify(MSG_TEXT, QByteArray::fromHex("0102") + QByteArray("core up") + QByteArray(3, '\0'));
    notify(RESET_CONF, QByteArray::fromHex("0000"));
    notify(RESET_CONF, QByteArray::fromHex("0003"));
    notify(LED_TEMP_CONF, QByteArray::fromHex("00"));
    // The status is logged in hex without a prefix, so 0x0B appears as b.
    notify(LED_TEMP_CONF, QByteArray::fromHex("0B"));
    // After the first two bytes come 0A, 14, 1E and 05, logged in decimal as RAM 10, ROM 20, STACK
    // 30 and CPU 5. The name follows one byte later and loses its trailing zeros.
    notify(TASK_STATS_CONF, QByteArray::fromHex("03000A141E0500") + QByteArray("idle") + QByteArray(4, '\0'));
    notify(TASK_STATS_CONF, QByteArray::fromHex("0400"));
    EXPECT_TRUE(log.contains("M4 MSG_TEXT: core up")) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("System goes to sleep soon..."));
    EXPECT_TRUE(log.contains("RESET_CONF  failed. status 3"));
    EXPECT_TRUE(log.contains("[M4Led]: LED_TEMP_CONF confirmed."));
    EXPECT_TRUE(log.contains("[M4Led]: LED_TEMP_CONF failed. status b"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("M4: Task=idle RAM=10 ROM=20 STACK=30 CPU=5")).size(), 1)
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains("M4: Task= RAM=0 ROM=0 STACK=0 CPU=0")) << "missing bytes read as 0";
}

// A write is not taken as proof of the stored content: the item is read back. The request is a new
// message rather than a reply, so it goes to destination 5 with return sequence 0, and neither the
// 4 nor the 12 passed in below appears in it. Item 47 is 0x2F, sent low byte first as 2f00.
TEST_F(Application, WriteConfirmationAsksForTheItemAgain)
{
    cMemWriteConf conf;
    conf.init(47, 0);
    notify(MEM_WRITE_CONF, conf.toByteArray(), 4, 12);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].msgType, MEM_READ_REQ);
    EXPECT_EQ(sent[0].destination, 5);
    EXPECT_EQ(sent[0].retSeqNr, 0);
    EXPECT_EQ(sent[0].payload.toHex(), QByteArray("2f00"));
}

TEST_F(Application, CoProcessorTroubleCodesAreRaisedAndAnswered)
{
    // State 3 raises the code and state 4 clears it. Any other state tried here touches no trouble
    // code but is still answered, with result 0xEE.
    const struct
    {
        int state;
        const char* dtc;
        int result;
    } cases[] = {{3, "d12345 1 M4 DTC", 0}, {4, "d12345 0 M4 DTC", 0}, {5, nullptr, 0xEE}, {0, nullptr, 0xEE}};
    for (const auto& c : cases) {
        sent.clear();
        dtcs.clear();
        cM4DtcInd ind;
        ind.init(0xD12345, c.state, 1);
        application->onNewNotificationFromM4(CTTYMessage(DTC_IND, 3, 1, 33, ind.toByteArray()));
        EXPECT_EQ(dtcs, c.dtc ? QStringList{QLatin1String(c.dtc)} : QStringList{}) << c.state;
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].msgType, DTC_RESP);
        EXPECT_EQ(sent[0].destination, 3) << "answered to the indication's source";
        cM4DtcResp resp;
        ASSERT_TRUE(resp.fromByteArray(sent[0].payload));
        EXPECT_EQ(resp.status, c.result) << c.state;
        // The response repeats the sequence number of the indication, 33, so the sender can match
        // the two.
        EXPECT_EQ(resp.seqNb, 33);
    }
    // Short and oversized indications.
    for (const QByteArray& payload : {QByteArray::fromHex("01"), QByteArray(10, '\3')}) {
        sent.clear();
        dtcs.clear();
        application->onNewNotificationFromM4(CTTYMessage(DTC_IND, 2, 1, 34, payload));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].payload.toHex(), QByteArray("ee22"));
        EXPECT_TRUE(dtcs.isEmpty());
    }
}

TEST_F(Application, SoftwareVersionRetriesAndRaisesItsTroubleCodeOnTheThirtiethRefusal)
{
    QList<uint> evse;
    QList<uint> system;
    QObject::connect(application.get(), &ciCanApplication::sigIcanStateEVSE, [&evse](uint v) { evse << v; });
    QObject::connect(application.get(), &ciCanApplication::sigIcanStateSystem, [&system](uint v) { system << v; });
    swVersion(0x01);
    // Runs whatever might be queued, so a retry that is merely delayed would also be seen.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent.isEmpty()) << "other failures neither count nor retry";
    // Stops one short of the limit: 29 refusals with 0xE2 give 29 new requests and no trouble code
    // yet.
    for (int i = 1; i <= 29; ++i)
        swVersion(0xE2);
    // The retries need not be sent within the call that reports the refusal, so the test waits for
    // them instead of checking at once.
    EXPECT_TRUE(stationtest::waitFor([this] { return sent.size() == 29; }, 2000));
    EXPECT_EQ(sent.first().msgType, SW_VERSION_REQ);
    EXPECT_TRUE(dtcs.isEmpty());
    EXPECT_TRUE(evse.isEmpty());
    EXPECT_EQ(application->propIcanStateEVSE(), 0u);
    // The thirtieth refusal raises the trouble code once and moves both states, to 15 and 4,
    // through signals and properties alike.
    swVersion(0xE2);
    EXPECT_EQ(dtcs, QStringList({"d1210a 1 M4 SW_VERSION_CONF failed"}));
    EXPECT_EQ(evse, QList<uint>({15}));
    EXPECT_EQ(system, QList<uint>({4}));
    EXPECT_EQ(application->propIcanStateEVSE(), 15u);
    EXPECT_EQ(application->propIcanStateSystem(), 4u);
    // One refusal past the limit must neither ask again nor raise the code a second time.
    swVersion(0xE2);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.size(), 29) << "no retry after the thirtieth";
    EXPECT_EQ(dtcs.size(), 1);
    swVersion(0);
    EXPECT_EQ(application->m4SwVersion(), QStringLiteral("1.2.3"));
    EXPECT_EQ(application->m4DbcVersion(), QStringLiteral("3.16"));
    EXPECT_EQ(dtcs.last(), QStringLiteral("d1210a 0 "));
    // The count is never reset: every later success clears again.
    swVersion(0);
    // One raise and two clears make three entries.
    EXPECT_EQ(dtcs.size(), 3);
}

TEST_F(Application, ReceiverHandsOverOnlyNumbersWithAValue)
{
    QList<int> beats;
    QObject::connect(application.get(), &ciCanApplication::sigHeartbeat, [&beats](int v) { beats << v; });
    // Covers both gaps in the numbering, zero, the first number past the end and the largest
    // 32-bit value, none of which may reach a value or a signal.
    for (quint32 signal : {0u, 34u, 103u, 431u, 0xFFFFFFFFu}) {
        QByteArray raw = QByteArray::fromHex("05");
        application->onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), raw);
    }
    EXPECT_TRUE(beats.isEmpty());
    // The counterpart to the loop above: a known signal on the same path does announce itself, so
    // the empty list was no accident of the set-up.
    QByteArray raw = QByteArray::fromHex("06");
    application->onReceivediCanMessage(ICAN_SIGNAME_TYP(75), raw);
    EXPECT_EQ(beats, QList<int>({6}));
    // A value without the notify flag is stored but not reacted to.
    raw = QByteArray::fromHex("0102");
    application->onReceivediCanMessage(ICAN_SIGNAME_TYP(37), raw);
    EXPECT_EQ(application->signalMap().find(37)->raw().toHex(), QByteArray("0102"));
}

} // namespace
