// The charge statistics in-process (StatisticsFixture.h): sessions from the charge state,
// the history file through the real shell tools, the persistency keys and the totals.

#include "StatisticsFixture.h"

#include "jsonkeys.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using saltmarshtest::Statistics;
namespace keys = jsonkeys_WebServer::jsonkeys_chargingHistory;
const QString kCsv = QStringLiteral("/media/statistic/csv/history_v2.csv");
const QByteArray kHeader = "SessionID;StartDateTime;MeterStart(kWh);MeterEnd(kWh);EnergyConsumption(Wh);Duration(s);"
                           "AuthorizationCause;AuthorizationToken;VehicleBrand;VehicleModel;VehicleName;ChargingCost\n";

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }
QJsonArray array(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).array(); }

QByteArray historyFile()
{
    QFile file(station::qpath(kCsv));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int sessionLines() { return qMax(0, historyFile().count('\n') - 1); }

bool writeHistoryFile(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(station::qpath(kCsv)).absolutePath());
    QFile file(station::qpath(kCsv));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A running session as persistency keeps it, begun at 2 kWh on the meter with 55 Wh so far.
ChargeSessionData keptSession(int id)
{
    ChargeSessionData kept;
    CSVDataCollector::parseSessionLine(kept, QStringLiteral("%1;\"2026-03-01T10:00:00+01:00\";2;0;55;0;;;;;;-1").arg(id));
    return kept;
}

TEST_F(Statistics, ASessionStartsOnActiveOnlyAndEndsOnUnpluggedOrError)
{
    struct Case
    {
        const char* name;
        std::vector<int> states;
        int lines;
        bool collecting;
    };
    const Case cases[] = {
        {"active idle active unplugged", {5, 4, 5, 0}, 1, false},
        {"finished alone", {6}, 0, false},
        {"error ends", {5, 2}, 1, false},
        {"others keep it", {5, 6, 3, 1, 4}, 0, true},
        {"unplugged without a session", {0, 2}, 0, false},
        {"two sessions", {5, 0, 5, 0}, 2, false},
    };
    for (const Case& c : cases) {
        SetUp();
        auto history = makeHistory();
        stationtest::LogCapture log;
        for (int s : c.states)
            state(*history, s);
        EXPECT_EQ(sessionLines(), c.lines) << c.name;
        EXPECT_EQ(history->collecting(), c.collecting) << c.name;
        EXPECT_EQ(application.chargeState(), c.states.back()) << c.name;
    }
    auto history = makeHistory();
    stationtest::LogCapture log;
    state(*history, 5);
    state(*history, 5);
    EXPECT_TRUE(log.contains(QStringLiteral("onChargingState - Data collection timer already active")));
    state(*history, 6);
    EXPECT_TRUE(log.contains(QStringLiteral("Unhandled SECCChargingState: Finished")));
}

TEST_F(Statistics, AFinishedSessionIsOneLineAndTheHistoryShowsTheNewestThree)
{
    auto history = makeHistory();
    QSignalSpy published(&application, &CDBusApplication::chargingHistoryChanged);
    for (int id = 1; id <= 5; ++id) {
        store.setActiveSession(id);
        store.setConnectedCarDetails(object(R"({"brand":"B","model":"M","UserDefinedName":"a;b\"c\nd","pcid":"P"})"));
        store.setAuthInfo(QJsonObject{{keys::authCause, "RFID"}, {keys::authToken, "04A1"}, {keys::vehicleUri, "u"}});
        store.setCurrentCost(id % 2 ? object(R"({"Price":1})") : object(R"({"Cost":2.5})"));
        store.setSessionEnergy(1000.5 * id);
        store.setChargeSessionTimeCharged(3661);
        state(*history, 5);
        state(*history, 0);
    }
    ASSERT_EQ(sessionLines(), 5);
    const QJsonArray shown = array(published.last().at(0).toString());
    EXPECT_EQ(shown, store.getChargingHistory());
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].toObject().value(keys::sessionID), QJsonValue("5"));
    EXPECT_EQ(shown[1].toObject().value(keys::sessionID), QJsonValue("4"));
    EXPECT_EQ(shown[2].toObject().value(keys::sessionID), QJsonValue("3"));
    const QJsonObject newest = shown[0].toObject();
    EXPECT_EQ(newest.value(keys::duration), QJsonValue("01:01:01"));
    EXPECT_EQ(newest.value(keys::enerygsum).toDouble(), 5002.5);
    EXPECT_EQ(newest.value(keys::vehicleName), QJsonValue("a,bcd"));
    EXPECT_EQ(newest.value(keys::authCause), QJsonValue("RFID"));
    EXPECT_EQ(newest.value(keys::authToken), QJsonValue("04A1"));
    EXPECT_FALSE(newest.contains(keys::chargingCostKey)) << "no Cost: -1 in the file, nothing shown";
    EXPECT_EQ(shown[1].toObject().value(keys::chargingCostKey).toObject(), object(R"({"value":2.5,"unit":"Euro"})"));
    EXPECT_TRUE(historyFile().contains(";\"B\";\"M\";\"a,bcd\";-1\n"));
    EXPECT_TRUE(historyFile().startsWith(kHeader));
    EXPECT_EQ(QJsonDocument::fromJson(application.chargingHistory().toUtf8()).array(), shown);

    // The published session keeps the finished one's values; without a valid cost it is null.
    const QJsonObject session = store.getChargingSession();
    EXPECT_EQ(session.value(keys::brand), QJsonValue("B"));
    EXPECT_EQ(session.value(keys::chargingCostKey), QJsonValue(QJsonValue::Null));
}

TEST_F(Statistics, AnOlderWritersWattHourLinesAreServedInKiloWattHours)
{
    const QByteArray lines = kHeader + "1;\"2026-01-01T10:00:00+01:00\";1000;1100.5;100.5;60;\"RFID\";\"04A1\";\"B\";\"M\";\"N\";-1\n" +
                             "2;\"2026-01-02T10:00:00+01:00\";1.1005;1.2;99.5;60;\"RFID\";\"04A1\";\"B\";\"M\";\"N\";-1\n";
    ASSERT_TRUE(writeHistoryFile(lines));
    // A session an older writer kept when the daemon stopped.
    ASSERT_TRUE(persistency.storeValue(QStringLiteral("tempChargingSession"),
                                       QStringLiteral("3;\"2026-01-03T10:00:00+01:00\";1200;1300;100;60;\"RFID\";\"04A1\";\"B\";\"M\";\"N\";-1\n"),
                                       true, true, PersClient::MetadataSurviveFlagType(0)));

    // The kept session ended before the start: written, and published with the history.
    auto history = makeHistory();
    const QJsonArray shown = store.getChargingHistory();
    ASSERT_EQ(shown.size(), 3) << QJsonDocument(shown).toJson().constData();
    const double expected[][3] = {{1.2, 1.3, 100}, {1.1005, 1.2, 99.5}, {1, 1.1005, 100.5}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject entry = shown[i].toObject();
        EXPECT_DOUBLE_EQ(entry.value(keys::meterStart).toDouble(), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(entry.value(keys::meterStop).toDouble(), expected[i][1]) << i;
        EXPECT_DOUBLE_EQ(entry.value(keys::enerygsum).toDouble(), expected[i][2]) << i;
    }
    EXPECT_TRUE(historyFile().endsWith("3;\"2026-01-03T10:00:00+01:00\";1.2;1.3;100;60;\"RFID\";\"04A1\";\"B\";\"M\";\"N\";-1\n"))
        << historyFile().constData();
}

// A line of twelve fields whose first is no session id (a header written twice, a broken
// line) is not published as a session.
TEST_F(Statistics, TheHistoryShowsSessionLinesOnly)
{
    ASSERT_TRUE(writeHistoryFile(kHeader + kHeader + "5;\"2026-01-05T10:00:00+01:00\";1;1.1;100;60;\"RFID\";\"04A1\";\"B\";\"M\";\"N\";-1\n"));
    auto history = makeHistory();
    const QJsonArray shown = store.getChargingHistory();
    ASSERT_EQ(shown.size(), 1) << QJsonDocument(shown).toJson().constData();
    EXPECT_EQ(shown[0].toObject().value(keys::sessionID), QJsonValue("5"));
}

TEST_F(Statistics, TheRunningSessionIsPublishedAndKeptEveryPeriodAndDroppedWithItsLine)
{
    auto history = makeHistory();
    QSignalSpy sessions(&application, &CDBusApplication::chargingSessionChanged);
    store.setActiveSession(31);
    store.setCurrentCost(object(R"({"Cost":1.25})"));
    store.setSelfProducedEnergyPercentage(12.5);
    store.setPowerStatusEV(object(R"({"Soc":40,"curPowerRange":300,"ChargingRate":11,"EVTargetSoc":80,"EndOfChargeTime":"2000-01-01T00:00:00Z"})"));
    state(*history, 5);
    store.setSessionEnergy(7.5);
    // Kept at the start already, and again with the energy of a period.
    ASSERT_TRUE(stationtest::waitFor([&] {
        const QString kept = read(QStringLiteral("tempChargingSession"));
        return kept.startsWith(QLatin1String("31;")) && kept.contains(QLatin1String(";7.5;"));
    }, 3000)) << read(QStringLiteral("tempChargingSession")).toStdString();
    EXPECT_TRUE(read(QStringLiteral("tempChargingSession")).endsWith(QLatin1String(";1.25\n")));
    const QJsonObject published = QJsonDocument::fromJson(sessions.last().at(0).toString().toUtf8()).object();
    EXPECT_EQ(published.value(QStringLiteral("solarEnergyShare")).toObject().value(QStringLiteral("inPercent")), 13);
    EXPECT_EQ(published.value(QStringLiteral("latestSOC")), 40);
    EXPECT_EQ(published.value(QStringLiteral("targetSOC")), 80);
    EXPECT_EQ(published.value(QStringLiteral("range")), 300);
    EXPECT_EQ(published.value(QStringLiteral("remainingTime")), QJsonValue("00:00:00"));
    EXPECT_EQ(published.value(QStringLiteral("chargingCost")).toObject(), object(R"({"value":1.25,"unit":"Euro"})"));
    EXPECT_EQ(history->energySumKwh(), 7.5);
    EXPECT_EQ(history->sessionId(), 31);
    state(*history, 0);
    EXPECT_EQ(read(QStringLiteral("tempChargingSession")), QLatin1String("<none>"));
    EXPECT_EQ(history->sessionId(), 0);
}

// The running session is in persistency as soon as it starts, not only after its first period:
// a restart in its first seconds finds it with its start and meter start.
TEST_F(Statistics, ASessionIsKeptTheMomentItStarts)
{
    auto history = makeHistory();
    history->setIntervals(600000, 600000);
    store.setUseExternalMetering(true);
    store.setEnergyMeterImported(2000);
    store.setActiveSession(32);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    state(*history, 5);
    const QStringList kept = read(QStringLiteral("tempChargingSession")).split(QLatin1Char(';'));
    ASSERT_EQ(kept.size(), 12) << kept.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(kept[0], QLatin1String("32"));
    const QDateTime start = QDateTime::fromString(QString(kept[1]).remove(QLatin1Char('"')), Qt::ISODate);
    EXPECT_TRUE(start >= before && start <= QDateTime::currentDateTime()) << kept[1].toStdString();
    EXPECT_EQ(kept[2], QLatin1String("2")) << "the meter start, kWh";

    // The session before ends, the car is plugged in (its first state, at the register given, or
    // as it is when none is), and the SECC says Active with the figures given.
    const auto plugAgain = [&](int firstState, double registerAtPlug, double energyAtActive,
                               double registerAtActive, int session) {
        store.setSessionEnergy(5);
        state(*history, 0);
        store.setSessionEnergy(0);
        if (registerAtPlug > 0)
            store.setEnergyMeterImported(registerAtPlug);
        state(*history, firstState);
        store.setSessionEnergy(energyAtActive);
        store.setEnergyMeterImported(registerAtActive);
        store.setActiveSession(session);
        state(*history, 5);
    };

    // An SECC that counted energy of the session before its Active (the vehicle drew at once
    // after a restart of the SECC): the meter start is the register less that energy.
    plugAgain(1, 0, 1.83, 2101.83, 33);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2.1);
    EXPECT_EQ(read(QStringLiteral("tempChargingSession")).split(QLatin1Char(';')).value(2), QLatin1String("2.1"));

    // A restarted SECC may come back at Established, without a Connecting of its own: the
    // register is taken from the first state of the plugged car all the same.
    plugAgain(3, 2200, 1.22, 2201.22, 34);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2.2);

    // The SECC's figure of that draw may come only after its Active: the meter start follows it
    // once it comes, and a later figure does not move it again.
    plugAgain(1, 2300, 0, 2301.5, 35);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2.3015) << "nothing counted yet";
    store.setSessionEnergy(2.1);
    store.setEnergyMeterImported(2302.1);
    history->onDatabaseUpdate(27);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2.3);
    store.setSessionEnergy(12.1);
    store.setEnergyMeterImported(2311.9);
    history->onDatabaseUpdate(27);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2.3);

    // The register may come before the SECC's figure of the same draw, and the figure before the
    // next register: the start follows the lowest pair, never below the register at the plug-in.
    store.setSessionEnergy(5);
    state(*history, 0);
    store.setSessionEnergy(0);
    store.setEnergyMeterImported(2400);
    state(*history, 1);
    store.setEnergyMeterImported(2401.83);
    store.setActiveSession(36);
    state(*history, 5);
    store.setSessionEnergy(1.83);
    store.setEnergyMeterImported(2402.44);
    history->onDatabaseUpdate(27);
    EXPECT_NEAR(history->record().meterStart, 2.40061, 1e-9);
    store.setSessionEnergy(2.44);
    history->onDatabaseUpdate(9);
    EXPECT_NEAR(history->record().meterStart, 2.4, 1e-9);
    store.setSessionEnergy(3.5);
    history->onDatabaseUpdate(9);
    EXPECT_NEAR(history->record().meterStart, 2.4, 1e-9);
}

// A start while the SECC runs a session that nothing was kept of (the daemon ended before it took
// the session's start): the line begins where the SECC's session began, as long ago as the SECC
// has charged it and at the register less the energy the SECC has counted since. Until the SECC
// reader's first read, the session waits for the SECC's figures.
TEST_F(Statistics, ASessionRunningAtStartBeginsWhereTheSeccsBegan)
{
    store.setUseExternalMetering(true);
    store.setEnergyMeterImported(2060);
    store.setSeccKnown(false);
    store.setActiveSession(35);
    store.setChargeState(5);
    auto history = makeHistory();
    history->onDatabaseUpdate(16);
    EXPECT_FALSE(history->collecting()) << "not before the SECC's figures are read";
    store.setChargeSessionTimeCharged(30);
    store.setSessionEnergy(60);
    store.setSeccKnown(true);
    history->onDatabaseUpdate(28);
    ASSERT_TRUE(history->collecting());
    EXPECT_EQ(history->sessionId(), 35);
    EXPECT_NEAR(history->startTime().secsTo(QDateTime::currentDateTime()), 30, 2);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2.0);
    store.setEnergyMeterImported(2100);
    store.setSessionEnergy(100);
    store.setChargeSessionTimeCharged(50);
    state(*history, 0);
    const QStringList line = QString::fromUtf8(historyFile().split('\n').value(1)).split(QLatin1Char(';'));
    ASSERT_EQ(line.size(), 12) << historyFile().toStdString();
    EXPECT_EQ(line[2], QLatin1String("2"));
    EXPECT_EQ(line[3], QLatin1String("2.1"));
    EXPECT_EQ(line[4], QLatin1String("100"));
}

// The SECC killed mid-charge and started again: the restarted SECC counts a session of its own
// from nothing, so the session it left keeps what it had counted then (the reader's SeccLeft),
// with an external meter the energy the meter counted, and it ends with the SECC's next run,
// whatever that run's first state; a charge of the next run is a session of its own.
TEST_F(Statistics, ASessionTheSeccLeftKeepsItsChargedTimeAndTheMetersEnergy)
{
    struct Case
    {
        bool external;
        int nextState; // the restarted SECC's first state
        const char* energy;
    };
    const Case cases[] = {{true, 0, "48.9"}, {true, 1, "48.9"}, {false, 0, "44.69"}, {true, 5, "48.9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "external " << c.external << ", next state " << c.nextState);
        SetUp();
        store.setUseExternalMetering(c.external);
        store.setEnergyMeterImported(1234.5);
        store.setChargeSessionTimeCharged(0);
        store.setSessionEnergy(0);
        store.setActiveSession(40);
        auto history = makeHistory();
        state(*history, 5);
        store.setSessionEnergy(44.69);
        history->onSecondTimeout();
        // Killed: what it had counted, announced by the reader as it leaves.
        store.setSeccLeft(object(R"({"energy":44.69,"charged":16,"state":5})"));
        store.setSeccRun(store.getSeccRun() + 1);
        history->onDatabaseUpdate(29);
        EXPECT_EQ(history->duration(), 16);
        EXPECT_EQ(history->energySumKwh(), 44.69);
        // Back: a run that knows nothing of it, the meter on a little further.
        store.setSessionEnergy(-1);
        store.setChargeSessionTimeCharged(0);
        store.setEnergyMeterImported(1283.4);
        history->onSecondTimeout();
        EXPECT_EQ(history->duration(), 16) << "the next run's figures are not the session's";
        EXPECT_EQ(history->energySumKwh(), 44.69);
        store.setActiveSession(c.nextState == 0 ? 0 : 41);
        state(*history, c.nextState);
        ASSERT_EQ(sessionLines(), 1);
        const QStringList line = QString::fromUtf8(historyFile().split('\n').value(1)).split(QLatin1Char(';'));
        EXPECT_EQ(line.value(0), QLatin1String("40"));
        EXPECT_EQ(line.value(2), QLatin1String(c.external ? "1.2345" : "0"));
        EXPECT_EQ(line.value(3), QLatin1String(c.external ? "1.2834" : "0"));
        EXPECT_EQ(line.value(4), QLatin1String(c.energy));
        EXPECT_EQ(line.value(5), QLatin1String("16"));
        EXPECT_EQ(history->collecting(), c.nextState == 5);
        if (c.nextState == 5) {
            EXPECT_EQ(history->sessionId(), 41) << "the next run's charge is a session of its own";
            store.setSessionEnergy(3);
            store.setChargeSessionTimeCharged(4);
            state(*history, 0);
            ASSERT_EQ(sessionLines(), 2);
            const QStringList next = QString::fromUtf8(historyFile().split('\n').value(2)).split(QLatin1Char(';'));
            EXPECT_EQ(next.value(0), QLatin1String("41"));
            EXPECT_EQ(next.value(4), QLatin1String("3"));
            EXPECT_EQ(next.value(5), QLatin1String("4"));
        }
        history.reset();
    }
}

TEST_F(Statistics, RemainingTimeAndSolarShareAsTheyArePublished)
{
    auto history = makeHistory();
    const auto remaining = [&](const QJsonValue& endOfCharge) {
        QJsonObject status{{QStringLiteral("Soc"), 1}};
        if (!endOfCharge.isUndefined())
            status.insert(QStringLiteral("EndOfChargeTime"), endOfCharge);
        store.setPowerStatusEV(status);
        history->onDatabaseUpdate(18);
        history->onCurrentSessionTimeout();
        return store.getChargingSession().value(keys::remainingChargingTime).toString();
    };
    EXPECT_EQ(remaining(QStringLiteral("2001-01-01T00:00:00Z")), QLatin1String("00:00:00"));
    EXPECT_EQ(remaining(QStringLiteral("soon")), QLatin1String("00:00:00"));
    EXPECT_EQ(remaining(QDateTime::currentDateTimeUtc().addDays(200).toString(Qt::ISODate)), QLatin1String("3722:13:20"));
    const QString hour = remaining(QDateTime::currentDateTimeUtc().addSecs(3600 + 30).toString(Qt::ISODate));
    EXPECT_TRUE(hour == QLatin1String("01:00:30") || hour == QLatin1String("01:00:29")) << hour.toStdString();
    EXPECT_EQ(remaining(5), hour) << "a number keeps the last time";

    const std::pair<double, int> shares[] = {{12.5, 13}, {-0.5, 0}, {12.49, 12}, {99.5, 100}};
    for (const auto& [percent, share] : shares) {
        store.setSelfProducedEnergyPercentage(percent);
        history->onSecondTimeout();
        history->onCurrentSessionTimeout();
        EXPECT_EQ(store.getChargingSession().value(keys::solarEnergyShare).toInt(), share) << percent;
    }
}

TEST_F(Statistics, LifetimeTotalsGrowByTheSessionOrFollowTheExternalMeter)
{
    ASSERT_TRUE(persistency.storeValue(QStringLiteral("totalChargingDetails"), QStringLiteral(R"({"time":100,"energy":1.5})"),
                                       true, true, PersClient::MetadataSurviveFlagType(0)));
    auto history = makeHistory();
    EXPECT_EQ(store.getCumulativeCharging(), object(R"({"time":100,"energy":1.5})"));
    store.setSessionEnergy(2.25);
    store.setCumulativeChargeDuration(160);
    state(*history, 5);
    state(*history, 0);
    EXPECT_EQ(store.getCumulativeCharging(), object(R"({"time":160,"energy":3.75})"));
    EXPECT_EQ(read(QStringLiteral("totalChargingDetails")), QLatin1String(R"({"energy":3.75,"time":160})"));
    EXPECT_EQ(application.cumulativeChargingDetails(), QLatin1String(R"({"totalChargingTime":160,"totalEnergy":3.75})"));
    store.setCumulativeChargeDuration(200);
    history->onDatabaseUpdate(24);
    EXPECT_EQ(read(QStringLiteral("totalChargingDetails")), QLatin1String(R"({"energy":3.75,"time":200})"));

    // The meter's register, once it comes, is the total between sessions; within one the total
    // waits for the session's end.
    store.setUseExternalMetering(true);
    history->onDatabaseUpdate(26);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 3.75) << "no register yet";
    store.setEnergyMeterImported(1234.5);
    history->onDatabaseUpdate(25);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 1234.5);
    EXPECT_EQ(application.cumulativeChargingDetails(), QLatin1String(R"({"totalChargingTime":200,"totalEnergy":1234.5})"));
    state(*history, 5);
    store.setEnergyMeterImported(1240);
    history->onDatabaseUpdate(25);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 1234.5);
    state(*history, 0);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 1240);
    // The line and the published history hold the registers (Wh) in kWh, as the header says.
    ChargeSessionData last;
    CSVDataCollector::parseSessionLine(last, history->collector().readLastSessions());
    EXPECT_DOUBLE_EQ(last.meterStart, 1.2345);
    EXPECT_DOUBLE_EQ(last.meterEnd, 1.24);
    const QJsonObject published = store.getChargingHistory().first().toObject();
    EXPECT_DOUBLE_EQ(published.value(QStringLiteral("meterStart")).toDouble(), 1.2345);
    EXPECT_DOUBLE_EQ(published.value(QStringLiteral("meterEnd")).toDouble(), 1.24);
}

// The SECC counts a session's charging time into its total when the charge stops, mostly a
// while before the unplug ends the session: with an external meter the totals published then
// carry the register of that moment (not the one of before the session until the unplug).
// Without one the energy is that of the finished sessions until the end adds the session's: the
// OCPP daemons take that total plus the running session's energy for the register.
TEST_F(Statistics, TheTotalsPublishedWhenTheChargeStopsCarryTheMetersRegister)
{
    struct Case
    {
        const char* name;
        bool external;
        double energyAtStop, registerAtStop;
        const char* atStop;
        double energyAtEnd, registerAtEnd;
        const char* atEnd;
    };
    const Case cases[] = {
        {"internal metering", false, 2.25, 0, R"({"totalChargingTime":160,"totalEnergy":1.5})", 2.5, 0,
         R"({"totalChargingTime":160,"totalEnergy":4})"},
        {"external meter", true, 2.25, 1002.25, R"({"totalChargingTime":160,"totalEnergy":1002.25})", 2.5, 1002.5,
         R"({"totalChargingTime":160,"totalEnergy":1002.5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(persistency.storeValue(QStringLiteral("totalChargingDetails"), QStringLiteral(R"({"time":100,"energy":1.5})"),
                                           true, true, PersClient::MetadataSurviveFlagType(0)));
        store.setUseExternalMetering(c.external);
        store.setEnergyMeterImported(c.external ? 1000 : 0);
        store.setCumulativeChargeDuration(100);
        store.setSessionEnergy(0);
        auto history = makeHistory();
        state(*history, 5);
        store.setSessionEnergy(c.energyAtStop);
        store.setEnergyMeterImported(c.registerAtStop);
        history->onDatabaseUpdate(25);
        store.setCumulativeChargeDuration(160);
        history->onDatabaseUpdate(24);
        EXPECT_EQ(application.cumulativeText().toStdString(), c.atStop) << "the signal's text";
        store.setSessionEnergy(c.energyAtEnd);
        store.setEnergyMeterImported(c.registerAtEnd);
        state(*history, 0);
        EXPECT_EQ(application.cumulativeText().toStdString(), c.atEnd);
        // What is kept is what was published.
        const QJsonObject kept = object(read(QStringLiteral("totalChargingDetails")).toUtf8().constData());
        EXPECT_EQ(kept.value(QStringLiteral("energy")), object(c.atEnd).value(QStringLiteral("totalEnergy")));
    }
}

// The lifetime energy of a station whose metering or meter reading is not known yet at the
// start: the persisted total stands meanwhile; without one the energy is left out of the
// published totals (a reader counting from it would take the meter's whole register for
// energy charged since) until the co-processor says how the station meters and, with an
// external meter, the meter's first reading comes.
TEST_F(Statistics, AnUnknownLifetimeEnergyIsLeftOutUntilTheMeteringIsKnown)
{
    struct Case
    {
        const char* name;
        const char* stored;
        bool external;
        bool meteringKnown;
        std::function<void(cDatabase&, ChargeStatisticHistory&)> then;
        const char* before;
        const char* after;
    };
    const auto reading = [](cDatabase& s, ChargeStatisticHistory& h) {
        s.setEnergyMeterImported(1234.5);
        h.onDatabaseUpdate(25);
    };
    const Case cases[] = {
        {"new station, meter not read", nullptr, true, true, reading, R"({"totalChargingTime":0})",
         R"({"totalChargingTime":0,"totalEnergy":1234.5})"},
        {"persisted total, meter not read", R"({"time":5,"energy":1000})", true, true, reading,
         R"({"totalChargingTime":5,"totalEnergy":1000})", R"({"totalChargingTime":5,"totalEnergy":1234.5})"},
        {"new station, metering not said, then internal", nullptr, false, false,
         [](cDatabase& s, ChargeStatisticHistory& h) {
             s.setMeteringKnown(true);
             h.onDatabaseUpdate(27);
         },
         R"({"totalChargingTime":0})", R"({"totalChargingTime":0,"totalEnergy":0})"},
        {"new station, metering not said, then external and read", nullptr, false, false,
         [](cDatabase& s, ChargeStatisticHistory& h) {
             s.setUseExternalMetering(true);
             s.setEnergyMeterImported(1234.5);
             h.onDatabaseUpdate(26);
         },
         R"({"totalChargingTime":0})", R"({"totalChargingTime":0,"totalEnergy":1234.5})"},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.stored)
            ASSERT_TRUE(persistency.storeValue(QStringLiteral("totalChargingDetails"), QString::fromLatin1(c.stored), true, true,
                                               PersClient::MetadataSurviveFlagType(0)));
        store.setUseExternalMetering(c.external);
        store.setMeteringKnown(c.meteringKnown);
        auto history = makeHistory();
        EXPECT_EQ(application.cumulativeChargingDetails(), QLatin1String(c.before)) << c.name;
        // The persisted total is not overwritten by a 0 of the meter not read.
        if (c.stored)
            EXPECT_EQ(read(QStringLiteral("totalChargingDetails")), QLatin1String(R"({"energy":1000,"time":5})")) << c.name;
        c.then(store, *history);
        EXPECT_EQ(application.cumulativeChargingDetails(), QLatin1String(c.after)) << c.name;
    }

    // A first reading within a session is taken at once; the session's end then gives the
    // register of its end.
    SetUp();
    store.setUseExternalMetering(true);
    auto history = makeHistory();
    state(*history, 5);
    reading(store, *history);
    EXPECT_EQ(application.cumulativeChargingDetails(), QLatin1String(R"({"totalChargingTime":0,"totalEnergy":1234.5})"));
    store.setEnergyMeterImported(1326);
    history->onDatabaseUpdate(25);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 1234.5);
    state(*history, 0);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 1326);
}

TEST_F(Statistics, StartUpReadsTheTotalsAndAddsAnAbortedSessionOnce)
{
    struct Case
    {
        const char* stored;
        const char* log;
        const char* totals;
    };
    const Case cases[] = {
        {nullptr, "cumulativeChargingDetails is not available in Persistency", R"({"time":0,"energy":0})"},
        {"{x", "failed to parse cumulativeChargingDetails json document", R"({"time":0,"energy":0})"},
        {"[1]", "cumulativeChargingDetails not an object", R"({"time":0,"energy":0})"},
        {R"({"time":7})", "energy key not found in cumulative charging details", R"({"time":7,"energy":0})"},
        {R"({"energy":2})", "time key not found in cumulativeCharging details", R"({"time":0,"energy":2})"},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.stored)
            ASSERT_TRUE(persistency.storeValue(QStringLiteral("totalChargingDetails"), QString::fromLatin1(c.stored), true, true,
                                               PersClient::MetadataSurviveFlagType(0)));
        stationtest::LogCapture log;
        auto history = makeHistory();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << c.log;
        EXPECT_EQ(store.getCumulativeCharging(), object(c.totals)) << c.log;
    }

    // A session cut off by a restart is added once; one already in the file is not.
    SetUp();
    ChargeSessionData done;
    done.sessionId = 40;
    done.cost = -1;
    {
        auto history = makeHistory();
        ASSERT_TRUE(history->collector().writeSession(done));
    }
    ChargeSessionData aborted = done;
    aborted.sessionId = 41;
    aborted.energy = 9;
    ASSERT_TRUE(persistency.storeValue(QStringLiteral("tempChargingSession"), CSVDataCollector::sessionLine(aborted), true, true,
                                       PersClient::MetadataSurviveFlagType(0)));
    {
        stationtest::LogCapture log;
        auto history = makeHistory();
        EXPECT_TRUE(log.contains(QStringLiteral("found aborted charging session")));
    }
    EXPECT_EQ(sessionLines(), 2);
    EXPECT_EQ(read(QStringLiteral("tempChargingSession")), QLatin1String("<none>"));
    ASSERT_TRUE(persistency.storeValue(QStringLiteral("tempChargingSession"), CSVDataCollector::sessionLine(aborted), true, true,
                                       PersClient::MetadataSurviveFlagType(0)));
    {
        stationtest::LogCapture log;
        auto history = makeHistory();
        EXPECT_TRUE(log.contains(QStringLiteral("found no new session in temporary persistency.")));
        EXPECT_EQ(history->record().sessionId, 41);
    }
    EXPECT_EQ(sessionLines(), 2);
    {
        stationtest::LogCapture log;
        auto history = makeHistory();
        EXPECT_TRUE(log.contains(QStringLiteral("no temporary session found in persistency")));
    }

    // A car charging at start starts a session at once.
    store.setChargeState(5);
    stationtest::LogCapture log;
    auto history = makeHistory();
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargeStatisticHistory] Start History on Startup - Car already connected")));
    EXPECT_TRUE(history->collecting());
}

// A start before the SECC reader's first read: the kept session waits for it, whatever state
// updates come meanwhile, and is then resumed with its own start and meter start, or written.
TEST_F(Statistics, AKeptSessionWaitsForTheSeccsFirstRead)
{
    struct Case
    {
        int activeSession;
        int state;
        bool resumed;
    };
    const Case cases[] = {{51, 5, true}, {51, 4, true}, {51, 0, false}, {51, 2, false}, {52, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SECC session " << c.activeSession << " in state " << c.state);
        SetUp();
        const ChargeSessionData kept = keptSession(51);
        ASSERT_TRUE(keep(kept));
        store.setSeccKnown(false);
        auto history = makeHistory();
        EXPECT_TRUE(history->awaitingSecc());
        // The reader's first read: the session and the state, announced before the read ends.
        store.setActiveSession(c.activeSession);
        store.setSessionEnergy(120);
        state(*history, c.state);
        EXPECT_TRUE(history->awaitingSecc());
        EXPECT_FALSE(history->collecting());
        EXPECT_EQ(sessionLines(), 0);
        store.setSeccKnown(true);
        history->onDatabaseUpdate(28);
        EXPECT_FALSE(history->awaitingSecc());
        EXPECT_EQ(history->collecting(), c.resumed || c.state == 5);
        if (c.resumed) {
            EXPECT_EQ(sessionLines(), 0);
            EXPECT_EQ(history->startTime(), QDateTime::fromString(kept.startTime, Qt::ISODate));
            EXPECT_EQ(history->record().meterStart, 2);
            EXPECT_EQ(history->energySumKwh(), 120);
            EXPECT_NE(read(QStringLiteral("tempChargingSession")), QLatin1String("<none>")) << "kept until the session ends";
            store.setSessionEnergy(185.4);
            state(*history, 0);
            ASSERT_EQ(sessionLines(), 1);
            const QStringList line = QString::fromUtf8(historyFile().split('\n').value(1)).split(QLatin1Char(';'));
            EXPECT_EQ(line.value(0), QLatin1String("51"));
            EXPECT_EQ(line.value(1), QLatin1String("\"2026-03-01T10:00:00+01:00\""));
            EXPECT_EQ(line.value(2), QLatin1String("2"));
            EXPECT_EQ(line.value(4), QLatin1String("185.4"));
        } else {
            ASSERT_EQ(sessionLines(), 1);
            // An SECC that ended the session holds its energy until the next plug-in; one that
            // runs another holds none of it, and the kept energy stands.
            const QByteArray energy = c.activeSession == 51 ? "120" : "55";
            EXPECT_TRUE(historyFile().contains("\n51;\"2026-03-01T10:00:00+01:00\";2;0;" + energy + ";")) << historyFile().toStdString();
            // Gone with its line; the SECC's running session is kept as it begins.
            if (c.state == 5)
                EXPECT_TRUE(read(QStringLiteral("tempChargingSession")).startsWith(QStringLiteral("%1;").arg(c.activeSession)));
            else
                EXPECT_EQ(read(QStringLiteral("tempChargingSession")), QLatin1String("<none>"));
            EXPECT_EQ(store.getChargingHistory().size(), 1) << "published with the history";
            EXPECT_EQ(history->sessionId(), c.state == 5 ? c.activeSession : -1);
        }
        history.reset();
    }
}

// A kept session that ended while the daemon was down, with an external meter and an SECC that
// started again meanwhile (it holds nothing of the session): its line waits for the meter's
// register and has the energy counted to it; a session the SECC begins first has it written
// before its own, as kept.
TEST_F(Statistics, AnEndedKeptSessionTakesItsEnergyFromTheMetersRegister)
{
    for (const bool nextFirst : {false, true}) {
        SCOPED_TRACE(nextFirst ? "the SECC's next session before the meter" : "the meter first");
        SetUp();
        ChargeSessionData kept = keptSession(61);
        kept.meterEnd = 2.055;
        kept.duration = 9;
        kept.authCause = QStringLiteral("RFID");
        kept.authToken = QStringLiteral("04A1");
        ASSERT_TRUE(keep(kept));
        store.setUseExternalMetering(true);
        store.setSessionEnergy(-1);
        store.setChargeSessionTimeCharged(0);
        auto history = makeHistory();
        history->onDatabaseUpdate(28);
        EXPECT_EQ(sessionLines(), 0) << "no register yet";
        if (nextFirst) {
            store.setActiveSession(62);
            store.setSessionEnergy(0);
            state(*history, 5);
            ASSERT_EQ(sessionLines(), 1);
            EXPECT_TRUE(historyFile().contains("\n61;\"2026-03-01T10:00:00+01:00\";2;2.055;55;9;\"RFID\";\"04A1\";"))
                << historyFile().toStdString();
            EXPECT_TRUE(history->collecting());
            EXPECT_TRUE(read(QStringLiteral("tempChargingSession")).startsWith(QStringLiteral("62;"))) << "the next one's copy stays";
        } else {
            store.setEnergyMeterImported(2080);
            history->onDatabaseUpdate(25);
            ASSERT_EQ(sessionLines(), 1);
            EXPECT_TRUE(historyFile().contains("\n61;\"2026-03-01T10:00:00+01:00\";2;2.08;80;9;\"RFID\";\"04A1\";"))
                << historyFile().toStdString();
            EXPECT_EQ(read(QStringLiteral("tempChargingSession")), QLatin1String("<none>"));
        }
        history.reset();
    }
}

// A session kept while the register runs ahead of the SECC's figure of the same draw is resumed
// after a restart with the registers it had, in kWh (a record whose registers leave no energy
// between them and whose energy is the figure of a second before reads as one in Wh).
TEST_F(Statistics, AKeptSessionIsResumedWithItsRegistersWhileTheSeccsFigureLags)
{
    store.setUseExternalMetering(true);
    store.setSessionEnergy(0);
    store.setEnergyMeterImported(2000);
    auto history = makeHistory();
    state(*history, 1);
    store.setActiveSession(71);
    state(*history, 5);
    store.setEnergyMeterImported(2004.1);
    history->onDatabaseUpdate(27);
    store.setSessionEnergy(4.1);
    history->onDatabaseUpdate(9);
    EXPECT_DOUBLE_EQ(history->record().meterStart, 2);
    history.reset();

    history = makeHistory();
    history->onDatabaseUpdate(28);
    ASSERT_TRUE(history->collecting());
    EXPECT_EQ(history->sessionId(), 71);
    EXPECT_NEAR(history->record().meterStart, 2, 1e-9);
    store.setEnergyMeterImported(2028);
    store.setSessionEnergy(28);
    state(*history, 0);
    ASSERT_EQ(sessionLines(), 1);
    EXPECT_TRUE(historyFile().contains("\n71;")) << historyFile().toStdString();
    EXPECT_TRUE(historyFile().contains(";2;2.028;28;")) << historyFile().toStdString();

    // Such a record as an earlier run kept it: its start is the newest line's end in kWh.
    history.reset();
    SetUp();
    store.setUseExternalMetering(true);
    ASSERT_TRUE(writeHistoryFile(kHeader + "70;\"2026-03-01T09:00:00+01:00\";1.99;2;10;60;\"\";\"\";\"\";\"\";\"\";-1\n"));
    ChargeSessionData kept;
    CSVDataCollector::parseSessionLine(kept, QStringLiteral("72;\"2026-03-01T10:00:00+01:00\";2;2.0041;0;0;;;;;;-1"));
    ASSERT_TRUE(keep(kept));
    store.setActiveSession(72);
    store.setSessionEnergy(4.1);
    store.setEnergyMeterImported(2004.1);
    store.setChargeState(5);
    history = makeHistory();
    history->onDatabaseUpdate(28);
    ASSERT_TRUE(history->collecting());
    EXPECT_EQ(history->sessionId(), 72);
    EXPECT_NEAR(history->record().meterStart, 2, 1e-9);
}

TEST_F(Statistics, ClearHistoryFactoryResetAndDemoMode)
{
    auto history = makeHistory();
    store.setSessionEnergy(4);
    state(*history, 5);
    state(*history, 0);
    ASSERT_EQ(sessionLines(), 1);
    const QJsonArray shown = store.getChargingHistory();
    const QJsonObject totals = store.getCumulativeCharging();
    Q_EMIT application.signalClearChargeHistory();
    EXPECT_EQ(historyFile().size(), 0);
    EXPECT_TRUE(QFile::exists(station::qpath(kCsv)));
    EXPECT_EQ(store.getChargingHistory(), shown);
    EXPECT_EQ(store.getCumulativeCharging(), totals);

    // Demo: simulated energy, no line and no kept session, the totals still grow.
    history->onDemoModeChanged(true);
    store.setSessionEnergy(1);
    state(*history, 5);
    const double before = history->energySumKwh();
    history->onSecondTimeout();
    history->onSecondTimeout();
    EXPECT_NEAR(history->energySumKwh() - before, 0.8, 1e-9);
    history->onCurrentSessionTimeout();
    EXPECT_EQ(read(QStringLiteral("tempChargingSession")), QLatin1String("<none>"));
    store.setSessionEnergy(6);
    state(*history, 0);
    EXPECT_EQ(historyFile().size(), 0);
    EXPECT_EQ(store.getCumulativeCharging().value(QStringLiteral("energy")).toDouble(), 10);

    QSignalSpy published(&application, &CDBusApplication::chargingHistoryChanged);
    history->onFactoryReset();
    EXPECT_EQ(published.last().at(0).toString(), QLatin1String("[]"));
    EXPECT_EQ(store.getCumulativeCharging(), object(R"({"time":0,"energy":0})"));
    EXPECT_EQ(read(QStringLiteral("totalChargingDetails")), QLatin1String(R"({"energy":0,"time":0})"));
}

// After a start the record holds the file's newest line; the first session's energy is the
// SECC's figure of it from its first snapshot on, and a demo session counts from nothing.
TEST_F(Statistics, TheFirstSessionAfterAStartBeginsWithItsOwnEnergy)
{
    for (const bool demo : {false, true}) {
        SetUp();
        ASSERT_TRUE(writeHistoryFile(kHeader + "50;\"2026-03-01T10:00:00+01:00\";0;0;9000;600;;;;;;-1\n"));
        auto history = makeHistory();
        ASSERT_EQ(history->record().energy, 9000) << "the newest line";
        history->onDemoModeChanged(demo);
        QSignalSpy sessions(&application, &CDBusApplication::chargingSessionChanged);
        store.setSessionEnergy(0);
        store.setActiveSession(51);
        state(*history, 5);
        ASSERT_FALSE(sessions.isEmpty());
        const QJsonObject first = QJsonDocument::fromJson(sessions.first().at(0).toString().toUtf8()).object();
        EXPECT_EQ(first.value(QStringLiteral("energyConsumption")).toDouble(), 0) << "demo " << demo;
        EXPECT_NEAR(history->energySumKwh(), demo ? 0.4 : 0, 1e-9) << "demo " << demo;
        history->onDemoModeChanged(false);
        state(*history, 0);
    }
}

TEST_F(Statistics, TheClockSourceComesFromTheTimeSyncService)
{
    auto history = makeHistory();
    state(*history, 5);
    EXPECT_EQ(history->clockSrc(), QLatin1String("NTP"));
    ASSERT_TRUE(standin->setServiceRegistered(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), false));
    state(*history, 0);
    EXPECT_EQ(history->clockSrc(), QLatin1String("INVALID"));
    ASSERT_TRUE(standin->setServiceRegistered(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), true));
}

TEST(StatisticRules, DoublesAreEqualWithinTheRelativeRuleAndTimesShowHoursMinutesSeconds)
{
    EXPECT_TRUE(ChargeStatisticHistory::sameDouble(0, 0));
    EXPECT_TRUE(ChargeStatisticHistory::sameDouble(1, 1 + 1e-13));
    EXPECT_FALSE(ChargeStatisticHistory::sameDouble(1, 1 + 1e-11));
    EXPECT_FALSE(ChargeStatisticHistory::sameDouble(0, 1e-300));
    EXPECT_TRUE(ChargeStatisticHistory::sameDouble(-1, -1));
    const std::pair<qint64, const char*> times[] = {{0, "00:00:00"}, {3661, "01:01:01"}, {59, "00:00:59"},
                                                    {13400000, "3722:13:20"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(ChargeStatisticHistory::hms(seconds), QLatin1String(text)) << seconds;
}

TEST_F(Statistics, PropertiesNotifyOnlyOnAChange)
{
    auto history = makeHistory();
    QSignalSpy energy(history.get(), &ChargeStatisticHistory::energySumKwhChanged);
    QSignalSpy name(history.get(), &ChargeStatisticHistory::vehicleNameChanged);
    history->setEnergySumKwh(1.0);
    history->setEnergySumKwh(1.0 + 1e-14);
    history->setEnergySumKwh(1.5);
    history->setVehicleName(QStringLiteral("x"));
    history->setVehicleName(QStringLiteral("x"));
    EXPECT_EQ(energy.count(), 2);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(history->property("account").toString(), QLatin1String("PRIVATE"));
    EXPECT_EQ(history->property("charginType").toString(), QLatin1String("AC"));
}

} // namespace
