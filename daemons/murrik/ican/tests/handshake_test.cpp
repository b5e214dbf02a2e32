// Start-up: the version file, the handshake steps with the co-processor and the power board,
// and the identification views.

#include "AppFixture.h"

#include "logwell/SmartLog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using icantest::Application;
using icantest::writeVersionFile;
using stationtest::LogCapture;

class TestKeys : public ISmartLoggerKeyBase
{
public:
    int lastKey() const override { return 0x1000005; }
    QString keyName(int key) const override { return key == 0x1000001 ? QStringLiteral("INI") : QStringLiteral("K"); }
};

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

struct VersionCase
{
    const char* name;
    enum { Missing, Unreadable, Content } kind;
    QByteArray content;
    const char* local;
    const char* oem;
    bool announced;
    const char* line;
};

TEST_F(Application, VersionFileBranches)
{
    const VersionCase cases[] = {
        {"missing", VersionCase::Missing, {}, "unknown", "00000", false,
         " not existing, local version information not available."},
        {"unreadable", VersionCase::Unreadable, {}, "unknown", "00000", true, "could not open version file!"},
        {"two lines", VersionCase::Content, "build\nK0415\n", "unknown", "0000", true, "bad version format"},
        {"complete", VersionCase::Content, "build\n  K0415 \n 2.3.4\nrest\n", "2.3.4", "K0415", true, nullptr},
    };
    for (const VersionCase& c : cases) {
        QDir(icantest::versionFile()).removeRecursively();
        QFile::remove(icantest::versionFile());
        if (c.kind == VersionCase::Unreadable)
            QDir().mkpath(icantest::versionFile());
        else if (c.kind == VersionCase::Content)
            writeVersionFile(c.content);
        QStringList announced;
        const auto local = QObject::connect(application.get(), &ciCanApplication::sigLocalLatestVersionChanged,
                                            [&announced](QString v) { announced << "local " + v; });
        const auto oem = QObject::connect(application.get(), &ciCanApplication::sigOemSWVersionChanged,
                                          [&announced](QString v) { announced << "oem " + v; });
        LogCapture log;
        application->readVersionFile();
        QObject::disconnect(local);
        QObject::disconnect(oem);
        EXPECT_EQ(application->localLatestVersion(), QLatin1String(c.local)) << c.name;
        EXPECT_EQ(application->oemSWVersion(), QLatin1String(c.oem)) << c.name;
        EXPECT_EQ(application->property("localLatestVersion").toString(), QLatin1String(c.local)) << c.name;
        EXPECT_EQ(announced, c.announced ? QStringList({QStringLiteral("local ") + c.local, QStringLiteral("oem ") + c.oem})
                                         : QStringList())
            << c.name;
        if (c.line) {
            EXPECT_TRUE(log.contains(QLatin1String(c.line))) << c.name << log.dump().toStdString();
        }
    }
}

TEST_F(Application, HandshakeRunsStepByStepUntilInitialized)
{
    QStringList events;
    QObject::connect(application.get(), &ciCanApplication::sigiCANstartDbus, [&events] { events << "startDbus"; });
    QObject::connect(application.get(), &ciCanApplication::sigiCANInitialized, [&events] { events << "initialized"; });
    QObject::connect(application.get(), &ciCanApplication::sigInitDoneToDtc, [&events] { events << "dtc"; });
    QObject::connect(application.get(), &ciCanApplication::triggerHeartbeat,
                     [&events](e_iCanHeartbeatThreadId id) { events << QStringLiteral("alive %1").arg(int(id)); });
    LogCapture log;

    application->onTTYReady();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].msgType, DEBUG_LEVEL_REQ);
    EXPECT_EQ(sent[0].payload.toHex(), QByteArray("0402"));
    EXPECT_EQ(sent[1].msgType, SW_VERSION_REQ);
    EXPECT_EQ(sent[1].destination, 2);
    EXPECT_EQ(sent[1].source, 1);
    EXPECT_EQ(sent[1].payload.toHex(), QByteArray("4b30343135"));
    EXPECT_TRUE(application->identFlag(QStringLiteral("ComSwVer")));
    EXPECT_EQ(application->initStep(), 1);
    EXPECT_TRUE(can.empty()) << "step 1 does nothing";

    application->onEEPROMInitDone();
    EXPECT_EQ(application->initStep(), 2);
    application->initializeIcan();
    EXPECT_EQ(application->initStep(), 3);
    ASSERT_EQ(can.size(), 7u);
    const quint32 swSignals[] = {28, 30, 31, 32, 33, 27, 29};
    const quint64 swValues[] = {0x4B, 0x30, 0x34, 0x31, 0x35, 3, 16};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(can[size_t(i)].signal, swSignals[i]);
        EXPECT_EQ(can[size_t(i)].value, swValues[i]);
        EXPECT_EQ(can[size_t(i)].ready, i == 6);
    }
    // The own identification view shows what went out.
    const QJsonObject kom = json(application->propjIcanKomIdentSW());
    EXPECT_EQ(kom.value("ICanProtGen").toInt(), 3);
    EXPECT_EQ(kom.value("ICanProtVer").toInt(), 16);
    EXPECT_EQ(kom.value("SwVerChar1").toString(), QStringLiteral("K"));
    EXPECT_EQ(kom.value("SwVerChar5").toString(), QStringLiteral("5"));

    // Step 3 waits for the hardware identity, naming the first missing item in key order.
    can.clear();
    application->initializeIcan();
    EXPECT_EQ(application->initStep(), 3);
    EXPECT_TRUE(can.empty());
    EXPECT_TRUE(log.contains("[ciCanApplication]: Sending ICAN_KOM_m_Ident_HW KOM_s_HW_FVK not ready yet"))
        << log.dump().toStdString();
    identityItems();
    application->initializeIcan();
    EXPECT_EQ(application->initStep(), 4);
    ASSERT_EQ(can.size(), 7u);
    const quint32 hwSignals[] = {21, 20, 23, 22, 25, 24, 26};
    const quint64 hwValues[] = {5, 6, 3, 4, 1, 2, 10};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(can[size_t(i)].signal, hwSignals[i]);
        EXPECT_EQ(can[size_t(i)].value, hwValues[i]);
        EXPECT_EQ(can[size_t(i)].ready, i == 6);
    }

    // Step 4 waits for the power board.
    application->initializeIcan();
    EXPECT_EQ(application->initStep(), 4);
    EXPECT_TRUE(log.contains("[ciCanApplication]: Preparing the Initial Data PWR_s_SW_VER_Char1 not ready yet"));
    powerBoardIdent();
    application->initializeIcan();
    EXPECT_EQ(application->initStep(), 5);
    EXPECT_EQ(events, QStringList({"alive 0"})) << "from the EEPROM's report";
    events.clear();
    sent.clear();
    application->initializeIcan();
    EXPECT_TRUE(application->isInitialized());
    EXPECT_TRUE(application->property("propIcanIsInitialized").toBool());
    EXPECT_EQ(events, QStringList({"alive 0", "startDbus", "initialized", "dtc"}));
    EXPECT_EQ(log.count("iCan Handshake is done"), 1);
    // Each step's line carries the function label in front, at info level.
    const QStringList info = log.lines(QtInfoMsg);
    for (const char* line :
         {"M4 EEPROM signals registered, Notifing the powerboard with the KOM_SW_Ident in progress",
          "PWR board notified with the KOM_SW_Ident, Notifing the powerboard with the KOM_HW_Ident in progress",
          "PWR board notified with the KOM_HW_Ident, Preparing the Initial data", "Going to initialize the iCan"})
        EXPECT_TRUE(info.contains(QStringLiteral("void ciCanApplication::initializeIcan() ") + QLatin1String(line)))
            << line << "\n" << log.dump().toStdString();
    EXPECT_FALSE(application->isInitTimerActive());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].msgType, DEBUG_LEVEL_REQ);

    // A second start of the link: back to step 1, one step, the timer stays off.
    application->onTTYReady();
    EXPECT_EQ(application->initStep(), 1);
    EXPECT_FALSE(application->isInitTimerActive());
    application->onEEPROMInitDone();
    application->initializeIcan();
    EXPECT_EQ(application->initStep(), 3);
    EXPECT_EQ(events.size(), 5) << "initialized once only";
}

TEST_F(Application, UndecodableVersionSendsZerosAndStopsAtStepTwo)
{
    writeVersionFile("build\n0000\n");
    make();
    LogCapture log;
    application->onTTYReady();
    const QList<CTTYMessage> requests = sentOf(SW_VERSION_REQ);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].payload, QByteArray("00000"));
    EXPECT_TRUE(log.contains("ciDecodeSwVersion decoding error"));
    EXPECT_TRUE(log.contains("M4 SW_VERSION_REQ send default version"));
    EXPECT_FALSE(application->identFlag(QStringLiteral("ComSwVer")));
    application->onEEPROMInitDone();
    for (int i = 0; i < 3; ++i)
        application->initializeIcan();
    EXPECT_EQ(application->initStep(), 2);
    EXPECT_TRUE(can.empty());
    EXPECT_EQ(log.count("[ciCanApplication]: Sending ICAN_KOM_m_Ident_SW KOM_s_SW_VER_Char1 not ready yet"), 3);
}

TEST_F(Application, VersionCharactersThatAreNoLetterOrDigitStayZero)
{
    const struct
    {
        QByteArray line;
        QByteArray payload;
    } cases[] = {{"K0415", "4b30343135"}, {"K0-15", "4b30303135"}, {"AB12Z9", "414231325a"}};
    for (const auto& c : cases) {
        writeVersionFile("b\n" + c.line + "\n1\n");
        make();
        application->sendOemSwVersion2M4();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.takeFirst().payload.toHex(), c.payload) << c.line.constData();
    }
}

TEST_F(Application, StartUpLineIsWrittenOnChangeAndRepeated)
{
    TestKeys keys;
    application->setLogKeys(&keys, 0x1000001);
    auto timings = fast();
    timings.stepRepeatMs = 100;
    application->setTimings(timings);
    LogCapture log;
    application->initializeIcan();
    application->initializeIcan();
    EXPECT_EQ(log.count("[INI]: Initialization Did not finished yet 1"), 1);
    application->onEEPROMInitDone();
    application->initializeIcan();
    EXPECT_EQ(log.count("[INI]: Initialization Did not finished yet 2"), 1);
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            application->initializeIcan();
            return log.count("[INI]: Initialization Did not finished yet 2") == 2;
        },
        2000));
}

TEST_F(Application, IdentificationViewsReadTheSignalMap)
{
    // Before any frame every character is U+0000.
    const QJsonObject empty = json(application->propjIcanPwrIdentSW());
    EXPECT_EQ(empty.value("SwVerChar1").toString(), QString(QChar(0)));
    EXPECT_EQ(empty.value("SwVerChar1").toString().size(), 1);
    EXPECT_TRUE(application->propjIcanPwrIdentSW().endsWith(QLatin1String("}\n")));
    EXPECT_TRUE(application->propjIcanPwrIdentSW().contains(QLatin1String("\n    \"ICanProtGen\": 0,")));

    powerBoardIdent();
    const QJsonObject sw = json(application->property("propjIcanPwrIdentSW").toString());
    EXPECT_EQ(sw.value("ICanProtGen").toInt(), 3);
    EXPECT_EQ(sw.value("ICanProtVer").toInt(), 16);
    EXPECT_EQ(sw.value("SwVerChar1").toString(), QStringLiteral("A"));
    EXPECT_EQ(sw.value("SwVerChar2").toString(), QStringLiteral("C"));
    EXPECT_EQ(sw.value("SwVerChar5").toString(), QStringLiteral("F"));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(application->identFlag(QStringLiteral("PWR_s_SW_VER_Char%1").arg(i))) << i;

    for (quint32 signal = 84; signal <= 95; ++signal) {
        QByteArray raw(1, char(signal));
        application->onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), raw);
    }
    const QJsonObject hw = json(application->propjIcanPwrIdentHW());
    EXPECT_EQ(hw.size(), 7);
    EXPECT_EQ(hw.value("HwRvkMinor").toInt(), 89);
    EXPECT_EQ(hw.value("HwFvkMajor").toInt(), 92);
    EXPECT_EQ(hw.value("HwMbid").toInt(), 95);
    const QJsonObject btl = json(application->propjIcanPWRIdentBTL());
    EXPECT_EQ(btl.size(), 5);
    EXPECT_EQ(btl.value("BTL_VER_Char1").toString(), QString(QChar(84)));
    EXPECT_EQ(btl.value("BTL_VER_Char5").toString(), QString(QChar(88)));
}

} // namespace
