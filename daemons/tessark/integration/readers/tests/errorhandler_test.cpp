// The error handler: error ids to trouble codes in the real trouble-code daemon, the hub's
// active codes to the device model's groups and flags, and the details of every listed code.

#include "ReaderFixture.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "station/runtime.h"

#include "core/DtcTables.h"
#include "readers/CDTCSync.h"
#include "readers/CErrorHandler.h"

#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>

#include <set>

using namespace readertest;

namespace {

// A configuration with these codes, then the hub's lists.
void SetHubDtcs(CDatabase& hub, const QVector<int>& active, const QVector<int>& passive = {})
{
    // Each code gets an entry of classification 2, the active ones first. Repeats are kept: two
    // times 0xFF0103 makes two entries, and a code that is both active and passive is entered
    // twice as well.
    QJsonArray config;
    for (const QVector<int>* list : {&active, &passive})
        for (int code : *list)
            config.append(QJsonObject{{"code", code}, {"classification", 2}});
    hub.SetDTCConfig(QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    QJsonArray a;
    QJsonArray p;
    for (int code : active)
        a.append(code);
    for (int code : passive)
        p.append(code);
    // The lists carry plain numbers. Active {0x402001} with nothing passive becomes active_dtcs
    // [4202497] and an empty passive_dtcs.
    hub.SetDTCs(QString::fromUtf8(QJsonDocument(QJsonObject{{"active_dtcs", a}, {"passive_dtcs", p}}).toJson()));
}

// Sets a CErrorHandler between the hub and the trouble-code service. Requests leave through the
// link; the way back goes around the handler, as CDTCSync brings the daemon's lists into the hub
// and UpdateDtcLists() then sorts the hub's active codes into groups and flags. Tests of the
// sorting alone skip the daemon and fill the hub with SetHubDtcs().
class ErrorHandler : public ReaderFixture
{
protected:
    void SetUp() override
    {
        // The handler is built on *hub, which belongs to the base fixture, so the base is set up
        // first.
        ReaderFixture::SetUp();
        bus = station::connectPrivateBus(QStringLiteral("errorhandler-test"));
        link = std::make_unique<tBusLink<FaultwardenDbusInterface>>(
            new FaultwardenDbusInterface(kFaultwardenService, QStringLiteral("/"), bus));
        handler = std::make_unique<CErrorHandler>(*hub, link.get());
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the handler was given a bare pointer to the link and a reference
        // to the hub, so it goes before both.
        handler.reset();
        link.reset();
        ReaderFixture::TearDown();
    }
    // The trouble-code reader in its hub thread, so the daemon's lists reach the hub.
    void startDtcReader()
    {
        startReader<CDTCSync>(EReader::Dtc, [](CDTCSync& reader) { reader.Init(); });
    }
    bool hubActive(int code)
    {
        // Kept in a local so that both iterators belong to one list; two calls of the getter could
        // give the ends of two different ones.
        const DtcList active = hub->GetActiveDTCs();
        return std::any_of(active.cbegin(), active.cend(), [code](const DtcConfigEntry& e) { return e.code == code; });
    }
    bool hubPassive(int code)
    {
        const DtcList passive = hub->GetPassiveDTCs();
        return std::any_of(passive.cbegin(), passive.cend(), [code](const DtcConfigEntry& e) { return e.code == code; });
    }

    // QDBusConnection has no default constructor, so the member is built with a name and gets its
    // real connection in SetUp().
    QDBusConnection bus{QString()};
    std::unique_ptr<tBusLink<FaultwardenDbusInterface>> link;
    std::unique_ptr<CErrorHandler> handler;
};

} // namespace

TEST_F(ErrorHandler, TablesAndIdMapAsGiven)
{
    const std::pair<dtctables::Table<std::uint32_t>, std::size_t> tables[] = {
        {dtctables::Fatal(), 37}, {dtctables::Critical(), 28}, {dtctables::NonCritical(), 55},
        {dtctables::Temperature(), 11}};
    for (const auto& [table, size] : tables) {
        EXPECT_EQ(table.size, size);
        // A set drops repeats, so it is as large as the table only if each code stands there once.
        EXPECT_EQ(std::set<std::uint32_t>(table.begin(), table.end()).size(), size) << "a code twice";
    }
    QVector<std::pair<int, int>> ids(dtctables::ErrorIds().begin(), dtctables::ErrorIds().end());
    // The ids 0 to 6 run on from 0x402000, so id 4 is 0x402004, but id 7 is 0x300400. The code
    // therefore has to be looked up and cannot be computed from the id.
    EXPECT_EQ(ids, (QVector<std::pair<int, int>>{{0, 0x402000}, {1, 0x402001}, {2, 0x402002}, {3, 0x402003},
                                                 {4, 0x402004}, {5, 0x402005}, {6, 0x402006}, {7, 0x300400}}));
    // Every temperature code has its flag but one.
    for (std::uint32_t code : dtctables::Temperature()) {
        const auto flags = dtctables::TemperatureFlags();
        EXPECT_TRUE(std::any_of(flags.begin(), flags.end(), [code](const auto& f) { return f.first == code; }))
            << std::hex << code;
    }

    // The slot and the interface as the daemon's other parts reach them.
    EXPECT_EQ(qobject_cast<IErrorHandler*>(handler.get()), static_cast<IErrorHandler*>(handler.get()));
    // methodOffset() skips the inherited methods, so QObject's own slots, such as deleteLater(),
    // stay out of the list.
    const QMetaObject* meta = handler->metaObject();
    QStringList slotNames;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Slot)
            slotNames << QString::fromLatin1(meta->method(i).methodSignature());
    // The exact signature matters because a caller may reach the slot by name, as a later test
    // does with invokeMethod(); a changed parameter type would only fail at run time.
    EXPECT_EQ(slotNames, QStringList{"onNewError(eErrorId,bool)"});
}

TEST_F(ErrorHandler, ActiveCodesBecomeGroupsFlagsAndTheSocketLockFailure)
{
    using Flags = FrostLine::Data::CThermoSensorInformation;
    // The cases run on one handler and one hub and build on each other, so their order matters.
    // "unchanged list" repeats the codes of the case before it and expects no flag write; on its
    // own it would expect one.
    struct Case
    {
        const char* name;
        QVector<int> active;
        QVector<int> passive;
        QStringList fatal, critical, nonCritical;
        bool Flags::*flag; // the one flag set, or none
        // Flags are written when the active list differs from the one seen last, also if it became
        // empty or holds a code of no group.
        int flagCalls;     // SetThermoSensorInformation calls
        // Written only if 0x100120 stands in one of the two lists. Active wins over passive, and
        // with the code in neither list the hub keeps its last value.
        int lockCalls;     // SetSocketOutletLockFailure calls
        bool lockFailure;
    };
    // The expected texts have a capital X and lower-case digits, so 0xC00201 reads "0Xc00201". A
    // code that is active twice is listed once.
    const Case cases[] = {
        {"empty at first", {}, {}, {}, {}, {}, nullptr, 0, 0, false},
        {"a fatal temperature code twice", {0xFF0103, 0xFF0103}, {}, {"0Xff0103"}, {}, {}, &Flags::PwrMCUProblem, 1,
         0, false},
        {"a non-critical temperature code", {0xFF0102}, {}, {}, {}, {"0Xff0102"}, &Flags::PwrMCUActive, 1, 0, false},
        {"a critical code, lower-case hex", {0xC00201, 0x402001}, {}, {}, {"0Xc00201", "0X402001"}, {}, nullptr, 1, 0,
         false},
        {"unchanged list", {0xC00201, 0x402001}, {}, {}, {"0Xc00201", "0X402001"}, {}, nullptr, 0, 0, false},
        {"a code of no group", {0x123456}, {}, {}, {}, {}, nullptr, 1, 0, false},
        {"socket lock active and passive", {0x100120}, {0x100120}, {"0X100120"}, {}, {}, nullptr, 1, 1, true},
        {"socket lock passive", {}, {0x100120}, {}, {}, {}, nullptr, 1, 1, false},
        {"socket lock neither", {0xFF0503}, {}, {"0Xff0503"}, {}, {}, &Flags::RelaisProblem, 1, 0, false},
    };
    // The first cases expect no write of the lock failure and still compare its value, so it needs
    // a known start.
    hub->SetSocketOutletLockFailure(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetHubDtcs(*hub, c.active, c.passive);
        // Reset after the hub was filled, so that the counts below hold only what UpdateDtcLists()
        // does.
        hub->resetCalls();
        handler->UpdateDtcLists();
        EXPECT_EQ(hub->GetFatalDtcList(), c.fatal);
        EXPECT_EQ(hub->GetCriticalDtcList(), c.critical);
        EXPECT_EQ(hub->GetNonCriticalDtcList(), c.nonCritical);
        // The three lists are handed over every time, changed or not.
        EXPECT_EQ(hub->calls("SetFatalDtcList"), 1);
        EXPECT_EQ(hub->calls("SetCriticalDtcList"), 1);
        EXPECT_EQ(hub->calls("SetNonCriticalDtcList"), 1);
        EXPECT_EQ(hub->calls("SetThermoSensorInformation"), c.flagCalls);
        Flags expected;
        if (c.flag)
            expected.*c.flag = true;
        // Without a write the hub still has the flags of an earlier case, so they are compared
        // only when this case set them.
        if (c.flagCalls) {
            EXPECT_TRUE(hub->GetThermoSensorInformation() == expected);
        }
        EXPECT_EQ(hub->calls("SetSocketOutletLockFailure"), c.lockCalls);
        EXPECT_EQ(hub->IsSocketOutletLockFailure(), c.lockFailure);
    }
}

TEST_F(ErrorHandler, AFlaglessTemperatureCodeIsLogged)
{
    // The code with a flag comes first: a logged line stays in the log, so the check for its
    // absence must precede the code that causes it.
    handler->SetTemperatureFlag(0xFF0402);
    EXPECT_FALSE(log.contains("[CErrorHandler] Could not find matching DTC for temperature DTC!"));
    handler->SetTemperatureFlag(0xFF0101);
    EXPECT_TRUE(log.contains("[CErrorHandler] Could not find matching DTC for temperature DTC!"));
}

TEST_F(ErrorHandler, ErrorsReachTheTroubleCodeDaemonAndComeBackAsGroups)
{
    stationtest::TroubleCodeDaemons daemons;
    ASSERT_TRUE(daemons.startPersistency() && daemons.startFaultwarden());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    startDtcReader();
    ASSERT_TRUE(waitForLog("[DTCSync] Starting late"));

    // Queued by name, as the charge point's thread may call it.
    ASSERT_TRUE(QMetaObject::invokeMethod(handler.get(), "onNewError", Qt::QueuedConnection,
                                          Q_ARG(eErrorId, AuthorizationFailed), Q_ARG(bool, true)));
    // The full round trip: handler, daemon, CDTCSync, hub. AuthorizationFailed is id 4, hence
    // 0x402004, which the log and the bus show as 4202500.
    ASSERT_TRUE(waitFor([&] { return hubActive(0x402004); }, 15000));
    EXPECT_TRUE(log.contains("[cErrorHandler] going to set dtc active: 4202500"));
    // Called only after hubActive() has seen the code; called earlier it would sort the list from
    // before the error.
    handler->UpdateDtcLists();
    EXPECT_EQ(hub->GetNonCriticalDtcList(), QStringList{"0X402004"});

    handler->onNewError(AuthorizationFailed, false);
    // Clearing an error moves its code to the passive list and does not delete it. This is why
    // 0x402004 appears again in the details below.
    ASSERT_TRUE(waitFor([&] { return hubPassive(0x402004) && !hubActive(0x402004); }, 15000));
    handler->UpdateDtcLists();
    EXPECT_TRUE(hub->GetNonCriticalDtcList().isEmpty());

    // The details of every listed code, active first, one object each.
    handler->SetDtcActive(BootNotificationRejected);
    ASSERT_TRUE(waitFor([&] { return hubActive(0x402003); }, 15000));
    QJsonArray details;
    handler->GetDtcDetails(details);
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0].toObject().value("dtccode").toInt(), 0x402003) << QJsonDocument(details).toJson().toStdString();
    EXPECT_EQ(details[1].toObject().value("dtccode").toInt(), 0x402004);

    // The monitor has its own way to the messages and can lag behind the effect already seen in
    // the hub, so the last expected call is awaited before the lists are compared.
    ASSERT_TRUE(waitFor([&] { return monitor.arguments("SetDTCPassive").size() == 1; }));
    // The monitor gives each call as text, the code in decimal: 4202500 is 0x402004 and 4202499 is
    // 0x402003.
    EXPECT_EQ(monitor.arguments("SetDTCActive"), (QStringList{R"(4202500 "")", R"(4202499 "")"}));
    EXPECT_EQ(monitor.arguments("SetDTCPassive"), QStringList{"4202500"});
    EXPECT_EQ(monitor.signatureOf("SetDTCActive"), "is");
    EXPECT_EQ(monitor.signatureOf("SetDTCPassive"), "i");

    // The daemon restarts: the link makes a new proxy and the next request goes out; the
    // reader reads the lists again.
    daemons.stopFaultwarden();
    ASSERT_TRUE(waitForLog("[DTCSync] DTC Service was stopped during runtime"));
    ASSERT_TRUE(daemons.startFaultwarden());
    // The second such line, as the first dates from the start of the test. From here on the reader
    // follows the restarted daemon and can bring the next code to the hub.
    ASSERT_TRUE(waitForLog("[DTCSync] Starting late", 2));
    handler->SetDtcActive(WebsocketCommunicationError);
    ASSERT_TRUE(waitFor([&] { return hubActive(0x402006); }, 15000));
}

TEST_F(ErrorHandler, AbsentDaemonLosesRequestsAndGivesEmptyDetailsAtOnce)
{
    SetHubDtcs(*hub, {0x402001, 0x402002}, {0x402003});
    handler->SetDtcActive(CsmsConnectionFailed);
    EXPECT_TRUE(log.contains("[cErrorHandler] going to set dtc active: 4202497"));
    // The "going to set" line is written even though the request is lost. Each lost request adds
    // one line of this kind, so the count goes from 1 here to 2 after the passive request.
    EXPECT_EQ(log.count("[cErrorHandler] Faultwarden client is not valid!"), 1);
    handler->SetDtcPassive(CsmsConnectionFailed);
    EXPECT_TRUE(log.contains("[cErrorHandler] going to set dtc passive: 4202497"));
    EXPECT_EQ(log.count("[cErrorHandler] Faultwarden client is not valid!"), 2);

    QElapsedTimer clock;
    clock.start();
    QJsonArray details;
    handler->GetDtcDetails(details);
    // One object per listed code, two active and one passive. A code without details still takes
    // its place, so the array's size follows the lists.
    EXPECT_EQ(details, (QJsonArray{QJsonObject(), QJsonObject(), QJsonObject()}));
    // With the service absent no bus timeout may be spent: all three lookups together have to stay
    // under a second.
    EXPECT_LT(clock.elapsed(), 1000);

    // The fake comes: the lost requests are not sent again; an id beyond the map sends code 0.
    ASSERT_TRUE(registerService(kFaultwardenService, true));
    // Waits for the link's own view of the service. The name can be on the bus before the link has
    // noticed, and a request in between would be lost like the ones above.
    ASSERT_TRUE(waitFor([&] { return link->isServiceAvailable(); }));
    handler->SetDtcActive(static_cast<eErrorId>(9));
    ASSERT_TRUE(fakes->waitForCalls(kFaultwarden, "SetDTCActive", 1, 5000));
    const QJsonArray calls = fakes->calls(kFaultwarden);
    // Taken over all methods of the fake. Had the two lost requests been kept, there would be
    // three calls and not one.
    ASSERT_EQ(calls.size(), 1) << QJsonDocument(calls).toJson().toStdString();
    EXPECT_EQ(calls[0].toObject()["args"].toArray(), (QJsonArray{0, ""}));
}

TEST_F(ErrorHandler, DetailsOfANeverAnsweringDaemonAreBounded)
{
    ASSERT_TRUE(registerService(kFaultwardenService, true));
    ASSERT_TRUE(fakes->replyNever(kFaultwarden, "GetDTC"));
    SetHubDtcs(*hub, {0x402001, 0x402002}, {0x402003});
    // The limit holds for one lookup and not for the whole call. Three codes are asked one after
    // the other, so about 3 * 200 = 600 ms are expected, and the checks accept 450 to 2600 ms.
    handler->SetDetailsTimeout(200);
    QElapsedTimer clock;
    clock.start();
    QJsonArray details;
    handler->GetDtcDetails(details);
    EXPECT_EQ(details, (QJsonArray{QJsonObject(), QJsonObject(), QJsonObject()}));
    EXPECT_GE(clock.elapsed(), 3 * 150); // the bus's timer is coarse
    EXPECT_LT(clock.elapsed(), 3 * 200 + 2000);
    // A timeout on the first code does not end the round; the daemon is asked for each of the
    // three.
    EXPECT_EQ(fakes->callCount(kFaultwarden, "GetDTC"), 3);

    // A reply that is no object gives the empty object too.
    ASSERT_TRUE(fakes->replyWith(kFaultwarden, "GetDTC", {QStringLiteral("[1,2]")}));
    // Emptied so that the comparison covers this call's results alone. "[1,2]" is valid JSON but
    // an array, which is treated like no answer.
    details = QJsonArray();
    handler->GetDtcDetails(details);
    EXPECT_EQ(details, (QJsonArray{QJsonObject(), QJsonObject(), QJsonObject()}));
}
