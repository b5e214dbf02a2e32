// The iCAN reader against the co-processor daemon's interfaces served by the peer fakes on a
// private bus: initial read, write-back, grid parameters, signals, leaving and returning.

#include "ManualTimers.h"

#include "core/readers/PeerServices.h"
#include "core/readers/cICanReader.h"
#include "core/store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString Ican = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString Eep = QStringLiteral("de.Velmora.RPMsg.EEPController");

CountryCfg gridConfig(double threshold, double measurementMs, double healingMs)
{
    QJsonObject p;
    p["UndervoltageDTCThreshold"] = QJsonObject{{"UserAdjustable", true}, {"min", 0.6}, {"max", 0.9}, {"default", threshold}};
    p["UndervoltageDTCMeasurementTime"] = QJsonObject{{"default", measurementMs}};
    p["UndervoltageHealingTime"] = QJsonObject{{"default", healingMs}};
    return CountryCfg(QJsonObject{{"name", "Austria"},
                                  {"handlers", QJsonArray{"VoltageAndFrequencySupervisionAfterUndervoltage"}},
                                  {"parameters", p}});
}

class ICanReader : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        stationtest::station();
        fakes = new standin::StandinClient({"--without", brannock::peers::coprocessorService},
                                           "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        fakes = nullptr;
    }

    void SetUp() override
    {
        // Off the bus between tests (refused when it already is).
        fakes->setServiceRegistered(brannock::peers::coprocessorService, false);
        ASSERT_TRUE(fakes->clearCalls());
        ASSERT_TRUE(fakes->replyDefault(Ican, "methSetGridParameter"));
        for (const char* p : {"propIcanGridHz", "propIcanIsInitialized", "propjIcanPwrIdentHW", "propjIcanOtpParameters",
                              "propKomStartProgramming"})
            fakes->failPropertyRead(Ican, p, QString());
        for (const char* p : {"propEepSysKoramIdentification", "propEepHlcPncTls"})
            fakes->failPropertyRead(Eep, p, QString());
        const QList<QPair<QString, QVariant>> ican = {
            {"propIcanIsInitialized", true},
            {"propjIcanPwrIdentHW", "PWR-HW-7"},
            {"propIcanHlcAllowed", true},
            {"propIcanStateEVSE", 3u},
            {"propIcanGridHz", 50.0},
            {"propIcanChargeLock", false},
            {"propjIcanStateCharging", R"({"VehicleCableCurrent":5})"},
            {"propjIcanEnergy", R"({"L1":{"Volts":230,"Power":3000}})"},
            {"propjIcanCurrentLimit", R"({"CarCableLimit":20,"HWLimit":32,"LimitL1":16,"LimitL2":16,"LimitL3":16,"SystemLimit":16,"UserSettingLimit":16})"},
            {"propjIcanOtpParameters", R"({"deviceType":1})"},
            {"v2gPublicHashes", R"({"hashes":["AAECAwQFBgcICQoLDA0ODxAREhM="]})"},
            {"v2gPrivateHashes", R"({"hashes":[]})"},
        };
        for (const auto& [name, value] : ican)
            ASSERT_TRUE(fakes->storeProperty(Ican, name, value)) << name.toStdString();
        const QList<QPair<QString, QVariant>> eep = {
            {"propjIcanKomIdentHW", "KOM-HW-2"}, {"propEepSysKoramIdentification", "KORAM-1"},
            {"propEepHlcPncTls", 255u},          {"propEepHlcGlobalEnabled", 1u},
            {"propEepSystemBrandID", 4u},
        };
        for (const auto& [name, value] : eep)
            ASSERT_TRUE(fakes->storeProperty(Eep, name, value)) << name.toStdString();
        bus = station::connectPrivateBus(QStringLiteral("brannock-icanreader-test"));
    }

    // The store, each of its announcements recorded from the start in the thread that makes it,
    // with what the store holds at that moment.
    void makeStore()
    {
        db = std::make_unique<cDatabase>();
        cDatabase* store = db.get();
        QObject::connect(store, &iDatabase::sigUpdatedDatabaseData, &announcing,
                         [this, store](int id) {
                             const Announcement a{id, store->getICanEVSEState(), store->getHLCAllowed()};
                             QMutexLocker l(&announcedLock);
                             announcedList << a;
                         },
                         Qt::DirectConnection);
    }

    // Builds the store with its reader thread and brings the co-processor onto the bus.
    void startWithService()
    {
        makeStore();
        db->setGridRegulationConfig(gridConfig(0.8, 3000, 30000));
        db->startReaders(&bus);
        ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
    }

    bool waitForLog(const QString& text, int count = 1)
    {
        return stationtest::waitFor([&] { return log.count(text) >= count; }, 5000);
    }
    QString callsText(const QString& iface, const QString& member)
    {
        return QString::fromUtf8(QJsonDocument(fakes->calls(iface, member)).toJson(QJsonDocument::Compact));
    }
    // Until the reader has handled all the co-processor sent before: its signals come in order,
    // so a last one seen in the store stands for them all.
    bool settled()
    {
        const double hz = gridHz += 0.25;
        fakes->emitSignal(Ican, "sigIcanGridHz", {hz});
        return stationtest::waitFor([&] { return db->getGridHz() == hz; }, 5000);
    }

    struct Announcement
    {
        int id;
        int evseState;
        bool hlcAllowed;
    };
    QList<Announcement> announced() const
    {
        QMutexLocker l(&announcedLock);
        return announcedList;
    }
    int announcedCount(int id) const
    {
        const QList<Announcement> all = announced();
        return int(std::count_if(all.begin(), all.end(), [id](const Announcement& a) { return a.id == id; }));
    }

    static standin::StandinClient* fakes;
    stationtest::LogCapture log;
    QDBusConnection bus{QString()};
    double gridHz = 50.0;
    // Before the store, so that they outlive it: its reader threads announce until it has ended
    // them, also while a failed test unwinds.
    mutable QMutex announcedLock;
    QList<Announcement> announcedList;
    QObject announcing;
    std::unique_ptr<cDatabase> db;
};

standin::StandinClient* ICanReader::fakes = nullptr;

TEST_F(ICanReader, NotInitializedStoresNothingAndSendsNothing)
{
    fakes->storeProperty(Ican, "propIcanIsInitialized", false);
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] Tried to read ICan Data initially but its not initialized"));
    EXPECT_TRUE(db->getPwrIdentHW().isEmpty());
    EXPECT_EQ(db->getGridHz(), 35.0);
    EXPECT_EQ(fakes->callCount(Ican, "methSeccSetMaxCurrent"), 0);
    EXPECT_EQ(fakes->callCount(Ican, "methSetGridParameter"), 0);
    EXPECT_EQ(fakes->callCount(QString(), "Set"), 0);

    // The next initialisation signal reads everything.
    fakes->storeProperty(Ican, "propIcanIsInitialized", true);
    fakes->emitSignal(Ican, "sigiCANInitialized");
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    EXPECT_EQ(db->getPwrIdentHW(), "PWR-HW-7");
}

TEST_F(ICanReader, CompleteReadStoresValuesWritesBackAndSendsGridParametersOnce)
{
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSetGridParameter", 1, 5000));
    EXPECT_EQ(db->getPwrIdentHW(), "PWR-HW-7");
    EXPECT_EQ(db->getKomIdentHW(), "KOM-HW-2");
    EXPECT_EQ(db->getKoramId(), "KORAM-1");
    EXPECT_EQ(db->getICanEVSEState(), 3);
    EXPECT_EQ(db->getGridHz(), 50.0);
    EXPECT_EQ(db->getVehicleCableCurrent(), 32);
    EXPECT_EQ(db->getEepSystemBrandId(), 4);
    EXPECT_TRUE(db->getEepHlcPncTls());
    EXPECT_EQ(db->getICanCurrentLimit().HWLimit, 32);
    EXPECT_EQ(db->getICanActualCurrents().L1.power, 3000);
    EXPECT_TRUE(db->getV2GPublicHashes().isValid());
    EXPECT_FALSE(db->getV2GPrivateHashes().isValid());

    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSeccSetMaxCurrent", 1, 5000));
    EXPECT_EQ(fakes->calls(Ican, "methSeccSetMaxCurrent").at(0).toObject()["args"].toArray(), (QJsonArray{0, 0.0}));
    const QString grid = callsText(Ican, "methSetGridParameter");
    for (const char* expected : {"184", "\\\"underVoltageErrorTime\\\": 3", "30"})
        EXPECT_TRUE(grid.contains(expected)) << grid.toStdString();
    for (const char* flag : {"propSeccHlcCpSetStateF", "propSeccHlcRequest", "propSeccPowerDeliveryOn"})
        EXPECT_TRUE(callsText(Ican, "Set").contains(flag)) << flag;
    // The co-processor's interface has no such property: the write is refused and logged.
    EXPECT_TRUE(log.contains("[cICanReader] Could not set iCan dbus property propIcanErrICAN"));

    fakes->emitSignal(Ican, "sigiCANInitialized");
    ASSERT_TRUE(waitForLog("[cICanReader] No new data to be send to PWR board"));
    EXPECT_EQ(fakes->callCount(Ican, "methSetGridParameter"), 1);
}

// A send the co-processor daemon refused (or did not take, being away) is not taken as sent:
// the next trigger sends the same parameters again, and once taken they are not sent again.
TEST_F(ICanReader, RefusedGridParametersAreSentAgainAtTheNextTrigger)
{
    ASSERT_TRUE(fakes->replyWithError(Ican, "methSetGridParameter", "org.freedesktop.DBus.Error.Failed", "busy"));
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] Error sending methSetGridParameter to iCAN"));
    EXPECT_TRUE(db->getLastGridParametersSent().isEmpty());
    ASSERT_TRUE(fakes->replyDefault(Ican, "methSetGridParameter"));
    fakes->emitSignal(Ican, "sigiCANInitialized");
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSetGridParameter", 2, 5000));
    const QJsonArray calls = fakes->calls(Ican, "methSetGridParameter");
    EXPECT_EQ(calls.at(0).toObject()["args"], calls.at(1).toObject()["args"]);
    fakes->emitSignal(Ican, "sigiCANInitialized");
    ASSERT_TRUE(waitForLog("[cICanReader] No new data to be send to PWR board"));
    EXPECT_EQ(fakes->callCount(Ican, "methSetGridParameter"), 2);
}

TEST_F(ICanReader, OneFailingCountedRowHoldsBackTheWriteBackButNotTheGridParameters)
{
    fakes->failPropertyRead(Ican, "propIcanGridHz", "org.freedesktop.DBus.Error.Failed", "broken");
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] Could not completely initialize from iCAN"));
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSetGridParameter", 1, 5000));
    EXPECT_TRUE(log.contains("[cICanReader] Could not get propIcanGridHz"));
    EXPECT_EQ(db->getPwrIdentHW(), "PWR-HW-7");
    EXPECT_EQ(db->getGridHz(), 35.0);
    EXPECT_EQ(fakes->callCount(Ican, "methSeccSetMaxCurrent"), 0);
    EXPECT_EQ(fakes->callCount(Ican, "Set"), 0);
}

// The two rows that do not count: their failures leave the read complete, and only the TLS
// flag's line carries the error's message after its type.
TEST_F(ICanReader, FailedOtpAndTlsFlagReadsLeaveTheReadComplete)
{
    fakes->failPropertyRead(Ican, "propjIcanOtpParameters", "org.freedesktop.DBus.Error.Failed", "x");
    fakes->failPropertyRead(Eep, "propEepHlcPncTls", "org.freedesktop.DBus.Error.Failed", "x");
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSeccSetMaxCurrent", 1, 5000));
    const QStringList warnings = log.lines(QtWarningMsg);
    const auto line = [&](const QString& text) {
        for (const QString& l : warnings)
            if (l.contains(text))
                return l;
        return QString();
    };
    const QString otp = line("[cICanReader] Could not get Otp Parameters property");
    const QString tls = line("[cICanReader] Could not get iCan dbus property propEepHlcPncTls");
    EXPECT_TRUE(otp.endsWith("org.freedesktop.DBus.Error.Failed")) << otp.toStdString();
    EXPECT_TRUE(tls.contains("org.freedesktop.DBus.Error.Failed ")) << tls.toStdString();
    EXPECT_FALSE(tls.endsWith("org.freedesktop.DBus.Error.Failed")) << tls.toStdString();
    // The flag keeps its default.
    EXPECT_TRUE(db->getEepHlcPncTls());
}

TEST_F(ICanReader, MissingKoramIdentificationMakesTheReadIncomplete)
{
    fakes->failPropertyRead(Eep, "propEepSysKoramIdentification", "org.freedesktop.DBus.Error.Failed", "x");
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] Could not completely initialize from iCAN"));
    EXPECT_TRUE(log.contains("[cICanReader] Could not get KORAM Identification"));
}

// A row without a failure text of its own logs the error type alone.
TEST_F(ICanReader, StartProgrammingFailureLogsTheErrorTypeAloneAndCounts)
{
    fakes->failPropertyRead(Ican, "propKomStartProgramming", "org.freedesktop.DBus.Error.Failed", "x");
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] Could not completely initialize from iCAN"));
    EXPECT_TRUE(log.lines(QtWarningMsg).contains("org.freedesktop.DBus.Error.Failed")) << log.dump().toStdString();
    EXPECT_EQ(fakes->callCount(Ican, "methSeccSetMaxCurrent"), 0);
}

// The start slot may be reached before the reader has been given the bus: it must not touch
// a connection it does not have.
TEST_F(ICanReader, StartBeforeTheBusIsGivenReadsNothing)
{
    makeStore();
    cICanReader reader(*db);
    reader.onICanServiceStarted();
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains("[cICanReader] DBus not initialized")) << log.dump().toStdString();
    EXPECT_FALSE(log.contains("[cICanReader] Got service started from iCAN but interface is not valid"));
    EXPECT_FALSE(log.contains("[cICanReader] iCAN interface not yet valid!"));
}

TEST_F(ICanReader, SignalsReachTheStore)
{
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    db->setICanMeterG2VSum(1234.0);

    fakes->emitSignal(Ican, "sigIcanDetectStateCarCable", {true});
    fakes->emitSignal(Ican, "sigIcanStateEVSE", {2u});
    fakes->emitSignal(Ican, "sigIcanButton", {1u});
    fakes->emitSignal(Ican, "sigIcanButton", {2u});
    fakes->emitSignal(Ican, "sigjIcanMeterValue", {R"({"other":1})"});
    fakes->emitSignal(Ican, "sigjIcanMeterValue", {R"({"SUM":{"Energy active [Wh]":2000.5,"Energy2Grid [Wh]":7}})"});
    fakes->emitSignal(Ican, "v2gPrivateHashesChanged", {R"({"hashes":["AAECAwQFBgcICQoLDA0ODxAREg=="]})"});
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getICanMeterV2GSum() == 7.0; }, 5000));
    EXPECT_TRUE(db->getICanCarCable());
    EXPECT_EQ(db->getICanEVSEState(), 2);
    EXPECT_EQ(db->getICanMeterG2VSum(), 2000.5);
    // The unusable meter text kept the last sums.
    EXPECT_TRUE(log.contains("[cICanReader] Failed to parse the energy json from iCAN"));
    EXPECT_EQ(announcedCount(iDatabase::UPID_PwrButtonPressed), 1);
    // The initial read wrote the first.
    EXPECT_TRUE(waitForLog("[cICanReader] onV2GPrivateHashesChanged:", 2));
    EXPECT_FALSE(db->getV2GPrivateHashes().isValid());
}

TEST_F(ICanReader, ForwardedLimitsAndFlagsReachTheCoprocessor)
{
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSeccSetMaxCurrent", 1, 5000));
    db->SetLoadControlLimitsFromSheriff(V2G::PhaseLimit::Phase::L2, 13.5);
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSeccSetMaxCurrent", 2, 5000));
    EXPECT_EQ(fakes->calls(Ican, "methSeccSetMaxCurrent").at(1).toObject()["args"].toArray(), (QJsonArray{2, 13.5}));

    // A UDS request for the global flag ends as a write of the EEPROM property.
    fakes->emitSignal(Ican, "sigUdsChangeHlcGlobalFlagRequest", {false});
    ASSERT_TRUE(stationtest::waitFor([&] { return fakes->property(Eep, "propEepHlcGlobalEnabled").toUInt() == 0; }, 5000));
    EXPECT_FALSE(db->getEepHlcGlobalEnabled());

    // A false reply still counts as success.
    fakes->replyWith(Ican, "methSeccSetMaxCurrent", {false});
    db->SetLoadControlLimitAllPhases(6.0);
    ASSERT_TRUE(fakes->waitForCalls(Ican, "methSeccSetMaxCurrent", 3, 5000));
    EXPECT_FALSE(log.contains("Error writing Limits to iCAN"));
}

TEST_F(ICanReader, LeavingAndReturningReadsAgain)
{
    startWithService();
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, false));
    ASSERT_TRUE(waitForLog("[cICanReader] RPMessage Service was stopped during runtime"));
    fakes->storeProperty(Ican, "propjIcanPwrIdentHW", "PWR-HW-8");
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!", 2));
    EXPECT_EQ(db->getPwrIdentHW(), "PWR-HW-8");
}

// A vehicle that connects while the power board's answer to the SECC's HLC request is due: a
// co-processor daemon that has just initialised (it has sent no request of the SECC's yet) or
// a request that has just been switched on. The store sees the connect once the board allows
// HLC, once the answer has had its time, or at once when the request is off; a vehicle that
// leaves meanwhile is never seen as connected.
enum class Ending { None, Allowance, Timeout, RequestOff, VehicleLeaves };

struct HeldConnectCase
{
    const char* name;
    bool requestAtStart;  // the SECC's HLC request before the co-processor comes
    bool allowedAtStart;  // the board's HLC flag as the co-processor's initial read finds it
    bool requestLater;    // the request switched on after the initial read, vehicle then
    bool held;
    Ending ending;
    int evseAfter;
    bool allowedAtConnect;  // the board's flag in the store when the connect is announced
};

void PrintTo(const HeldConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ICanReaderHeldConnect : public ICanReader, public ::testing::WithParamInterface<HeldConnectCase>
{
};

TEST_P(ICanReaderHeldConnect, ConnectWaitsForTheAnswerToTheHlcRequest)
{
    const HeldConnectCase& c = GetParam();
    ASSERT_TRUE(fakes->storeProperty(Ican, "propIcanHlcAllowed", c.allowedAtStart));
    ASSERT_TRUE(fakes->storeProperty(Ican, "propIcanStateEVSE", c.requestLater ? 0u : 2u));
    makeStore();
    db->setSeccHlcRequest(c.requestAtStart);
    db->startReaders(&bus);
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    if (c.requestLater) {
        db->setSeccHlcRequest(true);
        ASSERT_TRUE(waitForLog("[cICanReader] set propSeccHlcRequest property with flag: true"));
        fakes->emitSignal(Ican, "sigIcanStateEVSE", {2u});
        ASSERT_TRUE(waitForLog("[cICanReader] New EVSE State 2 , B1"));
    }

    const QString held = QStringLiteral("[cICanReader] Vehicle connect held until the power board answers the HLC request");
    if (c.held) {
        ASSERT_TRUE(waitForLog(held));
        EXPECT_EQ(db->getICanEVSEState(), 0);
    } else {
        ASSERT_TRUE(stationtest::waitFor([&] { return db->getICanEVSEState() == 2; }, 5000));
        EXPECT_FALSE(log.contains(held));
    }

    ManualTimer* answer = ManualTimerFactory::installed().named(QStringLiteral("HlcAnswerTimer"));
    ASSERT_NE(answer, nullptr);
    switch (c.ending) {
    case Ending::None:
        break;
    case Ending::Allowance:
        fakes->emitSignal(Ican, "sigIcanPwrHlcAllowed", {true});
        break;
    case Ending::Timeout:
        // A withdrawal is no answer: it may answer the request of the daemon before.
        fakes->emitSignal(Ican, "sigIcanPwrHlcAllowed", {false});
        ASSERT_TRUE(settled());
        EXPECT_TRUE(answer->isActive());
        EXPECT_EQ(db->getICanEVSEState(), 0);
        QMetaObject::invokeMethod(answer, [answer] { answer->fire(); });
        ASSERT_TRUE(waitForLog(QStringLiteral("[cICanReader] The power board did not allow HLC within %1 ms")
                                   .arg(cICanReader::kHlcAnswerMs)));
        break;
    case Ending::RequestOff:
        db->setSeccHlcRequest(false);
        break;
    case Ending::VehicleLeaves:
        fakes->emitSignal(Ican, "sigIcanStateEVSE", {0u});
        ASSERT_TRUE(waitForLog("[cICanReader] New EVSE State 0 , A1"));
        fakes->emitSignal(Ican, "sigIcanPwrHlcAllowed", {true});
        ASSERT_TRUE(stationtest::waitFor([&] { return db->getHLCAllowed(); }, 5000));
        break;
    }
    // The board's flag in the store as each connect was announced; the store holds a value a
    // moment before it announces it, so the announcement is what the test waits for.
    const auto allowedAtConnect = [this] {
        QList<bool> allowed;
        for (const Announcement& a : announced())
            if (a.id == iDatabase::UPID_ICanEVSEState && a.evseState >= 2)
                allowed << a.hlcAllowed;
        return allowed;
    };
    if (c.evseAfter >= 2)
        ASSERT_TRUE(stationtest::waitFor([&] { return !allowedAtConnect().isEmpty(); }, 5000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(db->getICanEVSEState(), c.evseAfter);
    EXPECT_EQ(allowedAtConnect(), c.evseAfter >= 2 ? QList<bool>{c.allowedAtConnect} : QList<bool>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ICanReaderHeldConnect,
    ::testing::Values(
        HeldConnectCase{"RestartedThenAllowed", true, false, false, true, Ending::Allowance, 2, true},
        HeldConnectCase{"RestartedNeverAllowed", true, false, false, true, Ending::Timeout, 2, false},
        HeldConnectCase{"RestartedThenRequestOff", true, false, false, true, Ending::RequestOff, 2, false},
        HeldConnectCase{"RestartedVehicleLeft", true, false, false, true, Ending::VehicleLeaves, 0, false},
        HeldConnectCase{"RestartedAlreadyAllowed", true, true, false, false, Ending::None, 2, true},
        HeldConnectCase{"RestartedWithoutRequest", false, false, false, false, Ending::None, 2, false},
        HeldConnectCase{"RequestSwitchedOnThenAllowed", false, false, true, true, Ending::Allowance, 2, true}),
    [](const ::testing::TestParamInfo<HeldConnectCase>& info) { return std::string(info.param.name); });

// At the daemon's start the SECC's own HLC request is not known until the modem has answered:
// a vehicle the initial read finds connected waits for it, then, with the request on, for the
// board's answer as above. A request that stays off, or one not known in time, lets it through.
enum class Known { RequestOn, RequestOff, Never };

struct StartupConnectCase
{
    const char* name;
    bool allowedAtStart;  // the board's HLC flag as the initial read finds it
    Known known;
    bool heldAfterKnown;  // still waiting for the board's answer
    bool allowedAtConnect;
};

void PrintTo(const StartupConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ICanReaderStartupConnect : public ICanReader, public ::testing::WithParamInterface<StartupConnectCase>
{
};

TEST_P(ICanReaderStartupConnect, ConnectWaitsForTheSeccsOwnHlcRequest)
{
    const StartupConnectCase& c = GetParam();
    ASSERT_TRUE(fakes->storeProperty(Ican, "propIcanHlcAllowed", c.allowedAtStart));
    ASSERT_TRUE(fakes->storeProperty(Ican, "propIcanStateEVSE", 2u));
    makeStore();
    cICanReader* reader = db->icanReader();
    reader->awaitHlcRequest();
    db->startReaders(&bus);
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
    ASSERT_TRUE(waitForLog("[cICanReader] iCan Data Initialized!"));
    ASSERT_TRUE(waitForLog("[cICanReader] Vehicle connect held until the SECC's HLC request is known"));
    EXPECT_EQ(db->getICanEVSEState(), 0);

    ManualTimer* answer = ManualTimerFactory::installed().named(QStringLiteral("HlcAnswerTimer"));
    ASSERT_NE(answer, nullptr);
    // As the daemon announces it: after the request's own write.
    const auto announceKnown = [reader] {
        QMetaObject::invokeMethod(reader, [reader] { reader->onHlcRequestKnown(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(reader, [] {}, Qt::BlockingQueuedConnection);
    };
    switch (c.known) {
    case Known::RequestOn:
        db->setSeccHlcRequest(true);
        announceKnown();
        ASSERT_TRUE(waitForLog("[cICanReader] set propSeccHlcRequest property with flag: true"));
        break;
    case Known::RequestOff:
        announceKnown();
        break;
    case Known::Never:
        ASSERT_TRUE(stationtest::waitFor([&] { return answer->isActive(); }, 5000));
        QMetaObject::invokeMethod(answer, [answer] { answer->fire(); });
        ASSERT_TRUE(waitForLog(QStringLiteral("[cICanReader] The SECC's HLC request was not known within %1 ms")
                                   .arg(cICanReader::kHlcAnswerMs)));
        break;
    }
    if (c.heldAfterKnown) {
        EXPECT_EQ(db->getICanEVSEState(), 0);
        fakes->emitSignal(Ican, "sigIcanPwrHlcAllowed", {true});
    }
    ASSERT_TRUE(stationtest::waitFor([&] { return db->getICanEVSEState() == 2; }, 5000)) << db->getICanEVSEState();
    EXPECT_TRUE(log.contains("[cICanReader] Vehicle connect released with EVSE State 2 , B1"));
    QList<bool> allowedAtConnect;
    for (const Announcement& a : announced())
        if (a.id == iDatabase::UPID_ICanEVSEState && a.evseState >= 2)
            allowedAtConnect << a.hlcAllowed;
    EXPECT_EQ(allowedAtConnect, QList<bool>{c.allowedAtConnect});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ICanReaderStartupConnect,
    ::testing::Values(StartupConnectCase{"RequestOnAlreadyAllowed", true, Known::RequestOn, false, true},
                      StartupConnectCase{"RequestOnThenAllowed", false, Known::RequestOn, true, true},
                      StartupConnectCase{"RequestOff", true, Known::RequestOff, false, true},
                      StartupConnectCase{"NeverKnown", false, Known::Never, false, false}),
    [](const ::testing::TestParamInfo<StartupConnectCase>& info) { return std::string(info.param.name); });

TEST(CableCode, Table)
{
    const std::pair<int, int> cases[] = {{5, 32}, {6, 63}, {7, 13}, {10, 20}, {22, 70}, {0, 0},
                                         {4, 0},  {8, 0},  {9, 0},  {21, 0},  {23, 0},  {-1, 0}};
    for (auto [code, amperes] : cases)
        EXPECT_EQ(cICanReader::cableCurrentFromCode(code), amperes) << code;
}

} // namespace
