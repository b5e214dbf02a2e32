/*
 * Starts a helper program as a child process, sends it SIGTERM at a chosen moment and checks its
 * exit code and printed text. The helper's path comes from the OLVEDO_SIGNAL_CHILD environment
 * variable, and its mode is the one argument. Each test waits for READY before it signals, since
 * an earlier SIGTERM could arrive before the handler is installed. The output gathers in one
 * buffer, which the tests search once the child has ended.
 */
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class Child
{
public:
    explicit Child(const char* mode)
    {
        m_process.start(QString::fromLocal8Bit(qgetenv("OLVEDO_SIGNAL_CHILD")), {QString::fromLatin1(mode)});
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // An ASSERT that fails leaves the test with the child still running, and a slow child
            // outlives a single SIGTERM, so SIGKILL is used.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitFor(const QByteArray& text)
    {
        // At most 100 waits of 100 ms, about ten seconds; text that came with an earlier read
        // counts at once.
        for (int i = 0; i < 100 && !m_output.contains(text); ++i) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAllStandardOutput();
        }
        return m_output.contains(text);
    }
    // Only while it runs: QProcess's pid is 0 once it has taken the end, and kill(0) signals
    // this process's whole group.
    void signal(int number)
    {
        if (m_process.state() == QProcess::Running && m_process.processId() > 0)
            ::kill(pid_t(m_process.processId()), number);
    }
    int exitCode()
    {
        EXPECT_TRUE(m_process.waitForFinished(10000));
        // Takes what was printed after the last wait, so output() is complete only after this
        // call.
        m_output += m_process.readAllStandardOutput();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        return m_process.exitCode();
    }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(OlvedoSignals, FirstTermAsksForAnOrderlyShutdown)
{
    Child child("run");
    ASSERT_TRUE(child.waitFor("READY"));
    child.signal(SIGTERM);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.output().count("\nSIGNAL 15, request to close application\n"), 1);
    EXPECT_TRUE(child.output().contains("SHUTDOWN 0 false"));
    EXPECT_FALSE(child.output().contains("exit immediately"));
}

TEST(OlvedoSignals, SecondTermEndsAtOnceWith255)
{
    Child child("slow");
    ASSERT_TRUE(child.waitFor("READY"));
    child.signal(SIGTERM);
    // Pending SIGTERMs do not queue: two sent back to back could merge into one, so the first must
    // show its effect before the second goes out.
    ASSERT_TRUE(child.waitFor("SHUTDOWN 0 false"));
    child.signal(SIGTERM);
    EXPECT_EQ(child.exitCode(), 255);
    EXPECT_EQ(child.output().count("request to close application"), 1);
    EXPECT_TRUE(child.output().contains("\nSIGNAL 15, program will exit immediately\n"));
}

TEST(OlvedoSignals, TermOutsideTheLoopsLifeEndsAtOnce)
{
    for (const char* mode : {"early", "late"}) {
        Child child(mode);
        ASSERT_TRUE(child.waitFor("READY")) << mode;
        child.signal(SIGTERM);
        // A child that no signal ends returns 3 after its own ten seconds, so 255 shows that the
        // handler ended it.
        EXPECT_EQ(child.exitCode(), 255) << mode;
        EXPECT_TRUE(child.output().contains("\nSIGNAL 15, program will exit immediately\n")) << mode;
        EXPECT_FALSE(child.output().contains("request to close application")) << mode;
    }
}

} // namespace
