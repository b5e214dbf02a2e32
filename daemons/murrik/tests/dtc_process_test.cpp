// Murrik's trouble-code bridge as on the station: the power board on the user-space CAN bus,
// the co-processor simulator, persistency and the real trouble-code daemon, the outside
// services' stand-in for the sleep announcement, and dbus-monitor as the witness of the calls
// that reach the trouble-code daemon.

#include "DltReader.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "m4sim/M4SimClient.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/CanBus.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <memory>

namespace {

using stationtest::waitFor;

const QString kPowerBoard = QStringLiteral("station.sim.PowerBoard");
constexpr int kErrRcdActive = 334;
constexpr int kErrRcdPassive = 389;
constexpr int kErrPeResistanceActive = 329;
constexpr int kRcdCode = 0x100100;

// One station for the suite (Murrik's iCAN start-up alone takes seconds); the sleep test stops
// all forwarding and so runs last.
class MurrikTroubleCodes : public ::testing::Test
{
protected:
    struct Station
    {
        std::unique_ptr<stationtest::ScratchRoot> canRoot;
        std::unique_ptr<stationtest::CanBus> can;
        std::unique_ptr<logwelltest::DltReader> dlt;
        stationtest::TroubleCodeDaemons codes;
        standin::StandinClient standin;
        std::unique_ptr<stationtest::DaemonRunner> board;
        m4sim::M4SimClient sim;
        stationtest::DbusMonitor monitor;
        std::unique_ptr<stationtest::DaemonRunner> murrik;

        ~Station()
        {
            if (murrik)
                murrik->terminate();
            murrik.reset();
            sim.stop();
            board.reset();
        }
    };

    static void SetUpTestSuite()
    {
        stationtest::station();
        s = new Station;
        s->canRoot = std::make_unique<stationtest::ScratchRoot>(false);
        s->can = std::make_unique<stationtest::CanBus>(*s->canRoot);
        ASSERT_TRUE(s->can->started());
        s->dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(s->dlt->start());
        ASSERT_TRUE(s->codes.startPersistency());
        ASSERT_TRUE(s->codes.ensureReady());
        ASSERT_TRUE(s->standin.start());
        s->board = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("platform/sim/powerboard/powerboard")));
        // The board reports its own protocol version, as a real one does, so the bridge fills
        // its tables.
        ASSERT_TRUE(s->board->start() && s->board->waitForBusName(kPowerBoard));
        ASSERT_TRUE(s->sim.start(qEnvironmentVariable("STATION_SOURCE_DIR") +
                                 QStringLiteral("/platform/sim/m4/data/eeprom.json")));
        ASSERT_TRUE(s->monitor.start());
        s->murrik = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        ASSERT_TRUE(s->murrik->start());
        ASSERT_TRUE(s->dlt->waitForLine(QStringLiteral("[iCanDTC]: connection established to Faultwarden]"), 10000));
        ASSERT_TRUE(s->dlt->waitForLine(
            QStringLiteral("[DtcBit] updateDbcVersion(): _dbcver: 30010 , populateMaps true]"), 10000))
            << s->murrik->output().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s;
        s = nullptr;
    }

    void SetUp() override
    {
        if (!s || !s->murrik || !s->murrik->isRunning())
            GTEST_SKIP() << "the station did not come up";
    }

    static bool setSignal(uint number, qulonglong raw)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kPowerBoard, QStringLiteral("/"), kPowerBoard,
                                                           QStringLiteral("SetSignal"));
        call << number << raw;
        const QDBusMessage reply = station::connectPrivateBus(QStringLiteral("murrik-dtc-process-test")).call(call);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }
    static QByteArray received(uint canId)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kPowerBoard, QStringLiteral("/"), kPowerBoard,
                                                           QStringLiteral("Received"));
        call << canId;
        return station::connectPrivateBus(QStringLiteral("murrik-dtc-process-test"))
            .call(call)
            .arguments()
            .value(0)
            .toByteArray();
    }
    static QStringList calls(const char* member) { return s->monitor.arguments(QString::fromLatin1(member)); }
    static bool waitForCall(const char* member, const QString& arguments)
    {
        return waitFor([&] { return calls(member).contains(arguments); }, 10000);
    }

    static Station* s;
};

MurrikTroubleCodes::Station* MurrikTroubleCodes::s = nullptr;

TEST_F(MurrikTroubleCodes, OwnCodeSetInTheTroubleCodeDaemonReachesThePowerBoard)
{
    // 0x100028 sits on bit 15 of this board's first active error message (0x060), bit 0 sums it
    // up; the lists are mirrored once the iCAN start-up is done.
    s->codes.proxy().SetDTCActive(0x100028, QString());
    ASSERT_TRUE(waitFor([&] {
        const QByteArray frame = received(0x060);
        return frame.size() == 8 && (quint8(frame.at(0)) & 0x01) && (quint8(frame.at(1)) & 0x80);
    }, 10000)) << received(0x060).toHex().toStdString();
}

TEST_F(MurrikTroubleCodes, CodeReportedWhileTheTroubleCodeDaemonIsAwayReachesItOnceOnItsReturn)
{
    s->codes.stopFaultwarden();
    ASSERT_TRUE(s->dlt->waitForLine(QStringLiteral("[iCanDTC]: connection lost to Faultwarden true]"), 10000));
    // DTC_IND: 0x300001 set active by the co-processor.
    s->sim.injectMessage(64, QStringLiteral("010030000300000000"));
    ASSERT_TRUE(s->dlt->waitForLine(
        QStringLiteral("[iCanDTC]: No connection to Faultwarden. Postpone SetDTC state=1 dtc=0x300001 (3145729), "
                       "txt=\"M4 DTC\"]"),
        10000));

    const int readsBefore = calls("GetDTCs").size();
    ASSERT_TRUE(s->codes.startFaultwarden());
    ASSERT_TRUE(waitForCall("SetDTCActive", QStringLiteral("3145729 \"M4 DTC\"")));
    // The replay ends with a read of the lists: by then nothing else is re-sent.
    ASSERT_TRUE(waitFor([&] { return calls("GetDTCs").size() > readsBefore; }, 10000));
    EXPECT_EQ(calls("SetDTCActive").count(QStringLiteral("3145729 \"M4 DTC\"")), 1);
    ASSERT_TRUE(s->codes.waitListed("active_dtcs", 0x300001));
}

TEST_F(MurrikTroubleCodes, PowerBoardErrorsBecomeCodesUntilTheStationGoesToSleep)
{
    ASSERT_TRUE(setSignal(kErrRcdActive, 1));
    ASSERT_TRUE(waitForCall("SetPWRDTC", QStringLiteral("1048832 1 \"PWR error\"")))
        << s->monitor.text().toStdString();
    ASSERT_TRUE(s->codes.waitListed("active_dtcs", kRcdCode));

    // Cleared, then its passive bit: the code is listed passive.
    ASSERT_TRUE(setSignal(kErrRcdActive, 0) && setSignal(kErrRcdPassive, 1));
    ASSERT_TRUE(s->codes.waitListed("passive_dtcs", kRcdCode));
    EXPECT_FALSE(s->codes.listed("active_dtcs").contains(kRcdCode));
    EXPECT_TRUE(calls("SetPWRDTC").contains(QStringLiteral("1048832 -1 \"PWR error\"")));

    // Announced to sleep: a new power-board error is no longer forwarded.
    ASSERT_TRUE(s->standin.emitSignal(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("indSleep")));
    ASSERT_TRUE(s->dlt->waitForLine(QStringLiteral(": Sleep ack from Murrik]"), 10000));
    const int before = calls("SetPWRDTC").size();
    ASSERT_TRUE(setSignal(kErrPeResistanceActive, 1));
    ASSERT_TRUE(s->dlt->waitForLine(QStringLiteral("[iCanDTC:Fres]: abort icanErrSignalChanged]"), 10000));
    EXPECT_EQ(calls("SetPWRDTC").size(), before);
}

} // namespace
