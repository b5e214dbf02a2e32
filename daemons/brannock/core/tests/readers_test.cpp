// The OCPP, charge-authorization, HEMS and thermal readers against the peers' interfaces
// served by the peer fakes on a private bus: which OCPP daemon is followed, what reaches the
// store, and what happens when a peer leaves and returns.

#include "ManualTimers.h"
#include "ReaderFakes.h"

#include "core/readers/PeerServices.h"
#include "core/readers/cChargeAuthReader.h"
#include "core/readers/cHemsReader.h"
#include "core/readers/cOCPPReader.h"
#include "core/readers/cThermoReader.h"
#include "core/store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ThreadObjects.h"
#include "stationtest/Wait.h"

#include <atomic>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

namespace peers = brannock::peers;

namespace {

// These names go to the fakes as interface names. Ocpp16, Ocpp201, Permira, Hems and Frostline are
// also passed to setRegistered as bus names, so changing one of them changes both the peer that
// appears and the interface whose properties and signals are driven.
const QString Ocpp16 = QStringLiteral("de.velmora.OCPP");
const QString Ocpp201 = QStringLiteral("de.velmora.OCPP2");
const QString Permira = QStringLiteral("de.Velmora.permira");
const QString PnC = QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization");
const QString Hems = QStringLiteral("de.tolvik.HEMS_Mgr");
const QString LoadControl = QStringLiteral("de.tolvik.HEMS_Mgr.LoadControl");
const QString Coordinated = QStringLiteral("de.tolvik.HEMS_Mgr.CoordiatedCharging");
const QString Ship = QStringLiteral("de.tolvik.HEMS_Mgr.ShipController");
const QString Frostline = QStringLiteral("de.Velmora.frostline");

// Anything that is not an object goes through toArray(), so a number, a string or null comes out
// as "[]" and not as its own text. QJsonObject keeps its keys sorted, which makes the expected
// strings below independent of the order in which keys were set.
QString compact(const QJsonValue& value)
{
    return value.isObject() ? QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
                            : QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

// The store's update ids as they are announced.
struct Updates
{
    // The context object lives in the thread that builds this struct. An announcement made in a
    // reader's thread is therefore queued and appended here later, when the test's thread runs its
    // event loop. The list needs no lock, but a count can lag behind the value already readable
    // from the store.
    explicit Updates(iDatabase& store)
    {
        QObject::connect(&store, &iDatabase::sigUpdatedDatabaseData, &context, [this](int id) { ids.append(id); });
    }
    int count(int id) const { return ids.count(id); }
    QObject context;
    QList<int> ids;
};

// The table-driven tests call SetUp again for each of their cases, so it has to work on a fixture
// that was already used. Members are destroyed in reverse order: the counters, then the store,
// then the bus and the log that the store's readers work with.
class Readers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ManualTimerFactory::installed();
        fakes = &readerFakes();
        // Every peer starts off the bus, so a test decides for itself whether a service is there
        // before the reader starts or joins later.
        for (const QString& service : {peers::ocpp16Service, peers::ocpp201Service, peers::permiraService,
                                       peers::hemsService, peers::frostlineService})
            setRegistered(service, false);
        // The recorded calls outlive a test as well. Without clearing them, a test that looks at
        // the first recorded call could be reading one made by an earlier test.
        ASSERT_TRUE(fakes->clearCalls());
        // The fakes keep their values from one test to the next.
        const QList<std::tuple<QString, const char*, QVariant>> rest = {
            {Ocpp16, "propAccessMode", 0u},           {Ocpp16, "propMaxChargingCurrentLimit", QString()},
            {Ocpp201, "propPrivateEnvEnabled", false}, {Permira, "isAuthorized", false},
            {Permira, "isAuthorizedManually", false},  {Permira, "isFreeChargingEnabled", false},
            {LoadControl, "json_loadLimits", QString()}, {LoadControl, "LPCLimitInWatt", QString()},
            {LoadControl, "LoadControlAvailability", false}, {Hems, "propJsonHemsUseCaseInfo", QString()},
            {Hems, "propBillingSummary", QString()},  {Coordinated, "coordinatedChargingAvailable", false},
            {Ship, "json_trustStoreDeviceList", QString()}, {Frostline, "currentReduction", 0.0},
        };
        for (const auto& [iface, property, value] : rest)
            ASSERT_TRUE(fakes->storeProperty(iface, property, value)) << property;
        bus = station::connectPrivateBus(QStringLiteral("brannock-readers-test"));
    }

    // Does nothing if the name already has the wanted state, so SetUp can release names that were
    // not taken. It returns void because the fatal gtest assertions need that; a failure here
    // leaves this helper, not the test that called it.
    void setRegistered(const QString& service, bool registered)
    {
        if (stationtest::busNameOwned(service) != registered) {
            ASSERT_TRUE(fakes->setServiceRegistered(service, registered)) << qPrintable(fakes->lastError());
        }
    }
    // The counters are connected before the readers start. Otherwise announcements made during the
    // first read could be missed, and tests that wait for an exact count such as "131 once" would
    // be unreliable.
    void startStore()
    {
        db = std::make_unique<cDatabase>();
        updates = std::make_unique<Updates>(*db);
        db->startReaders(&bus);
    }
    // The count is a total since the log was last cleared, not a number of new lines. To wait for
    // a further occurrence, pass the count seen so far plus one.
    bool waitForLog(const QString& text, int count = 1)
    {
        return stationtest::waitFor([&] { return log.count(text) >= count; }, 5000);
    }

    // Not owned: it points at the object readerFakes() returns by reference, whose state carries
    // over between tests.
    standin::StandinClient* fakes = nullptr;
    stationtest::LogCapture log;
    // A placeholder until SetUp assigns the real connection, since QDBusConnection has no default
    // constructor. startStore hands out its address, so it is declared before the store and
    // outlives it.
    QDBusConnection bus{QString()};
    std::unique_ptr<cDatabase> db;
    std::unique_ptr<Updates> updates;
};

// OCPP: which daemon is followed.

struct Step
{
    // If this is empty, the step changes nothing on the bus and just waits for its line.
    QString service;
    bool registered;
    QString awaited; // the log line that tells the step is through
};

struct OcppCase
{
    const char* name;
    QStringList atStart;
    QStringList startLines;
    std::vector<Step> steps;
    // Compared with getOCPPServiceState(): 1 while 1.6 is followed, 2 while 2.0.1 is, 0 after a
    // stop.
    int versionInUse;
    // Compared with getOCPPType(). It moves together with the version in these cases and drops to
    // 0 with it on a stop.
    int availability;
    // 7 is what the test puts into the 1.6 fake. 1 is expected wherever 2.0.1 was attached first,
    // even if 1.6 joins later, so the 7 is not taken over then. A stop leaves the value as it was.
    int accessMode;
};

const QString SetUpLine = QStringLiteral("[cDatabase] OCPP monitoring set up");
// Logged when 2.0.1 is the sole daemon at the start. The start counts as failed although the
// daemon is attached, so that case waits for both this line and the one for the started 2.0.1.
const QString FailedLine = QStringLiteral("[cDatabase] Failed to attach to OCPP client's D-BUS interface");
const QString Started16 = QStringLiteral("[COCPPChargeModule] OCPP started");
const QString Started201 = QStringLiteral("[COCPPChargeModule] OCPP2 started");
// In the cases below the stop line tells which daemon was being followed, not which one left. When
// 2.0.1 leaves while 1.6 is followed, this line appears; when 1.6 leaves while 2.0.1 is followed,
// the 2.0.1 line does.
const QString Stopped16 = QStringLiteral("[cOCPPReader] OCPP 1.6 Service was stopped during runtime");
const QString Stopped201 = QStringLiteral("[COCPPChargeModule] OCPP 2.0.1 Service was stopped during runtime");

// Each row gives the services present at the start, the changes made afterwards, and the state in
// which the store must end. The two rows where the other daemon leaves both end in 0, 0: losing
// either one drops the followed daemon too.
TEST_F(Readers, OcppDaemonFollowed)
{
    const std::vector<OcppCase> cases = {
        {"1.6 only", {Ocpp16}, {Started16, SetUpLine}, {}, 1, 1, 7},
        {"2.0.1 only: start fails yet attaches", {Ocpp201}, {FailedLine, Started201}, {}, 2, 2, 1},
        {"both: 1.6 wins", {Ocpp16, Ocpp201}, {SetUpLine}, {}, 1, 1, 7},
        {"2.0.1 then 1.6: both attached", {Ocpp201}, {Started201}, {{Ocpp16, true, Started16}}, 2, 2, 1},
        {"unattached 2.0.1 leaves: 1.6 dropped too", {Ocpp16, Ocpp201}, {SetUpLine},
         {{Ocpp201, false, Stopped16}}, 0, 0, 7},
        {"1.6 leaves while both attached", {Ocpp201}, {Started201},
         {{Ocpp16, true, Started16}, {Ocpp16, false, Stopped201}}, 0, 0, 1},
        {"1.6 returns", {Ocpp16}, {SetUpLine}, {{Ocpp16, false, Stopped16}, {Ocpp16, true, Started16}}, 1, 1, 7},
    };
    for (const OcppCase& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run this once for the test. It runs again for each row so that the
        // names left registered by the previous row are released and the properties go back to
        // their resting values.
        SetUp();
        // One capture serves all rows, so a line from the previous row would otherwise satisfy
        // this row's wait at once.
        log.clear();
        // Set before the service is registered, so the first read finds it. 7 differs from the
        // resting 0 and from the 1 expected with 2.0.1, so the stored number shows where it came
        // from.
        ASSERT_TRUE(fakes->storeProperty(Ocpp16, "propAccessMode", 7u));
        for (const QString& service : c.atStart)
            setRegistered(service, true);
        startStore();
        for (const QString& line : c.startLines)
            ASSERT_TRUE(waitForLog(line)) << qPrintable(log.dump());
        for (const Step& step : c.steps) {
            // Taken before the change, because the line may have been logged already. In "1.6
            // returns" the start itself logs that OCPP started, so the wait after the return has
            // to be for one more.
            const int before = log.count(step.awaited);
            if (!step.service.isEmpty())
                setRegistered(step.service, step.registered);
            ASSERT_TRUE(waitForLog(step.awaited, before + 1)) << qPrintable(log.dump());
        }
        // The awaited line comes before the store is written.
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                return db->getOCPPServiceState() == c.versionInUse && db->getOCPPType() == c.availability
                       && db->getAccessMode() == c.accessMode;
            },
            5000))
            << db->getOCPPServiceState() << " " << db->getOCPPType() << " " << db->getAccessMode();
        // Ends this row's readers before the next SetUp releases the names and replaces the
        // connection they were given.
        db.reset();
    }
}

TEST_F(Readers, OcppReturnsWithFreshProxyAndOneConnection)
{
    // Update 144 announces the availability. The start gives the first, the stop the second and
    // the return the third, so the exact counts also show that no step announces it twice.
    setRegistered(peers::ocpp16Service, true);
    startStore();
    ASSERT_TRUE(waitForLog(SetUpLine));
    setRegistered(peers::ocpp16Service, false);
    // Each change of the availability is announced once.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(144) == 2; }, 5000));
    EXPECT_EQ(db->getOCPPType(), 0);
    setRegistered(peers::ocpp16Service, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(144) == 3; }, 5000));
    EXPECT_EQ(db->getOCPPType(), 1);
    ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigMaxChargingCurrentLimitChanged", {R"({"limitL1":10})"}));
    // Waits for "at least one" so that a doubled delivery does not end the wait in a time-out. The
    // exact count after the marker is what catches it.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(143) >= 1; }, 5000));
    ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigMaxChargingCurrentLimitChanged", {R"({"limitL1":12})"}));
    // A later signal as a marker: announcements arrive in the order they were made.
    ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigGet15118EVCertificateResponse", {"marker"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(154) == 1; }, 5000));
    // Two limit signals were sent after the return, so two announcements are due. If the
    // connection from before the stop were still active, each signal would arrive twice and the
    // count would be 4.
    EXPECT_EQ(updates->count(143), 2) << "one connection per signal";
    EXPECT_EQ(compact(db->getOCPPMaxChargingCurrentLimit().Serialize()), R"({"limitL1":12})");
}

TEST_F(Readers, OcppCurrentLimitReadAtStartAndMalformedTextStoresDefault)
{
    // Stored before the service appears, so the limit can reach the store through the read at the
    // start; no signal is sent for it.
    ASSERT_TRUE(fakes->storeProperty(Ocpp16, "propMaxChargingCurrentLimit", R"({"limitL1":16,"limitL2":16})"));
    setRegistered(peers::ocpp16Service, true);
    startStore();
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(143) == 1; }, 5000));
    EXPECT_EQ(compact(db->getOCPPMaxChargingCurrentLimit().Serialize()), R"({"limitL1":16,"limitL2":16})");

    // Three ways to be unusable: an empty object, valid JSON of the wrong kind, and text that is
    // no JSON. All of them take the error path, even the empty object, which does parse.
    for (const char* text : {"{}", "[1]", "not json"}) {
        SCOPED_TRACE(text);
        db->setOCPPMaxChargingCurrentLimit({});
        // Puts a real limit of 8 into the store first. Without it, the "{}" checked below could
        // simply be what was there before the signal.
        ocpp::data::CChargingCurrentLimit limit;
        limit.DeserializeFromString(R"({"limitL1":8})");
        db->setOCPPMaxChargingCurrentLimit(limit);
        // The previous text logged the same error, so the log has to be empty before the next
        // signal for the wait to mean anything.
        log.clear();
        ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigMaxChargingCurrentLimitChanged", {QString::fromLatin1(text)}));
        // The reader logs the error before it stores the default.
        ASSERT_TRUE(waitForLog("[cOCPPReader] json error:"));
        EXPECT_TRUE(stationtest::waitFor([&] { return compact(db->getOCPPMaxChargingCurrentLimit().Serialize()) == "{}"; }, 5000))
            << compact(db->getOCPPMaxChargingCurrentLimit().Serialize()).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("str: %1 ;").arg(QLatin1String(text))));
    }
}

TEST_F(Readers, CertificateRequestAndAnswer)
{
    setRegistered(peers::ocpp16Service, true);
    startStore();
    ASSERT_TRUE(waitForLog(SetUpLine));
    // The last argument is 2^32 + 1. The D-Bus method takes 32 bits there, the "u" in the
    // signature "bssu", so the upper half is cut off and the call arrives with 1.
    db->EVContractCertificateRequest(true, "urn:iso:15118:2:2013:MsgDef", "QUJD", 4294967297ull);
    // The request is awaited at the fake, and the recorded call is looked at only once it is
    // there.
    ASSERT_TRUE(fakes->waitForCalls(Ocpp16, "triggerGetIso15118EVCertificateRequest", 1, 5000));
    const QJsonObject call = fakes->calls(Ocpp16, "triggerGetIso15118EVCertificateRequest").first().toObject();
    EXPECT_EQ(call.value("signature").toString(), "bssu");
    EXPECT_EQ(compact(call.value("args").toArray()), R"([true,"urn:iso:15118:2:2013:MsgDef","QUJD",1])");
    // The method declares no answer, so the reader reports none.
    EXPECT_TRUE(waitForLog("[cOCPPReader] Did not get a proper reply from OCPP client"));

    // Text that is not an answer record is stored as it came, apart from the blanks around it: "
    // abc " becomes "abc".
    ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigGet15118EVCertificateResponse", {" abc "}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(154) == 1; }, 5000));
    EXPECT_EQ(db->getContractCertificateResFromOCPP(), "abc");
    EXPECT_TRUE(log.contains("[cOCPPReader] OCPP's Response for EV Certificate install/update received at"));

    // The OCPP 1.6 daemon's answer record: the installer gets its EXI text, none for a failure.
    ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigGet15118EVCertificateResponse",
                                  {R"({"emaid":"","exiResponse":"gAEC","sessionId":17,"status":"OK"})"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(154) == 2; }, 5000));
    EXPECT_EQ(db->getContractCertificateResFromOCPP(), "gAEC");
    // A failed answer is announced like a good one, so whoever waits for update 154 hears of it
    // and finds an empty text. The record has both an empty response and the status "NOK", so this
    // check does not tell which of the two decides.
    ASSERT_TRUE(fakes->emitSignal(Ocpp16, "sigGet15118EVCertificateResponse",
                                  {R"({"emaid":"","exiResponse":"","sessionId":17,"status":"NOK"})"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(154) == 3; }, 5000));
    EXPECT_EQ(db->getContractCertificateResFromOCPP(), "");
}

// Covers two failures: no 1.6 interface to call, because 2.0.1 alone is attached, and a 1.6 daemon
// that answers with a D-Bus error.
TEST_F(Readers, CertificateRequestFailures)
{
    setRegistered(peers::ocpp201Service, true);
    startStore();
    ASSERT_TRUE(waitForLog(Started201));
    db->EVContractCertificateRequest(false, "s", "e", 1);
    EXPECT_TRUE(waitForLog("[cOCPPReader] OCPP 1.6 client interface not yet valid!"));

    // 2.0.1 has to be gone before 1.6 comes. With 2.0.1 attached first, it would stay the followed
    // one.
    setRegistered(peers::ocpp201Service, false);
    ASSERT_TRUE(waitForLog(Stopped201));
    setRegistered(peers::ocpp16Service, true);
    ASSERT_TRUE(waitForLog(Started16));
    ASSERT_TRUE(fakes->replyWithError(Ocpp16, "triggerGetIso15118EVCertificateRequest",
                                      "org.freedesktop.DBus.Error.AccessDenied", "no"));
    db->EVContractCertificateRequest(false, "s", "e", 1);
    ASSERT_TRUE(waitForLog("[cOCPPReader] Error requesting from OCPP client the EV's Contract Certificate"));
    EXPECT_TRUE(log.contains("org.freedesktop.DBus.Error.AccessDenied"));
    // The fakes are shared between tests, and SetUp resets registrations, calls and property
    // values but not scripted replies. The error reply is therefore taken back here.
    fakes->replyDefault(Ocpp16, "triggerGetIso15118EVCertificateRequest");
}

TEST_F(Readers, Ocpp201PrivateEnvironmentFollowed)
{
    ASSERT_TRUE(fakes->storeProperty(Ocpp201, "propPrivateEnvEnabled", true));
    setRegistered(peers::ocpp201Service, true);
    startStore();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getPrivateEnvEnabled(); }, 5000));
    ASSERT_TRUE(fakes->emitSignal(Ocpp201, "sigPrivateEnvEnabledChanged", {false}));
    ASSERT_TRUE(stationtest::waitFor([&] { return !db->getPrivateEnvEnabled(); }, 5000));
    // The stop resets only kind and availability.
    db->setPrivateEnvEnabled(true);
    // The store was just set to true by hand, so a stop that also reset this flag would show as
    // false.
    setRegistered(peers::ocpp201Service, false);
    ASSERT_TRUE(waitForLog(Stopped201));
    EXPECT_TRUE(db->getPrivateEnvEnabled());
    EXPECT_EQ(db->getAccessMode(), 1);
}

// Charge authorization: the process object's reader, in a thread of its own.

class ChargeAuth : public Readers
{
protected:
    // Builds the reader on its own instead of calling startReaders, so a test can check what
    // start() returns. The reader has no parent, which moveToThread requires, and it is moved
    // before the thread runs.
    void SetUp() override
    {
        Readers::SetUp();
        db = std::make_unique<cDatabase>();
        updates = std::make_unique<Updates>(*db);
        reader = new cChargeAuthReader(*db);
        thread.setObjectName("ChargeAuthProcessingThread");
        reader->moveToThread(&thread);
        thread.start();
    }
    // The thread is ended first so that no slot of the reader runs during the delete, and because
    // destroying a running QThread aborts the program. The reader goes before the store it was
    // given, which belongs to the base fixture.
    void TearDown() override
    {
        thread.quit();
        thread.wait();
        delete reader;
    }
    QThread thread;
    cChargeAuthReader* reader = nullptr;
};

TEST_F(ChargeAuth, ReadAtStartThenFollowed)
{
    ASSERT_TRUE(fakes->storeProperty(Permira, "isAuthorized", true));
    ASSERT_TRUE(fakes->storeProperty(Permira, "isAuthorizedManually", true));
    ASSERT_TRUE(fakes->storeProperty(Permira, "isFreeChargingEnabled", true));
    setRegistered(peers::permiraService, true);
    ASSERT_TRUE(reader->start(bus));
    // Read in the caller's thread before the start returns.
    EXPECT_TRUE(db->getChargingAllowed());
    EXPECT_TRUE(db->getAuthorizedManually());
    EXPECT_TRUE(db->getFreeCharging());
    EXPECT_TRUE(log.contains("[cChargeAuthReader] ChargeAuth Dbus is available - start reading immediately"));

    // The manual flag is read again only with the authorization.
    ASSERT_TRUE(fakes->storeProperty(Permira, "isAuthorizedManually", false));
    ASSERT_TRUE(fakes->emitSignal(Permira, "isFreeChargingEnabledChanged", {false}));
    // Doubles as a sync point. Once the free-charging change has reached the store, the reader has
    // handled a signal while the fake's manual flag was already false, and the store must still
    // hold the old true.
    ASSERT_TRUE(stationtest::waitFor([&] { return !db->getFreeCharging(); }, 5000));
    EXPECT_TRUE(db->getAuthorizedManually());
    ASSERT_TRUE(fakes->emitSignal(Permira, "isAuthorizedChanged", {false}));
    ASSERT_TRUE(stationtest::waitFor([&] { return !db->getAuthorizedManually(); }, 5000));
    // Checked without waiting: it relies on the new authorization being in the store by the time
    // the manual flag has changed.
    EXPECT_FALSE(db->getChargingAllowed());
}

// Merge by example: an empty "brand" keeps A, "model" changes from B to M2, the absent
// "UserDefinedName" keeps C, and "EVCCID" keeps X although the signal carries Y.
TEST_F(ChargeAuth, CarDetailsMergedKeyByKey)
{
    setRegistered(peers::permiraService, true);
    ASSERT_TRUE(reader->start(bus));
    db->setConnectedCarDetails(QJsonObject{{"brand", "A"}, {"model", "B"}, {"UserDefinedName", "C"}, {"EVCCID", "X"}});
    // Counted after the details were set by hand, so that an announcement of that write is not
    // taken for one by the reader.
    const int before = updates->count(29);
    // The line reports what is stored: it follows the store's notification.
    std::atomic<int> loggedAtStore{-1};
    // The direct connection runs the lambda in the thread that makes the announcement, at that
    // very moment, which is why the result is atomic. A queued one would run later and could find
    // the line already logged. 0 means the store was announced first, -1 that no announcement was
    // seen.
    QObject::connect(
        db.get(), &iDatabase::sigUpdatedDatabaseData, db.get(),
        [&](int id) {
            if (id == 29)
                loggedAtStore = log.contains("[cChargeAuthReader] Connected Car Details got updated") ? 1 : 0;
        },
        Qt::DirectConnection);
    ASSERT_TRUE(fakes->emitSignal(PnC, "sigConnectedCarDetailsChanged", {R"({"brand":"","model":"M2","EVCCID":"Y"})"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(29) == before + 1; }, 5000));
    EXPECT_EQ(compact(db->getConnectedCarDetails()), R"({"EVCCID":"X","UserDefinedName":"C","brand":"A","model":"M2"})");
    ASSERT_TRUE(waitForLog(R"([cChargeAuthReader] Connected Car Details got updated from ChargeAuth to {"EVCCID":"X","UserDefinedName":"C","brand":"A","model":"M2"})"));
    EXPECT_EQ(loggedAtStore, 0);

    // Nothing set, or no JSON: nothing stored; a later change shows the reader is past them.
    for (const char* text : {R"({"brand":"","model":"","UserDefinedName":""})", "nonsense", R"({"brand":7})"})
        ASSERT_TRUE(fakes->emitSignal(PnC, "sigConnectedCarDetailsChanged", {QString::fromLatin1(text)}));
    ASSERT_TRUE(fakes->emitSignal(PnC, "sigConnectedCarDetailsChanged", {R"({"UserDefinedName":"Mine"})"}));
    // The three unusable texts were sent before this one and signals arrive in order. Exactly one
    // announcement more than after the first merge therefore shows that none of the three was
    // stored, including the one whose brand is a number.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(29) == before + 2; }, 5000));
    EXPECT_EQ(db->getConnectedCarDetails().value("UserDefinedName"), "Mine");
    EXPECT_EQ(db->getConnectedCarDetails().value("brand"), "A");
}

TEST_F(ChargeAuth, AbsentAtStartThenRestartKeepsAndRereads)
{
    // A false return does not mean the reader has given up. It goes on watching for the name, and
    // the registration below is enough to make it attach and read.
    EXPECT_FALSE(reader->start(bus));
    EXPECT_TRUE(log.contains("[cChargeAuthReader] ChargeAuth dbus is not registered!!!"));
    ASSERT_TRUE(fakes->storeProperty(Permira, "isAuthorized", true));
    setRegistered(peers::permiraService, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getChargingAllowed(); }, 5000));

    setRegistered(peers::permiraService, false);
    ASSERT_TRUE(waitForLog("[cChargeAuthReader] Service was stopped during runtime"));
    EXPECT_TRUE(db->getChargingAllowed()) << "kept while away";
    // Both values change while the service is away and no signal is sent for them, so the store
    // can get them only from a fresh read after the return. They move in opposite directions, so
    // one default for both could not pass.
    ASSERT_TRUE(fakes->storeProperty(Permira, "isAuthorized", false));
    ASSERT_TRUE(fakes->storeProperty(Permira, "isFreeChargingEnabled", true));
    setRegistered(peers::permiraService, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getFreeCharging() && !db->getChargingAllowed(); }, 5000));
}

// The readers on the service-reader pattern, each standing alone in a thread of its own:
// however their service was first seen, reported twice, or left and came back before they
// caught up, every signal of the service reaches them exactly once.

// Counts the writes of a value the store does not announce.
class CountingStore : public cDatabase
{
public:
    // Writes from the initial read count as well as those caused by signals, so a test has to
    // reset the counter before the part it measures.
    void setPrivateEnvEnabled(bool value) override
    {
        ++privateEnvWrites;
        cDatabase::setPrivateEnvEnabled(value);
    }
    // Atomic because the reader's thread increments it while the test's thread reads and resets
    // it.
    std::atomic<int> privateEnvWrites{0};
};

// Gives the constructors of the different readers one common function type, so that a table row
// can hold a plain pointer to it. The caller owns the returned object.
template <class Reader> cServiceReader* makeReader(iDatabase& store)
{
    return new Reader(store);
}

struct ReturnCase
{
    const char* name;
    cServiceReader* (*make)(iDatabase&);
    const char* startedSlot; // what the watcher calls on a registration
    QStringList atStart;     // registered before the start
    QStringList joining;     // registered after it
    QString returning;       // leaves and returns three times in quick succession, if set
    QString iface;           // the followed signal
    const char* signal;
    QVariant argument;
    // Tells how many signals got through. Most rows count a log line; the private-environment row
    // has to count writes to the store instead, so both are passed in.
    std::function<int(const stationtest::LogCapture&, const CountingStore&)> deliveries;
};

class ServiceReaders : public Readers
{
protected:
    // The test stops each row itself. This call is for a row that an assertion cut short; after a
    // normal end it finds a finished thread and empty pointers and changes nothing.
    void TearDown() override { stop(); }
    // The order matters: first the thread, so that nothing of the reader still runs, then the
    // reader, and last the store it refers to.
    void stop()
    {
        thread.quit();
        thread.wait();
        reader.reset();
        store.reset();
    }
    // Everything posted so far has been handled: the bus daemon's name changes (its reply comes
    // after them) by the watcher here, what that queued by the reader in its thread.
    void settle()
    {
        // The answer does not matter here, the round trip to the bus daemon does.
        stationtest::busNameOwned(peers::ocpp16Service);
        // Runs the watcher's slots in this thread. It must come before the call into the reader's
        // thread, since these slots are what queues work there.
        QCoreApplication::processEvents();
        // A thread has no event dispatcher until it has begun to run, so right after start() this
        // can still be null.
        ASSERT_TRUE(stationtest::waitFor([&] { return thread.eventDispatcher() != nullptr; }, 5000));
        // The empty function is queued behind what was posted to that thread earlier, and the call
        // returns once it has run. It would deadlock if the dispatcher lived in the calling
        // thread.
        QMetaObject::invokeMethod(thread.eventDispatcher(), [] {}, Qt::BlockingQueuedConnection);
    }
    QThread thread;
    std::unique_ptr<CountingStore> store;
    std::unique_ptr<cServiceReader> reader;
};

TEST_F(ServiceReaders, EverySignalOnceAfterReturnsAndRepeatedRegistrations)
{
    // The text is copied into the returned function, which therefore does not depend on the
    // argument still being there when the row is evaluated.
    const auto lines = [](const char* text) {
        return [line = QString::fromLatin1(text)](const stationtest::LogCapture& log, const CountingStore&) {
            return log.count(line);
        };
    };
    const auto privateEnvWrites = [](const stationtest::LogCapture&, const CountingStore& store) {
        return store.privateEnvWrites.load();
    };
    const char* const started = "onDBUSSig_serviceStarted";
    const std::vector<ReturnCase> cases = {
        {"OCPP 1.6 attached at start", &makeReader<cOCPPReader>, started, {Ocpp16}, {}, peers::ocpp16Service, Ocpp16,
         "sigGet15118EVCertificateResponse", "c",
         lines("[cOCPPReader] OCPP's Response for EV Certificate install/update received at")},
        {"OCPP 1.6 joins the attached 2.0.1", &makeReader<cOCPPReader>, started, {Ocpp201}, {Ocpp16}, QString(),
         Ocpp201, "sigPrivateEnvEnabledChanged", true, privateEnvWrites},
        {"charge authorization attached at start", &makeReader<cChargeAuthReader>, started, {Permira}, {},
         peers::permiraService, Permira, "isFreeChargingEnabledChanged", true,
         lines("[cChargeAuthReader] Free Charging from ChargeAuth changed to")},
        {"HEMS started by its start signal", &makeReader<cHemsReader>, started, {Hems}, {}, peers::hemsService,
         LoadControl, "LPCLimitUpdate", R"({"active":true,"value":3000})",
         lines("[cHemsReader] LPC Load Limits Changed")},
        {"thermal management started by its start signal", &makeReader<cThermoReader>, "onThermoServiceStarted",
         {Frostline}, {}, peers::frostlineService, Frostline, "currentReductionChanged", 20.0,
         lines("[cThermoReader] Thermo management decrease:")},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        log.clear();
        store = std::make_unique<CountingStore>();
        reader.reset(c.make(*store));
        reader->moveToThread(&thread);
        thread.start();
        for (const QString& service : c.atStart)
            setRegistered(service, true);
        // In this thread, as the owner's start-up slot does.
        reader->start(bus);
        // Lets the reader finish attaching before another service joins, so the joining row really
        // meets an attached 2.0.1.
        settle();
        for (const QString& service : c.joining)
            setRegistered(service, true);
        settle();
        // The registration the first look saw, reported once more by the watcher.
        ASSERT_TRUE(QMetaObject::invokeMethod(reader.get(), c.startedSlot, Qt::QueuedConnection));
        settle();
        if (!c.returning.isEmpty()) {
            // There is no settle() between the changes. The reader may still have the first
            // departure queued when the service is already back, and that is the situation under
            // test.
            for (int i = 0; i < 3; ++i) {
                setRegistered(c.returning, false);
                setRegistered(c.returning, true);
            }
            settle();
        }
        // Everything up to here belongs to attaching. Log and counter start afresh so that just
        // the three signals below are counted.
        log.clear();
        store->privateEnvWrites = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(fakes->emitSignal(c.iface, c.signal, {c.argument}));
        settle();
        // Three signals must give three deliveries. One connection left over from an earlier
        // registration would make it 6, and a lost connection 0.
        EXPECT_EQ(c.deliveries(log, *store), 3) << qPrintable(log.dump());
        // Leaves the thread finished, so the next row can start the same QThread again with a new
        // reader and a new store.
        stop();
    }
}

// HEMS.

TEST_F(Readers, HemsReadAtStartIntoTheStore)
{
    const QList<QPair<QString, QPair<QString, QVariant>>> values = {
        {LoadControl, {"json_loadLimits", R"([{"limit":4,"limitActive":true,"limitCategory":"obligation"}])"}},
        {LoadControl, {"LPCLimitInWatt", R"({"active":true,"value":4200})"}},
        {LoadControl, {"LoadControlAvailability", true}},
        {Hems, {"propJsonHemsUseCaseInfo", R"({"optimizationOfSelfConsumptionDuringEvCharging":true,)"
                                           R"("evChargingSummary":true,"coordinatedEvCharging":true})"}},
        {Hems, {"propBillingSummary", "bill-1"}},
        {Coordinated, {"coordinatedChargingAvailable", true}},
        {Ship, {"json_trustStoreDeviceList", "[]"}},
    };
    for (const auto& [iface, property] : values)
        ASSERT_TRUE(fakes->storeProperty(iface, property.first, property.second)) << property.first.toStdString();
    setRegistered(peers::hemsService, true);
    startStore();
    // Update 131 serves as the sign that the first read is through. The checks that follow read
    // the store without waiting and depend on this.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(131) == 1; }, 5000)) << qPrintable(log.dump());
    EXPECT_EQ(db->getHEMSLoadLimits().size(), 1);
    // The limit comes as an object, and its value counts only while "active" is true, so the store
    // holds either a number or nothing.
    EXPECT_EQ(db->getLPCLimit(), std::optional<double>(4200.0));
    EXPECT_TRUE(db->getHEMSLoadControlAvailable());
    EXPECT_TRUE(db->getHEMSCoordinatedChargingAvailable());
    EXPECT_EQ(db->getHemsBill(), "bill-1");
    EXPECT_EQ(updates->count(103), 1);
    EXPECT_EQ(updates->count(128), 1);
    EXPECT_TRUE(db->getEvseOwnCurrentAvail());
    EXPECT_TRUE(db->getHEMSBillingAvailable());
    // An empty list in the trust store still counts.
    EXPECT_TRUE(db->getWaitForHEMS());
    EXPECT_TRUE(log.contains("[cHemsReader] Trust Store not empty, wait for HEMS"));
    // First limits with one obligation below the vehicle's minimum (0 < 4 is not below 0).
    EXPECT_EQ(updates->count(119), 0);
}

TEST_F(Readers, HemsChangesFollowed)
{
    setRegistered(peers::hemsService, true);
    startStore();
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(131) == 1; }, 5000));
    EXPECT_FALSE(db->getWaitForHEMS());

    // LPC: "active" false empties the value; a malformed text keeps it.
    ASSERT_TRUE(fakes->emitSignal(LoadControl, "LPCLimitUpdate", {R"({"active":true,"value":3000})"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getLPCLimit() == std::optional<double>(3000.0); }, 5000));
    // "active" is a text here and not a boolean, so the whole limit is refused and its value 1 is
    // not stored either.
    ASSERT_TRUE(fakes->emitSignal(LoadControl, "LPCLimitUpdate", {R"({"active":"yes","value":1})"}));
    ASSERT_TRUE(waitForLog("[cHemsReader] Could not convert lpc limit", 2)); // the empty text at start was the first
    EXPECT_EQ(db->getLPCLimit(), std::optional<double>(3000.0));
    ASSERT_TRUE(fakes->emitSignal(LoadControl, "LPCLimitUpdate", {R"({"active":false,"value":3000})"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return !db->getLPCLimit().has_value(); }, 5000));

    // Tables: arrays only, every one announced.
    const int tables = updates->count(46);
    ASSERT_TRUE(fakes->emitSignal(Coordinated, "sigTariffTableUpdate", {R"({"not":"an array"})"}));
    ASSERT_TRUE(fakes->emitSignal(Coordinated, "sigTariffTableUpdate", {"[1,2]"}));
    ASSERT_TRUE(fakes->emitSignal(Coordinated, "sigTariffTableUpdate", {"[1,2]"}));
    // Three signals, two announcements: the object is skipped, while the second "[1,2]" is
    // announced although it equals the first. No filter for unchanged tables may be added without
    // breaking this.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(46) == tables + 2; }, 5000));
    EXPECT_EQ(compact(db->getHEMSTariffTable()), "[1,2]");

    // Coordinated charging lost while load control is available: once.
    db->setHEMSLoadControlAvailable(true);
    // Step by step: true makes coordinated charging available, the first false is the loss and
    // asks for a renegotiation, the second false changes nothing, and null does not count as a new
    // loss.
    for (const char* info : {R"({"coordinatedEvCharging":true})", R"({"coordinatedEvCharging":false})",
                             R"({"coordinatedEvCharging":false})", R"({"coordinatedEvCharging":null})"})
        ASSERT_TRUE(fakes->emitSignal(Hems, "sigJsonHemsUseCaseInfoChanged", {QString::fromLatin1(info)}));
    // Announcements reach the test in the order the reader made them.
    const int bills = updates->count(129);
    ASSERT_TRUE(fakes->emitSignal(Hems, "sigBillingSummary", {"done"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(129) == bills + 1; }, 5000));
    // Update 133 is the request to renegotiate, and the log line below must agree with it: one
    // each for the four texts.
    EXPECT_EQ(updates->count(133), 1);
    EXPECT_EQ(log.count("[cHemsReader] CC Availability Changed to False - Renegotiate"), 1);

    // The initial time-out: not while unplugged, once afterwards, never again.
    ASSERT_TRUE(fakes->emitSignal(Ship, "sigInitialTimeoutExceeded"));
    db->setChargeState(1);
    ASSERT_TRUE(fakes->emitSignal(Ship, "sigInitialTimeoutExceeded"));
    ASSERT_TRUE(fakes->emitSignal(Ship, "sigInitialTimeoutExceeded"));
    ASSERT_TRUE(fakes->emitSignal(Hems, "sigBillingSummary", {"again"}));
    // The billing signal was sent last, so when its announcement arrives, the three time-outs have
    // been handled. The count of 132 can then be checked without a wait.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(129) == bills + 2; }, 5000));
    EXPECT_EQ(updates->count(132), 1);
    EXPECT_TRUE(log.contains("[cWebServerReader] Renegotiation from HEMS  1 false false"));
}

TEST_F(Readers, HemsWakesTheCarWhenLimitsLeaveTheRangeBelowTheMinimum)
{
    setRegistered(peers::hemsService, true);
    startStore();
    // Waits for the first read to be through, so that the minimum set next applies to the limits
    // sent afterwards and not to those read at the start.
    ASSERT_TRUE(waitForLog("[cHemsReader] Trust Store empty, no need to wait for HEMS"));
    // With a minimum of 6, the obligation of 4 sent next lies below it and wakes the car. In the
    // test of the first read the minimum is still 0, and the same limit wakes nobody.
    db->setVehicleMinCurrent(6.0);
    ASSERT_TRUE(fakes->emitSignal(LoadControl, "LoadLimitUpdate",
                                  {R"([{"limit":4,"limitActive":true,"limitCategory":"obligation"}])"}));
    ASSERT_TRUE(waitForLog("[cHemsReader] Limit changed wake up the car"));
    ASSERT_TRUE(fakes->emitSignal(LoadControl, "LoadLimitUpdate", {"{}"}));
    ASSERT_TRUE(waitForLog("[cHemsReader] Contains no array - skip"));
    ASSERT_TRUE(fakes->emitSignal(LoadControl, "LoadLimitUpdate", {"[]"}));
    // The limit of 4 gave the first wake-up, and the empty list, which lifts it, gives the second.
    // The "{}" in between is skipped; had it counted as "no limits", the list would already have
    // been empty.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(119) == 2; }, 5000));
    EXPECT_TRUE(db->getHEMSLoadLimits().isEmpty());
}

TEST_F(Readers, HemsRestartKeepsValuesAndRereads)
{
    ASSERT_TRUE(fakes->storeProperty(LoadControl, "LoadControlAvailability", true));
    setRegistered(peers::hemsService, true);
    startStore();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getHEMSLoadControlAvailable(); }, 5000));
    setRegistered(peers::hemsService, false);
    ASSERT_TRUE(waitForLog("[cHemsReader] HEMS service stopped"));
    EXPECT_TRUE(db->getHEMSLoadControlAvailable());
    // Changed while the service is away and without a signal, so the false can only come from
    // reading again after the return.
    ASSERT_TRUE(fakes->storeProperty(LoadControl, "LoadControlAvailability", false));
    setRegistered(peers::hemsService, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return !db->getHEMSLoadControlAvailable(); }, 5000));
    const int tables = updates->count(45);
    const int bills = updates->count(129);
    ASSERT_TRUE(fakes->emitSignal(Coordinated, "sigPowerTableUpdate", {"[]"}));
    // Sent after the table as a marker: once the bill is announced, a second delivery of the table
    // would have been announced too.
    ASSERT_TRUE(fakes->emitSignal(Hems, "sigBillingSummary", {"marker"}));
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(129) == bills + 1; }, 5000));
    EXPECT_EQ(updates->count(45), tables + 1) << "the fresh proxies are connected once";
}

TEST_F(Readers, HemsReadFailingMidwayKeepsTheStoreAndReadsTheRest)
{
    db = std::make_unique<cDatabase>();
    // Set before the counters and the readers exist. The odd content [1] is easy to recognise, so
    // it shows that the failed read left the store alone.
    db->setHEMSLoadLimits(QJsonArray{1});
    updates = std::make_unique<Updates>(*db);
    ASSERT_TRUE(fakes->storeProperty(Hems, "propBillingSummary", "bill-2"));
    ASSERT_TRUE(fakes->failPropertyRead(LoadControl, "json_loadLimits", "org.freedesktop.DBus.Error.NoReply"));
    setRegistered(peers::hemsService, true);
    db->startReaders(&bus);
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(131) == 1; }, 5000));
    // The failed read is treated like a text without an array: it is logged and skipped, and
    // reading goes on with the other properties, as the stored bill shows.
    EXPECT_TRUE(log.contains("[cHemsReader] Contains no array - skip"));
    EXPECT_EQ(compact(db->getHEMSLoadLimits()), "[1]");
    EXPECT_EQ(db->getHemsBill(), "bill-2");
    // SetUp restores property values but not scripted read failures, so the failure is lifted here
    // for the tests that follow.
    fakes->failPropertyRead(LoadControl, "json_loadLimits", QString());
}

// Thermal management.

TEST_F(Readers, ThermoFollowedAcrossRestart)
{
    // The value waits in the fake while the service is not registered. The store must stay at 0
    // until then, although the monitoring already reports that it is set up.
    ASSERT_TRUE(fakes->storeProperty(Frostline, "currentReduction", 12.5));
    startStore();
    ASSERT_TRUE(waitForLog("[cDatabase] Thermo monitoring set up"));
    EXPECT_FALSE(log.contains("ThermoManager Service was started"));
    EXPECT_EQ(db->getThermoDecreaseValue(), 0.0);
    setRegistered(peers::frostlineService, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getThermoDecreaseValue() == 12.5; }, 5000));
    ASSERT_TRUE(fakes->emitSignal(Frostline, "currentReductionChanged", {20.0}));
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getThermoDecreaseValue() == 20.0; }, 5000));
    EXPECT_TRUE(log.contains("[cThermoReader] Thermo management decrease:  20 %"));

    setRegistered(peers::frostlineService, false);
    ASSERT_TRUE(waitForLog("[cThermoReader] ThermoManager Service was stopped during runtime"));
    // Set while the service is away, so that it hits the read made on the return.
    ASSERT_TRUE(fakes->failPropertyRead(Frostline, "currentReduction", "org.freedesktop.DBus.Error.Failed"));
    setRegistered(peers::frostlineService, true);
    ASSERT_TRUE(waitForLog("[cThermoReader] Could not initialize from ThermoManager"));
    // The value from the last signal survives the failed read. It falls back neither to 0 nor to
    // the 12.5 read the first time.
    EXPECT_EQ(db->getThermoDecreaseValue(), 20.0);
    fakes->failPropertyRead(Frostline, "currentReduction", QString());
}

TEST_F(Readers, EveryReaderEndsInItsOwnThread)
{
    // Qt's D-Bus thread may post to a reader's proxies and watcher until they are destroyed, and
    // wake the thread they live in: so they go while that thread still runs.
    for (const QString& service : {Ocpp16, peers::hemsService, peers::frostlineService})
        setRegistered(service, true);
    // Created before the store, so that it is already watching when the readers and their threads
    // come into being.
    stationtest::ForeignDestructions foreign({QStringLiteral("IcanProcessingThread"), QStringLiteral("WebProcessingThread"),
                                              QStringLiteral("HEMSProcessingThread"),
                                              QStringLiteral("ThermoProcessingThread"),
                                              QStringLiteral("OCPPProcessingThread")});
    startStore();
    for (const char* line : {"[cDatabase] OCPP monitoring set up", "[cDatabase] HEMS monitoring set up",
                             "[cDatabase] Thermo monitoring set up", "[cDatabase] iCAN monitoring set up",
                             "[cDatabase] Update monitoring set up"})
        ASSERT_TRUE(waitForLog(QString::fromLatin1(line))) << line << qPrintable(log.dump());
    // The HEMS reader has read its peer, so its proxies are there.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates->count(131) == 1; }, 5000));
    // This is the step under test: destroying the store has to end all its readers.
    db.reset();
    // Guards against an empty result. Without a lower bound, the check for faults would also pass
    // if nothing had been observed at all.
    EXPECT_GE(foreign.seen(), 5);
    const QStringList faults = foreign.found() + foreign.alive();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
