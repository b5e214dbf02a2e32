// The system-log link against the outside-services stand-in: the proxy made on first use,
// the compression and removal sent without waiting, the relayed completion, and a peer
// whose "logFileName" is no text.

#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

using Adaptors::CSysLogManagerDBusInterfaceAdaptor;

namespace {

const QString kSysLog = QStringLiteral("de.Velmora.sysCtrl.SysLogManager");
const char* const kNotValid = "[CSysLogManagerDBusInterfaceAdaptor] SystemController service started but SysLogManager interface is not valid";

class SysLogLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("syslog-link-test"));
        ASSERT_TRUE(bus.isConnected());
    }

    QDBusConnection bus{QString()};
};

TEST_F(SysLogLink, SendsCallsWithoutWaitingAndRelaysTheFinishedArchive)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    CSysLogManagerDBusInterfaceAdaptor link(bus);
    EXPECT_FALSE(link.HasProxy());
    EXPECT_FALSE(link.IsValid());
    EXPECT_FALSE(link.IsLogFileAvailable());

    link.Initialize();
    ASSERT_TRUE(link.HasProxy());
    ASSERT_TRUE(link.IsValid());
    EXPECT_EQ(link.GetLogFileName(), QStringLiteral("syslog.tar.gz"));
    EXPECT_TRUE(link.IsLogFileAvailable());

    ASSERT_TRUE(sim.setProperty(kSysLog, QStringLiteral("logFileName"), QString()));
    EXPECT_FALSE(link.IsLogFileAvailable());

    // A peer that never answers must not hold the caller up.
    ASSERT_TRUE(sim.replyNever(kSysLog, QStringLiteral("methCompressSystemLogFiles")));
    QDBusPendingReply<> compress = link.CompressSystemLogFiles();
    link.RemoveLogFiles();
    EXPECT_FALSE(compress.isFinished());
    EXPECT_TRUE(sim.waitForCalls(kSysLog, QStringLiteral("methCompressSystemLogFiles"), 1, 5000));
    EXPECT_TRUE(sim.waitForCalls(kSysLog, QStringLiteral("methRemoveSystemLogFiles"), 1, 5000));

    QStringList finished;
    QObject::connect(&link, &CSysLogManagerDBusInterfaceAdaptor::sigCompressionFinished,
                     [&](const QString& path) { finished << path; });
    // A second Initialize keeps one connection: the archive is announced once.
    link.Initialize();
    ASSERT_TRUE(sim.emitSignal(kSysLog, QStringLiteral("sigCompressionFinished"), {QStringLiteral("/tmp/logs.tar.gz")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return finished.count() >= 1; }, 5000));
    stationtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(finished, QStringList{QStringLiteral("/tmp/logs.tar.gz")});
}

TEST_F(SysLogLink, ManagerMissingAtFirstInitializeWarnsAndStaysUnavailable)
{
    standin::StandinClient sim({QStringLiteral("--without"), QStringLiteral("de.Velmora.systemController")});
    ASSERT_TRUE(sim.start());
    stationtest::LogCapture log;
    CSysLogManagerDBusInterfaceAdaptor link(bus);
    int finished = 0;
    QObject::connect(&link, &CSysLogManagerDBusInterfaceAdaptor::sigCompressionFinished, [&] { ++finished; });
    link.Initialize();
    EXPECT_TRUE(link.HasProxy());
    EXPECT_FALSE(link.IsValid());
    EXPECT_TRUE(log.lines(QtWarningMsg).contains(QString::fromLatin1(kNotValid))) << qPrintable(log.dump());
    EXPECT_FALSE(link.IsLogFileAvailable());
    EXPECT_EQ(link.GetLogFileName(), QString());

    // The service comes later: the proxy made at the first Initialize is kept, and no
    // connection was made for its completion signal.
    ASSERT_TRUE(sim.setServiceRegistered(QStringLiteral("de.Velmora.systemController"), true));
    ASSERT_TRUE(sim.emitSignal(kSysLog, QStringLiteral("sigCompressionFinished"), {QStringLiteral("/tmp/x")}));
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(finished, 0);
}

// A system-log manager of another make that serves the name as a number.
class NumberedLogManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.Velmora.sysCtrl.SysLogManager")
    Q_PROPERTY(int logFileName READ logFileName)
public:
    int logFileName() const { return 42; }
};

TEST_F(SysLogLink, NameOfAnotherTypeThanTextReadsEmpty)
{
    QDBusConnection peer = station::connectPrivateBus(QStringLiteral("syslog-numbered-peer"));
    // Served from a thread of its own: the link's property read blocks this one.
    QThread thread;
    thread.start();
    NumberedLogManager manager;
    manager.moveToThread(&thread);
    ASSERT_TRUE(peer.registerObject(QStringLiteral("/SysLogManager"), &manager, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(peer.registerService(QStringLiteral("de.Velmora.systemController")));
    CSysLogManagerDBusInterfaceAdaptor link(bus);
    link.Initialize();
    ASSERT_TRUE(link.IsValid());
    EXPECT_EQ(link.GetLogFileName(), QString());
    EXPECT_FALSE(link.IsLogFileAvailable());
    peer.unregisterService(QStringLiteral("de.Velmora.systemController"));
    peer.unregisterObject(QStringLiteral("/SysLogManager"));
    thread.quit();
    thread.wait();
    manager.moveToThread(QThread::currentThread());
}

} // namespace

#include "syslog_link_test.moc"
