// The listening server job: bound port in its signals, descriptors handed out, local-only
// binding, cancellation waking the poll.
#include "stationtest/LogCapture.h"
#include "Loopback.h"

#include "sendal/ServerJob.h"

#include "stationtest/Wait.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

using websocket::CServerJob;

namespace {

struct Events
{
    int started = 0;
    int startedPort = -1;
    std::vector<std::pair<int, int>> accepted; // descriptor, port
    int stopped = 0;
};

class Job
{
public:
    explicit Job(bool cancelFirst = false)
    {
        m_pool.setMaxThreadCount(1);
        if (cancelFirst)
            m_source.Cancel();
        job = new CServerJob(7, nullptr, m_source.GetToken());
        QObject::connect(job, &CServerJob::sigServerStarted, &m_receiver, [this](unsigned int id, int port) {
            EXPECT_EQ(id, 7u);
            ++events.started;
            events.startedPort = port;
        });
        QObject::connect(job, &CServerJob::sigAcceptedIncomingConnection, &m_receiver,
                         [this](unsigned int, int fd, int port) { events.accepted.emplace_back(fd, port); });
        QObject::connect(job, &CServerJob::sigServerStopped, &m_receiver, [this](unsigned int) { ++events.stopped; });
    }
    ~Job()
    {
        m_source.Cancel();
        m_pool.waitForDone(10000);
        for (const auto& a : events.accepted)
            ::close(a.first);
    }
    void run() { m_pool.start(job); }
    void cancel() { m_source.Cancel(); }
    bool waitStarted() { return stationtest::waitFor([this] { return events.started == 1; }, 5000); }
    bool waitStopped(int ms = 5000) { return stationtest::waitFor([this] { return events.stopped == 1; }, ms); }

    CServerJob* job;
    Events events;

private:
    utils::CancellationTokenSource m_source;
    QThreadPool m_pool;
    QObject m_receiver;
};

TEST(SendalServerJob, AnyFreePortIsReportedAndConnectionsAreHandedOut)
{
    stationtest::LogCapture log;
    Job j;
    j.job->Init(0, 10, true);
    j.run();
    ASSERT_TRUE(j.waitStarted());
    const int port = j.events.startedPort;
    ASSERT_GT(port, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtInfoMsg,
                             QStringLiteral("[ServerJob] Server started on port %1").arg(port)));

    utils::CSocket a = utils::CSocket::Connect(static_cast<unsigned short>(port), "::1", utils::Timeout::Create(2000));
    utils::CSocket b = utils::CSocket::Connect(static_cast<unsigned short>(port), "::1", utils::Timeout::Create(2000));
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(stationtest::waitFor([&] { return j.events.accepted.size() == 2; }, 5000));
    for (const auto& accepted : j.events.accepted) {
        EXPECT_EQ(accepted.second, port);
        EXPECT_GE(accepted.first, 0);
    }
    // The descriptor is the receiver's: it still works after the job handed it out.
    unsigned int sent = 0;
    ASSERT_TRUE(a.Send("ping", utils::Timeout::Create(1000), sent));
    utils::CSocket handed(j.events.accepted.front().first);
    j.events.accepted.erase(j.events.accepted.begin());
    QByteArray got;
    EXPECT_TRUE(handed.Receive(got, utils::Timeout::Create(2000)));
    EXPECT_EQ(got, QByteArray("ping"));

    const auto before = std::chrono::steady_clock::now();
    j.cancel();
    ASSERT_TRUE(j.waitStopped());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_TRUE(log.contains(QStringLiteral("default"),
                             QStringLiteral("[ServerJob] Server on port %1 is shutting down").arg(port)));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QStringLiteral("[ServerJob] Server on port %1 stopped").arg(port)));
}

TEST(SendalServerJob, LocalOnlyIsNotReachableFromOtherAddresses)
{
    Job j;
    j.job->Init(0, 10, true);
    j.run();
    ASSERT_TRUE(j.waitStarted());
    // Bound to ::1: the IPv4 loopback address is another address and finds nobody.
    utils::CSocket v4 = utils::CSocket::Connect(static_cast<unsigned short>(j.events.startedPort), "127.0.0.1",
                                                utils::Timeout::Create(1000));
    EXPECT_FALSE(v4.IsValid());
}

TEST(SendalServerJob, AlreadyCancelledJobStartsAndStopsAtOnce)
{
    Job j(true);
    j.job->Init(0, 10, false);
    j.run();
    ASSERT_TRUE(j.waitStopped());
    EXPECT_EQ(j.events.started, 1);
}

TEST(SendalServerJob, PortHeldByAnotherListenerIsABindFailure)
{
    utils::CSocket holder;
    ASSERT_TRUE(holder.Bind(0, false, false));
    ASSERT_TRUE(holder.Listen(10));
    const int port = holder.GetBoundPort();
    stationtest::LogCapture log;
    Job j;
    // Address reuse is on for a fixed port; still the job must not listen on a port of the
    // system's choosing and report it as started.
    j.job->Init(static_cast<unsigned short>(port), 10, false);
    j.run();
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[ServerJob] Failed to bind to port %1, ").arg(port)); }, 5000));
    EXPECT_EQ(j.events.started, 0);
    EXPECT_EQ(j.events.stopped, 0);
}

} // namespace
