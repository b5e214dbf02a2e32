// Without a dlt-daemon the wrapper keeps going: libdlt buffers or drops, the caller never
// blocks. Runs in a child process, which leaves by _exit so libdlt's wait at exit is skipped.

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"

#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class Keys : public ISmartLoggerKeyBase
{
public:
    int lastKey() const override { return 3; }
    QString keyName(int key) const override { return QString::number(key); }
};

TEST(LogwellWithoutDaemon, LoggingNeverBlocks)
{
    stationtest::ScratchRoot root(false);
    ASSERT_TRUE(root.makeDir(QStringLiteral("/tmp/nodlt")));
    const QByteArray pipeDir = root.file(QStringLiteral("/tmp/nodlt")).toLocal8Bit();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("DLT_PIPE_DIR", pipeDir.constData(), 1);
        DLT_Logs::getInstance()->DLT_init(QStringLiteral("NODA"), QStringLiteral("no daemon"));
        DLT_Logs::getInstance()->RegisterContext(QStringLiteral("MAIN"), QStringLiteral("no daemon main"));
        Keys keys;
        for (int i = 0; i < 20000; ++i) {
            qWarning() << "nobody listens" << i;
            qCWarning(svc) << "nobody listens either" << i;
            SmartLog(QString::number(i), 1, 2, keys);
        }
        _exit(0);
    }
    EXPECT_EQ(stationtest::waitExit(child, 60000), 0);
    if (stationtest::isRunning(child))
        stationtest::stop(child, SIGKILL, 1000);
}

} // namespace
