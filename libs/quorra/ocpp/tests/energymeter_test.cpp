// The energy-meter facade: mirrored texts and the meter evaluation on their own, then against
// the outside-services stand-in as a process: set-up, the service leaving and returning,
// signed-reading requests with refusals, errors and a hanging service, and the wire.

#include "ocpp/CEnergyMeterFacade.h"

#include "buslink/cBusLink.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kEmm = QStringLiteral("de.velmorakro.emm");

// The hub as far as the facade sees it, with settable values and a record of what it got.
class TestHub : public IEnergyMeterHub
{
public:
    bool IsEichrechtEnabled() const override { return eichrecht; }
    void SetMeterPublicKey(const QString& value) override
    {
        publicKey = value;
        // Counted as well as stored: an evaluation writes the key even when it is the same text,
        // so the count tells whether one ran where the value could not.
        ++keyWrites;
    }
    void SetEnergyMeterIdentification(const emm::CEnergyMeterIdentification& value) override
    {
        identifications.append(value);
    }
    void SetEnergyMeterErrorActive(int value) override { errorActive.append(value); }
    void SetEnergyMeterErrorPassive(int value) override { errorPassive.append(value); }
    QString GetCpVendor() const override { return QStringLiteral("Vendor A"); }
    std::array<QString, 11> GetStationIdentification() const override
    {
        // The signed-reading record is checked against these by position: [2] becomes GV, [7]
        // becomes GS, and [9] and [6] end up in GI after the vendor. Those four texts differ from
        // all others here, so a wrong index shows up as a wrong text.
        return {"oem 1.0", "HW-1", "SW 4.2.1", "HW-1", "PN-1", "CPN-1", "KORAM-7", "SER-0042", "RDW",
                "Ocpp2ChargePoint_v0", "2026-01-01"};
    }
    QString GetEvseId() const override { return QStringLiteral("DE*VLM*E0001*1"); }
    QString GetTariffText() const override { return tariff; }

    // Off by default; a case that wants it reported to the meter service sets it before watch().
    bool eichrecht = false;
    // Neither empty nor a key, so a case that expects an empty key passes only when the facade has
    // really written one.
    QString publicKey = QStringLiteral("(never set)");
    int keyWrites = 0;
    QList<emm::CEnergyMeterIdentification> identifications;
    QList<int> errorActive;
    QList<int> errorPassive;
    QString tariff = QStringLiteral("0.30 EUR/kWh");
};

// A list with one name plate. %1 stands without quotes because it has to become a JSON boolean,
// and it decides between a calibration-law meter and a simple one. Both values are filled in by
// one call, so a "%1" inside a key would not be replaced in turn. The key has to be proper Base64,
// since the tests expect the same text back at the hub.
QString identificationsText(bool eichrecht, const QString& key = QStringLiteral("AAECAw=="))
{
    return QStringLiteral(R"([{"calibrationDate":"2024-01-31","eichrecht":%1,"hwversion":"1.2","meterid":0,)"
                          R"("model":"M1","operatingHours":1200,"publickey":"%2","serial":"S1","swversion":"3.4","vendor":"V"}])")
        .arg(eichrecht ? "true" : "false", key);
}

// A list with one state for the same meter id as the name plate. Of the words used here "session"
// means an open charging session; "idle" and "emerror" do not.
QString statesText(const char* state)
{
    return QStringLiteral(R"([{"description":"d","meterid":0,"monotonicTimestamp":1,"state":"%1","timestamp":"2026-01-01T00:00:00Z"}])")
        .arg(QLatin1String(state));
}

// One imported-energy sample, with the value as an unquoted JSON number. The timestamp matters: a
// sample without one makes the facade refuse the whole list.
QString samplesText(double value)
{
    return QStringLiteral(R"([{"meterid":0,"monotonicTimestampBegin":1,"phase":0,"sample":%1,"timestamp":"2026-03-02T08:00:00Z","unit":"Wh"}])")
        .arg(value);
}

// One signed reading. The signature is given in hex and stored as bytes, so "3044aa" is compared
// with QByteArray::fromHex("3044aa"). Tests pass different signatures to tell which of several
// texts the facade holds.
QString signedText(const char* signatureHex)
{
    return QStringLiteral(R"({"SA":"ECDSA-secp256r1-SHA256","SE":"hex","SM":"application/x-der",)"
                          R"("monotonicTimestampBegin":1,"monotonicTimestampEnd":2,"ocmf":"7b7d","signature":"%1",)"
                          R"("timestamp":"2026-03-02T08:00:00Z"})")
        .arg(QLatin1String(signatureHex));
}

// One emission of sigOCMFReadingResult, kept so that a case can check the order, ids and samples
// after the event loop has run.
struct Result
{
    bool success = false;
    uint sessionId = 0;
    emm::CEnergyMeterSignedSample sample;
};

class Facade : public ::testing::Test
{
protected:
    // Runs once before the first case, as queued delivery and the check of the type names need the
    // types registered.
    static void SetUpTestSuite() { CEnergyMeterFacade::RegisterMetatypes(); }

    void SetUp() override
    {
        // A failed ASSERT in here keeps the test body from running, so no case works with a dead
        // connection.
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("energymeter-test"));
        ASSERT_TRUE(bus.isConnected());
        facade = std::make_unique<CEnergyMeterFacade>(hub, bus);
        // These three recorders are connected before a text reaches the facade, so they see its
        // changes from the very first. They capture the fixture without a context object, which
        // holds because TearDown destroys the facade while the lists still exist.
        QObject::connect(facade.get(), &CEnergyMeterFacade::sigEMAvailability,
                         [this](MeterAvailability a) { availabilities.append(a); });
        QObject::connect(facade.get(), &CEnergyMeterFacade::sigEMIsMeasuringChargingSession,
                         [this](bool s) { sessions.append(s); });
        QObject::connect(facade.get(), &CEnergyMeterFacade::sigOCMFReadingResult,
                         [this](bool ok, uint id, const emm::CEnergyMeterSignedSample& s) {
                             results.append({ok, id, s});
                         });
    }

    void TearDown() override
    {
        // The facade goes before the watcher, which it was handed by reference, and before the hub
        // it reports to.
        facade.reset();
        watcher.reset();
        // The released proxy and its link go now, not with some later test's event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The daemon's watcher, as the charge point hands it over.
    void watch()
    {
        // Both directions are watched: the facade has to drop its interface when the service
        // leaves and set it up again when it returns.
        watcher = std::make_unique<QDBusServiceWatcher>(QString(), bus,
                                                        QDBusServiceWatcher::WatchForRegistration
                                                            | QDBusServiceWatcher::WatchForUnregistration);
        // With the service already on the bus the set-up is done when this returns; the cases
        // check HasInterface() and the mirrored values right afterwards, without a wait.
        facade->WatchService(*watcher);
    }

    // An OCMF meter in the facade's eyes, without the bus.
    void makeOcmfMeter()
    {
        // Both lists are needed, since a name plate without a state counts as no meter. The ASSERT
        // below leaves this helper only; the calling test goes on after a failure.
        facade->onMeterIdentificationsChanged(identificationsText(true));
        facade->onMeterStatesChanged(statesText("idle"));
        ASSERT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter);
    }

    // The signed-reading requests share these arguments and differ only in the reason, so a
    // different outcome comes from the reason or from the facade's state. The id is an output:
    // untouched when a gate refuses before the call, 0 when the call itself is refused or fails.
    bool request(int reason, unsigned& id)
    {
        return facade->RequestOCMFRecord(reason, {1, 4, -1, -1}, QStringLiteral("04A1B2C3"), 10, 10, id);
    }

    // QDBusConnection has no default constructor; SetUp replaces this one with the connected bus.
    QDBusConnection bus{QString()};
    TestHub hub;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    // Declared after the hub, the bus and the watcher, so that it would also be destroyed before
    // them if TearDown did not get to it.
    std::unique_ptr<CEnergyMeterFacade> facade;
    QList<MeterAvailability> availabilities;
    QList<bool> sessions;
    QList<Result> results;
    stationtest::LogCapture log;
};

// --- the meter evaluation -------------------------------------------------------------------

struct EvaluationCase
{
    const char* name;
    QString identifications;
    QString states;
    MeterAvailability availability;
    bool inSession;
    // True when the name plate's key is expected at the hub; false when an empty key must have
    // been written over the hub's initial text.
    bool keySet;
    int didNotDetect; // warnings, from the states path only
};

// Drives both lists through a new facade for each case and checks what it concludes. Availability
// needs an identification and a state together; the eichrecht flag then picks the kind of meter.
// An error state does not make the meter disappear, and a session state without a name plate is no
// session.
TEST_F(Facade, MeterEvaluationFollowsTheFirstIdentificationAndState)
{
    const EvaluationCase cases[] = {
        {"calibration-law meter", identificationsText(true), statesText("idle"), MeterAvailability::OcmfMeter, false, true, 0},
        {"simple meter in session", identificationsText(false), statesText("session"), MeterAvailability::SimpleMeter, true, true, 0},
        {"meter in error", identificationsText(true), statesText("emerror"), MeterAvailability::OcmfMeter, false, true, 0},
        {"no states", identificationsText(true), QStringLiteral("[]"), MeterAvailability::NoMeter, false, false, 1},
        {"no identifications", QStringLiteral("[]"), statesText("session"), MeterAvailability::NoMeter, false, false, 1},
        {"nothing yet", QString(), QString(), MeterAvailability::NoMeter, false, false, 1},
    };
    for (const EvaluationCase& c : cases) {
        // A new hub and facade for each case, as lists, key and availability would otherwise carry
        // over from the case before.
        TestHub freshHub;
        CEnergyMeterFacade fresh(freshHub, bus);
        stationtest::LogCapture lines;
        fresh.onMeterIdentificationsChanged(c.identifications);
        // At this point no states have come yet, so there is no meter in any case, but the
        // identifications path must stay silent about it. The warning is due once the states have
        // been looked at as well.
        EXPECT_EQ(lines.count(QStringLiteral("Did not detect EM")), 0) << c.name;
        fresh.onMeterStatesChanged(c.states);
        EXPECT_EQ(fresh.GetMeterAvailability(), c.availability) << c.name;
        EXPECT_EQ(fresh.IsInChargingSession(), c.inSession) << c.name;
        // For "no states" the name plate is known and still the key has to be empty: it follows
        // the availability, not the plate alone.
        EXPECT_EQ(freshHub.publicKey, c.keySet ? QStringLiteral("AAECAw==") : QString()) << c.name;
        EXPECT_EQ(lines.count(QStringLiteral("[EnergyMeterFacade] Did not detect EM")), c.didNotDetect) << c.name;
        // The name plate goes to the hub from the identifications path whenever there is one.
        EXPECT_EQ(freshHub.identifications.size(), c.identifications.startsWith(QLatin1String("[{")) ? 1 : 0) << c.name;
    }
}

// Repeats texts on purpose and checks that listeners hear of changes only. The first
// identification alone signals nothing, as the facade starts without a meter. The first "session"
// brings the meter and the session, the two repeats add nothing, "idle" ends the session, and
// "emerror" is no session either. That leaves one availability and the sessions [true, false].
TEST_F(Facade, SignalsAndSessionLinesOnlyOnChange)
{
    facade->onMeterIdentificationsChanged(identificationsText(true));
    facade->onMeterStatesChanged(statesText("session"));
    facade->onMeterStatesChanged(statesText("session"));
    facade->onMeterIdentificationsChanged(identificationsText(true));
    facade->onMeterStatesChanged(statesText("idle"));
    facade->onMeterStatesChanged(statesText("emerror"));
    EXPECT_EQ(availabilities, QList<MeterAvailability>{MeterAvailability::OcmfMeter});
    EXPECT_EQ(sessions, (QList<bool>{true, false}));
    EXPECT_EQ(log.count(QStringLiteral("[EnergyMeterFacade] OCMF charging session ONGOING")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[EnergyMeterFacade] OCMF charging session IDLE")), 1);

    // The same value again is no change; the simple meter after it is, which makes two signals
    // with the one from above.
    facade->updateMeterAvailabiltiy(MeterAvailability::OcmfMeter);
    facade->updateMeterAvailabiltiy(MeterAvailability::SimpleMeter);
    EXPECT_EQ(availabilities.size(), 2);
    EXPECT_STREQ(MeterAvailabilityText(MeterAvailability::SimpleMeter), "Simple Meter (MDI)");
    // 7 lies outside the enum's 0 to 2 and must still give a printable text.
    EXPECT_STREQ(MeterAvailabilityText(static_cast<MeterAvailability>(7)), "<Unknown Meter Availability>");
}

// Qt looks up the argument types of a queued signal by the name written in its signature, so the
// spellings with and without namespace both have to be registered.
TEST_F(Facade, QueuedTypesAreKnownByTheirNames)
{
    for (const char* name : {"emm::CEnergyMeterSignedSample", "CEnergyMeterSignedSample", "emm::CEnergyMeterSample",
                             "CEnergyMeterSample", "emm::CEnergyMeterState", "CEnergyMeterState", "MeterAvailability"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    // The short name has to lead to the same type id; a second type under that name would not
    // match the arguments.
    EXPECT_EQ(QMetaType::type("CEnergyMeterSignedSample"), qMetaTypeId<emm::CEnergyMeterSignedSample>());
}

// --- mirrored texts -------------------------------------------------------------------------

struct ListCase
{
    const char* name;
    // A pointer to the slot lets one loop run the readers of all three lists through the same
    // checks.
    void (CEnergyMeterFacade::*slot)(const QString&);
    QString text;
    const char* warning; // null: accepted
};

// Feeds texts that do not parse, have the wrong outer type or hold one wrong element, and checks
// that each leaves the earlier state whole. A list is taken completely or not at all. In the
// "wrong element" identifications the first entry says eichrecht false: were it taken before the 7
// is met, the meter would turn from OCMF to simple.
TEST_F(Facade, ListsAreReplacedOnlyByWhollyValidTexts)
{
    using F = CEnergyMeterFacade;
    const ListCase cases[] = {
        {"identifications, broken", &F::onMeterIdentificationsChanged, QStringLiteral("[{"),
         "[EnergyMeterFacade] Failed to deserialize energy meter identifications list. "},
        {"identifications, object", &F::onMeterIdentificationsChanged, QStringLiteral("{}"),
         "[EnergyMeterFacade] Failed to deserialize energy meter identifications list. "},
        {"identifications, wrong element", &F::onMeterIdentificationsChanged, QStringLiteral("[{\"eichrecht\":false},7]"),
         "[EnergyMeterFacade] Invalid schema of energy meter identifications list"},
        {"states, broken", &F::onMeterStatesChanged, QStringLiteral("nope"),
         "[EnergyMeterFacade] Failed to deserialize energy meter states list. "},
        {"states, wrong element", &F::onMeterStatesChanged, QStringLiteral("[\"session\"]"),
         "[EnergyMeterFacade] Invalid schema of energy meter states list"},
        {"energy, broken", &F::onEnergyImportedChanged, QStringLiteral("[1,"),
         "[EnergyMeterFacade] Failed to deserialize energy meter energy imported. "},
        {"energy, sample without time", &F::onEnergyImportedChanged, QStringLiteral("[{\"sample\":5}]"),
         "[EnergyMeterFacade] Invalid schema of energy meter energy imported samples list"},
    };
    for (const ListCase& c : cases) {
        // Each case starts from the same good state, and the log is cleared only after that, so
        // the one warning counted below belongs to the bad text.
        makeOcmfMeter();
        facade->onEnergyImportedChanged(samplesText(1500));
        const int keyWrites = hub.keyWrites;
        log.clear();
        (facade.get()->*c.slot)(c.text);
        EXPECT_EQ(log.lines(QtWarningMsg).size(), 1) << c.name << log.dump().toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.warning))) << c.name << log.dump().toStdString();
        // The key text would be the same after an evaluation, so the unchanged number of writes is
        // what shows that none took place.
        EXPECT_EQ(hub.keyWrites, keyWrites) << c.name << ": no evaluation";
        EXPECT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter) << c.name;
        EXPECT_EQ(facade->GetIdentifications().size(), 1) << c.name;
        EXPECT_EQ(facade->GetMeterStates().size(), 1) << c.name;
        ASSERT_EQ(facade->GetEnergyImported().size(), 1) << c.name;
        EXPECT_EQ(facade->GetEnergyImported().first().sample, 1500.0) << c.name;
    }
}

// An empty text has two meanings. For the identifications and the states it keeps the list but
// still evaluates the meter, hence two more key writes; for the imported energy it clears the
// samples. None of them is worth a warning.
TEST_F(Facade, EmptyTextsKeepTheMeterListsAndClearTheEnergy)
{
    makeOcmfMeter();
    facade->onEnergyImportedChanged(samplesText(1500));
    const int keyWrites = hub.keyWrites;
    facade->onMeterIdentificationsChanged(QString());
    facade->onMeterStatesChanged(QString());
    EXPECT_EQ(hub.keyWrites, keyWrites + 2) << "both re-evaluate";
    EXPECT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter);
    EXPECT_EQ(facade->GetIdentifications().size(), 1);
    facade->onEnergyImportedChanged(QString());
    EXPECT_TRUE(facade->GetEnergyImported().isEmpty());
    // An empty JSON list is valid and gives the same result as the empty text.
    facade->onEnergyImportedChanged(QStringLiteral("[]"));
    EXPECT_TRUE(facade->GetEnergyImported().isEmpty());
    EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty()) << log.dump().toStdString();
}

struct SignedCase
{
    const char* name;
    void (CEnergyMeterFacade::*slot)(const QString&);
    // The getter belonging to the slot, so that each of the four readings is checked in its own
    // place.
    const emm::CEnergyMeterSignedSample& (CEnergyMeterFacade::*stored)() const;
    const char* failed;
    const char* invalid;
};

// Takes each of the four signed readings through the same sequence: good, empty, cut off, not an
// object, wrong field type, good again. The signature 3044aa has to survive everything up to the
// last text, which replaces it with 3045bb.
TEST_F(Facade, SignedReadingsAreReplacedOnlyByReadableTexts)
{
    using F = CEnergyMeterFacade;
    const SignedCase cases[] = {
        {"fiscal", &F::onOcmfFiscalChanged, &F::GetFiscalReading,
         "[EnergyMeterFacade] Failed to deserialize energy meter fiscal sample. ",
         "[EnergyMeterFacade] Invalid schema of energy meter fiscal sample"},
        {"begin", &F::onOcmfSessionBeginChanged, &F::GetSessionBeginReading,
         "[EnergyMeterFacade] Failed to deserialize energy meter sample for transaction begin. ",
         "[EnergyMeterFacade] Invalid schema of energy meter sample for transaction begin"},
        {"end", &F::onOcmfSessionEndChanged, &F::GetSessionEndReading,
         "[EnergyMeterFacade] Failed to deserialize energy meter sample for transaction end. ",
         "[EnergyMeterFacade] Invalid schema of energy meter sample for transaction end"},
        {"intermediate", &F::onOcmfSessionIntermediateChanged, &F::GetIntermediateReading,
         "[EnergyMeterFacade] Failed to deserialize energy meter sample of intermediate reading. ",
         "[EnergyMeterFacade] Invalid schema of energy meter sample of intermediate reading"},
    };
    for (const SignedCase& c : cases) {
        CEnergyMeterFacade& f = *facade;
        (f.*c.slot)(signedText("3044aa"));
        EXPECT_EQ((f.*c.stored)().signature, QByteArray::fromHex("3044aa")) << c.name;
        log.clear();
        (f.*c.slot)(QString());
        // An empty text is ignored without a log line; the stored reading is checked further down.
        EXPECT_EQ(log.size(), 0) << c.name;
        (f.*c.slot)(QStringLiteral("{\"SA\":"));
        EXPECT_TRUE(log.contains(QLatin1String(c.failed))) << c.name;
        (f.*c.slot)(QStringLiteral("[1]"));
        // "[1]" is valid JSON but no object, so it gets the same line as the cut-off text before
        // it, which makes two. An object with a number as "ocmf" is told apart from both by the
        // schema line.
        EXPECT_EQ(log.count(QLatin1String(c.failed)), 2) << c.name;
        (f.*c.slot)(QStringLiteral("{\"ocmf\":17,\"signature\":\"00\"}"));
        EXPECT_TRUE(log.contains(QLatin1String(c.invalid))) << c.name;
        EXPECT_EQ((f.*c.stored)().signature, QByteArray::fromHex("3044aa")) << c.name;
        (f.*c.slot)(signedText("3045bb"));
        EXPECT_EQ((f.*c.stored)().signature, QByteArray::fromHex("3045bb")) << c.name;
    }
}

// Of the five texts only the first and the last are signalled: the empty one and the one with a
// wrong field type bring no reading, and the session's end reading is not a fiscal one.
TEST_F(Facade, OnlyAFiscalReadingThatReadsIsSignalled)
{
    QList<QByteArray> signatures;
    QObject::connect(facade.get(), &CEnergyMeterFacade::sigFiscalReading,
                     [&](const emm::CEnergyMeterSignedSample& sample) { signatures << sample.signature; });
    facade->onOcmfFiscalChanged(signedText("3044aa"));
    facade->onOcmfFiscalChanged(QString());
    facade->onOcmfFiscalChanged(QStringLiteral("{\"ocmf\":17,\"signature\":\"00\"}"));
    facade->onOcmfSessionEndChanged(signedText("3045bb"));
    facade->onOcmfFiscalChanged(signedText("3046cc"));
    EXPECT_EQ(signatures, (QList<QByteArray>{QByteArray::fromHex("3044aa"), QByteArray::fromHex("3046cc")}));
}

// --- results of signed readings -------------------------------------------------------------

struct ResultCase
{
    const char* name;
    bool success;
    QString text;
    const char* critical; // null: none
    // Whether the signalled sample carries a signature. When false the result is signalled all the
    // same, with an empty sample.
    bool sampleRead;
};

// Checks one result at a time for its order and its completeness. Success is what the service
// says, not whether the text can be read: a good reading with a broken text still counts as good
// for the hub and the listeners, with a critical line and an empty sample. A failed reading logs
// no critical line, even when its text is broken.
TEST_F(Facade, ResultsGoToTheHubFirstAndAreAlwaysPassedOn)
{
    const ResultCase cases[] = {
        {"good reading", true, signedText("3044aa"), nullptr, true},
        {"good reading, broken text", true, QStringLiteral("{oops"),
         "[EnergyMeterFacade] Failed to deserialize energy meter response 9. ", false},
        {"good reading, wrong record", true, QStringLiteral("{\"timestamp\":5}"),
         "[EnergyMeterFacade] Invalid schema of energy meter response 9", false},
        {"failed reading, broken text", false, QStringLiteral("{oops"), nullptr, false},
        {"failed reading, empty", false, QString(), nullptr, false},
    };
    for (const ResultCase& c : cases) {
        TestHub freshHub;
        CEnergyMeterFacade fresh(freshHub, bus);
        Result got;
        int emitted = 0;
        QObject::connect(&fresh, &CEnergyMeterFacade::sigOCMFReadingResult,
                         [&](bool ok, uint id, const emm::CEnergyMeterSignedSample& s) {
                             // The hub knows before anyone hears of the result.
                             EXPECT_EQ(freshHub.errorActive.size() + freshHub.errorPassive.size(), 1) << c.name;
                             got = {ok, id, s};
                             ++emitted;
                         });
        log.clear();
        fresh.onResponseOCMFRecordResult(c.success, 9, c.text);
        // Exactly one signal for each result, so whoever waits for the reading is neither left
        // waiting nor told twice.
        EXPECT_EQ(emitted, 1) << c.name;
        EXPECT_EQ(got.success, c.success) << c.name;
        EXPECT_EQ(got.sessionId, 9u) << c.name;
        EXPECT_EQ(freshHub.errorPassive, c.success ? QList<int>{1} : QList<int>{}) << c.name;
        EXPECT_EQ(freshHub.errorActive, c.success ? QList<int>{} : QList<int>{1}) << c.name;
        EXPECT_EQ(log.lines(QtCriticalMsg).size(), c.critical ? 1 : 0) << c.name << log.dump().toStdString();
        if (c.critical) {
            EXPECT_TRUE(log.contains(QLatin1String(c.critical))) << c.name << log.dump().toStdString();
        }
        EXPECT_EQ(!got.sample.signature.isEmpty(), c.sampleRead) << c.name;
    }
}

// The gates are asked in a fixed order: first the kind of meter, then the interface, then the
// clock. This fixture never calls watch(), so the interface is missing throughout; the clock's
// gate is covered by a case on the bus.
TEST_F(Facade, RequestsPassTheGatesInOrder)
{
    // An arbitrary value that is not 0, to tell "left alone" from "set to 0".
    unsigned id = 77;
    struct Gate
    {
        std::function<void()> prepare;
        const char* line;
    };
    // The preparations add up: the second gate is reached because the first is now passed.
    const Gate gates[] = {
        {[] {}, "[EnergyMeterFacade] Energy meter is no OCMF Meter"},
        {[this] { makeOcmfMeter(); }, "[EnergyMeterFacade] Energy meter interface is nullptr"},
    };
    for (const Gate& gate : gates) {
        gate.prepare();
        // Cleared after the preparation, whose own lines would spoil the exact comparison below.
        log.clear();
        EXPECT_FALSE(request(1, id));
        // The whole list is compared, so a refusal gives its one reason and does not go on to the
        // next gate.
        EXPECT_EQ(log.lines(QtInfoMsg), QStringList{QLatin1String(gate.line)});
    }
    EXPECT_EQ(id, 77u) << "a refusal before the call leaves the id alone";

    facade->SetMeterClockSynchronized();
    EXPECT_TRUE(facade->IsMeterClockSynchronized());
    // Setting it twice must not switch it back.
    facade->SetMeterClockSynchronized();
    EXPECT_TRUE(facade->IsMeterClockSynchronized());
    log.clear();
    // Without an interface the call is dropped with a log line.
    facade->SetDisplayStatusForEichrechtEnabled(true);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[EnergyMeterFacade] could not set display status for Eichrecht enabled, interface is nullptr!")));
}

// --- against the stand-in -------------------------------------------------------------------

class FacadeOnBus : public Facade
{
protected:
    void SetUp() override
    {
        Facade::SetUp();
        ASSERT_TRUE(sim.start());
    }

    // The key as the service itself publishes it, so the expected value is not repeated in the
    // test.
    QString standinKey()
    {
        const QJsonArray plates = QJsonDocument::fromJson(sim.property(kEmm, QStringLiteral("identifications")).toString().toUtf8()).array();
        return plates.first().toObject().value(QStringLiteral("publickey")).toString();
    }

    standin::StandinClient sim;
};

// Follows the facade from the first read to live changes: every mirrored value is there after
// watch(), and later property changes arrive by signal, except the imported energy, which has to
// be asked for.
TEST_F(FacadeOnBus, SetUpReadsTheServiceAndFollowsItsSignals)
{
    // Set before watch(), because the set-up passes this flag on to the service as the display
    // status.
    hub.eichrecht = true;
    log.clear();
    watch();
    ASSERT_TRUE(facade->HasInterface());
    EXPECT_TRUE(log.contains(QStringLiteral("[EnergyMeterFacade] EnergyMeter service available")));
    EXPECT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter);
    EXPECT_FALSE(facade->IsInChargingSession());
    // Guards the comparison after it, which two empty keys would also pass.
    EXPECT_FALSE(standinKey().isEmpty());
    EXPECT_EQ(hub.publicKey, standinKey());
    ASSERT_EQ(hub.identifications.size(), 1);
    EXPECT_EQ(hub.identifications.first().serial, QStringLiteral("S1"));
    ASSERT_EQ(facade->GetEnergyImported().size(), 1);
    EXPECT_EQ(facade->GetEnergyImported().first().sample, 1234.5);
    EXPECT_EQ(facade->GetFiscalReading().signature, QByteArray::fromHex("3044022001"));
    EXPECT_EQ(facade->GetSessionBeginReading().signature, QByteArray::fromHex("3044022002"));
    EXPECT_EQ(facade->GetSessionEndReading().signature, QByteArray::fromHex("3044022003"));
    EXPECT_EQ(facade->GetIntermediateReading().signature, QByteArray::fromHex("3044022004"));
    ASSERT_TRUE(sim.waitForCalls(kEmm, QStringLiteral("setDisplayStatusForEichrechtEnabled"), 1, 5000));
    EXPECT_EQ(sim.calls(kEmm, QStringLiteral("setDisplayStatusForEichrechtEnabled")).first().toObject().value("args"),
              QJsonArray{true});

    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("meterStates"), statesText("session")));
    ASSERT_TRUE(stationtest::waitFor([&] { return facade->IsInChargingSession(); }, 5000));
    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("identifications"), identificationsText(false)));
    ASSERT_TRUE(stationtest::waitFor([&] { return facade->GetMeterAvailability() == MeterAvailability::SimpleMeter; }, 5000));
    EXPECT_EQ(hub.publicKey, QStringLiteral("AAECAw=="));
    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("ocmfSessionEnd"), signedText("30450a")));
    ASSERT_TRUE(stationtest::waitFor([&] { return facade->GetSessionEndReading().signature == QByteArray::fromHex("30450a"); }, 5000));

    // The imported energy is read when asked for, not followed: its change signal comes
    // before one that is followed, so once that one is in, the first would have been too.
    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("energyImported"), samplesText(2000)));
    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("meterStates"), statesText("idle")));
    ASSERT_TRUE(stationtest::waitFor([&] { return !facade->IsInChargingSession(); }, 5000));
    EXPECT_EQ(facade->GetEnergyImported().first().sample, 1234.5);
    // Reads the property before it returns, so the new value is checked without a wait.
    facade->RefreshEnergyImported();
    EXPECT_EQ(facade->GetEnergyImported().first().sample, 2000.0);

    // A second notice while connected, or another service, changes nothing.
    log.clear();
    facade->onDBusServiceRegistered(kEmm);
    facade->onDBusServiceRegistered(QStringLiteral("de.velmorakro.nfc"));
    facade->onDBusServiceUnregistered(QStringLiteral("de.velmorakro.nfc"));
    // One line from the three notices: the repeated one for the meter is logged but finds the
    // interface in place, and the other service's two are passed over.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[EnergyMeterFacade] EnergyMeter service available")});
    EXPECT_TRUE(facade->HasInterface());
}

// Takes the service off the bus and brings it back. In between, the facade keeps what it last knew
// but refuses calls; on return it reads everything anew.
TEST_F(FacadeOnBus, ServiceGoneAndBack)
{
    watch();
    makeOcmfMeter();
    // With an OCMF meter and a synchronized clock the missing interface is the one thing left to
    // refuse the request below.
    facade->SetMeterClockSynchronized();
    ASSERT_TRUE(sim.setServiceRegistered(kEmm, false));
    ASSERT_TRUE(stationtest::waitFor([&] { return !facade->HasInterface(); }, 5000));
    EXPECT_TRUE(log.lines(QtWarningMsg).contains(QStringLiteral("[EnergyMeterFacade] EnergyMeter service not available anymore")));
    EXPECT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter) << "mirrored values stay";
    EXPECT_EQ(facade->GetEnergyImported().size(), 1);

    unsigned id = 0;
    log.clear();
    EXPECT_FALSE(request(3, id));
    EXPECT_TRUE(log.contains(QStringLiteral("[EnergyMeterFacade] Energy meter interface is nullptr")));
    // Without an interface there is nothing to read, and the old sample stays instead of being
    // cleared.
    facade->RefreshEnergyImported();
    EXPECT_EQ(facade->GetEnergyImported().size(), 1);

    // Changed while away: read again on return.
    ASSERT_TRUE(sim.storeProperty(kEmm, QStringLiteral("identifications"), identificationsText(false)));
    ASSERT_TRUE(sim.storeProperty(kEmm, QStringLiteral("energyImported"), samplesText(3000)));
    ASSERT_TRUE(sim.setServiceRegistered(kEmm, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return facade->HasInterface(); }, 5000));
    // The name plate and the energy stored while the service was away are in place as soon as the
    // interface is back: OCMF has become simple and the sample is 3000.
    EXPECT_EQ(facade->GetMeterAvailability(), MeterAvailability::SimpleMeter);
    EXPECT_EQ(facade->GetEnergyImported().first().sample, 3000.0);
}

// Starts a transaction while the meter is still in a session. One request then becomes two calls,
// a finalizing reading with reason 2 and the wanted one with reason 1, both with the same record.
// The record's fields are checked against the hub's texts, and the answers against the returned
// id.
TEST_F(FacadeOnBus, SignedReadingRequestCarriesTheRecordAndEndsAnOpenSession)
{
    watch();
    facade->SetMeterClockSynchronized();
    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("meterStates"), statesText("session")));
    ASSERT_TRUE(stationtest::waitFor([&] { return facade->IsInChargingSession(); }, 5000));
    // Drops what the set-up has sent, so the two calls counted below come from this request.
    ASSERT_TRUE(sim.clearCalls());
    log.clear();

    unsigned id = 0;
    ASSERT_TRUE(request(1, id));
    EXPECT_NE(id, 0u);
    const QJsonArray calls = sim.calls(kEmm, QStringLiteral("requestOCMFRecord"));
    ASSERT_EQ(calls.size(), 2);
    const QJsonArray finalizing = calls.at(0).toObject().value("args").toArray();
    const QJsonArray begin = calls.at(1).toObject().value("args").toArray();
    EXPECT_EQ(finalizing.at(1).toInt(), 2);
    EXPECT_EQ(begin.at(1).toInt(), 1);
    // Both calls carry the same record text, so checking the fields of one covers the other.
    EXPECT_EQ(finalizing.at(0), begin.at(0));
    EXPECT_TRUE(log.contains(QStringLiteral("[EnergyMeterFacade] Finalizing previous OCMF reading before starting new transaction...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[EnergyMeterFacade] Request OCMF reading with reason B (1)")));

    const QJsonObject record = QJsonDocument::fromJson(begin.at(0).toString().toUtf8()).object();
    EXPECT_EQ(record.value("FV").toString(), "1.0");
    // Vendor, station type text [9] and identification number [6], joined by blanks.
    EXPECT_EQ(record.value("GI").toString(), "Vendor A Ocpp2ChargePoint_v0 KORAM-7");
    EXPECT_EQ(record.value("GS").toString(), "SER-0042");
    EXPECT_EQ(record.value("GV").toString(), "SW 4.2.1");
    // Compared as a JSON value: the text "true" would not pass.
    EXPECT_EQ(record.value("IS"), QJsonValue(true));
    EXPECT_EQ(record.value("IL").toString(), "VERIFIED");
    EXPECT_EQ(record.value("IF").toArray(), (QJsonArray{"RFID_PLAIN", "OCPP_AUTH"}));
    EXPECT_EQ(record.value("IT").toString(), "ISO14443");
    EXPECT_EQ(record.value("ID").toString(), "04A1B2C3");
    EXPECT_EQ(record.value("CT").toString(), "EVSEID");
    EXPECT_EQ(record.value("CI").toString(), "DE*VLM*E0001*1");
    EXPECT_EQ(record.value("TT").toString(), "0.30 EUR/kWh");

    // The stand-in answers both; the begin reading carries the id the request returned.
    ASSERT_TRUE(stationtest::waitFor([&] { return results.size() == 2; }, 5000));
    // Answers come in the order of the calls, so the first belongs to the finalizing reading and
    // the second to the id that the caller was given.
    EXPECT_EQ(results.at(1).sessionId, id);
    EXPECT_TRUE(results.at(1).success);
    EXPECT_FALSE(results.at(1).sample.signature.isEmpty());
    EXPECT_EQ(hub.errorPassive, (QList<int>{1, 1}));

    // Without a session there is no finalizing reading.
    ASSERT_TRUE(sim.setProperty(kEmm, QStringLiteral("meterStates"), statesText("idle")));
    ASSERT_TRUE(stationtest::waitFor([&] { return !facade->IsInChargingSession(); }, 5000));
    ASSERT_TRUE(sim.clearCalls());
    ASSERT_TRUE(request(1, id));
    // The same request with the meter idle makes one call, which shows that the extra one came
    // from the open session.
    EXPECT_EQ(sim.callCount(kEmm, QStringLiteral("requestOCMFRecord")), 1);
}

// Tells a refusal before the call from one by the service. The unsynchronized clock stops the
// request before anything is sent; a reply of 0 and a D-Bus error both give false and an id of 0.
TEST_F(FacadeOnBus, RefusedOrFailedCallsGiveSessionZero)
{
    watch();
    ASSERT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter);
    unsigned unsynchronized = 5;
    log.clear();
    EXPECT_FALSE(request(3, unsynchronized));
    EXPECT_EQ(log.lines(QtInfoMsg), QStringList{QStringLiteral("[EnergyMeterFacade] Energy meter time not synchronized")});
    EXPECT_EQ(sim.callCount(kEmm, QStringLiteral("requestOCMFRecord")), 0);
    facade->SetMeterClockSynchronized();
    struct Refusal
    {
        const char* name;
        std::function<bool()> script;
    };
    const Refusal refusals[] = {
        {"reply 0", [&] { return sim.replyWith(kEmm, QStringLiteral("requestOCMFRecord"), {0u}); }},
        {"D-Bus error", [&] {
             return sim.replyWithError(kEmm, QStringLiteral("requestOCMFRecord"),
                                       QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("meter busy"));
         }},
    };
    for (const Refusal& r : refusals) {
        ASSERT_TRUE(r.script()) << r.name;
        // Set anew for each case, so the 0 expected below was written by this very call.
        unsigned id = 5;
        EXPECT_FALSE(request(3, id)) << r.name;
        EXPECT_EQ(id, 0u) << r.name;
    }
}

// A service that never replies must cost the caller a bounded time and look like a refusal.
// Afterwards the event loop has to run on and the next request has to work, so the unanswered call
// leaves nothing blocked behind.
TEST_F(FacadeOnBus, HangingServiceCountsAsRefusedWithinTheGiveUpTime)
{
    watch();
    facade->SetMeterClockSynchronized();
    ASSERT_TRUE(sim.replyNever(kEmm, QStringLiteral("requestOCMFRecord")));
    bool timerRan = false;
    // Due at once, but it needs the event loop to run; checked at the end to show that the loop
    // still works after the wait.
    QTimer::singleShot(0, [&] { timerRan = true; });

    QElapsedTimer elapsed;
    elapsed.start();
    unsigned id = 5;
    EXPECT_FALSE(request(3, id));
    EXPECT_EQ(id, 0u);
    // One second of slack on top of the give-up time, for a slow machine.
    EXPECT_LT(elapsed.elapsed(), cBusLink::kGiveUpMs + 1000);
    // The bus library's call timer is a coarse Qt timer, which may fire up to 5 % early.
    EXPECT_GE(elapsed.elapsed(), cBusLink::kGiveUpMs * 95 / 100 - 50);

    // The loop runs on, and the service is asked again once it answers.
    EXPECT_TRUE(stationtest::waitFor([&] { return timerRan; }, 1000));
    ASSERT_TRUE(sim.replyDefault(kEmm, QStringLiteral("requestOCMFRecord")));
    EXPECT_TRUE(request(3, id));
    EXPECT_NE(id, 0u);
}

// Watches the traffic on the bus itself, to pin down the argument types and the order of the
// set-up's messages.
TEST_F(FacadeOnBus, WireSignaturesAndReadOrder)
{
    stationtest::DbusMonitor monitor;
    // Started before watch(), or the first property reads would be missed.
    ASSERT_TRUE(monitor.start());
    watch();
    facade->SetMeterClockSynchronized();
    unsigned id = 0;
    ASSERT_TRUE(request(0, id));
    // Both messages are waited for before the text is taken, since they may arrive after the
    // request has returned.
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("responseOCMFRecordResult")));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("setDisplayStatusForEichrechtEnabled")));
    // In D-Bus signatures s is a string, i a 32-bit integer, u an unsigned one and b a boolean.
    // The request thus carries the record and the reason, the result its success, the id and the
    // text.
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("requestOCMFRecord")), QStringLiteral("si"));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("responseOCMFRecordResult")), QStringLiteral("bus"));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("setDisplayStatusForEichrechtEnabled")), QStringLiteral("b"));

    // Six properties in order, then the display status, then the imported energy.
    const QString text = monitor.text();
    int at = 0;
    for (const char* step : {"\"identifications\"", "\"meterStates\"", "\"ocmfFiscalReading\"", "\"ocmfSessionBegin\"",
                             "\"ocmfSessionIntermediate\"", "\"ocmfSessionEnd\"", "member=setDisplayStatusForEichrechtEnabled",
                             "\"energyImported\""}) {
        // Each search starts where the previous step was found, so a step that came too early is
        // not found and gives -1. The position then stays where it was, and the remaining steps
        // are still checked from there.
        const int next = text.indexOf(QLatin1String(step), at);
        EXPECT_GT(next, at) << step;
        at = std::max(at, next);
    }
}

} // namespace
