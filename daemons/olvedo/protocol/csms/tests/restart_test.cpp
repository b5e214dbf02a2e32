// Queued transaction frames survive a killed process: the real persistency daemon keeps them,
// and after the restart the strict CSMS receives them in order, under their original ids, with
// the transaction id it gave.
#include "NodePeer.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

class Queuer
{
public:
    explicit Queuer(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("OLVEDO_CSMS_QUEUER"), arguments);
    }
    ~Queuer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitFor(const QByteArray& line)
    {
        return stationtest::waitFor(
            [&] {
                m_process.waitForReadyRead(20);
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(line);
            },
            15000);
    }
    // Only while it runs: QProcess's pid is 0 once it has taken the end, and kill(0) signals
    // this process's whole group.
    void kill()
    {
        if (m_process.state() == QProcess::Running && m_process.processId() > 0)
            ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(OlvedoRestart, QueuedTransactionFramesSurviveAKill)
{
    stationtest::station();
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    ASSERT_TRUE(stationtest::startVaultKeeper(vaultkeeper));
    {
        Queuer queuer({"queue"});
        ASSERT_TRUE(queuer.waitFor("QUEUED"));
        queuer.kill();
    }
    sendaltest::Peer peer;
    ASSERT_TRUE(peer.startNode("daemons/olvedo/protocol/csms/tests/peers/calls16.js", {}));
    Queuer queuer({"deliver", QString::number(peer.port())});
    ASSERT_TRUE(queuer.waitFor("READY"));
    EXPECT_FALSE(peer.waitForLine("CALL BootNotification 5").isEmpty()) << "new ids start above the stored ones";
    EXPECT_FALSE(peer.waitForLine("CALL StartTransaction 1", 15000).isEmpty());
    EXPECT_FALSE(peer.waitForLine("CALL MeterValues 2 tx=42", 15000).isEmpty());
    EXPECT_FALSE(peer.waitForLine("CALL MeterValues 3 tx=42", 15000).isEmpty());
    EXPECT_FALSE(peer.waitForLine("CALL StopTransaction 4 tx=42", 15000).isEmpty());
    EXPECT_EQ(peer.linesStartingWith("CALL ").size(), 5);
    EXPECT_TRUE(peer.linesStartingWith("FAIL").isEmpty()) << peer.linesStartingWith("FAIL").join(" | ").toStdString();
    vaultkeeper->terminate();
}

} // namespace
