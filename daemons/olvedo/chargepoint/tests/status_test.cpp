// Connector status to the CSMS, the trouble codes behind Faulted, ChangeAvailability with its
// persisted value, the status file's abnormal-exit report and the peers coming and going.

#include "ChargePointHost.h"

namespace {

using cptest::Host;
using namespace cp16;

// Takes the host to NormalOp and reads off the first status of connector 1, so that the next
// STATUS 1 line a test asks for belongs to the test's own change. It returns void because a
// failing ASSERT leaves its function with a plain return; that ends this helper, not the calling
// test.
void registerAt(Host& host)
{
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    ASSERT_FALSE(host.csmsLine(QStringLiteral("STATUS 1")).isEmpty());
}

// Reads a persisted value back through the vault. The third argument is what comes back for a key
// nobody has stored, which lets a test tell "never written" from any text that was written.
QString stored(Host& host, const char* key)
{
    QString value;
    host.vault.read(QLatin1String(key), value, QStringLiteral("<none>"));
    return value;
}

TEST(Status, PreparingCountsForConnectorZeroOnlyWithSocketLockTwo)
{
    Host host(QStringLiteral("accept-60-lock"));
    // Set before the registration, so that both changes below are judged with the value 2.
    host.configuration.setSocketLockConfig(2);
    registerAt(host);
    // The registration may have reported connector 0 already, so the lines up to here are counted
    // and cut off below. With one line before, mid(1) leaves what Preparing and Charging added.
    const int zeroBefore = host.csmsLines(QStringLiteral("STATUS 0")).size();
    host.connector->set(Preparing);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Preparing NoError - -"));
    host.connector->set(Charging);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Charging NoError - -"));
    // The whole list is compared, not just its first line: Preparing and Charging together must
    // add exactly one report for connector 0, and it must say Available. A second line or another
    // status fails the test.
    const QStringList zero = host.csmsLines(QStringLiteral("STATUS 0")).mid(zeroBefore);
    EXPECT_EQ(zero, QStringList{QStringLiteral("STATUS 0 Available NoError - -")});
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Status, FaultedTakesTheFatalListThenTheOtherThenOtherError)
{
    Host host(QStringLiteral("accept-60-fault"));
    registerAt(host);
    // The code has to be known before the connector turns Faulted, because the status sent for
    // that change already carries it. The two lines differ: connector 0 gives the error name
    // alone, connector 1 also gives the code 0x402003.
    host.chargePoint->onUpdatedErrorCodeList({{0x402003, 3}});
    host.connector->set(Faulted);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 0")), QStringLiteral("STATUS 0 Faulted HighTemperature - -"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Faulted HighTemperature 0x402003 -"));

    // Back to Available between the rounds, so that the next Faulted is a change again and is
    // reported. Reading the Available line here keeps it from being taken for the answer to the
    // next step.
    host.connector->set(Available);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available NoError - -"));
    // The ordinary list still holds 0x402003 while the fatal list now holds 0x40200a. The report
    // must change from HighTemperature to InternalError with 0x40200a, which shows that the fatal
    // list is consulted first.
    host.chargePoint->onUpdatedFatalErrorCodeList({{0x40200a, 4}});
    host.connector->set(Faulted);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Faulted InternalError 0x40200a -"));

    host.connector->set(Available);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available NoError - -"));
    // Both lists have to be emptied: with 0x402003 left in the ordinary one the status would name
    // HighTemperature again. With neither filled, Faulted still needs an error name, so it is
    // OtherError and the code column stays a dash.
    host.chargePoint->onUpdatedFatalErrorCodeList({});
    host.chargePoint->onUpdatedErrorCodeList({});
    host.connector->set(Faulted);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1 Faulted")), QStringLiteral("STATUS 1 Faulted OtherError - -"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Status, ChangesWhileOfflineAreOnlyLogged)
{
    Host host(QStringLiteral("accept-60-offline"));
    // Started with false, the host stays in the state Offline, as the awaited log text says. The
    // Preparing set next therefore has no session to go out on.
    host.start(false);
    host.connector->set(Preparing);
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            return host.log.contains(QStringLiteral("[ChargePointImpl] Suppress StatusNotification 'Preparing' for "
                                                    "connector 1 due to CP being disconnected from backend while in "
                                                    "state 'Offline'."));
        },
        5000));
    // Registered later, the status as it is then is reported.
    ASSERT_TRUE(host.services.outside.emitSignal(cptest::kNetwork, QStringLiteral("sigNewRouteAdded")));
    // The new route signalled above is what takes the offline host to NormalOp; nothing else in
    // the test starts a connection.
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Preparing NoError - -"));
}

TEST(Status, ChangeAvailabilityAnswersAndPersists)
{
    Host host(QStringLiteral("accept-60-avail"));
    registerAt(host);
    // The station has connector 1 and the station-wide connector 0, so 2 is refused. A refused
    // call must leave no trace, hence the check that the vault still has no value for the key.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":2,"type":"Inoperative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Rejected"})"));
    EXPECT_EQ(stored(host, "ChargePointAvailability"), QStringLiteral("<none>"));

    // During a transaction: scheduled, applied when the vehicle is unplugged.
    host.connector->transaction.state = TransactionOngoing;
    // The transaction state is set on the connector before this change, so that the call below
    // finds a transaction running and has to put the Inoperative off instead of applying it.
    host.connector->set(Charging);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Charging NoError - -"));
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":0,"type":"Inoperative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Scheduled"})"));
    // The value is persisted when the call is answered, not when it takes effect: here the vault
    // says Inoperative while the connector is still Charging. A restart in between would thus
    // begin with the CSMS's instruction.
    EXPECT_EQ(stored(host, "ChargePointAvailability"), QStringLiteral("Inoperative"));
    EXPECT_EQ(host.connector->status, Charging);
    // The unplugging is a change from charge state 5 to the default status, so the 5 must first
    // have reached the connector. Without the wait the two settings could follow each other too
    // closely for the test to know that the 5 was seen.
    V2GStatus plugged;
    plugged.ChargeState = 5;
    host.store.SetV2GStatus(plugged);
    ASSERT_TRUE(stationtest::waitFor([&] { return host.connector->chargeStates == QList<int>{5}; }, 5000));
    // The transaction is ended before the vehicle goes. The unplugging then finds nothing running
    // and the scheduled Inoperative can take effect.
    host.connector->transaction.state = TransactionIdle;
    host.store.SetV2GStatus(V2GStatus());
    ASSERT_TRUE(stationtest::waitFor([&] { return host.connector->status == Unavailable; }, 5000));
    // The list is compared as a whole, so the connector must have been stopped exactly once, with
    // ReasonOther.
    EXPECT_EQ(host.connector->stopReasons, QList<int>{ReasonOther});
    EXPECT_FALSE(host.chargePoint->isOperative());
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Unavailable NoError - -"));

    // Unavailable, Operative is taken at once; the charge state is not followed meanwhile.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":1,"type":"Operative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Accepted"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available NoError - -"));
    // The Operative overwrites the Inoperative persisted earlier, so a later start would find the
    // connector usable.
    EXPECT_EQ(stored(host, "ChargePointAvailability"), QStringLiteral("Operative"));
    EXPECT_TRUE(host.chargePoint->isOperative());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The CSMS's last instruction holds across a lost session: an inoperative connector is not made
// available by the reconnection, and an Operative drops an Inoperative still scheduled.
TEST(Status, AvailabilityHoldsAcrossAReconnection)
{
    Host host(QStringLiteral("accept-60-availlost"));
    registerAt(host);
    // No transaction runs here, so the same call that was Scheduled in the test before is Accepted
    // and takes effect at once.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":0,"type":"Inoperative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Accepted"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Unavailable NoError - -"));

    // Available was reported at registration already. Counting those lines now lets the check
    // after the reconnection ask whether one was added, not whether one exists.
    const int availableBefore = host.csmsLines(QStringLiteral("STATUS 1 Available")).size();
    host.csmsCommand(QStringLiteral("DROP"));
    ASSERT_TRUE(host.waitState(ReconnectingToBackend)) << qPrintable(host.log.dump());
    // Moves the host's time on by 11 seconds, so that the delay before the next connection attempt
    // passes without the test sleeping through it.
    host.offsetMs += 11000;
    ASSERT_TRUE(host.waitState(NormalOp, 10000)) << qPrintable(host.log.dump());
    // A call answered after the reconnection: any status the entry sent came before it.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":2,"type":"Operative"})"));
    // Connector 2 is refused and changes nothing, which makes this call a pure marker: once its
    // answer is read, the counts below can be taken.
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Rejected"})"));
    EXPECT_EQ(host.connector->status, Unavailable);
    EXPECT_EQ(host.csmsLines(QStringLiteral("STATUS 1 Available")).size(), availableBefore);

    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":0,"type":"Operative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Accepted"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available NoError - -"));

    // Scheduled during a transaction, then called off: the unplugging leaves the connector available.
    host.connector->transaction.state = TransactionOngoing;
    host.connector->set(Charging);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Charging NoError - -"));
    // Two calls in a row during one transaction: the Inoperative is Scheduled, the Operative then
    // Accepted. The second must also remove what the first left waiting, which the unplugging
    // further down would otherwise bring out.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":0,"type":"Inoperative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Scheduled"})"));
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":0,"type":"Operative"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Accepted"})"));
    host.connector->transaction.state = TransactionIdle;
    V2GStatus plugged;
    plugged.ChargeState = 5;
    host.store.SetV2GStatus(plugged);
    // Only the presence of 5 is asked here and only the last entry below, because the connector
    // may have noted other charge states since the start. The default status set next arrives as
    // 0.
    ASSERT_TRUE(stationtest::waitFor([&] { return host.connector->chargeStates.contains(5); }, 5000));
    host.store.SetV2GStatus(V2GStatus());
    ASSERT_TRUE(stationtest::waitFor([&] { return host.connector->chargeStates.endsWith(0); }, 5000));
    // Which status the connector has after the unplugging is left open; what matters is that it is
    // not Unavailable. The persisted value must agree, so that a restart does not revive the
    // cancelled instruction.
    EXPECT_NE(host.connector->status, Unavailable);
    EXPECT_TRUE(host.chargePoint->isOperative());
    EXPECT_EQ(stored(host, "ChargePointAvailability"), QStringLiteral("Operative"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// Connector 1 made inoperative alone leaves the station (connector 0) as it was reported; the
// station made inoperative reports both.
TEST(Status, OnlyAChangeOfConnectorZeroReportsConnectorZeroUnavailable)
{
    Host host(QStringLiteral("accept-60-availzero"));
    registerAt(host);
    // The report for connector 0 has to be in before it is counted. One from the registration
    // arriving late would otherwise look like an effect of the changes to connector 1.
    ASSERT_TRUE(stationtest::waitFor([&] { return !host.csmsLines(QStringLiteral("STATUS 0")).isEmpty(); }, 5000));
    // Sends one change and reads its answer, so that no second call goes out before the first is
    // dealt with. With no transaction running both types must be Accepted, never Scheduled.
    const auto change = [&](int connectorId, const char* type) {
        host.csmsCall(QStringLiteral("ChangeAvailability"),
                      QStringLiteral(R"({"connectorId":%1,"type":"%2"})").arg(connectorId).arg(QLatin1String(type)));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL")), QStringLiteral(R"(CALL ChangeAvailability {"status":"Accepted"})"));
    };
    const int zeroBefore = host.csmsLines(QStringLiteral("STATUS 0")).size();
    change(1, "Inoperative");
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Unavailable NoError - -"));
    change(1, "Operative");
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available NoError - -"));
    // Connector 1 went to Unavailable and back, two reports, and connector 0 got none. The count
    // is taken after both connector 1 lines have been read.
    EXPECT_EQ(host.csmsLines(QStringLiteral("STATUS 0")).size(), zeroBefore);

    change(0, "Inoperative");
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 0")), QStringLiteral("STATUS 0 Unavailable NoError - -"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Unavailable NoError - -"));
    change(0, "Operative");
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 0")), QStringLiteral("STATUS 0 Available NoError - -"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Status, PersistedAvailabilityIsComparedExactly)
{
    // Inoperative in exactly this spelling switches the station off. The same word in lower case
    // and the empty text both leave it operative, as Operative does.
    const struct
    {
        const char* text;
        bool operative;
    } cases[] = {{"Inoperative", false}, {"inoperative", true}, {"Operative", true}, {"", true}};
    int n = 0;
    for (const auto& c : cases) {
        // A new host for every text, each with an identity of its own, so that no case sees the
        // availability left by the one before.
        Host host(QStringLiteral("accept-60-persisted%1").arg(n++));
        host.vault.storeValue(QStringLiteral("ChargePointAvailability"), QLatin1String(c.text), true, true,
                              PersClient::MetadataSurviveFlagType(0));
        // Builds without starting and calls the initialisation directly, since no connection is
        // needed to see how the stored text is read. The value has to be in the vault before this.
        host.build();
        host.chargePoint->onPersistancyInitAvailability();
        EXPECT_EQ(host.chargePoint->isOperative(), c.operative) << c.text;
    }
}

TEST(Status, InoperativeAtStartKeepsTheConnectorUnavailable)
{
    Host host(QStringLiteral("accept-60-inop"));
    // Stored before the start, because the value is read while the charge point comes up. The
    // first status the CSMS hears must then be Unavailable, with no Available ahead of it.
    host.vault.storeValue(QStringLiteral("ChargePointAvailability"), QStringLiteral("Inoperative"), true, true,
                          PersClient::MetadataSurviveFlagType(0));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Unavailable NoError - -"));
    EXPECT_EQ(host.connector->stopReasons, QList<int>{ReasonOther});
}

TEST(Status, StatusFileThreeWithAnIdleConnectorReportsTheAbnormalExitOnce)
{
    Host host(QStringLiteral("accept-60-exit"));
    QFile file(host.statusFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written with a line end, while the charge point writes back a bare 0: the 3 has to be
    // recognised despite the newline.
    file.write("3\n");
    file.close();
    host.start();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read right after start() and before the wait for NormalOp, so the mark must have been reset
    // by the start itself. Were it to stay at 3, the next start would report the same exit again.
    EXPECT_EQ(file.readAll(), QByteArray("0"));
    file.close();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Available InternalError - AbnormalExit"));
    host.connector->set(Preparing);
    EXPECT_EQ(host.csmsLine(QStringLiteral("STATUS 1")), QStringLiteral("STATUS 1 Preparing NoError - -"));
    // Two lines in all: the one with AbnormalExit and the clean Preparing. A repeated report of
    // the exit would make it three.
    EXPECT_EQ(host.csmsLines(QStringLiteral("STATUS 1")).size(), 2);
    EXPECT_TRUE(host.store.HasServiceStatus());
}

TEST(Status, SystemControllerComingBackMakesItsProxiesAnew)
{
    Host host(QStringLiteral("accept-60-sysctrl"));
    standin::StandinClient& outside = host.services.outside;
    const QString name = QStringLiteral("de.Velmora.systemController");
    // Cleared before the host starts, so that the registrations counted below are this host's: one
    // at the start and one for each return of the service.
    outside.clearCalls();
    registerAt(host);
    ASSERT_TRUE(outside.waitForCalls(cptest::kPower, QStringLiteral("registerTarrowClient"), 1, 5000));
    // The round is also the number of registrations expected so far: 2 after the first return, 3
    // after the second. Waiting in each round keeps the next disappearance from overtaking a
    // registration still on its way.
    for (int round = 2; round <= 3; ++round) {
        ASSERT_TRUE(outside.setServiceRegistered(name, false));
        ASSERT_TRUE(outside.setServiceRegistered(name, true));
        ASSERT_TRUE(outside.waitForCalls(cptest::kPower, QStringLiteral("registerTarrowClient"), round, 5000))
            << qPrintable(host.log.dump());
    }
    // The waits are satisfied by three or more calls, so the exact count is checked separately; a
    // proxy left over from an earlier round would register once too often.
    EXPECT_EQ(outside.callCount(cptest::kPower, QStringLiteral("registerTarrowClient")), 3);
    // The RFID lamp is told again each time: "RFIDNotNeeded" is event 26. It may follow the
    // registration it comes with.
    const auto notNeeded = [&] {
        int count = 0;
        for (const QJsonValue& call : outside.calls(cptest::kLed, QStringLiteral("newLEDEvent")))
            count += call.toObject()["args"].toArray().at(0).toInt() == 26;
        return count;
    };
    // The result is ignored on purpose, as the comparison below decides. The wait merely gives the
    // third event time to arrive.
    stationtest::waitFor([&] { return notNeeded() >= 3; }, 5000);
    EXPECT_EQ(notNeeded(), 3);
}

// The car-details proxy outlives the SECC daemon's restarts: every change of the car's details
// after each return reaches the CSMS once, neither lost nor doubled.
TEST(Status, CarDetailsFollowTheSeccDaemonAcrossItsRestarts)
{
    const QString scc = QStringLiteral("de.tolvik.SCC");
    standin::StandinClient& fakes = cptest::peerFakes();
    ASSERT_TRUE(fakes.setServiceRegistered(scc, true));
    Host host(QStringLiteral("accept-60-sccback"));
    // Switched on before the registration, since the messages collected below are the EVConnected
    // ones.
    host.configuration.SetValue(ocpp::EVConnected, true, false);
    registerAt(host);
    // Collects the evccid of every EVConnected message so far. The data member is JSON kept as
    // text inside the JSON payload, so it is parsed a second time. Cutting at the first space and
    // keeping all the rest leaves spaces within the payload intact.
    const auto evccids = [&] {
        QStringList found;
        for (const QString& line : host.csmsLines(QStringLiteral("DATATRANSFER "))) {
            const QJsonObject payload =
                QJsonDocument::fromJson(line.section(QLatin1Char(' '), 1).toUtf8()).object();
            if (payload.value("messageId").toString() == QLatin1String("EVConnected"))
                found << QJsonDocument::fromJson(payload.value("data").toString().toUtf8())
                             .object()
                             .value("evccid")
                             .toString();
        }
        return found;
    };
    QStringList expected;
    for (int round = 0; round < 3; ++round) {
        // The first round runs on the service as it was when the host started; the two after it
        // each follow a disappearance and a return.
        if (round > 0) {
            ASSERT_TRUE(fakes.setServiceRegistered(scc, false));
            ASSERT_TRUE(fakes.setServiceRegistered(scc, true));
        }
        const QString id = QStringLiteral("00:00:00:00:00:0%1").arg(round);
        ASSERT_TRUE(fakes.emitSignal(scc, QStringLiteral("json_ConnectedCarDetailsChanged"),
                                     {QStringLiteral(R"({"EVCCID":"%1"})").arg(id)}));
        // The address goes out without its colons and with VID: in front: 00:00:00:00:00:02 in the
        // last round becomes VID:000000000002.
        expected << QStringLiteral("VID:00000000000%1").arg(round);
        EXPECT_TRUE(stationtest::waitFor([&] { return evccids().size() >= expected.size(); }, 5000))
            << qPrintable(host.log.dump());
    }
    // A doubled connection would show up as a second line for the last change.
    stationtest::waitFor([&] { return evccids().size() > expected.size(); }, 500);
    // Compared as one text, so that order, number and content all count, and a failure shows both
    // lists in full.
    EXPECT_EQ(evccids().join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    fakes.setServiceRegistered(scc, false);
}

TEST(Status, CloudLedFollowsTheSessionAndTheConfigurationFile)
{
    Host host(QStringLiteral("accept-60-led"));
    standin::StandinClient& outside = host.services.outside;
    const QString config = station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
    // Opening a file for writing does not create its directories, so they are made first. The file
    // stays empty: what the test varies is whether it exists.
    QDir().mkpath(QFileInfo(config).path());
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    outside.clearCalls();
    host.start(false);
    const auto events = [&] {
        QList<int> ids;
        for (const QJsonValue& call : outside.calls(cptest::kLed, QStringLiteral("newLEDEvent")))
            ids.append(call.toObject()["args"].toArray().at(0).toInt());
        return ids;
    };
    // Event 27 is awaited while the file exists and the host is offline. The list may hold other
    // events too, so only its presence is asked.
    EXPECT_TRUE(stationtest::waitFor([&] { return events().contains(27); }, 5000));
    // Removed before the route is signalled, so that the host comes to NormalOp without the file.
    // Event 14 must follow then.
    QFile::remove(config);
    ASSERT_TRUE(host.services.outside.emitSignal(cptest::kNetwork, QStringLiteral("sigNewRouteAdded")));
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_TRUE(stationtest::waitFor([&] { return events().contains(14); }, 5000));
}

TEST(Status, SocketOutletStateWithoutAWaitingUnlockSendsNothing)
{
    Host host(QStringLiteral("accept-60-unlock"));
    registerAt(host);
    // No UnlockConnector call was made, so there is nothing this lock state could answer.
    host.store.SetSocketOutletLockState(2);
    // A call answered afterwards: an answer sent for the notice would have come first.
    host.csmsCall(QStringLiteral("ChangeAvailability"), QStringLiteral(R"({"connectorId":2,"type":"Operative"})"));
    EXPECT_FALSE(host.csmsLine(QStringLiteral("CALL ChangeAvailability")).isEmpty());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] ")));
}

} // namespace
