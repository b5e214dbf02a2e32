// The child of a forked process ends with its parent until it runs its program, and the
// program then lives as it did before: the parent held at the fork by a tracer and killed there.
#include "stationtest/DaemonRunner.h"
#include "stationtest/ForkHold.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "libCommon/CForkedProcess.h"

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString forkedChild()
{
    return stationtest::builtProgram(QStringLiteral("platform/libcommon/tests/forkedprocess_child"));
}

// Runs the test program to its end; its output.
QString run(const QStringList& arguments)
{
    stationtest::DaemonRunner program(forkedChild(), arguments);
    if (!program.start() || program.waitForExit(30000) != 0)
        return QStringLiteral("did not end with 0: ") + program.output();
    return program.output();
}

class ForkedProcessKind : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ForkedProcessKind, ChildOfAParentKilledAtTheForkEndsWithoutRunningItsProgram)
{
    const QString marker = QDir::tempPath() + QStringLiteral("/forkedprocess-ran-%1").arg(::getpid());
    QFile::remove(marker);
    stationtest::ForkHold hold(forkedChild(),
                               {QStringLiteral("start"), QString::fromLatin1(GetParam()), QStringLiteral("/bin/sh"),
                                QStringLiteral("-c"), QStringLiteral("echo ran > ") + marker},
                               true);
    ASSERT_TRUE(hold.start()) << qPrintable(hold.output());
    ASSERT_TRUE(hold.waitHeld(10000)) << qPrintable(hold.output());
    ASSERT_EQ(hold.killHeld(10000), 128 + SIGKILL);
    // Without the guard it waits for the dead parent's word for ever, in eventfd_read: "S do_wait_intr_irq".
    EXPECT_NE(hold.waitChildEnded(5000), -2) << "the child still runs: " << qPrintable(hold.childState());
    EXPECT_FALSE(QFile::exists(marker));
    QFile::remove(marker);
}

TEST_P(ForkedProcessKind, ProgramRunsAsBeforeWithNoParentDeathSignal)
{
    EXPECT_EQ(run({QStringLiteral("start"), QString::fromLatin1(GetParam()), forkedChild(), QStringLiteral("pdeathsig")}),
              QStringLiteral("pdeathsig 0\nfinished 0\n"));
}

// The parent holds a pipe without close-on-exec: the program has its standard three alone.
TEST_P(ForkedProcessKind, ProgramGetsOnlyItsStandardDescriptors)
{
    EXPECT_EQ(run({QStringLiteral("start"), QString::fromLatin1(GetParam()), forkedChild(), QStringLiteral("descriptors")}),
              QStringLiteral("descriptors 0 1 2\nfinished 0\n"));
}

INSTANTIATE_TEST_SUITE_P(Classes, ForkedProcessKind, ::testing::Values("forked", "group"));

// Where the kernel has no close_range for it, the listing marks each descriptor from 3 on (in a
// child of the test, whose own descriptors stay as they are).
TEST(ForkedProcess, TheListingMarksEveryDescriptorFromThreeCloseOnExec)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ends[2];
        if (::pipe(ends) != 0 || (::fcntl(ends[0], F_GETFD) & FD_CLOEXEC) != 0)
            ::_exit(2);
        const int standard = ::fcntl(STDERR_FILENO, F_GETFD);
        libCommon::markCloseOnExecByListing();
        const bool marked = (::fcntl(ends[0], F_GETFD) & FD_CLOEXEC) && (::fcntl(ends[1], F_GETFD) & FD_CLOEXEC);
        ::_exit(marked && ::fcntl(STDERR_FILENO, F_GETFD) == standard ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ForkedProcess, AnotherForkOfTheProcessIsLeftAlone)
{
    EXPECT_EQ(run({QStringLiteral("rawfork")}), QStringLiteral("pdeathsig 0\n"));
}

} // namespace
