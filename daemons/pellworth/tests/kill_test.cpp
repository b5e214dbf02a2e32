// The daemon killed with SIGKILL at random moments while a client changes a setting over
// REST, one request after the other: every change it answered with 2xx is with the owning
// service afterwards, for each family of writes (the stand-in as the system controller and the
// connection manager, the peer fakes as the SECC, charge authorization and OCPP daemons). The
// seed is printed; STATION_KILL_SEED repeats a run. Port 5003 is fixed: the binary has its own
// network namespace.

#include "Owners.h"

#include <standin/StandinClient.h>
#include <stationtest/DaemonRunner.h>
#include <stationtest/KillLoop.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace {

QNetworkRequest request(const QString& path)
{
    QNetworkRequest out(QUrl(QStringLiteral("http://127.0.0.1:5003") + path));
    out.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return out;
}

// What one family's requests left: the numbers answered 2xx (in order, over all rounds), the one
// still unanswered at the kill (0 for none) and the last one sent.
struct sWrites
{
    int round = 0;
    QList<int> answered;
    QList<int> answeredThisRound;
    int unanswered = 0;
    int sent = 0;
    int last() const { return answered.isEmpty() ? 0 : answered.last(); }
};

using Check = std::function<testing::AssertionResult(const sWrites&)>;

struct Family
{
    const char* name;
    const char* method;
    const char* path;
    std::function<QByteArray(int n, int round)> body;
    Check ownerHolds;
    std::function<void()> prepare = [] {};
};

// A number property that only grows: the owner holds the last answered one or a later one sent.
Check growing(standin::StandinClient& (*peer)(), QString interface, QString property,
              std::function<int(QVariant)> number = [](const QVariant& v) { return v.toInt(); })
{
    return [=](const sWrites& writes) {
        const int held = number(peer().property(interface, property));
        if (held >= writes.last() && held <= writes.sent)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << interface.toStdString() << "." << property.toStdString() << " holds "
                                           << held << ", answered " << writes.last() << ", sent " << writes.sent;
    };
}

// A method whose every answered call reached the owner: its argument is among the calls it got
// this round.
Check received(standin::StandinClient& (*peer)(), QString interface, QString member, int argument,
               std::function<int(QJsonValue)> number)
{
    return [=](const sWrites& writes) {
        QSet<int> got;
        for (const QJsonValue& call : peer().calls(interface, member))
            got.insert(number(call.toObject().value(QStringLiteral("args")).toArray().at(argument)));
        for (int n : writes.answeredThisRound)
            if (!got.contains(n))
                return testing::AssertionFailure() << member.toStdString() << " " << n << " was answered, never received";
        return testing::AssertionSuccess();
    };
}

int suffixNumber(const QString& text) { return text.mid(text.lastIndexOf(QLatin1Char('-')) + 1).toInt(); }

int timeoutOf(int n) { return 15 + n % 166; }

const Family kFamilies[] = {
    {"led", "PUT", "/api/v2/system/led/luminosity", [](int n, int) { return QStringLiteral("{\"value\":%1}").arg(n).toUtf8(); },
     growing(outside, QStringLiteral("de.Velmora.sysCtrl.LEDController"), QStringLiteral("manualBrightnessLevel"))},
    {"charging", "PUT", "/api/v2/charging/limits",
     [](int n, int) { return QStringLiteral("{\"maxCurrent\":%1,\"maxPower\":11000.5}").arg(n).toUtf8(); },
     growing(fakes, QStringLiteral("de.tolvik.SCC"), QStringLiteral("propHMICurrentLimit"))},
    // On in odd rounds, off in even ones: once one write of a round is answered, the owner holds
    // that round's state.
    {"free charging", "PUT", "/api/v2/charging/free-charging",
     [](int, int round) { return QByteArray(round % 2 ? "{\"enabled\":true}" : "{\"enabled\":false}"); },
     [](const sWrites& writes) {
         const bool held = fakes().property(QStringLiteral("de.Velmora.permira"), QStringLiteral("isFreeChargingEnabled")).toBool();
         if (writes.answeredThisRound.isEmpty() || held == bool(writes.round % 2))
             return testing::AssertionSuccess();
         return testing::AssertionFailure() << "free charging " << held << " after " << writes.answeredThisRound.size()
                                            << " answered writes of " << bool(writes.round % 2);
     },
     [] { fakes().setProperty(QStringLiteral("de.Velmora.permira"), QStringLiteral("isFreeChargingEnabled"), false); }},
    {"network", "PUT", "/api/v2/connection/ethernet",
     [](int n, int) { return QStringLiteral("{\"dhcpActive\":true,\"hostname\":\"box-%1\"}").arg(n).toUtf8(); },
     growing(outside, QStringLiteral("de.Velmora.ZURovu.EthernetStatus"), QStringLiteral("hostname"),
             [](const QVariant& v) { return suffixNumber(v.toString()); })},
    {"ocpp", "PUT", "/api/v2/connection/ocpp/vehicle-connection-timeout",
     [](int n, int) { return QStringLiteral("{\"timeout\":%1}").arg(timeoutOf(n)).toUtf8(); },
     [](const sWrites& writes) {
         sWrites timeouts = writes;
         timeouts.answeredThisRound.clear();
         for (int n : writes.answeredThisRound)
             timeouts.answeredThisRound << timeoutOf(n);
         return received(fakes, QStringLiteral("de.velmora.OCPP"), QStringLiteral("methSetVehicleConnectionTimeout"), 0,
                         [](const QJsonValue& v) { return v.toInt(); })(timeouts);
     }},
    {"access", "PUT", "/api/v2/system/password/user",
     [](int n, int) { return QStringLiteral("{\"oldPassword\":\"old-pw\",\"password\":\"pw-%1\"}").arg(n).toUtf8(); },
     received(outside, QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("updateWebPasswd"), 1,
              [](const QJsonValue& v) { return suffixNumber(v.toString()); }),
     [] {
         outside().replyWith(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("checkWebPasswd"), {true});
         outside().replyWith(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("updateWebPasswd"), {true});
     }},
};

void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class PellworthKill : public ::testing::TestWithParam<Family>
{
};

TEST_P(PellworthKill, AnsweredWritesAreWithTheirOwnerAfterAKillAtAnyMoment)
{
    const Family& family = GetParam();
    stationtest::station();
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(fakes().isRunning());
    family.prepare();
    const unsigned seed = stationtest::killSeed();
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    // Numbers sent start above any the owners start with; before the first answer an owner may
    // still hold its own.
    sWrites writes;
    writes.sent = 1000;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(testing::Message() << family.name << " round " << round << " seed " << seed);
        ASSERT_TRUE(outside().clearCalls());
        ASSERT_TRUE(fakes().clearCalls());
        writes.answeredThisRound.clear();
        writes.round = round;
        // A client of its own per round: connections the kill broke stay out of the next one's way.
        QNetworkAccessManager http;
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

        // Each number higher than the last; the next request goes out once the last is answered.
        const int killAtMs = int(random() % 150);
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QNetworkReply> reply;
        int inFlight = 0;
        const auto settle = [&] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            EXPECT_EQ(status / 100, 2) << family.path << " " << inFlight << ": " << reply->readAll().constData();
            if (status / 100 == 2) {
                writes.answered << inFlight;
                writes.answeredThisRound << inFlight;
            }
            reply.reset();
        };
        while (clock.elapsed() < killAtMs) {
            if (reply && reply->isFinished())
                settle();
            if (!reply) {
                inFlight = ++writes.sent;
                reply.reset(http.sendCustomRequest(request(QLatin1String(family.path)), family.method,
                                             family.body(inFlight, round)));
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ASSERT_NE(daemon.terminate(SIGKILL, stationtest::kKilledExitMs), -2);
        QCoreApplication::processEvents();
        writes.unanswered = 0;
        if (reply && reply->isFinished() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            settle();
        else if (reply)
            writes.unanswered = inFlight;
        reply.reset();

        EXPECT_TRUE(family.ownerHolds(writes));
    }
    std::printf("%s: %d writes were answered before the kills\n", family.name, int(writes.answered.size()));
    EXPECT_GT(writes.answered.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, PellworthKill, ::testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
