// The message handler against a real dlt-daemon, read back with dlt-receive. The daemon's
// default level is WARN, so "SVC" (registered at the default) refuses info; the main context
// is registered through DebugChangeContext and takes debug.

#include "LogEnv.h"

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QMetaEnum>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using logwelltest::DltEnv;
using logwelltest::DltReader;

DltEnv& env()
{
    static DltEnv e(QStringLiteral("ContextLogLevel = 3"));
    // After the daemon: libdlt's exit handler then runs while the daemon still listens.
    static const bool initialised = [] {
        DLT_Logs::getInstance()->DLT_init(QStringLiteral("TAPP"), QStringLiteral("logwell test"));
        DLT_Logs::getInstance()->DebugChangeContext(QStringLiteral("MAIN"), QStringLiteral("test main"));
        return true;
    }();
    (void)initialised;
    return e;
}

class DltLogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env().ok);
        reader = env().reader();
    }
    std::unique_ptr<DltReader> reader;
};

void logAt(QtMsgType type, const char* category, const char* function, const QString& text)
{
    const QMessageLogger logger(nullptr, 0, function, category);
    switch (type) {
    case QtDebugMsg:
        logger.debug().noquote() << text;
        break;
    case QtInfoMsg:
        logger.info().noquote() << text;
        break;
    case QtWarningMsg:
        logger.warning().noquote() << text;
        break;
    default:
        logger.critical().noquote() << text;
        break;
    }
}

struct Route
{
    QtMsgType type;
    const char* category;
    const char* function;
    const char* text;
    const char* line; // what dlt-receive prints at the end of the line
};

TEST_F(DltLogsTest, RoutesByCategoryAndLevel)
{
    const Route routes[] = {
        {QtWarningMsg, "default", "fn", "hello world", "TAPP MAIN log warn V 1 [fn: hello world]"},
        {QtInfoMsg, "default", "CChargePoint::onBoot", "info line", "TAPP MAIN log info V 1 [CChargePoint::onBoot: info line]"},
        {QtDebugMsg, "default", "fn", "debug line", "TAPP MAIN log debug V 1 [fn: debug line]"},
        {QtCriticalMsg, "default", nullptr, "no function", "TAPP MAIN log error V 1 [: no function]"},
        {QtWarningMsg, "svc", "fn", "service warning", "TAPP SVC- log warn V 1 [service warning]"},
        {QtCriticalMsg, "svcx", "fn", "prefix is enough", "TAPP SVC- log error V 1 [prefix is enough]"},
        {QtWarningMsg, "sv", "fn", "too short", "TAPP MAIN log warn V 1 [fn: too short]"},
        {QtWarningMsg, "xsvc", "fn", "not a prefix", "TAPP MAIN log warn V 1 [fn: not a prefix]"},
        {QtWarningMsg, "SVC", "fn", "case matters", "TAPP MAIN log warn V 1 [fn: case matters]"},
    };
    for (const Route& r : routes)
        logAt(r.type, r.category, r.function, QString::fromUtf8(r.text));
    for (const Route& r : routes)
        EXPECT_TRUE(reader->waitForLine(QString::fromUtf8(r.line))) << r.line;
}

TEST_F(DltLogsTest, FatalAndUnknownTypesAreErrors)
{
    const QMessageLogContext context(nullptr, 0, "fn", "default");
    DLT_Logs::DebugMsgOutput(QtFatalMsg, context, QStringLiteral("fatal text"));
    DLT_Logs::DebugMsgOutput(static_cast<QtMsgType>(42), context, QStringLiteral("odd type"));
    EXPECT_TRUE(reader->waitForLine(QStringLiteral("TAPP MAIN log error V 1 [fn: fatal text]")));
    EXPECT_TRUE(reader->waitForLine(QStringLiteral("TAPP MAIN log error V 1 [fn: odd type]")));
}

TEST_F(DltLogsTest, TextEndsAtFirstNul)
{
    qWarning().noquote() << (QStringLiteral("before") + QChar(0) + QStringLiteral("after"));
    qCWarning(svc).noquote() << (QStringLiteral("svc before") + QChar(0) + QStringLiteral("after"));
    EXPECT_TRUE(reader->waitForLine(QStringLiteral(": before]")));
    EXPECT_TRUE(reader->waitForLine(QStringLiteral("TAPP SVC- log warn V 1 [svc before]")));
}

TEST_F(DltLogsTest, LevelRefusedByDaemonIsDropped)
{
    // The daemon's WARN level reaches libdlt some time after registration (libdlt reads it
    // on its own schedule); until then "SVC" has libdlt's initial INFO. Each probe is followed
    // by a marker on the same context, so once the marker is there the probe's fate is known.
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        const int from = reader->lineCount();
        qCInfo(svc).noquote() << QStringLiteral("probe %1").arg(i);
        qCWarning(svc).noquote() << QStringLiteral("marker %1").arg(i);
        ASSERT_TRUE(reader->waitForLine(QStringLiteral("[marker %1]").arg(i), 5000, from));
        refused = reader->indexOf(QStringLiteral("[probe %1]").arg(i), from) < 0;
        if (!refused)
            stationtest::waitFor([] { return false; }, 100);
    }
    EXPECT_TRUE(refused) << "info on SVC was never refused";
}

class StatusKeys : public ISmartLoggerKeyBase
{
    Q_OBJECT
public:
    enum LogKey { LinkState = RPMSG, ChargeState, LastKeyOfSet };
    Q_ENUM(LogKey)
    int lastKey() const override { return LastKeyOfSet; }
    QString keyName(int key) const override
    {
        return QString::fromLatin1(QMetaEnum::fromType<LogKey>().valueToKey(key));
    }
};

TEST_F(DltLogsTest, SmartLogReachesMainContextOnceForAnUnchangedStatus)
{
    StatusKeys keys;
    SmartLog(QStringLiteral("link down"), StatusKeys::LinkState, 2, keys);
    SmartLog(QStringLiteral("link down"), StatusKeys::LinkState, 2, keys);
    SmartLog(QStringLiteral("charging"), StatusKeys::ChargeState, 3, keys);
    ASSERT_TRUE(reader->waitForLine(QStringLiteral("TAPP MAIN log error V 1 [SmartLog: [ChargeState]: charging]")));
    EXPECT_EQ(reader->count(QStringLiteral("TAPP MAIN log warn V 1 [SmartLog: [LinkState]: link down]")), 1);
}

// A reader that connects while the daemon has not yet seen the previous reader go (a busy
// machine): the daemon is held until the new connection waits in its queue, so it meets the
// close and the connection at once. The reader still starts, and gets what is logged next.
TEST_F(DltLogsTest, ReaderStartsWhileTheDaemonStillHoldsThePreviousOne)
{
    const pid_t daemon = env().dlt.pid();
    struct Resume
    {
        pid_t pid;
        ~Resume() { stationtest::signalChild(pid, SIGCONT); }
    } resume{daemon};
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(stationtest::signalChild(daemon, SIGSTOP));
        reader.reset();
        auto next = std::make_unique<DltReader>(env().dlt.port());
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (stationtest::pendingConnections(env().dlt.port()) > 0)
                stationtest::signalChild(daemon, SIGCONT);
        });
        poll.start(5);
        ASSERT_TRUE(next->start()) << "round " << round << '\n' << qPrintable(next->lines().join('\n'));
        poll.stop();
        const QString text = QStringLiteral("after switch %1").arg(round);
        logAt(QtWarningMsg, "default", "fn", text);
        EXPECT_TRUE(next->waitForLine(QStringLiteral("TAPP MAIN log warn V 1 [fn: %1]").arg(text)))
            << qPrintable(next->lines().join('\n'));
        reader = std::move(next);
    }
}

} // namespace

#include "dltlogs_test.moc"
