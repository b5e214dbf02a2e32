// Peers that a test starts end with the test binary, whether its tests pass, fail or crash:
// a peer started by QProcess, and the peer's own child, neither of which dies with its parent.
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Running: present in /proc and not a zombie.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Its start time (/proc/PID/stat field 22): with the pid it names that process and no later one.
std::string startTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    std::istringstream fields(close == std::string::npos ? std::string() : text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return field;
}

// A shell that starts a sleeper of its own and waits: two processes, their pids on stdout.
struct Peer
{
    QProcess shell;
    pid_t shellPid = 0;
    pid_t childPid = 0;

    bool start()
    {
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $$ $!; wait")});
        if (!shell.waitForStarted(5000)
            || !stationtest::waitFor([&] { return shell.canReadLine() || shell.waitForReadyRead(50); }, 5000))
            return false;
        const QStringList pids = QString::fromLatin1(shell.readLine()).split(' ');
        shellPid = pids.value(0).toInt();
        childPid = pids.value(1).toInt();
        return shellPid > 0 && childPid > 0;
    }
};

// Run by the test below in a binary of its own (here it would end this binary's own bus and
// log daemons too): starts the peer, writes its pids, then ends as the environment says.
TEST(Descendants, DISABLED_PeerThenEnd)
{
    Peer* peer = new Peer; // left to the binary's end, as a suite-wide fixture would be
    ASSERT_TRUE(peer->start());
    ASSERT_TRUE(alive(peer->shellPid) && alive(peer->childPid));
    QFile out(qEnvironmentVariable("DESCENDANTS_PIDS"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::number(peer->shellPid) + ' ' + QByteArray::number(peer->childPid) + ' '
              + QByteArray::fromStdString(startTime(peer->shellPid)) + ' ' + QByteArray::fromStdString(startTime(peer->childPid)));
    out.close();
    const QString end = qEnvironmentVariable("DESCENDANTS_END");
    if (end == QLatin1String("abort"))
        std::abort();
    if (end == QLatin1String("segv"))
        std::raise(SIGSEGV);
    if (end == QLatin1String("term"))
        std::raise(SIGTERM);
    EXPECT_EQ(end, QLatin1String("pass")) << "fails on purpose";
}

TEST(Descendants, EndWithTheBinaryWhateverItsEnd)
{
    const struct
    {
        const char* end;
        bool exitsNormally;
        int exitCode;
    } cases[] = {
        {"pass", true, 0},
        {"fail", true, 1},
        {"abort", false, SIGABRT},
        {"segv", false, SIGSEGV},
        {"term", false, SIGTERM},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        const QString pidsFile = dir.filePath(QString::fromLatin1(c.end));
        QProcess binary;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESCENDANTS_PIDS"), pidsFile);
        env.insert(QStringLiteral("DESCENDANTS_END"), QString::fromLatin1(c.end));
        binary.setProcessEnvironment(env);
        binary.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=Descendants.DISABLED_PeerThenEnd")});
        ASSERT_TRUE(binary.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(binary.readAllStandardError());
        EXPECT_EQ(binary.exitStatus() == QProcess::NormalExit, c.exitsNormally);
        EXPECT_EQ(binary.exitCode(), c.exitCode) << errors.toStdString();
        QFile in(pidsFile);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QList<QByteArray> pids = in.readAll().split(' ');
        ASSERT_EQ(pids.size(), 4);
        const pid_t shell = pids[0].toInt();
        const pid_t child = pids[1].toInt();
        // The shell and its sleeper, each named.
        EXPECT_EQ(errors.count(QStringLiteral("[stationtest] ended a process left running: ")), 2) << errors.toStdString();
        for (pid_t pid : {shell, child})
            EXPECT_TRUE(errors.contains(QStringLiteral(" (pid %1)\n").arg(pid))) << errors.toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return !alive(shell) && !alive(child); }, 5000));
        // Left running after a failure: each only while it is still that process.
        for (int i : {0, 1})
            if (alive(pids[i].toInt()) && startTime(pids[i].toInt()) == pids[i + 2].toStdString())
                ::kill(pids[i].toInt(), SIGKILL);
    }
}

} // namespace
