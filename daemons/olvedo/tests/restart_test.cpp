// The built daemon killed with SIGKILL during a transaction and started again without the
// status file (as after a power loss): the persisted transaction and the CSMS proxy's persisted
// queue hand the strict CSMS exactly one answered StartTransaction and one StopTransaction per
// transaction, on the transaction id the CSMS gave.

#include "OlvedoStation.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>

namespace {

using namespace olvtest;

const QString kScc = QStringLiteral("de.tolvik.SCC");

// The SECC daemon's vehicle: 0 unplugged, 3 connection established.
bool plug(Neighbours& n, int chargeState)
{
    return n.peers.setProperty(kScc, QStringLiteral("ChargeState"), chargeState)
           && n.peers.emitSignal(kScc, QStringLiteral("chargingStateChanged"), {chargeState});
}

bool showCard(const QString& tag)
{
    return call({QStringLiteral("methNewRFIDTagInfo"), QStringLiteral("s"),
                 QStringLiteral("{\"tag\":{\"present\":true,\"id\":\"%1\",\"technologyType\":1,"
                                "\"technologyName\":\"ISO14443A\"},\"timestamp\":\"2026-12-17T20:00:00Z\"}")
                     .arg(tag)});
}

// The CSMS asks for a Heartbeat and sees it come: it leaves after every CALL queued before it.
bool heartbeatOnRequest(Neighbours& n, const QString& id)
{
    const auto heartbeats = [&] {
        return n.csms.linesStartingWith(id + QLatin1Char(' ')).filter(QRegularExpression(QStringLiteral(" HEARTBEAT$"))).size();
    };
    const int before = heartbeats();
    n.csms.write(QStringLiteral("CALL %1 TriggerMessage {\"requestedMessage\":\"Heartbeat\"}").arg(id).toUtf8());
    return stationtest::waitFor([&] { return heartbeats() > before; }, 10000);
}

// The CSMS's lines of a station: "START id json" and "STOP json".
struct Transactions
{
    QList<int> startIds;
    QList<QJsonObject> stops;

    Transactions(Neighbours& n, const QString& id)
    {
        for (const QString& line : n.csms.linesStartingWith(id + QLatin1Char(' '))) {
            const QString what = line.section(QLatin1Char(' '), 2, 2);
            if (what == QLatin1String("START"))
                startIds << line.section(QLatin1Char(' '), 3, 3).toInt();
            else if (what == QLatin1String("STOP"))
                stops << QJsonDocument::fromJson(line.section(QLatin1Char(' '), 3).toUtf8()).object();
        }
    }
};

enum class KilledWhile { StartQueued, Ongoing, StopQueued };

struct Kill
{
    const char* identity;
    KilledWhile when;
};

class OlvedoKilled : public ::testing::TestWithParam<Kill>
{
protected:
    void TearDown() override { plug(Neighbours::get(), 0); }
};

TEST_P(OlvedoKilled, TheCsmsGetsOneStartAndOneStopOnItsTransactionId)
{
    const Kill& c = GetParam();
    const QString id = QLatin1String(c.identity);
    Neighbours& n = Neighbours::get();
    // Without the status file the restart counts as a power-up, not as a restart of the daemon.
    QFile::remove(station::qpath(QStringLiteral("/run/OCPP.status")));
    const auto sent = [&](const char* what, int count) {
        return stationtest::waitFor(
            [&] {
                const Transactions t(n, id);
                return (QLatin1String(what) == QLatin1String("START") ? t.startIds.size() : t.stops.size()) >= count;
            },
            20000);
    };

    auto daemon = connectedOlvedo(n, id);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(plug(n, 3));
    ASSERT_TRUE(showCard(QStringLiteral("04A1B2C3")));
    ASSERT_TRUE(sent("START", 1)) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    if (c.when != KilledWhile::StartQueued) {
        // Answered and ongoing: the vehicle may charge.
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return !n.csms.linesStartingWith(id + QLatin1Char(' ')).filter(QStringLiteral(" Charging ")).isEmpty()
                         || !n.csms.linesStartingWith(id + QLatin1Char(' ')).filter(QStringLiteral(" SuspendedEV")).isEmpty(); },
            15000))
            << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    }
    if (c.when == KilledWhile::StopQueued) {
        ASSERT_TRUE(plug(n, 0));
        ASSERT_TRUE(sent("STOP", 1)) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    }
    EXPECT_NE(daemon->terminate(SIGKILL), 0);
    daemon.reset();

    daemon = startOlvedo();
    ASSERT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    const int stopsAfter = c.when == KilledWhile::StopQueued ? 2 : 1;
    ASSERT_TRUE(sent("STOP", stopsAfter)) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    // A heartbeat the CSMS asks for now marks the end of what the restart sends on its own: a
    // second stop of a restored transaction would have been queued at start-up, before it.
    ASSERT_TRUE(stationtest::waitFor([&] { return property("propIsOcppConnected") == QLatin1String("b true"); }, 15000));
    ASSERT_TRUE(heartbeatOnRequest(n, id)) << qPrintable(n.csms.linesStartingWith(id).join('\n'));

    const Transactions t(n, id);
    // The held start is sent again from the queue and answered then: its id is the CSMS's.
    ASSERT_EQ(t.startIds.size(), c.when == KilledWhile::StartQueued ? 2 : 1) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    const int transactionId = t.startIds.last();
    ASSERT_EQ(t.stops.size(), stopsAfter) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    for (const QJsonObject& stop : t.stops) {
        EXPECT_EQ(stop.value(QStringLiteral("transactionId")).toInt(), transactionId);
        EXPECT_EQ(stop.value(QStringLiteral("idTag")).toString(), QStringLiteral("04A1B2C3"));
        EXPECT_EQ(stop.value(QStringLiteral("reason")).toString(),
                  c.when == KilledWhile::StopQueued ? QStringLiteral("EVDisconnected") : QStringLiteral("PowerLoss"));
    }
    // The held stop comes again unchanged, not as a second stop of a restored transaction.
    if (c.when == KilledWhile::StopQueued)
        EXPECT_EQ(t.stops.at(0), t.stops.at(1));
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty())
        << qPrintable(n.csms.linesStartingWith(QStringLiteral("FAIL")).join('\n'));
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Olvedo, OlvedoKilled,
                         ::testing::Values(Kill{"holdstart-60-killqueued", KilledWhile::StartQueued},
                                           Kill{"accept-60-killongoing", KilledWhile::Ongoing},
                                           Kill{"holdstop-60-killstop", KilledWhile::StopQueued}),
                         [](const ::testing::TestParamInfo<Kill>& info) {
                             return std::string(info.param.identity).substr(std::string(info.param.identity).rfind('-') + 1);
                         });

} // namespace

namespace {

// A reservation cancelled while a vehicle is plugged in (the connector Preparing, not Reserved)
// is Accepted and gone from the store: after SIGKILL and a start, the next card starts its
// transaction, where a kept reservation refused it as one "with a different tag".
TEST(OlvedoReservation, CancelledWithAVehiclePluggedInStaysCancelledThroughAKill)
{
    Neighbours& n = Neighbours::get();
    const QString id = QStringLiteral("accept-60-cancelkill");
    QFile::remove(station::qpath(QStringLiteral("/run/OCPP.status")));
    const auto seen = [&](const QString& prefix) {
        return stationtest::waitFor(
            [&] {
                for (const QString& l : n.csms.linesStartingWith(id + QLatin1Char(' ')))
                    if (l.section(QLatin1Char(' '), 2).startsWith(prefix))
                        return true;
                return false;
            },
            20000);
    };
    const auto csmsCall = [&](const QString& action, const QString& json) {
        n.csms.write(QStringLiteral("CALL %1 %2 %3").arg(id, action, json).toUtf8());
    };

    auto daemon = connectedOlvedo(n, id);
    ASSERT_TRUE(daemon);
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    csmsCall(QStringLiteral("ReserveNow"),
             QStringLiteral(R"({"connectorId":1,"expiryDate":"%1","idTag":"RES-1","reservationId":42})").arg(expiry));
    ASSERT_TRUE(seen(QStringLiteral(R"(CALL ReserveNow {"status":"Accepted"})")))
        << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    ASSERT_TRUE(seen(QStringLiteral("STATUS 1 Reserved")));
    ASSERT_TRUE(plug(n, 3));
    ASSERT_TRUE(seen(QStringLiteral("STATUS 1 Preparing"))) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    csmsCall(QStringLiteral("CancelReservation"), QStringLiteral(R"({"reservationId":42})"));
    EXPECT_TRUE(seen(QStringLiteral(R"(CALL CancelReservation {"status":"Accepted"})")))
        << qPrintable(n.csms.linesStartingWith(id).join('\n'));

    EXPECT_NE(daemon->terminate(SIGKILL), 0);
    daemon.reset();
    daemon = startOlvedo();
    ASSERT_TRUE(daemon->waitForBusName(kService, 15000)) << qPrintable(daemon->output());
    ASSERT_TRUE(stationtest::waitFor([&] { return property("propIsOcppConnected") == QLatin1String("b true"); }, 15000));
    // A card of its own: the kill tests' card must not be in the authorization cache.
    ASSERT_TRUE(showCard(QStringLiteral("04C0FFEE")));
    EXPECT_TRUE(seen(QStringLiteral("START "))) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    EXPECT_FALSE(daemon->output().contains(QLatin1String("reservation with a different tag")));
    ASSERT_TRUE(plug(n, 0));
    EXPECT_TRUE(seen(QStringLiteral("STOP "))) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    // The heartbeat asked for now goes once the stop is answered and off the stored queue,
    // which the next test's daemon reads.
    EXPECT_TRUE(heartbeatOnRequest(n, id)) << qPrintable(n.csms.linesStartingWith(id).join('\n'));
    EXPECT_TRUE(n.csms.linesStartingWith(QStringLiteral("FAIL")).isEmpty())
        << qPrintable(n.csms.linesStartingWith(QStringLiteral("FAIL")).join('\n'));
    EXPECT_EQ(daemon->terminate(SIGTERM), 0);
}

} // namespace
