// The daemon killed with SIGKILL at random moments while a client changes a setting over
// REST, one request after the other: every change it answered is with the owning service (the
// stand-in's LED controller) afterwards. The seed is printed; STATION_KILL_SEED repeats a run.
// Port 5003 is fixed: the binary has its own network namespace.

#include <standin/StandinClient.h>
#include <stationtest/DaemonRunner.h>
#include <stationtest/KillLoop.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>

namespace {

const QString kLed = QStringLiteral("de.Velmora.sysCtrl.LEDController");
const QString kLevel = QStringLiteral("manualBrightnessLevel");

QNetworkRequest request(const QString& path)
{
    QNetworkRequest out(QUrl(QStringLiteral("http://127.0.0.1:5003") + path));
    out.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return out;
}

TEST(PellworthKill, AnsweredSettingsAreWithTheirOwnerAfterAKillAtAnyMoment)
{
    stationtest::station();
    standin::StandinClient standin;
    ASSERT_TRUE(standin.start()) << qPrintable(standin.output());
    const unsigned seed = stationtest::killSeed();
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    QNetworkAccessManager http;

    // Levels sent start above any the stand-in starts with; none is answered yet, so before the
    // first answer the stand-in may still hold its own.
    int sent = 1000;
    int answered = 0;
    int answeredTotal = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << " seed " << seed);
        stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")));
        ASSERT_TRUE(daemon.start());
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                std::unique_ptr<QNetworkReply> reply(http.get(request(QStringLiteral("/"))));
                stationtest::waitFor([&] { return reply->isFinished(); }, 1000);
                return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 404;
            },
            10000))
            << qPrintable(daemon.output());

        // Each level higher than the last; the next request goes out once the last is answered.
        const int killAtMs = int(random() % 150);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QNetworkReply> reply;
        int inFlight = 0;
        while (clock.elapsed() < killAtMs) {
            if (reply && reply->isFinished()) {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                EXPECT_EQ(status / 100, 2) << "level " << inFlight;
                answered = inFlight;
                ++answeredTotal;
                reply.reset();
            }
            if (!reply) {
                inFlight = ++sent;
                reply.reset(http.put(request(QStringLiteral("/api/v2/system/led/luminosity")),
                                     QStringLiteral("{\"value\":%1}").arg(inFlight).toUtf8()));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ASSERT_NE(daemon.terminate(SIGKILL, 5000), -2);
        if (reply && reply->isFinished()
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2)
            answered = inFlight;
        reply.reset();

        const int level = standin.property(kLed, kLevel).toInt();
        EXPECT_GE(level, answered) << "answered level " << answered << " lost, the LED controller holds " << level;
        EXPECT_LE(level, sent);
    }
    std::printf("%d settings were answered before the kills\n", answeredTotal);
    EXPECT_GT(answeredTotal, 0);
}

} // namespace
