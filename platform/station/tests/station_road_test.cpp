// The charging road end to end, as a user drives it: the local run (scripts/station.sh) with
// the real persistency, trouble-code, co-processor, SECC and OCPP daemons, then its plug-in
// command (pev for SLAC, the EV simulator for the ISO 15118-2 session, a card for EIM) against
// the strict CSMS, once per OCPP version. The OCPP daemon is killed with SIGKILL mid-session and
// started again by the local run; every transaction message must still reach the CSMS once,
// apart from re-sends of what it had not confirmed. SIGTERM then ends every daemon.

#include "BoardSeries.h"
#include "RoadLog.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LocalRunRoot.h"
#include "stationtest/Process.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace stationroad;

// The SHA-1 of a PEM certificate's DER, as the SECC daemon logs a hash: its first ten bytes,
// each in hex without a leading zero.
QString loggedDigest(const QString& pemPath)
{
    QByteArray body;
    for (const QByteArray& line : text(pemPath).toLatin1().split('\n'))
        if (!line.startsWith("-----"))
            body += line.trimmed();
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(body), QCryptographicHash::Sha1);
    QString logged;
    for (int i = 0; i < 10 && i < digest.size(); ++i)
        logged += QString::number(quint8(digest.at(i)), 16);
    return logged;
}

QStringList stationDaemons()
{
    QStringList names;
    for (const auto& line : stationDaemonLines())
        names << line.first;
    return names;
}

// SIGTERM ends every daemon of the local run with status 0, but for three built so: the
// persistency daemon returns 1 from a normal run (which the run tells), the co-processor
// daemon and the Modbus server have no handler and end by the signal.
void expectEveryDaemonEndsAsAtAnyStop(stationtest::DaemonRunner& station, const QString& root, bool ocpp16)
{
    station.terminate(SIGTERM, 30000);
    const QString output = station.output();
    const std::map<QString, QString> builtSo{{QStringLiteral("VaultKeeper"), QStringLiteral("1, its normal end")},
                                             {QStringLiteral("Murrik"), QStringLiteral("143")},
                                             {QStringLiteral("fieldBridge-station"), QStringLiteral("143")}};
    int daemons = 0;
    for (const QString& name : stationDaemons()) {
        ++daemons;
        // The OCPP 2.0.1 daemon connects whatever the settings say: the 1.6 run leaves it out.
        if (ocpp16 && name == QLatin1String("Tessark"))
            continue;
        const auto expected = builtSo.find(name);
        const QString status = expected == builtSo.end() ? QStringLiteral("0") : expected->second;
        const bool ended = output.contains(QStringLiteral("station: %1 exited (status %2)\n").arg(name).arg(status));
        EXPECT_TRUE(ended) << name.toStdString() << "\n" << output.toStdString();
        if (!ended) // its own output tells why
            std::cerr << text(root + QStringLiteral("/run/%1.out").arg(name)).right(6000).toStdString();
    }
    EXPECT_GE(daemons, 10);
}

// OCPP 2.0.1: TransactionEvent Started, metered Updates and Ended of one transaction, its
// sequence numbers in order, and only the unconfirmed tail of the killed connection repeated.
void checkTransactionEvents(const CsmsLog& log, int connectionsBefore)
{
    const std::vector<const Call*> events = log.of(QStringLiteral("TransactionEvent"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()->eventType(), QStringLiteral("Started"));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Call* e) {
        return e->eventType() == QLatin1String("Updated") && e->hasSamples();
    })) << "no metered update";
    EXPECT_EQ(events.back()->eventType(), QStringLiteral("Ended"));
    std::set<QString> transactions;
    std::map<int, std::vector<const Call*>> bySeqNo;
    int lastFirstSeen = -1;
    for (const Call* e : events) {
        transactions.insert(e->transactionId());
        if (bySeqNo[e->seqNo()].empty()) {
            EXPECT_GT(e->seqNo(), lastFirstSeen) << "out of order at line " << e->line;
            lastFirstSeen = e->seqNo();
        }
        bySeqNo[e->seqNo()].push_back(e);
    }
    EXPECT_EQ(transactions.size(), 1u);
    ASSERT_EQ(bySeqNo.begin()->first, 0);
    EXPECT_EQ(bySeqNo.rbegin()->first, int(bySeqNo.size()) - 1) << "a sequence number is missing";
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Call* e) { return e->connection == connectionsBefore; }))
        << "no event before the kill";
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Call* e) { return e->connection > connectionsBefore; }))
        << "no event after the kill";
    // Repeated events: sent last on the killed connection, unchanged, sent again on the next.
    std::vector<const Call*> killed;
    for (const Call* e : events)
        if (e->connection == connectionsBefore)
            killed.push_back(e);
    size_t repeated = 0;
    for (const auto& [seqNo, copies] : bySeqNo) {
        ASSERT_LE(copies.size(), 2u) << "seqNo " << seqNo;
        if (copies.size() < 2)
            continue;
        ++repeated;
        EXPECT_EQ(copies[0]->connection, connectionsBefore) << "seqNo " << seqNo;
        EXPECT_EQ(copies[1]->connection, connectionsBefore + 1) << "seqNo " << seqNo;
        EXPECT_EQ(copies[0]->payload, copies[1]->payload) << "seqNo " << seqNo;
    }
    for (size_t i = 0; i < killed.size(); ++i)
        EXPECT_EQ(bySeqNo[killed[i]->seqNo()].size() == 2, i + repeated >= killed.size())
            << "only the unconfirmed tail of the killed connection repeats (seqNo " << killed[i]->seqNo() << ")";
}

// OCPP 1.6: the card authorized, one StartTransaction answered with the transaction id,
// Charging, MeterValues of that transaction on both sides of the kill with the register rising
// between meterStart and meterStop, one StopTransaction, and Available once the car is gone.
// A message comes twice only as the re-send of one the killed daemon sent last, unchanged.
// The restarted daemon counts its message ids from the start again, so a re-send is the same
// action, id and payload, not the same id alone.
void checkTransactionMessages(const CsmsLog& log, int connectionsBefore)
{
    const auto frameOf = [](const Call& c) {
        return c.action + QLatin1Char(' ') + c.messageId + QLatin1Char(' ')
               + QString::fromUtf8(QJsonDocument(c.payload).toJson(QJsonDocument::Compact));
    };
    std::map<QString, std::vector<const Call*>> byFrame;
    for (const Call& c : log.calls)
        byFrame[frameOf(c)].push_back(&c);
    for (const auto& entry : byFrame) {
        const QString& messageId = entry.second.front()->messageId;
        const std::vector<const Call*>& copies = entry.second;
        ASSERT_LE(copies.size(), 2u) << "message " << messageId.toStdString();
        if (copies.size() < 2)
            continue;
        EXPECT_EQ(copies[0]->connection, connectionsBefore) << "message " << messageId.toStdString();
        EXPECT_EQ(copies[1]->connection, connectionsBefore + 1) << "message " << messageId.toStdString();
        EXPECT_EQ(copies[0]->payload, copies[1]->payload) << "message " << messageId.toStdString();
        const bool lastOfTheKilled = std::none_of(log.calls.begin(), log.calls.end(), [&](const Call& c) {
            return c.connection == connectionsBefore && c.line > copies[0]->line && frameOf(c) != entry.first;
        });
        EXPECT_TRUE(lastOfTheKilled) << "message " << messageId.toStdString() << " repeated from the middle";
    }
    const auto once = [&](const char* action) {
        std::vector<const Call*> found;
        for (const Call* c : log.of(QLatin1String(action)))
            if (byFrame[frameOf(*c)].front() == c)
                found.push_back(c);
        return found;
    };

    const std::vector<const Call*> starts = once("StartTransaction");
    ASSERT_EQ(starts.size(), 1u);
    const Call& start = *starts.front();
    const std::vector<const Call*> authorizations = log.of(QStringLiteral("Authorize"));
    EXPECT_TRUE(std::any_of(authorizations.begin(), authorizations.end(), [&](const Call* a) {
        return a->line < start.line && a->text("idTag") == start.text("idTag");
    })) << "no Authorize of " << start.text("idTag").toStdString() << " before the start";
    const int transactionId = start.answer.value(QStringLiteral("transactionId")).toInt(-1);
    ASSERT_GE(transactionId, 0) << "the start was not answered";
    EXPECT_TRUE(log.hasStatusAfter(QStringLiteral("Charging"), start.line));

    const std::vector<const Call*> meterValues = log.of(QStringLiteral("MeterValues"));
    for (const Call* m : meterValues)
        EXPECT_EQ(m->number("transactionId"), transactionId) << "line " << m->line;
    EXPECT_TRUE(std::any_of(meterValues.begin(), meterValues.end(),
                            [&](const Call* m) { return m->connection == connectionsBefore; }))
        << "no MeterValues before the kill";
    EXPECT_TRUE(std::any_of(meterValues.begin(), meterValues.end(),
                            [&](const Call* m) { return m->connection > connectionsBefore; }))
        << "no MeterValues after the kill: the transaction did not go on";

    const std::vector<const Call*> stops = once("StopTransaction");
    ASSERT_EQ(stops.size(), 1u);
    const Call& stop = *stops.front();
    EXPECT_EQ(stop.number("transactionId"), transactionId);
    const int meterStart = start.number("meterStart");
    const int meterStop = stop.number("meterStop");
    EXPECT_GT(meterStop, meterStart);
    const QList<double> energy = log.energy(QStringLiteral("MeterValues"));
    ASSERT_GE(energy.size(), 2);
    EXPECT_GT(energy.last(), energy.first());
    // meterStart and meterStop are the register cut to whole Wh.
    for (const double wh : energy) {
        EXPECT_GE(wh, meterStart);
        EXPECT_LT(wh, meterStop + 1);
    }
    EXPECT_TRUE(log.hasStatusAfter(QStringLiteral("Available"), stop.line)) << "not Available after the unplug";
}

// The OCPP version the station speaks: the daemon of that version connects to the CSMS.
class StationRoad : public ::testing::TestWithParam<const char*>
{
protected:
    static QString daemon() { return isOcpp16(GetParam()) ? QStringLiteral("Olvedo") : QStringLiteral("Tessark"); }
    static QString meteredAction()
    {
        return isOcpp16(GetParam()) ? QStringLiteral("MeterValues") : QStringLiteral("TransactionEvent");
    }
    static bool ended(const CsmsLog& log) { return transactionEnded(log, isOcpp16(GetParam())); }
};

TEST_P(StationRoad, ACarChargesAndTheCsmsSeesTheWholeTransactionThroughAnOcppDaemonKill)
{
    // The vehicle is plugged in while the station still starts: the plug-in waits for it to be
    // ready, the OCPP daemon of the version the run was asked for registered.
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start(false));
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto csms = [&] { return CsmsLog(text(csmsLog)); };
    stationtest::DaemonRunner plugIn(QStringLiteral("bash"),
                                     stationArguments({QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                                       QStringLiteral("--charge-seconds"), QStringLiteral("6")}));
    ASSERT_TRUE(plugIn.start());

    // Registered at the CSMS, the connector available.
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            const CsmsLog log = csms();
            return !log.of(QStringLiteral("BootNotification")).empty() && log.hasStatusAfter(QStringLiteral("Available"), 0);
        },
        60000))
        << text(csmsLog).toStdString();

    // Mid-session: once the CSMS has seen the energy rise, the OCPP daemon dies without warning.
    const bool metered = stationtest::waitFor(
        [&] {
            const QList<double> energy = csms().energy(meteredAction());
            return energy.size() >= 2 && energy.last() > energy.first();
        },
        120000);
    const int connectionsBefore = csms().connections;
    const pid_t ocpp = text(root + QStringLiteral("/run/%1.pid").arg(daemon())).trimmed().toInt();
    ASSERT_TRUE(metered) << plugIn.output().toStdString() << text(csmsLog).toStdString();
    ASSERT_GT(ocpp, 0);
    ASSERT_TRUE(stationtest::HeldProcess::childOf(station.pid(), ocpp).signal(SIGKILL));
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return station.output().contains(QStringLiteral("station: %1 ended (status 137), starting it again").arg(daemon())); },
        5000))
        << station.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return csms().connections > connectionsBefore; }, 30000));

    const int plugInStatus = plugIn.waitForExit(60000);
    const QString plugInOutput = plugIn.output();
    EXPECT_EQ(plugInStatus, 0) << plugInOutput.toStdString() << text(root + QStringLiteral("/run/evsim.out")).toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return ended(csms()); }, 15000));

    // SLAC matched with Debian's vehicle emulator.
    EXPECT_TRUE(text(root + QStringLiteral("/run/pev.out")).contains(QLatin1String("CM_SLAC_MATCH.CNF")));

    // The vehicle's session: power delivery started, the vehicle closed S2 and asked for its
    // charging status until it stopped, and the session ended in order.
    const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
    for (const char* step : {"^evsim: CP state C$", "^evsim: PowerDeliveryRes OK start$",
                             "^evsim: ChargingStatusRes OK .*notification=None$", "^evsim: PowerDeliveryRes OK stop$",
                             "^evsim: SessionStopRes OK$", "^evsim: session complete$"})
        EXPECT_TRUE(QRegularExpression(QLatin1String(step), QRegularExpression::MultilineOption).match(evsim).hasMatch())
            << step << "\n" << evsim.toStdString();

    // State C reached the power board: the vehicle drew current there and the energy meter's
    // register rose with it while the station reported charging.
    QList<double> charging;
    const QRegularExpression status(QStringLiteral("^plug-in: charging +\\| +([0-9.]+) A \\| +([0-9.]+) Wh"),
                                    QRegularExpression::MultilineOption);
    for (auto it = status.globalMatch(plugInOutput); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1).toDouble() > 0)
            charging << match.captured(2).toDouble();
    }
    ASSERT_GE(charging.size(), 2) << plugInOutput.toStdString();
    EXPECT_GT(charging.last(), charging.first()) << plugInOutput.toStdString();

    // At the strict CSMS: one transaction, started, metered, ended; nothing lost, nothing
    // repeated but the re-sends of what the killed daemon had not had confirmed.
    const CsmsLog log = csms();
    EXPECT_TRUE(log.violations.isEmpty()) << log.violations.join(QLatin1Char('\n')).toStdString();
    const QList<double> energy = log.energy(meteredAction());
    ASSERT_GE(energy.size(), 2);
    EXPECT_GT(energy.last(), energy.first()) << "the CSMS saw no energy\n" << text(csmsLog).toStdString();
    if (isOcpp16(GetParam()))
        checkTransactionMessages(log, connectionsBefore);
    else
        checkTransactionEvents(log, connectionsBefore);
    if (HasFailure())
        std::cerr << text(csmsLog).toStdString();

    expectEveryDaemonEndsAsAtAnyStop(station, root, isOcpp16(GetParam()));
}

// OCPP 2.0.1: the meter values of the vehicle's transaction, each stamped within the session:
// its register samples between the Started event's and the Ended event's, which lie the SECC's
// session energy apart (1 Wh), and every current and power the board's of that moment (1 %).
void checkMeterValues(const CsmsLog& log, const stationtest::BoardSeries& board, const QDateTime& plugged,
                      double sessionEnergy)
{
    const std::vector<const Call*> events = log.of(QStringLiteral("TransactionEvent"));
    ASSERT_FALSE(events.empty());
    const QList<double> started = CsmsLog::energyOf(*events.front());
    const QList<double> ended = CsmsLog::energyOf(*events.back());
    ASSERT_FALSE(started.isEmpty());
    ASSERT_FALSE(ended.isEmpty());
    const double first = *std::min_element(started.begin(), started.end());
    const double last = *std::max_element(ended.begin(), ended.end());
    EXPECT_NEAR(last - first, sessionEnergy, 1.0) << "registers " << first << " to " << last;
    int phases = 0;
    for (const Call* e : events) {
        for (const double wh : CsmsLog::energyOf(*e))
            EXPECT_TRUE(wh >= first && wh <= last) << wh << " Wh at line " << e->line;
        for (const QJsonValue& entry : e->payload.value(QStringLiteral("meterValue")).toArray()) {
            const QJsonObject meterValue = entry.toObject();
            const QString stamp = meterValue.value(QStringLiteral("timestamp")).toString();
            const QDateTime taken = QDateTime::fromString(stamp, Qt::ISODateWithMs);
            // A meter value carries its register sample's time, and the meter publishes its
            // reading every second: the start's reading can be one taken just before the plug-in.
            // The end's is read once the station has seen the unplug, which on a loaded machine
            // lies seconds after it, and before the event left (stamps are whole seconds).
            EXPECT_TRUE(taken >= plugged.addSecs(-3) && taken <= e->received)
                << stamp.toStdString() << " at line " << e->line << ", received " << e->received.toString(Qt::ISODateWithMs).toStdString();
            for (const QJsonValue& value : meterValue.value(QStringLiteral("sampledValue")).toArray()) {
                const QJsonObject sample = value.toObject();
                const QString measurand = sample.value(QStringLiteral("measurand")).toString();
                const QString key = measurand == QLatin1String("Current.Import")       ? QStringLiteral("Ampere")
                                    : measurand == QLatin1String("Power.Active.Import") ? QStringLiteral("Power")
                                    : measurand == QLatin1String("Voltage")             ? QStringLiteral("Volts")
                                                                                        : QString();
                if (key.isEmpty())
                    continue;
                ++phases;
                // A voltage names its phase against the neutral ("L1-N").
                const QString phase = sample.value(QStringLiteral("phase")).toString().left(2);
                const double number = sample.value(QStringLiteral("value")).toDouble();
                // Taken at the stamp (to the second) or after it, before the CSMS had it.
                const QDateTime sent = e->received.addMSecs(200);
                EXPECT_TRUE(board.agrees(taken, sent, phase, key, number))
                    << measurand.toStdString() << " " << phase.toStdString() << " " << number << " at " << stamp.toStdString()
                    << ", the board's nearest " << board.nearest(taken, sent, phase, key, number).value_or(-1) << " (line "
                    << e->line << ")";
            }
        }
    }
    EXPECT_GT(phases, 0) << "no current or power in the meter values";
}

// The session a card started as the user sees it: the REST last-started session, the REST
// statistic's last entry and the last line of "history_v2.csv" give the card's cause, the last
// two its token, not the vehicle's MAC address tried beside it. The history holds a line for
// each of the sessions so far.
void checkCardSession(const QString& root, int sessions)
{
    const QString card = QStringLiteral("04A1B2C3D4E5F6");
    const QString path = root + QStringLiteral("/media/statistic/csv/history_v2.csv");
    QString history;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            history = text(path);
            return history.count(QLatin1Char('\n')) >= sessions + 1;
        },
        15000))
        << history.toStdString();
    // The latest session's line: the one that started last (ISO times in UTC sort as text).
    QStringList line;
    for (const QString& row : history.trimmed().split(QLatin1Char('\n')).mid(1)) {
        const QStringList fields = row.split(QLatin1Char(';'));
        if (line.isEmpty() || fields.value(1) > line.value(1))
            line = fields;
    }
    EXPECT_EQ(line.value(6), QStringLiteral("\"RFID\"")) << history.toStdString();
    EXPECT_EQ(line.value(7), QLatin1Char('"') + card + QLatin1Char('"')) << history.toStdString();

    const auto rest = [&](const char* path) {
        const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
        stationtest::DaemonRunner curl(QStringLiteral("bash"),
                                       {source + QStringLiteral("/scripts/station.sh"), QStringLiteral("enter"),
                                        QStringLiteral("--root"), root, QStringLiteral("--"), QStringLiteral("curl"),
                                        QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:5003/api/v2/charging/") + QLatin1String(path)});
        EXPECT_TRUE(curl.start());
        EXPECT_EQ(curl.waitForExit(20000), 0) << curl.output().toStdString();
        QJsonDocument document;
        for (const QString& output : curl.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonDocument read = QJsonDocument::fromJson(output.toUtf8());
            if (!read.isNull())
                document = read;
        }
        return document;
    };
    const QJsonObject session = rest("last-started-session").object();
    EXPECT_EQ(session.value(QStringLiteral("authorizationCause")).toString(), QStringLiteral("RFID"))
        << QJsonDocument(session).toJson().toStdString();
    const QJsonArray statistic = rest("statistic").array();
    ASSERT_FALSE(statistic.isEmpty());
    QJsonObject entry;
    for (const QJsonValue& value : statistic) {
        const QString started = value.toObject().value(QStringLiteral("startDateTime")).toString();
        if (entry.isEmpty() || started > entry.value(QStringLiteral("startDateTime")).toString())
            entry = value.toObject();
    }
    EXPECT_EQ(entry.value(QStringLiteral("authorizationCause")).toString(), QStringLiteral("RFID"))
        << QJsonDocument(entry).toJson().toStdString();
    EXPECT_EQ(entry.value(QStringLiteral("authorizationToken")).toString(), card) << QJsonDocument(entry).toJson().toStdString();
}

// Five vehicles in a row on one running station, each a new session whatever the one before
// left: a card over TCP, a remote start over TLS, a vehicle without ISO 15118, one plugged in
// a second after the unplug, and one after SIGKILL of the co-processor daemon and then of the
// SECC daemon, each started again by the local run. Then a card the CSMS does not know, and a
// vehicle plugged in the moment that one left. Under OCPP 2.0.1 each transaction's meter values
// show the board's figures and the session energy, and the station's own certificate type passes
// the CSMS. The CSMS logs no violation.
TEST_P(StationRoad, FiveVehiclesInARowAndAnUnknownCardThatChargesNothing)
{
    const bool ocpp16 = isOcpp16(GetParam());
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto lineCount = [&] { return int(text(csmsLog).count(QLatin1Char('\n'))); };
    const auto kill9 = [&](const QString& daemon) { killAndAwaitRestart(station, root, daemon); };

    // The SECC daemon holds the root hash of the private-environment chain the local run laid
    // down, as the co-processor daemon computed it at its start.
    const QString rootHash = loggedDigest(root + QStringLiteral("/run/v2g-root.pem"));
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            return text(root + QStringLiteral("/station.log"))
                .contains(QStringLiteral("[cICanReader] onV2GPrivateHashesChanged: ") + rootHash);
        },
        30000))
        << rootHash.toStdString();

    const QString seconds = QStringLiteral("2");
    const std::vector<Vehicle> vehicles{
        {"a card, ISO 15118-2 over TCP", {}, true},
        {"a remote start, ISO 15118-2 over TLS", {QStringLiteral("--remote"), QStringLiteral("--tls")}, true},
        {"the control pilot only, a card", {QStringLiteral("--basic")}, false},
        {"plugged in 1 s after the unplug", {QStringLiteral("--no-wait")}, true},
        {"after SIGKILL of Murrik and of Brannock", {}, true},
    };
    stationtest::BoardSeries board(running.bus);
    QElapsedTimer sinceUnplug;
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < vehicles.size(); ++i) {
        std::cout << "vehicle " << i + 1 << " at " << clock.elapsed() << " ms: " << vehicles[i].what << std::endl;
        const Vehicle& vehicle = vehicles[i];
        SCOPED_TRACE(vehicle.what);
        if (i == 4) {
            // STATION_ROAD_KILL_ALL=1 (the sanitizer road): every daemon, not only these two.
            QStringList daemons{QStringLiteral("Murrik"), QStringLiteral("Brannock")};
            if (qEnvironmentVariableIsSet("STATION_ROAD_KILL_ALL"))
                daemons = stationDaemons();
            for (const QString& daemon : daemons) {
                // Only what runs here (the 1.6 road starts no OCPP 2.0.1 daemon).
                if (QFile::exists(root + QStringLiteral("/run/%1.pid").arg(daemon)))
                    kill9(daemon);
            }
        }
        const int from = lineCount() + 1;
        stationtest::DaemonRunner plugIn(QStringLiteral("bash"),
                                         stationArguments(QStringList{QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                                                      QStringLiteral("--charge-seconds"), seconds}
                                                          + vehicle.options));
        if (i == 3) // the driver's second between the two cars
            stationtest::waitFor([&] { return sinceUnplug.elapsed() >= 1000; }, 2000);
        board.clear();
        const QDateTime plugged = QDateTime::currentDateTimeUtc().addSecs(-1);
        ASSERT_TRUE(plugIn.start());
        // Meanwhile the board's record, which the OCPP 2.0.1 meter values must show.
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                return plugIn.output().contains(QLatin1String("plug-in: vehicle unplugged")) || (!ocpp16 && board.readEvery(100));
            },
            150000))
            << plugIn.output().toStdString();
        sinceUnplug.start();
        // The command ends once the transaction has ended: the board read on till then.
        QElapsedTimer exiting;
        exiting.start();
        int status = -2;
        while ((status = plugIn.waitForExit(ocpp16 ? 30000 : 100)) == -2
               && exiting.elapsed() < stationtest::scaled(30000))
            board.readEvery(100);
        const QString output = plugIn.output();
        const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
        EXPECT_EQ(status, 0) << output.toStdString() << evsim.toStdString();
        if (vehicle.iso15118) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("CM_SLAC_MATCH\\.CNF$"), QRegularExpression::MultilineOption)
                            .match(text(root + QStringLiteral("/run/pev.out")))
                            .hasMatch())
                << text(root + QStringLiteral("/run/pev.out")).toStdString();
            EXPECT_TRUE(output.contains(QLatin1String("plug-in: SLAC matched")));
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^evsim: session complete$"), QRegularExpression::MultilineOption)
                            .match(evsim)
                            .hasMatch())
                << evsim.toStdString();
            if (vehicle.options.contains(QLatin1String("--tls")))
                EXPECT_TRUE(evsim.contains(QLatin1String("TLS established version=TLSv1.2"))) << evsim.toStdString();
        }
        const SessionEnergy energy = sessionEnergy(output);
        ASSERT_FALSE(energy.whileCharging.isEmpty()) << output.toStdString();
        // A loaded plug-in may show one status line of the charge only: its energy is counted and
        // never falls.
        EXPECT_GT(energy.atEnd, 0) << output.toStdString();
        EXPECT_GE(energy.atEnd, energy.whileCharging.last()) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("plug-in: session complete")));
        // The transaction has ended at the CSMS when the command ends; under OCPP 1.6 the
        // connector's Available follows its StopTransaction.
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return ended(CsmsLog(linesFrom(text(csmsLog), from))) || (!ocpp16 && board.readEvery(100)); },
            15000))
            << linesFrom(text(csmsLog), from).toStdString();
        const CsmsLog log(linesFrom(text(csmsLog), from));
        checkOneTransaction(log, ocpp16);
        if (!vehicle.options.contains(QLatin1String("--remote")))
            checkCardSession(root, int(i) + 1);
        if (!ocpp16)
            checkMeterValues(log, board, plugged,
                             stationtest::busProperty(running.bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                                                      QStringLiteral("de.tolvik.SCC"), QStringLiteral("propSessionEnergy"))
                                 .toDouble());
        if (HasFailure()) {
            std::cerr << linesFrom(text(csmsLog), from).toStdString() << station.output().toStdString();
            return;
        }
    }

    // A card the CSMS refuses: no charge, no transaction that meters.
    const int from = lineCount() + 1;
    stationtest::DaemonRunner unknown(QStringLiteral("bash"),
                                      stationArguments({QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                                        QStringLiteral("--card"), QStringLiteral("0BADCAFE"),
                                                        QStringLiteral("--charge-seconds"), seconds}));
    ASSERT_TRUE(unknown.start());
    EXPECT_EQ(unknown.waitForExit(150000), 3) << unknown.output().toStdString();
    EXPECT_TRUE(unknown.output().contains(QLatin1String("plug-in: the CSMS refused the card 0BADCAFE")))
        << unknown.output().toStdString();
    const SessionEnergy none = sessionEnergy(unknown.output());
    EXPECT_TRUE(none.whileCharging.isEmpty()) << unknown.output().toStdString();
    EXPECT_EQ(none.atEnd, 0.0) << unknown.output().toStdString();
    const CsmsLog refused(linesFrom(text(csmsLog), from));
    EXPECT_TRUE(refused.of(QStringLiteral("StartTransaction")).empty());
    const QList<double> refusedEnergy = refused.energy(ocpp16 ? QStringLiteral("MeterValues") : QStringLiteral("TransactionEvent"));
    EXPECT_TRUE(refusedEnergy.isEmpty() || refusedEnergy.last() == refusedEnergy.first());

    // A vehicle plugged in the moment the refused one has left gets a session of its own.
    const int fromReplug = lineCount() + 1;
    stationtest::DaemonRunner replug(QStringLiteral("bash"),
                                     stationArguments({QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                                       QStringLiteral("--no-wait"), QStringLiteral("--charge-seconds"), seconds}));
    ASSERT_TRUE(replug.start());
    EXPECT_EQ(replug.waitForExit(150000), 0)
        << replug.output().toStdString() << text(root + QStringLiteral("/run/evsim.out")).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^evsim: session complete$"), QRegularExpression::MultilineOption)
                    .match(text(root + QStringLiteral("/run/evsim.out")))
                    .hasMatch())
        << text(root + QStringLiteral("/run/evsim.out")).toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return ended(CsmsLog(linesFrom(text(csmsLog), fromReplug))); },
                                     15000))
        << linesFrom(text(csmsLog), fromReplug).toStdString();
    checkOneTransaction(CsmsLog(linesFrom(text(csmsLog), fromReplug)), ocpp16);

    if (!ocpp16) {
        // The station's own values of OCPP 2.0.1's lists pass the local run's CSMS both ways: its
        // trigger for the V2G-PE certificate, and the signing request that follows with its
        // certificate type (which the station also sends on its own, 30 minutes after its start).
        const int fromSign = lineCount() + 1;
        stationtest::DaemonRunner trigger(
            QStringLiteral("bash"),
            stationArguments({QStringLiteral("enter"), QStringLiteral("--root"), root, QStringLiteral("--"), QStringLiteral("node"),
                              QStringLiteral("platform/npm/csms.js"), QStringLiteral("call"), QStringLiteral("CP0001"),
                              QStringLiteral("TriggerMessage"), QStringLiteral(R"({"requestedMessage":"SignTavoPECertificate"})")}));
        ASSERT_TRUE(trigger.start());
        EXPECT_EQ(trigger.waitForExit(stationtest::scaled(40000)), 0) << trigger.output().toStdString();
        EXPECT_TRUE(trigger.output().contains(QLatin1String(R"({"status":"Accepted"})"))) << trigger.output().toStdString();
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                const CsmsLog signing(linesFrom(text(csmsLog), fromSign));
                const std::vector<const Call*> requests = signing.of(QStringLiteral("SignCertificate"));
                return std::any_of(requests.begin(), requests.end(), [](const Call* c) {
                    return c->text("certificateType") == QLatin1String("TavoPECertificate")
                           && c->answer.value(QStringLiteral("status")).toString() == QLatin1String("Accepted");
                });
            },
            stationtest::scaled(60000)))
            << linesFrom(text(csmsLog), fromSign).toStdString();
    }

    const CsmsLog all(text(csmsLog));
    EXPECT_TRUE(all.violations.isEmpty()) << all.violations.join(QLatin1Char('\n')).toStdString();
    // One CALL at a time from the station, as OCPP-J asks.
    EXPECT_TRUE(all.overlapping.isEmpty()) << all.overlapping.join(QLatin1Char('\n')).toStdString();
    station.terminate(SIGTERM, 30000);
}

// The run stopped while a vehicle charges over ISO 15118-2, as a driver ends it in the middle of
// a session: the SECC's stop ends the session it serves at once, and every daemon ends as at
// any stop, the SECC daemon with status 0 once its V2G thread has been joined.
TEST(StationRoadStop, StoppedWhileAVehicleChargesEveryDaemonEndsAsAtAnyStop)
{
    RunningStation running("2.0.1");
    ASSERT_NO_FATAL_FAILURE(running.start());
    const QString root = running.root;
    const QString evsimOut = root + QStringLiteral("/run/evsim.out");
    stationtest::DaemonRunner plugIn(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("300")));
    ASSERT_TRUE(plugIn.start());
    // In the charging loop: the vehicle asks for its status again and again.
    const QRegularExpression status(QStringLiteral("^evsim: ChargingStatusRes OK"), QRegularExpression::MultilineOption);
    ASSERT_TRUE(stationtest::waitFor([&] { return text(evsimOut).count(status) >= 3; }, stationtest::scaled(150000)))
        << plugIn.output().toStdString() << text(evsimOut).toStdString();
    expectEveryDaemonEndsAsAtAnyStop(running.runner, root, false);
    const QString log = text(root + QStringLiteral("/station.log"));
    EXPECT_TRUE(log.contains(QLatin1String("[SCC] Stop requested ==> Leaving run()")));
    EXPECT_FALSE(log.contains(QLatin1String("did not stop")));
}

// Each vehicle asks for another transport than the one before it: TCP, TLS, TCP and so on.
// Before each but the first, a vehicle that never matched has asked for the other transport
// and given up; its requests wait in the station's socket. Each vehicle is offered the one it
// asked for, connects over it and completes its session; no line of the station's log holds
// a conversion its arguments should have filled.
TEST(StationRoadTransports, EachVehicleAsksForAnotherTransportThanTheOneBefore)
{
    RunningStation running("2.0.1");
    ASSERT_NO_FATAL_FAILURE(running.start());
    const QString root = running.root;
    const QString stationLog = root + QStringLiteral("/station.log");
    const QString evsimOut = root + QStringLiteral("/run/evsim.out");
    const auto transportOf = [](bool tls) { return tls ? QStringLiteral("tls") : QStringLiteral("tcp"); };
    const auto evsimSays = [&](const QString& pattern) {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text(evsimOut)).hasMatch();
    };
    for (int i = 0; i < 7; ++i) {
        const bool tls = i % 2 == 1;
        std::cout << "vehicle " << i + 1 << " over " << transportOf(tls).toStdString() << std::endl;
        SCOPED_TRACE(i + 1);
        if (i > 0) {
            // Once the next attempt listens: the last session's end, then a new SDP socket.
            ASSERT_TRUE(stationtest::waitFor(
                [&] {
                    const QString log = text(stationLog);
                    const int ended = log.lastIndexOf(QLatin1String("[SCC] ...Leaving run() [12]"));
                    return ended >= 0
                           && log.indexOf(QLatin1String("[SDPConnection] SDP Server Listening port successfully configured"),
                                          ended)
                                  > ended;
                },
                60000));
            QStringList abandoned{QStringLiteral("enter"), QStringLiteral("--root"), root,
                                  stationtest::builtProgram(QStringLiteral("platform/sim/ev/evsim")),
                                  QStringLiteral("--iface"), QStringLiteral("pev0"), QStringLiteral("--timeout-s"),
                                  QStringLiteral("3")};
            if (!tls)
                abandoned << QStringLiteral("--tls");
            stationtest::DaemonRunner giveUp(QStringLiteral("bash"), stationArguments(abandoned));
            ASSERT_TRUE(giveUp.start());
            EXPECT_EQ(giveUp.waitForExit(30000), 1) << giveUp.output().toStdString();
            EXPECT_TRUE(giveUp.output().contains(QLatin1String("evsim: FAILED"))) << giveUp.output().toStdString();
        }
        QStringList options{QStringLiteral("plug-in"), QStringLiteral("--root"), root, QStringLiteral("--charge-seconds"),
                            QStringLiteral("1")};
        if (tls)
            options << QStringLiteral("--tls");
        const int dropsBefore = text(stationLog).count(QLatin1String("sent before the vehicle was matched dropped"));
        stationtest::DaemonRunner plugIn(QStringLiteral("bash"), stationArguments(options));
        ASSERT_TRUE(plugIn.start());
        EXPECT_EQ(plugIn.waitForExit(150000), 0) << plugIn.output().toStdString() << text(evsimOut).toStdString();
        const QString transport = transportOf(tls);
        EXPECT_TRUE(evsimSays(QStringLiteral("^evsim: SDP response .* security=%1 attempts=\\d+$").arg(transport)))
            << text(evsimOut).toStdString();
        EXPECT_TRUE(evsimSays(QStringLiteral("^evsim: connected .* transport=%1$").arg(transport)))
            << text(evsimOut).toStdString();
        EXPECT_TRUE(evsimSays(QStringLiteral("^evsim: session complete$"))) << text(evsimOut).toStdString();
        if (i > 0)
            EXPECT_GT(text(stationLog).count(QLatin1String("sent before the vehicle was matched dropped")), dropsBefore)
                << "the vehicle that gave up left nothing to drop";
        if (HasFailure()) {
            std::cerr << running.runner.output().toStdString();
            return;
        }
    }
    const QStringList unfilled = text(stationLog)
                                     .split(QLatin1Char('\n'))
                                     .filter(QRegularExpression(QStringLiteral("%[-0-9.]*[lh]*[sdiuxXp]\\b|%[1-9]\\b")));
    EXPECT_TRUE(unfilled.isEmpty()) << unfilled.join(QLatin1Char('\n')).toStdString();
    running.runner.terminate(SIGTERM, 30000);
}

// Every kind of session, each followed by a vehicle plugged in the moment its command ended
// (--no-wait): a card over TCP, a card over TLS, a remote start, the control pilot only, a card
// the CSMS refuses. Each replugged vehicle matches by SLAC and gets an ISO 15118-2 session and a
// transaction of its own; no command gives up a wait on the way (the station ready, the unplug
// seen, high-level communication allowed again).
TEST_P(StationRoad, ReplugsAtOnceAfterEveryKindOfSession)
{
    const bool ocpp16 = isOcpp16(GetParam());
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const auto lineCount = [&] { return int(text(csmsLog).count(QLatin1Char('\n'))); };
    const QString seconds = QStringLiteral("2");
    const QRegularExpression gaveUp(QStringLiteral("^plug-in: (the station did not get ready|the SECC did not see|the co-processor "
                                                   "daemon did not show|the SECC did not show|the board did not allow).*$"),
                                    QRegularExpression::MultilineOption);
    struct Kind
    {
        Vehicle vehicle;
        int status;  // of its command
    };
    const std::vector<Kind> kinds{
        {{"a card, ISO 15118-2 over TCP", {}, true}, 0},
        {{"a card, ISO 15118-2 over TLS", {QStringLiteral("--tls")}, true}, 0},
        {{"a remote start", {QStringLiteral("--remote")}, true}, 0},
        {{"the control pilot only", {QStringLiteral("--basic")}, false}, 0},
        {{"a card the CSMS refuses", {QStringLiteral("--card"), QStringLiteral("0BADCAFE")}, true}, 3},
    };
    const auto plugIn = [&](const QStringList& options) {
        auto command = std::make_unique<stationtest::DaemonRunner>(
            QStringLiteral("bash"),
            stationArguments(QStringList{QStringLiteral("plug-in"), QStringLiteral("--root"), root,
                                         QStringLiteral("--charge-seconds"), seconds}
                             + options));
        EXPECT_TRUE(command->start());
        return command;
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.vehicle.what);
        const auto first = plugIn(kind.vehicle.options);
        EXPECT_EQ(first->waitForExit(150000), kind.status) << first->output().toStdString();
        const QRegularExpressionMatch firstGaveUp = gaveUp.match(first->output());
        EXPECT_FALSE(firstGaveUp.hasMatch()) << firstGaveUp.captured(0).toStdString() << "\n" << first->output().toStdString();

        const int from = lineCount() + 1;
        const auto replug = plugIn({QStringLiteral("--no-wait")});
        const int status = replug->waitForExit(150000);
        const QString output = replug->output();
        const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
        EXPECT_EQ(status, 0) << output.toStdString() << evsim.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("plug-in: SLAC matched"))) << output.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^evsim: session complete$"), QRegularExpression::MultilineOption)
                        .match(evsim)
                        .hasMatch())
            << evsim.toStdString();
        const QRegularExpressionMatch replugGaveUp = gaveUp.match(output);
        EXPECT_FALSE(replugGaveUp.hasMatch()) << replugGaveUp.captured(0).toStdString() << "\n" << output.toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return ended(CsmsLog(linesFrom(text(csmsLog), from))); }, 15000))
            << linesFrom(text(csmsLog), from).toStdString();
        checkOneTransaction(CsmsLog(linesFrom(text(csmsLog), from)), ocpp16);
        if (HasFailure()) {
            std::cerr << running.runner.output().toStdString();
            return;
        }
    }
    const CsmsLog all(text(csmsLog));
    EXPECT_TRUE(all.violations.isEmpty()) << all.violations.join(QLatin1Char('\n')).toStdString();
}

// A vehicle plugged in the moment the co-processor daemon runs again after a SIGKILL: the
// daemon delivers the board's state to the SECC seconds later, and a card over TCP, a remote
// start and a card over TLS each still get their SLAC match and their ISO 15118-2 session
// over the transport they ask for, and one transaction at the CSMS.
TEST_P(StationRoad, VehiclesPluggedInRightAfterTheCoprocessorDaemonRestartsGetTheirSessions)
{
    const bool ocpp16 = isOcpp16(GetParam());
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    const QString pevLog = root + QStringLiteral("/run/pev.out");
    const std::vector<Vehicle> vehicles{
        {"a card, ISO 15118-2 over TCP", {}, true},
        {"a remote start, ISO 15118-2 over TCP", {QStringLiteral("--remote")}, true},
        {"a card, ISO 15118-2 over TLS", {QStringLiteral("--tls")}, true},
    };
    for (const Vehicle& vehicle : vehicles) {
        SCOPED_TRACE(vehicle.what);
        ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart(station, root, QStringLiteral("Murrik")));
        const int from = int(text(csmsLog).count(QLatin1Char('\n'))) + 1;
        stationtest::DaemonRunner plugIn(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("2"), vehicle.options));
        ASSERT_TRUE(plugIn.start());
        const int status = plugIn.waitForExit(150000);
        const QString output = plugIn.output();
        const QString evsim = text(root + QStringLiteral("/run/evsim.out"));
        EXPECT_EQ(status, 0) << output.toStdString() << evsim.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("CM_SLAC_MATCH\\.CNF$"), QRegularExpression::MultilineOption)
                        .match(text(pevLog))
                        .hasMatch())
            << text(pevLog).toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^evsim: session complete$"), QRegularExpression::MultilineOption)
                        .match(evsim)
                        .hasMatch())
            << evsim.toStdString();
        EXPECT_EQ(evsim.contains(QLatin1String("TLS established version=TLSv1.2")),
                  vehicle.options.contains(QLatin1String("--tls")))
            << evsim.toStdString();
        const SessionEnergy energy = sessionEnergy(output);
        ASSERT_FALSE(energy.whileCharging.isEmpty()) << output.toStdString();
        // A loaded plug-in may show one status line of the charge only: its energy is counted and
        // never falls.
        EXPECT_GT(energy.atEnd, 0) << output.toStdString();
        EXPECT_GE(energy.atEnd, energy.whileCharging.last()) << output.toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return ended(CsmsLog(linesFrom(text(csmsLog), from))); }, 15000))
            << linesFrom(text(csmsLog), from).toStdString();
        checkOneTransaction(CsmsLog(linesFrom(text(csmsLog), from)), ocpp16);
        if (HasFailure()) {
            std::cerr << linesFrom(text(csmsLog), from).toStdString() << station.output().toStdString();
            return;
        }
    }
    const CsmsLog all(text(csmsLog));
    EXPECT_TRUE(all.violations.isEmpty()) << all.violations.join(QLatin1Char('\n')).toStdString();
    station.terminate(SIGTERM, 30000);
}

INSTANTIATE_TEST_SUITE_P(Ocpp, StationRoad, ::testing::Values("2.0.1", "1.6"), [](const ::testing::TestParamInfo<const char*>& info) {
    return QString::fromLatin1(info.param).remove(QLatin1Char('.')).prepend(QLatin1Char('V')).toStdString();
});

} // namespace
