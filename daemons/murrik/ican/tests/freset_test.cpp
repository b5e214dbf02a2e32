// The factory reset on the application's side: the power board's start and end without a
// power controller (method 0), and the import of the factory data file with its writes,
// warnings, the file's removal and the sleep acknowledgement.

#include "PowerBoardFixture.h"

#include <QDir>
#include <QFileInfo>

using icantest::PowerBoard;
using stationtest::LogCapture;
using stationtest::waitFor;

namespace {

const char* const kFile = "/media/persistence/PLAEEPROMDATA";

class FactoryReset : public PowerBoard
{
protected:
    void SetUp() override
    {
        PowerBoard::SetUp();
        QDir().mkpath(station::qpath(QStringLiteral("/media/persistence")));
        QFile::remove(path());
    }
    void TearDown() override
    {
        QFile::remove(path());
        PowerBoard::TearDown();
    }
    static QString path() { return station::qpath(QLatin1String(kFile)); }
    static void writeFile(const QByteArray& content)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The power board's Factory_Reset value, reacted to on this thread.
    void factoryReset(quint32 value)
    {
        receive(61, value);
        QCoreApplication::processEvents();
    }
    // The co-processor confirms every write sent so far.
    void confirmAll(int status = 0)
    {
        const QList<CTTYMessage> writes = sentOf(MEM_WRITE_REQ);
        for (const CTTYMessage& m : writes) {
            cMemWriteConf conf;
            conf.init(quint8(m.payload.at(0)), status);
            notify(MEM_WRITE_CONF, conf.toByteArray(), 4, m.seqNr);
        }
    }
    void groundMonitorOff() { receive(134, 0); }
};

} // namespace

TEST_F(FactoryReset, PowerBoardStartWithoutPowerControllerIsARotarySwitchReset)
{
    LogCapture capture;
    EXPECT_EQ(application->propPendingFactoryResetMethod(), 0u);
    factoryReset(1);
    EXPECT_TRUE(capture.contains(QStringLiteral("[handleNotifications] Performing Factory Reset using Rotary Switch")));
    EXPECT_EQ(application->propPendingFactoryResetMethod(), 3u);
}

TEST_F(FactoryReset, PowerBoardEndAnnouncesAndTakesTheLedPathWithoutPowerController)
{
    LogCapture capture;
    factoryReset(2);
    EXPECT_EQ(log->named(QStringLiteral("sigIcanFactoryResetFinshed")), QStringList{"sigIcanFactoryResetFinshed(true)"});
    EXPECT_TRUE(capture.contains(QStringLiteral("[handleNotifications]  Factory Reset is Finshed PulseAll")));
    EXPECT_EQ(capture.count(QStringLiteral("[handleNotifications] Factory Reset using 0")), 2) << capture.dump().toStdString();
    EXPECT_EQ(application->propPendingFactoryResetMethod(), 0u);
}

TEST_F(FactoryReset, OtherValuesAndHighBitsDoNothing)
{
    for (quint32 value : {0u, 3u, 0x100u}) {
        LogCapture capture;
        log->take();
        factoryReset(value);
        EXPECT_TRUE(log->named(QStringLiteral("sigIcanFactoryResetFinshed")).isEmpty()) << value;
        EXPECT_FALSE(capture.contains(QStringLiteral("[handleNotifications]"))) << value;
    }
    EXPECT_EQ(application->propPendingFactoryResetMethod(), 0u);
}

TEST_F(FactoryReset, ImportWritesEachIdentifierInItsEncoding)
{
    writeFile("EEP_MAN_COM_HWGK=3.12\n"
              "EEP_MAN_COM_FVK=7\n"
              "EEP_MAN_COM_LIGHTSENSOR_CAL=1000\n"
              "EEP_MAN_VERSION=300\n"
              "EEP_MAN_SYS_PART_NUM= ABCDE\n"
              "  EEP_MAN_COM_MBID =5\n"
              "EEP_MAN_COM_COLOR_CAL_RED=red\n"
              "EEP_MAN_COM_RVK=-1.x.9\n"
              "EEP_MAN_COM_LIGHTSENSOR_CAL=4294967296\n"
              "EEP_MAN_COM_LIGHTSENSOR_CAL=-2\n"
              "EEP_DEV_SYS_PART_NUMBER=last");
    EXPECT_TRUE(application->onFactoryReset(0));
    EXPECT_EQ(takeM4(), (QStringList{"21@5 0600030c", "21@5 070007", "21@5 0900e8030000", "21@5 01002c",
                                     "21@5 15002041424344450a", "21@5 050005", "21@5 0a0000", "21@5 0800ff00",
                                     "21@5 090000000000", "21@5 0900feffffff", "21@5 3100" + QString::fromLatin1(QByteArray("last").toHex())}));
}

TEST_F(FactoryReset, ImportSkipsMalformedLinesAndKeepsSecretsOutOfTheLog)
{
    // Bytes from the first zero byte on are not read.
    static const char kBrandLine[] = "EEP_MAN_SYS_BRAND_ID=7\0=trailing=1\n";
    writeFile("EEP_MAN_VERSION=1=2\n"
              "no separator\n"
              "\n"
              "EEP_UNKNOWN=5\n"
              "EEP_DEV_SYS_PUK=PUK-VALUE-1\n"
              "EEP_DEV_SYS_DEFAULT_WPA3_KEY=WPA-VALUE-2\n"
              "EEP_MAN_COM_SERIAL_NUM=" + QByteArray(119, 's') + "\n"
              "EEP_MAN_COM_SERIAL_NUM= AB \n"
              "EEP_MAN_COM_TIMESTAMP=2026\n" +
              QByteArray(5000, 'x') + "=1\n" + QByteArray(kBrandLine, sizeof(kBrandLine) - 1));
    LogCapture capture;
    application->onFactoryReset(2);
    EXPECT_EQ(capture.count(QStringLiteral("Skipping - wrong number of arguments in line ")), 4) << capture.dump().toStdString();
    // The line follows the text directly, as read.
    EXPECT_TRUE(capture.contains(QStringLiteral("Skipping - wrong number of arguments in line EEP_MAN_VERSION=1=2")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Skipping - wrong number of arguments in line no separator")));
    EXPECT_EQ(capture.count(QStringLiteral("Unknown Identifier - skipping")), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("Writing EEP_DEV_SYS_PUK ")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Writing EEP_MAN_SYS_BRAND_ID 7 07")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Writing EEP_MAN_COM_TIMESTAMP 2026")));
    EXPECT_TRUE(capture.contains(QStringLiteral("do not fit one co-processor message")));
    EXPECT_FALSE(capture.dump().contains(QLatin1String("PUK-VALUE"))) << capture.dump().toStdString();
    EXPECT_FALSE(capture.dump().contains(QLatin1String("WPA-VALUE")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Updating EEPROM Data....")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Writing EEP_MAN_COM_SERIAL_NUM AB 4142")));
    const QStringList writes = takeM4();
    ASSERT_EQ(writes.size(), 5);
    EXPECT_TRUE(writes[0].startsWith(QLatin1String("21@5 2b00")));
    EXPECT_TRUE(writes[1].startsWith(QLatin1String("21@5 2e00")));
    EXPECT_EQ(writes[2], QStringLiteral("21@5 0200204142200a"));
    EXPECT_EQ(writes[4], QStringLiteral("21@5 170007"));
}

TEST_F(FactoryReset, PropertyRowsGoOutAtOnceAndTheRestInSequenceOrderAfterTheLastLine)
{
    writeFile("EEP_MAN_COM_MBID=1\n"
              "EEP_DEV_SYS_HOST_NAME=  box  one \n"
              "EEP_MAN_SYS_HLC_PNC_TLS=x\n"
              "EEP_MAN_SYS_HLC_GLOBAL_ENABLED=257\n"
              "EEP_MAN_COM_MBID=2\n");
    application->onFactoryReset(0);
    EXPECT_EQ(takeM4(), (QStringList{"21@5 2f00626f78206f6e650a", "21@5 1a0000", "21@5 190001", "21@5 050001",
                                     "21@5 050002"}));
    EXPECT_EQ(application->pendingEepRequestCount(), 2);
}

TEST_F(FactoryReset, FileGoesOnceEveryWriteIsConfirmedAndSleepIsAcknowledged)
{
    writeFile("EEP_MAN_COM_MBID=1\nEEP_DEV_SYS_HOST_NAME=box\nbroken line\n");
    bool acknowledged = false;
    QObject::connect(application.get(), &ciCanApplication::sigAckknowledgeSleep, [&] { acknowledged = true; });
    application->onFactoryReset(0);
    EXPECT_FALSE(application->isReady2Sleep());
    application->onSleepIndicated();
    EXPECT_FALSE(waitFor([&] { return acknowledged; }, 150));
    EXPECT_TRUE(QFileInfo::exists(path()));
    confirmAll();
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(waitFor([&] { return acknowledged; }, 2000));
    EXPECT_TRUE(application->isReady2Sleep());
}

TEST_F(FactoryReset, AFailedOrGivenUpWriteKeepsTheFileButNotTheSleep)
{
    ciCanApplication::Timings t = fast();
    t.eepromGiveUpMs = 50;
    application->setTimings(t);
    writeFile("EEP_MAN_COM_MBID=1\nEEP_MAN_COM_FVK=2\n");
    bool acknowledged = false;
    QObject::connect(application.get(), &ciCanApplication::sigAckknowledgeSleep, [&] { acknowledged = true; });
    application->onFactoryReset(0);
    application->onSleepIndicated();
    // The first write answered with a failure, the second never.
    cMemWriteConf conf;
    conf.init(5, 1);
    notify(MEM_WRITE_CONF, conf.toByteArray(), 4, sent.first().seqNr);
    EXPECT_TRUE(waitFor([&] { return acknowledged; }, 2000));
    EXPECT_EQ(application->pendingEepRequestCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(path()));
}

TEST_F(FactoryReset, GroundMonitorAndBrandingDecideWhetherTheImportRuns)
{
    writeFile("EEP_MAN_COM_MBID=1\n");
    // Signal 134 still at its start value: the monitor counts as on.
    application->setBrandingRunning(true);
    EXPECT_FALSE(application->onFactoryReset(0));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path()));

    // Monitor off: switched off first, then still no import while the branding runs.
    groundMonitorOff();
    can.clear();
    EXPECT_TRUE(application->onFactoryReset(0));
    EXPECT_EQ(requests(), QStringList{"15=2"});
    EXPECT_TRUE(sent.isEmpty());

    application->setBrandingRunning(false);
    can.clear();
    EXPECT_TRUE(application->onFactoryReset(0));
    EXPECT_EQ(requests(), QStringList{"15=2"});
    EXPECT_EQ(takeM4(), QStringList{"21@5 050001"});
}

TEST_F(FactoryReset, AMissingFileIsSilent)
{
    LogCapture capture;
    EXPECT_TRUE(application->onFactoryReset(0));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(capture.contains(QStringLiteral("Updating EEPROM Data")));
}
