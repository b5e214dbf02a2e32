// The powerline test runner against stand-in programs in the scratch root: an "evse" that
// records its command line and prints the chunks the test releases, and a "sudo" whose exit
// code the test chooses.

#include "uds/cPLC.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

const QString kIni = QStringLiteral("/tmp/slactest_evse_eth1.ini");

// The tests steer "evse" through files: it leaves its command line in /evse.args and waits for
// /chunk1 to /chunk3 in that order. They have to be released in the same order, as a later chunk
// stays unread until the earlier one exists.
class PlcRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDir(QStringLiteral("/usr/local/bin"));
        root.makeDir(QStringLiteral("/tmp"));
        root.makeDir(QStringLiteral("/stubs"));
        // "evse": its command line and working directory, then one chunk per released step;
        // it runs until it is terminated.
        program(QStringLiteral("/usr/local/bin/evse"),
                QStringLiteral("printf '%s\\n' \"$PWD\" \"$@\" > '%1'\n"
                               "for step in 1 2 3; do\n"
                               "  while [ ! -e '%2'$step ]; do sleep 0.02; done\n"
                               "  cat '%2'$step\n"
                               "done\n"
                               "exec sleep 30\n")
                    .arg(root.file(QStringLiteral("/evse.args")), root.file(QStringLiteral("/chunk"))));
        oldPath = qgetenv("PATH");
        qputenv("PATH", root.file(QStringLiteral("/stubs")).toLocal8Bit() + ':' + oldPath);
    }
    // PATH belongs to the whole process. Left changed, it would send later tests to this fixture's
    // stub directory.
    void TearDown() override { qputenv("PATH", oldPath); }

    void program(const QString& stationPath, const QString& body)
    {
        root.writeFile(stationPath, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
        QFile::setPermissions(root.file(stationPath), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Lets "evse" print the next chunk (written in one go, so it arrives as one read).
    void release(int step, const QByteArray& text)
    {
        const QString name = QStringLiteral("/chunk%1").arg(step);
        // The text is written under another name and then renamed, so the file appears under its
        // final name complete. The script polls for existence only and could otherwise print a
        // half-written chunk.
        root.writeFile(name + QStringLiteral(".tmp"), text);
        QFile::rename(root.file(name + QStringLiteral(".tmp")), root.file(name));
    }
    void sudoExits(int code)
    {
        // Each call replaces the stub, so one test can go through several exit codes. The
        // arguments are recorded one per line before the exit.
        program(QStringLiteral("/stubs/sudo"),
                QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexit %2\n").arg(root.file(QStringLiteral("/sudo.args"))).arg(code));
    }
    bool logged(const QString& text) const { return log.contains(text); }

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    QByteArray oldPath;
};

TEST_F(PlcRunner, WithoutSettingsFileNothingStarts)
{
    cPLC plc(QStringLiteral("eth1"), kIni);
    EXPECT_FALSE(plc.callEvse());
    EXPECT_TRUE(logged(QStringLiteral("[PLC]: ini file is missing")));
    // The missing record shows that the program was not started at all, rather than started and
    // ended.
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("/evse.args"))));
    EXPECT_FALSE(plc.stopEvse());
    EXPECT_TRUE(logged(QStringLiteral("[PLC]: no evse process running")));
}

TEST_F(PlcRunner, CommandLineAndLatestChunkDecide)
{
    root.writeFile(kIni, "[evse]\r\n");
    cPLC plc(QStringLiteral("eth1"), kIni);
    ASSERT_TRUE(plc.callEvse());
    ASSERT_TRUE(stationtest::waitFor([&] { return QFile::exists(root.file(QStringLiteral("/evse.args"))); }, 5000));
    // The shell creates the file before printf fills it, so existence alone is not enough. Six
    // line ends mean complete: the working directory plus the five arguments -i, eth1, -p, the
    // settings path and -d.
    ASSERT_TRUE(stationtest::waitFor([&] { return root.readFile(QStringLiteral("/evse.args")).count('\n') == 6; }, 5000));
    // The working directory lies inside the scratch root, but the settings path is handed over as
    // the station path, without the root in front.
    EXPECT_EQ(root.readFile(QStringLiteral("/evse.args")),
              root.file(QStringLiteral("/tmp")).toUtf8() + "\n-i\neth1\n-p\n/tmp/slactest_evse_eth1.ini\n-d\n");

    release(1, "evse: MatchedState: Charging\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return plc.chargingReached(); }, 5000));
    // A later chunk without the phrase takes the match back.
    release(2, "evse: waiting\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return !plc.chargingReached(); }, 5000));
    release(3, "evse: MatchedState: Charging\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return plc.chargingReached(); }, 5000));

    EXPECT_TRUE(plc.stopEvse());
    // The third chunk had set the match, so stopping has to clear it along with the process.
    EXPECT_FALSE(plc.chargingReached());
    EXPECT_FALSE(plc.isRunning());
    EXPECT_FALSE(plc.stopEvse());
}

TEST_F(PlcRunner, ProgramThatCannotStartDoesNotCountAsRunning)
{
    root.writeFile(kIni, "x\r\n");
    // The settings file exists, so the call gets past that check and fails at the start of the
    // program itself. The 500 handed to the constructor keeps the wait short.
    QFile::remove(root.file(QStringLiteral("/usr/local/bin/evse")));
    cPLC plc(QStringLiteral("eth1"), kIni, 500);
    EXPECT_FALSE(plc.callEvse());
    EXPECT_FALSE(plc.isRunning());
    EXPECT_TRUE(logged(QStringLiteral("[PLC]: Timeout waiting for process")));
}

TEST_F(PlcRunner, SeccUnitControlNeedsExitCodeZero)
{
    cPLC plc(QStringLiteral("eth1"), kIni, 500);
    sudoExits(0);
    EXPECT_TRUE(plc.controlSeccService(false));
    // sudo gets the full path of systemctl, mapped into the scratch root, then the action and the
    // unit. False asks for stop, true for start.
    EXPECT_EQ(root.readFile(QStringLiteral("/sudo.args")),
              root.file(QStringLiteral("/bin/systemctl")).toUtf8() + "\nstop\nbrannock.service\n");
    EXPECT_TRUE(logged(QStringLiteral(" process successfully completed")));
    sudoExits(1);
    EXPECT_FALSE(plc.controlSeccService(true));
    // The second run has replaced the record, so a start found here belongs to this call.
    EXPECT_TRUE(root.readFile(QStringLiteral("/sudo.args")).contains("\nstart\n"));
    // A command that hangs ends with the wait.
    program(QStringLiteral("/stubs/sudo"), QStringLiteral("exec sleep 30\n"));
    // The stub sleeps for 30 s, far beyond the 500 ms given to the constructor, so the result
    // comes from the wait running out and not from an exit code.
    EXPECT_FALSE(plc.controlSeccService(true));
    EXPECT_TRUE(logged(QStringLiteral(" process not completed")));
}

} // namespace
