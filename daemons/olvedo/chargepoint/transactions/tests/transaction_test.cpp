// The transaction machine: refused starts, meter readings at the start, online, offline and
// fiscal sessions with their requests checked against the official schemas, the time limits,
// CALLERRORs, and restore after a power loss or a restart of the daemon.
#include "TransactionFixture.h"

#include "types/emm/OCMFRecord.h"

namespace olvedotx {
namespace {

constexpr qint32 kHardReset = 3;
// These numbers are passed to stop(), and the request carries them as names: 4 leaves as Local.
// The soft reset also changes how the machine ends, since it then stays in state 12 and does not
// return to 0.
constexpr qint32 kLocal = 4;
constexpr qint32 kOther = 5;
constexpr qint32 kPowerLoss = 6;
constexpr qint32 kSoftReset = 9;

// The position in the list is the number of the state, and the tests below compare these numbers
// directly. Inserting a state in the middle would shift all that follow, so the list, the
// connector's tables and the expected events must change together. Numbers outside the range, on
// either side, give the placeholder name.
TEST(TransactionStates, NamesAsTheLogsPrintThem)
{
    const QStringList names = {"Idle",
                               "TransactionStartingAwaitFiscalMeter",
                               "TransactionStartingAwaitFiscalMeterReady",
                               "TransactionStartingAwaitServerResponse",
                               "TransactionCanceledWhileWaitingForServerResponse",
                               "TransactionOngoing",
                               "TransactionPowerLossAwaitFiscalMeterReady",
                               "TransactionStoppingPowerLoss",
                               "TransactionStoppingWaitToStopCharging",
                               "TransactionStoppingAwaitFiscalMeter",
                               "TransactionStoppingAwaitFiscalMeterReady",
                               "TransactionStoppingWaitForServerResponse",
                               "TransactionFinished"};
    for (int state = 0; state < names.size(); ++state)
        EXPECT_EQ(QLatin1String(TransactionStateName(state)), names.at(state));
    EXPECT_STREQ(TransactionStateName(13), "<UnknownTransactionState>");
    EXPECT_STREQ(TransactionStateName(-1), "<UnknownTransactionState>");
}

using TransactionStart = TransactionFixture;

TEST_F(TransactionStart, RefusedForTheVehicleWithTheCauseLogged)
{
    struct Case
    {
        int chargeState;
        bool remote;
        const char* log;
    };
    // The remote flag alters the message when no vehicle is plugged in, so both forms have a row.
    // The other rows show that the charge states 2, 5 and 6 refuse a start whether it came from a
    // card or from remote.
    const Case cases[] = {
        {0, true, "[Connector1] can not start new remote charging transaction during Unplugged"},
        {0, false, "[Connector1] Can not start transaction while car is UNPLUGGED"},
        {2, false, "[Connector1] Cannot start new charging transaction during Error"},
        {5, true, "[Connector1] Cannot start new charging transaction during Active"},
        {6, false, "[Connector1] Cannot start new charging transaction during Finished"},
    };
    for (const Case& c : cases) {
        plug(c.chargeState);
        EXPECT_FALSE(start("TAG1", MeterAvailability::NoMeter, c.remote)) << c.log;
        EXPECT_TRUE(logs.contains(QLatin1String(c.log))) << logs.lines().join('\n').toStdString();
        EXPECT_EQ(sm->GetState(), 0);
    }
    EXPECT_TRUE(proxy->handed.isEmpty());
    // Each accepted start leaves its machine waiting for an answer, so a fresh one is made for the
    // next charge state. The last of them is then used to show that a second start is refused
    // while the first is still open.
    for (int chargeState : {1, 3}) {
        plug(chargeState);
        sm = make();
        EXPECT_TRUE(start("TAG1")) << chargeState;
    }
    EXPECT_FALSE(start("TAG2"));
    EXPECT_TRUE(logs.contains("[Connector1] Cannot start transaction in state TransactionStartingAwaitServerResponse"));
}

TEST_F(TransactionStart, SampleOlderThanTenSecondsRefusesTheStart)
{
    meter.energy = 1500.9;
    // Eleven seconds is too old and ten is still accepted, so the limit itself belongs to the
    // allowed range. The register of 1500.9 enters the request as 1500, and the fallback of -1
    // keeps a missing field apart from a real zero.
    meter.sampleAt = monoMs / 1000 - 11;
    EXPECT_FALSE(sm->StartTransaction({"TAG1", 8}, {}, MeterAvailability::SimpleMeter, false));
    EXPECT_EQ(sm->GetState(), 0);
    EXPECT_TRUE(logs.contains("[Connector1] The energy meter is not working properly. No recent sample."));
    EXPECT_TRUE(proxy->handed.isEmpty());

    meter.sampleAt = monoMs / 1000 - 10;
    EXPECT_TRUE(sm->StartTransaction({"TAG1", 8}, {}, MeterAvailability::SimpleMeter, false));
    EXPECT_EQ(handed("StartTransaction").value(0).payload.value("meterStart").toInt(-1), 1500);
}

TEST_F(TransactionStart, MeterStartFromTheMeterOrTheRoundedTotal)
{
    struct Case
    {
        MeterAvailability availability;
        double meterWh;
        double totalWh;
        int meterStart;
    };
    // A meter's register is cut to whole watt hours, so 1234.99 becomes 1234 and is never ahead of
    // the meter. The station's own total is rounded instead: 1234.5 becomes 1235 and 1234.49
    // becomes 1234. A negative total of -3.7 is raised to 0. The first two rows carry a total of
    // 99 to show that it is ignored when a meter is present.
    const Case cases[] = {
        {MeterAvailability::SimpleMeter, 1234.99, 99, 1234},
        {MeterAvailability::OcmfMeter, 7.5, 99, 7},
        {MeterAvailability::NoMeter, 0, 1234.5, 1235},
        {MeterAvailability::NoMeter, 0, 1234.49, 1234},
        {MeterAvailability::NoMeter, 0, 0, 0},
        {MeterAvailability::NoMeter, 0, -3.7, 0},
    };
    for (const Case& c : cases) {
        proxy->handed.clear();
        sm = make();
        meter.energy = c.meterWh;
        store->totalEnergy = c.totalWh;
        ASSERT_TRUE(start("TAG1", c.availability));
        EXPECT_EQ(handed("StartTransaction").value(0).payload.value("meterStart").toInt(-1), c.meterStart)
            << c.meterWh << " " << c.totalWh;
    }
}

TEST_F(TransactionStart, MidMeterWhereCalibrationLawNeedsOcmfRefusesTheStart)
{
    store->SetEichrechtEnabled(true);
    // The start is asked for with an OCMF meter while the meter itself reports the simple kind.
    // The contradiction is found before anything leaves the machine, so neither a reading nor a
    // StartTransaction may have been requested.
    meter.availability = MeterAvailability::SimpleMeter;
    EXPECT_FALSE(start("TAG1", MeterAvailability::OcmfMeter));
    EXPECT_EQ(sm->GetState(), 0);
    EXPECT_TRUE(logs.contains("[Connector1] FATAL ERROR - Transaction will not start. Product variant requires "
                              "Eichrecht energy meter, but an MID energy meter is detected."));
    EXPECT_TRUE(meter.requests.isEmpty());
    EXPECT_TRUE(proxy->handed.isEmpty());
}

// The features are looked up at each start, so the same machine adds the field in its second
// session. The first session has to be answered, stopped and answered again before that, because a
// start needs an idle machine.
TEST_F(TransactionStart, TokenTypeOnlyWithTheExtensionFeature)
{
    ASSERT_TRUE(start("TAG1"));
    EXPECT_FALSE(handed("StartTransaction").value(0).payload.contains("idTokenType"));
    confirm(5);
    stop(kLocal);
    confirmStop();
    store->features << 14;
    ASSERT_TRUE(start("TAG1"));
    EXPECT_TRUE(handed("StartTransaction").value(1).payload.contains("idTokenType"));
}

using TransactionSession = TransactionFixture;

// The figures follow from the setup: the total of 10000 is the start value, and the session energy
// of 2500 added to it gives 12500 at the stop. The vehicle reports a state of charge of 0, so the
// stored 64 is sent in its place.
TEST_F(TransactionSession, OnlineStartStopWithSchemaValidRequests)
{
    store->totalEnergy = 10000;
    V2GStatus vehicle = store->GetV2GStatus();
    vehicle.SessionEnergy = 2500;
    vehicle.Soc = 0;
    store->SetV2GStatus(vehicle);
    vault.numbers.insert(txkeys::LastSoc, 64);

    ASSERT_TRUE(start("TAG1"));
    EXPECT_EQ(take(), QStringList{"state:3"});
    const QJsonObject startPayload = handed("StartTransaction").value(0).payload;
    EXPECT_EQ(startPayload.value("connectorId").toInt(), 1);
    EXPECT_EQ(startPayload.value("idTag").toString(), "TAG1");
    EXPECT_EQ(startPayload.value("meterStart").toInt(-1), 10000);
    EXPECT_EQ(startPayload.value("timestamp").toString(), "2024-05-01T10:00:00Z");
    EXPECT_EQ(stored("transactionStartTime"), "2024-05-01T10:00:00Z");
    EXPECT_EQ(stored(txkeys::LastOnline), "2024-05-01T10:00:00Z");
    EXPECT_EQ(stored("ongoingTagId"), "TAG1");
    // Kept under a station id of its own until the CSMS answers.
    EXPECT_EQ(stored("ongoingTransactionId"), "1");

    // The answer replaces the placeholder id 1 with 77, both in the machine and in the vault, so
    // that a later stop or a restore names the transaction as the server knows it. The tag's
    // authorization is put in the cache at the same time.
    confirm(77);
    EXPECT_EQ(take(), QStringList{"state:5"});
    EXPECT_EQ(sm->GetTransactionId(), ocpp::type::OptionalInt::of(77));
    EXPECT_EQ(stored("ongoingTransactionId"), "77");
    ocpp::type::IdTagInfo cached;
    EXPECT_TRUE(cache->FindAuthorization("TAG1", cached));

    // Ten minutes pass, so the stop is stamped 10:10:00. The clock that pass() moves is thus the
    // one behind the timestamps as well as the time limits.
    pass(600000);
    EXPECT_TRUE(stop(kLocal, "TAG1"));
    EXPECT_EQ(take(), QStringList{"state:11"});
    const QJsonObject stopPayload = handed("StopTransaction").value(0).payload;
    EXPECT_EQ(stopPayload.value("transactionId").toInt(), 77);
    EXPECT_EQ(stopPayload.value("reason").toString(), "Local");
    EXPECT_EQ(stopPayload.value("idTag").toString(), "TAG1");
    EXPECT_EQ(stopPayload.value("meterStop").toInt(-1), 12500);
    EXPECT_EQ(stopPayload.value("timestamp").toString(), "2024-05-01T10:10:00Z");
    const QJsonArray data = stopPayload.value("transactionData").toArray();
    ASSERT_EQ(data.size(), 1);
    const QJsonArray sampled = data.at(0).toObject().value("sampledValue").toArray();
    ASSERT_FALSE(sampled.isEmpty());
    EXPECT_EQ(sampled.at(0).toObject().value("measurand").toString(), "Energy.Active.Import.Register");
    EXPECT_EQ(sampled.at(0).toObject().value("context").toString(), "Transaction.End");
    // The energy register is expected first, but the position of the state of charge is left open.
    // The flag catches the case in which no such entry exists, since the loop alone would then
    // check nothing.
    bool socFound = false;
    for (const QJsonValue& value : sampled)
        if (value.toObject().value("measurand").toString() == "SoC") {
            socFound = true;
            EXPECT_EQ(value.toObject().value("value").toString(), "64");
        }
    EXPECT_TRUE(socFound) << QJsonDocument(data).toJson().toStdString();
    // The StopTransaction is in the proxy's queue: a restart must not stop it again.
    for (const char* key : {"ongoingTransactionId", "ongoingTagId", "transactionStartTime"})
        EXPECT_EQ(stored(key), "<none>") << key;

    confirmStop();
    EXPECT_EQ(take(), (QStringList{"state:0", "finished"}));
    EXPECT_FALSE(sm->GetTransactionId().set);
    EXPECT_TRUE(sm->GetIdTag().isEmpty());
    expectSchemaValid();
}

TEST_F(TransactionSession, StopWaitsWhileTheVehicleCharges)
{
    ASSERT_TRUE(start("TAG1"));
    confirm(9);
    plug(5);
    take();
    // The stop is accepted at once but held in state 8 while the vehicle charges. An update that
    // still says 5 changes nothing, and the change to 4 lets it go on to state 11, so the machine
    // depends on being told about new vehicle data.
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(take(), QStringList{"state:8"});
    V2GStatus vehicle = store->GetV2GStatus();
    sm->OnV2GDataChanged(vehicle);
    EXPECT_EQ(sm->GetState(), 8);
    vehicle.ChargeState = 4;
    store->SetV2GStatus(vehicle);
    sm->OnV2GDataChanged(vehicle);
    EXPECT_EQ(take(), QStringList{"state:11"});
    EXPECT_TRUE(logs.contains("[Connector1] V2G state changed to Idle during TransactionStoppingWaitToStopCharging"));

    // A full persistence queue does not wait for the vehicle.
    confirmStop();
    plug(3);
    ASSERT_TRUE(start("TAG1"));
    confirm(10);
    plug(5);
    // The vehicle is charging again, as in the first half, yet the stop goes directly to state 11
    // without passing state 8.
    store->SetPersistenceOverflow(true);
    take();
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(take(), QStringList{"state:11"});
}

// The SECC ends its charge before the vehicle stops drawing: the end reading waits for the
// current to end and for a meter sample taken after that, and a current that never ends holds
// the stop no longer than 10 s.
TEST_F(TransactionSession, TheEndReadingWaitsForTheCurrentToEnd)
{
    // Both rows run the same session up to the moment the vehicle has finished but still draws 16
    // A. After that, one lets the current end and the other leaves it on until the limit is
    // reached.
    for (const bool currentEnds : {true, false}) {
        SCOPED_TRACE(currentEnds ? "the current ends" : "a current that never ends");
        proxy->handed.clear();
        sm = make();
        plug(3);
        ASSERT_TRUE(start("TAG1", MeterAvailability::SimpleMeter));
        confirm(9);
        plug(5);
        IcanMeterValues drawing;
        drawing.currentL1 = drawing.currentL2 = drawing.currentL3 = 16;
        drawing.timestamp = utc;
        store->SetIcanMeterValues(drawing);
        meter.energy = 1300;
        meter.sampleTime = utc;
        take();
        EXPECT_TRUE(stop(kLocal));
        EXPECT_EQ(take(), QStringList{"state:8"});
        plug(6);
        sm->OnV2GDataChanged(store->GetV2GStatus());
        pass(1002);
        EXPECT_EQ(sm->GetState(), 8) << "the vehicle still draws";
        // The current falls to 0.2 A, which counts as ended, 300 ms after the time stamped on the
        // meter's sample. That sample, 1305.7, is therefore too early and the stop waits one more
        // round. The next sample, 1306.4, is later than the end of the current, and it is sent as
        // 1306.
        if (currentEnds) {
            meter.energy = 1305.7;
            meter.sampleTime = utc;
            IcanMeterValues ended;
            ended.currentL2 = 0.2;
            ended.timestamp = utc.addMSecs(300);
            store->SetIcanMeterValues(ended);
            pass(1002);
            EXPECT_EQ(sm->GetState(), 8) << "the meter's sample is from before the current ended";
            meter.energy = 1306.4;
            meter.sampleTime = utc;
            pass(1002);
            EXPECT_EQ(take(), QStringList{"state:11"});
            EXPECT_EQ(handed("StopTransaction").value(0).payload.value("meterStop").toInt(-1), 1306);
        } else {
            // 1002 ms have already passed, so these 8000 ms make 9002 and the stop still waits.
            // The next 1002 ms make 10004, past the ten seconds, and the stop goes out with the
            // last known register of 1300.
            pass(8000);
            EXPECT_EQ(sm->GetState(), 8);
            pass(1002);
            EXPECT_EQ(take(), QStringList{"state:11"});
            EXPECT_EQ(handed("StopTransaction").value(0).payload.value("meterStop").toInt(-1), 1300);
        }
        // The log is not emptied between the rows, so the second one counts two messages. This
        // also shows that the message appears once per stop, although the machine looks at the
        // waiting state several times.
        EXPECT_EQ(logs.count("[Connector1] V2G state changed to Finished during TransactionStoppingWaitToStopCharging"), currentEnds ? 1 : 2);
        confirmStop();
        store->SetIcanMeterValues(IcanMeterValues());
    }
}

TEST_F(TransactionSession, OfflineStartsOnALocalIdThenTakesTheCsmsId)
{
    // The counter of local ids is read from the vault by RestoreTransaction, which is why that
    // call comes after the insert. The next local id is then 42.
    vault.wide.insert(QStringLiteral("localTransactionId"), 41);
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    store->SetAuthType(int(AuthorizationType::Cached));
    ASSERT_TRUE(start("TAG1"));
    const quint64 requestId = sm->StartRequestId();
    ASSERT_NE(requestId, 0u);
    // A cached authorization starts charging at once, so the events show state 5 with no state 3
    // before it. The offline event ties the pending request to the local id, so that the answer
    // can later replace 42 with 500 without any further event.
    EXPECT_EQ(take(), (QStringList{"state:5", QStringLiteral("offline:%1/42").arg(requestId)}));
    EXPECT_EQ(sm->GetTransactionId(), ocpp::type::OptionalInt::of(42));
    EXPECT_EQ(vault.wide.value("localTransactionId"), 42u);
    EXPECT_EQ(stored("ongoingTransactionId"), "42");
    ocpp::type::IdTagInfo cached;
    EXPECT_TRUE(cache->FindAuthorization("TAG1", cached));

    confirm(500);
    EXPECT_EQ(sm->GetTransactionId(), ocpp::type::OptionalInt::of(500));
    EXPECT_EQ(stored("ongoingTransactionId"), "500");
    EXPECT_TRUE(take().isEmpty());

    // An offline authorization does not wait for the StopTransaction's answer.
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(take(), (QStringList{"state:0", "finished"}));
    EXPECT_EQ(handed("StopTransaction").size(), 1);
    expectSchemaValid();
}

// Like a cached card, free charging starts without waiting for the server and finishes without
// waiting for the answer to the stop. The difference is in the cache, where its tag must not
// appear as an authorized card.
TEST_F(TransactionSession, FreeChargingLeavesTheCacheAlone)
{
    store->SetAuthType(int(AuthorizationType::FreeCharging));
    ASSERT_TRUE(start("FREE"));
    EXPECT_EQ(sm->GetState(), 5);
    ocpp::type::IdTagInfo cached;
    EXPECT_FALSE(cache->FindAuthorization("FREE", cached));
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(sm->GetState(), 0);
    expectSchemaValid();
}

TEST_F(TransactionSession, FiscalSessionCarriesBothSignedReadings)
{
    fiscal();
    meter.energy = 2000;
    // With an OCMF meter the session first waits in state 1 for the signed start reading. Nothing
    // goes to the server yet, but the identification and the meter's session number are stored
    // already, so that a restart during this wait can find them.
    ASSERT_TRUE(start("AB12", MeterAvailability::OcmfMeter));
    EXPECT_EQ(take(), QStringList{"state:1"});
    using R = emm::OCMFRecord;
    const QString identification = QStringLiteral("%1/%2/%3,%4,%5,%6")
                                       .arg(int(R::IdentType::ISO14443))
                                       .arg(int(R::IdentStatus::HEARSAY))
                                       .arg(int(R::RFIDAssociation::RFID_RELATED))
                                       .arg(int(R::OCPPAssociation::OCPP_AUTH))
                                       .arg(int(R::ISO15118Association::ISO15118_NONE))
                                       .arg(int(R::PLMNUserAssoc::PLMN_NONE));
    EXPECT_EQ(meter.requests, QStringList{"1/AB12/" + identification});
    EXPECT_EQ(stored("idType"), "ISO14443");
    EXPECT_EQ(stored("idStatus"), "HEARSAY");
    EXPECT_EQ(QJsonDocument::fromJson(stored("idFlags").toUtf8()).array(),
              (QJsonArray{"RFID_RELATED", "OCPP_AUTH", "ISO15118_NONE", "PLMN_NONE"}));
    // The flags are stored as indented JSON, with line breaks. The comparison above parses the
    // text and would accept a compact form too, so the stored layout is pinned here.
    EXPECT_TRUE(stored("idFlags").contains('\n'));
    EXPECT_EQ(stored("ongoingEMSession"), "41");
    EXPECT_EQ(vault.unsignedNumbers.value("ongoingEMSession"), 41u);
    EXPECT_FALSE(vault.numbers.contains("ongoingEMSession"));
    EXPECT_TRUE(proxy->handed.isEmpty());

    // A result of another session only reports the meter's outcome.
    sm->onOCMFReadingResult(false, 7, {});
    // The 7 in the event names the error and only happens to equal the session number of this
    // result. The failure is reported although the session is not ours, but the transaction stays
    // in state 1. The next result, for session 41, clears the same error and moves it on.
    EXPECT_EQ(take(), QStringList{"error:7/1"});
    EXPECT_EQ(sm->GetState(), 1);

    sm->onOCMFReadingResult(true, 41, reading(R"({"RD":[{"RV":2.0}]})"));
    EXPECT_EQ(take(), (QStringList{"error:7/0", "state:3"}));
    confirm(300);
    EXPECT_EQ(take(), QStringList{"state:5"});
    // The signed start reading arrived before the transaction had an id. It is sent after the
    // answer, which allows it to carry 300.
    const QJsonObject begin = handed("MeterValues").value(0).payload;
    EXPECT_EQ(begin.value("transactionId").toInt(), 300);
    const QJsonObject beginValue =
        begin.value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray().at(0).toObject();
    EXPECT_EQ(beginValue.value("format").toString(), "SignedData");
    EXPECT_EQ(beginValue.value("context").toString(), "Transaction.Begin");
    EXPECT_TRUE(beginValue.value("value").toString().startsWith("OCMF|"));

    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(take(), QStringList{"state:9"});
    EXPECT_EQ(meter.requests.value(1), "2/AB12/" + identification);
    // The stop opened a new session at the meter, 42, so the end reading has to be answered under
    // that number and not under 41. The signed value comes first in the transaction data, ahead of
    // the plain ones.
    sm->onOCMFReadingResult(true, 42, reading(R"({"RD":[{"RV":9.5}]})"));
    EXPECT_EQ(take(), (QStringList{"error:7/0", "state:11"}));
    const QJsonArray data = handed("StopTransaction").value(0).payload.value("transactionData").toArray();
    ASSERT_GE(data.size(), 2);
    const QJsonObject signedEnd = data.at(0).toObject().value("sampledValue").toArray().at(0).toObject();
    EXPECT_EQ(signedEnd.value("format").toString(), "SignedData");
    EXPECT_EQ(signedEnd.value("context").toString(), "Transaction.End");
    EXPECT_TRUE(signedEnd.value("value").toString().contains("9.5"));
    confirmStop();
    EXPECT_EQ(sm->GetState(), 0);
    expectSchemaValid();
}

TEST_F(TransactionSession, IdentificationByAuthorizationTypeAndTag)
{
    using R = emm::OCMFRecord;
    struct Case
    {
        int authType;
        const char* tag;
        const char* url;
        const char* idType;
        const char* idStatus;
        QJsonArray flags;
    };
    // For authorization type 0 the tag decides: seven characters give ISO14443, eight give
    // ISO15693, and a tag with a colon gives LOCAL_2. The server address takes part as well, since
    // wss and https turn OCPP_AUTH into OCPP_AUTH_TLS. The flags have a fixed order: RFID, OCPP,
    // ISO 15118, PLMN.
    const Case cases[] = {
        {0, "ABCDEFG", "wss://x", "ISO14443", "HEARSAY", {"RFID_RELATED", "OCPP_AUTH_TLS", "ISO15118_NONE", "PLMN_NONE"}},
        {0, "ABCDEFGH", "https://x", "ISO15693", "SECURE", {"RFID_RELATED", "OCPP_AUTH_TLS", "ISO15118_NONE", "PLMN_NONE"}},
        {0, "user:name", "ws://x", "LOCAL_2", "HEARSAY", {"RFID_NONE", "OCPP_AUTH", "ISO15118_NONE", "PLMN_NONE"}},
        {1, "T", "ws://x", "NONE", "HEARSAY", {"RFID_NONE", "OCPP_CACHE", "ISO15118_NONE", "PLMN_NONE"}},
        {2, "T", "ws://x", "NONE", "HEARSAY", {"RFID_NONE", "OCPP_WHITELIST", "ISO15118_NONE", "PLMN_NONE"}},
        {3, "T", "ws://x", "UNDEFINED", "NONE", {"RFID_NONE", "OCPP_NONE", "ISO15118_NONE", "PLMN_NONE"}},
        {4, "EMAID1", "WSS://x", "EMAID", "SECURE", {"RFID_NONE", "OCPP_AUTH", "ISO15118_PNC", "PLMN_NONE"}},
        {5, "T", "wss://x", "CENTRAL_2", "TRUSTED", {"RFID_NONE", "OCPP_RS_TLS", "ISO15118_NONE", "PLMN_NONE"}},
        {6, "T", "wss://x", "UNDEFINED", "NONE", {"RFID_NONE", "OCPP_NONE", "ISO15118_NONE", "PLMN_NONE"}},
    };
    fiscal();
    for (const Case& c : cases) {
        // A start leaves the machine waiting for the meter, so each row gets a new one. It also
        // begins without the identification of the row before, which matters because an unmatched
        // tag would keep that.
        sm = make();
        store->SetAuthType(c.authType);
        setup.setServerUrl(QLatin1String(c.url));
        ASSERT_TRUE(start(QLatin1String(c.tag), MeterAvailability::OcmfMeter)) << c.tag;
        EXPECT_EQ(stored("idType"), c.idType) << c.authType << " " << c.tag;
        EXPECT_EQ(stored("idStatus"), c.idStatus) << c.authType << " " << c.tag;
        EXPECT_EQ(QJsonDocument::fromJson(stored("idFlags").toUtf8()).array(), c.flags) << c.authType << " " << c.tag;
    }
    EXPECT_TRUE(logs.contains("[Connector1] got auth type Remotely"));
    EXPECT_TRUE(logs.contains("[Connector1] got no auth type"));

    // A CSMS tag that fits no row keeps the identification it had.
    sm = make();
    store->SetAuthType(5);
    ASSERT_TRUE(start("T", MeterAvailability::OcmfMeter));
    // Stopping during the start reading returns the machine to idle, so it can start a second time
    // with the identification of the first still in it. ABCDEFGHI has nine characters and no colon
    // and matches no rule, so CENTRAL_2 remains and is stored again.
    EXPECT_TRUE(stop(kLocal));
    store->SetAuthType(0);
    ASSERT_TRUE(start("ABCDEFGHI", MeterAvailability::OcmfMeter));
    EXPECT_TRUE(logs.contains("[Connector1] got auth type CSMS but could not set OCMF Keys! No authorization type "
                              "association found!"));
    EXPECT_EQ(sm->StartIdentification().identType, int(R::IdentType::CENTRAL_2));
    EXPECT_EQ(stored("idType"), "CENTRAL_2");
}

using TransactionLimits = TransactionFixture;

TEST_F(TransactionLimits, EveryWaitEndsAtItsLimit)
{
    struct Case
    {
        const char* name;
        std::function<void()> reach;
        qint64 limitMs;
        QStringList after;
    };
    // Each reach function drives a new machine into one waiting state and leaves it there. The
    // waits last 60 seconds, apart from the 40 for the answer to a start. A wait that ends before
    // the transaction has begun goes back to idle, while a later one still sends the stop.
    const Case cases[] = {
        {"meter silent at the start", [this] { fiscal(); start("T", MeterAvailability::OcmfMeter); }, 60000,
         {"state:0", "finished"}},
        {"meter not ready at the start",
         [this] {
             fiscal();
             meter.ready = false;
             start("T", MeterAvailability::OcmfMeter);
         },
         60000, {"state:0", "finished"}},
        {"no StartTransaction answer", [this] { start("T"); }, 40000, {"state:11"}},
        {"meter silent at the stop",
         [this] {
             fiscal();
             start("T", MeterAvailability::OcmfMeter);
             // The result is given under the session number the meter last handed out, because
             // another number would leave the machine waiting in its start state and the row would
             // test the wrong limit.
             sm->onOCMFReadingResult(true, meter.session, reading("{}"));
             confirm(3);
             stop(kLocal);
         },
         60000, {"state:11"}},
        {"meter not ready at the stop",
         [this] {
             fiscal();
             start("T", MeterAvailability::OcmfMeter);
             sm->onOCMFReadingResult(true, meter.session, reading("{}"));
             confirm(3);
             meter.ready = false;
             stop(kLocal);
         },
         60000, {"state:11"}},
        {"no StopTransaction answer",
         [this] {
             start("T");
             confirm(3);
             stop(kLocal);
         },
         60000, {"state:0", "finished", "stoptimeout"}},
    };
    for (const Case& c : cases) {
        // The lambdas use the fixture's current machine, so it has to be replaced before reach
        // runs. The meter is made ready again because some rows switch that off.
        sm = make();
        meter.ready = true;
        c.reach();
        take();
        // One millisecond before the limit nothing may have happened, and the next one must
        // trigger it, so the limit is checked exactly. The events of getting there are thrown away
        // first.
        pass(c.limitMs - 1);
        EXPECT_TRUE(take().isEmpty()) << c.name;
        pass(1);
        EXPECT_EQ(take(), c.after) << c.name;
    }
    EXPECT_TRUE(logs.contains("[Connector1] Timeout waiting for StartTransaction.Conf. Canceling transaction (in "
                              "state TransactionStartingAwaitServerResponse)"));
    EXPECT_TRUE(logs.contains("[Connector1] Energy Meter is not getting ready. Transaction will not start."));
    EXPECT_TRUE(logs.contains("[Connector1] Energy Meter is not responding. Transaction will stop without signed "
                              "measurement."));
}

// A start without an answer may still have been recorded by the server, so the machine does not
// drop it and sends a stop that carries the tag.
TEST_F(TransactionLimits, UnansweredStartIsStoppedWithOther)
{
    ASSERT_TRUE(start("TAG1"));
    pass(40000);
    const QJsonObject payload = handed("StopTransaction").value(0).payload;
    EXPECT_EQ(payload.value("reason").toString(), "Other");
    EXPECT_EQ(payload.value("idTag").toString(), "TAG1");
}

// A failed start still leads to a stop, while a failed stop ends the transaction. Each failure is
// reported with the id of the request it belongs to, so the ids are read from the machine just
// before each call.
TEST_F(TransactionLimits, CallErrorsMoveStartToStopAndStopToFinished)
{
    ASSERT_TRUE(start("TAG1"));
    take();
    sm->OnRequestFailed(sm->StartRequestId(), false);
    EXPECT_EQ(take(), QStringList{"state:11"});
    EXPECT_TRUE(logs.contains("[Connector1] Server responded with failure to StartTransaction"));
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("reason").toString(), "Other");
    sm->OnRequestFailed(sm->StopRequestId(), false);
    EXPECT_EQ(take(), (QStringList{"state:0", "finished"}));
    EXPECT_TRUE(logs.contains("[Connector1] Server responded with failure to StopTransaction"));
}

// No StartTransaction has been sent at this point, so there is nothing to take back at the server.
// The machine goes straight to idle and the stored transaction is removed as well.
TEST_F(TransactionLimits, StopDuringTheStartReadingSendsNothing)
{
    fiscal();
    ASSERT_TRUE(start("TAG1", MeterAvailability::OcmfMeter));
    take();
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(take(), (QStringList{"state:0", "finished"}));
    EXPECT_TRUE(proxy->handed.isEmpty());
    EXPECT_EQ(stored("ongoingTransactionId"), "<none>");
}

TEST_F(TransactionLimits, StopBeforeTheAnswerStopsTheConfirmedTransaction)
{
    ASSERT_TRUE(start("TAG1"));
    // The stop is remembered in state 4 because the server's id is not known yet, and asking again
    // is accepted without changing anything. Once the answer brings 88, the stop is sent with that
    // id.
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(sm->GetState(), 4);
    EXPECT_TRUE(stop(kLocal));
    take();
    confirm(88);
    EXPECT_EQ(take(), QStringList{"state:11"});
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("transactionId").toInt(), 88);
}

TEST_F(TransactionLimits, SoftResetStaysFinished)
{
    ASSERT_TRUE(start("TAG1"));
    confirm(4);
    take();
    // After a soft reset the session ends in state 12 and gives no finished event. The machine
    // then refuses new cards.
    EXPECT_TRUE(stop(kSoftReset));
    confirmStop();
    EXPECT_EQ(take(), (QStringList{"state:11", "state:12"}));
    EXPECT_EQ(sm->GetState(), 12);
    EXPECT_FALSE(start("TAG1"));
}

// A fiscal transaction the daemon stored before it went away, and the request for the signed
// end reading that its stored identification gives.
struct TransactionRestore : TransactionFixture
{
    // Writes the keys by hand as a running machine would have left them, so it must be called
    // before RestoreTransaction. Only two of the four associations are stored, and the last online
    // time is missing, so a test that needs it adds it.
    void storeFiscalTransaction()
    {
        fiscal();
        vault.numbers.insert("ongoingTransactionId", 42);
        vault.numbers.insert("ongoingEMSession", 77);
        vault.values.insert("ongoingTagId", "TAG9");
        vault.values.insert("idType", "ISO15693");
        vault.values.insert("idStatus", "SECURE");
        vault.values.insert("idFlags", "[\n    \"RFID_RELATED\",\n    \"OCPP_AUTH_TLS\"\n]\n");
    }
    // The leading 2 marks a request for an end reading. The two associations that were not stored
    // appear as -1.
    static QString storedEndReadingRequest()
    {
        using R = emm::OCMFRecord;
        return QStringLiteral("2/TAG9/%1/%2/%3,%4,-1,-1")
            .arg(int(R::IdentType::ISO15693))
            .arg(int(R::IdentStatus::SECURE))
            .arg(int(R::RFIDAssociation::RFID_RELATED))
            .arg(int(R::OCPPAssociation::OCPP_AUTH_TLS));
    }
};

TEST_F(TransactionRestore, PowerLossStopsWithTheLastOnlineTimePlusAMinute)
{
    struct Case
    {
        int hardReset;
        const char* reason;
        QStringList after;
    };
    // A stored hard reset changes both the reason and the ending: it waits in state 11 for the
    // server's answer, where a power loss is finished as soon as the stop is handed over.
    const Case cases[] = {
        {0, "PowerLoss", {"state:0", "finished"}},
        {1, "HardReset", {"state:11"}},
    };
    for (const Case& c : cases) {
        proxy->handed.clear();
        vault.numbers.insert("ongoingTransactionId", 42);
        vault.values.insert("ongoingTagId", "TAG9");
        vault.values.insert("transactionStartTime", "2024-05-01T08:00:00Z");
        vault.values.insert(txkeys::LastOnline, "2024-05-01T09:30:00Z");
        vault.numbers.insert("isHardReset", c.hardReset);
        sm = make();
        sm->RestoreTransaction(MeterAvailability::NoMeter);
        // Restoring stops at state 6, because how to end the transaction depends on the meter. The
        // stop follows when the availability is reported, even if the report says that there is no
        // meter.
        EXPECT_EQ(take(), QStringList{"state:6"});
        EXPECT_EQ(sm->GetTransactionStartTime(), "2024-05-01T08:00:00Z");
        sm->SetMeterAvailability(MeterAvailability::NoMeter);
        EXPECT_EQ(take(), c.after) << c.reason;
        const QJsonObject payload = handed("StopTransaction").value(0).payload;
        EXPECT_EQ(payload.value("reason").toString(), c.reason);
        EXPECT_EQ(payload.value("transactionId").toInt(), 42);
        EXPECT_EQ(payload.value("idTag").toString(), "TAG9");
        // The stored last online time of 09:30 plus one minute gives 09:31, well before the
        // present time of 10:00. The hard reset flag is removed once used, so it cannot give its
        // reason to a later power loss.
        EXPECT_EQ(payload.value("timestamp").toString(), "2024-05-01T09:31:00Z");
        EXPECT_FALSE(vault.numbers.contains("isHardReset"));
        EXPECT_EQ(stored("ongoingTransactionId"), "<none>");
    }
    expectSchemaValid();
}

TEST_F(TransactionRestore, PowerLossWithoutALastOnlineTimeStopsAtTheCurrentTime)
{
    vault.numbers.insert("ongoingTransactionId", 42);
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    sm->SetMeterAvailability(MeterAvailability::NoMeter);
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("timestamp").toString(), "2024-05-01T10:00:00Z");
    expectSchemaValid();
}

TEST_F(TransactionRestore, RestartWithoutPowerLossResumes)
{
    plug(5);
    vault.numbers.insert("ongoingTransactionId", 42);
    vault.values.insert("ongoingTagId", "TAG9");
    // The service status is what separates a restart from a power loss here: with 3 the
    // transaction goes on in state 5, without it the same stored data leads to state 6. The
    // vehicle is charging, so the later stop waits until it is told that the vehicle has changed
    // to 3.
    store->SetServiceStatus(3);
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    EXPECT_EQ(take(), QStringList{"state:5"});
    EXPECT_EQ(sm->GetIdTag(), "TAG9");
    EXPECT_TRUE(proxy->handed.isEmpty());
    EXPECT_TRUE(stop(kLocal));
    plug(3);
    sm->OnV2GDataChanged(store->GetV2GStatus());
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("transactionId").toInt(), 42);
}

TEST_F(TransactionRestore, NoTransactionLostOrStoppedTwiceAcrossRestarts)
{
    // Restart while the StartTransaction waits for its answer: stopped once, on the placeholder.
    ASSERT_TRUE(start("TAG1"));
    // A new machine on the same vault plays the part of the restarted daemon. It finds the
    // placeholder id 1, since no answer had replaced it, and the stop goes out under that id and
    // is complete at once.
    sm = make();
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    EXPECT_EQ(sm->GetState(), 6);
    sm->SetMeterAvailability(MeterAvailability::NoMeter);
    EXPECT_EQ(sm->GetState(), 0);
    ASSERT_EQ(handed("StopTransaction").size(), 1);
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("transactionId").toInt(), 1);
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("idTag").toString(), "TAG1");

    // Restart while the StopTransaction waits for its answer: nothing left to restore.
    ASSERT_TRUE(start("TAG2"));
    confirm(20);
    stop(kLocal);
    ASSERT_EQ(sm->GetState(), 11);
    // The stored transaction was cleared when the stop was handed over, so this restart finds
    // nothing. The count of 2 covers the whole test, one stop for each of the two sessions so far.
    sm = make();
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    EXPECT_EQ(sm->GetState(), 0);
    EXPECT_EQ(handed("StopTransaction").size(), 2);

    // The local counter goes on where it was.
    store->SetAuthType(int(AuthorizationType::Cached));
    ASSERT_TRUE(start("TAG3"));
    // TAG1 and TAG2 took the local ids 1 and 2, even though the second was later replaced by 20.
    // The counter survived both restarts, so the third session gets 3 and no id is used twice.
    EXPECT_EQ(sm->GetTransactionId(), ocpp::type::OptionalInt::of(3));
}

TEST_F(TransactionRestore, FiscalPowerLossUsesTheRestoredIdentification)
{
    storeFiscalTransaction();
    vault.values.insert(txkeys::LastOnline, "2024-05-01T09:30:00Z");
    sm->RestoreTransaction(MeterAvailability::OcmfMeter);
    EXPECT_TRUE(logs.contains("[Connector1] setted identification flags"));
    sm->SetMeterAvailability(MeterAvailability::OcmfMeter);
    EXPECT_EQ(sm->GetState(), 7);
    // The machine asks the meter for a new reading after the restore, and the meter answers under
    // a new session. The stored number 77 belongs to the time before, so a result for it must not
    // end the transaction.
    EXPECT_EQ(meter.requests.value(0), storedEndReadingRequest());
    // Another session's result changes nothing; the own one stops the transaction.
    sm->onOCMFReadingResult(true, 77, reading("{}"));
    EXPECT_EQ(sm->GetState(), 7);
    sm->onOCMFReadingResult(true, meter.session, reading(R"({"RD":[{"RV":3.0}]})"));
    EXPECT_EQ(sm->GetState(), 0);
    const QJsonArray data = handed("StopTransaction").value(0).payload.value("transactionData").toArray();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(data.at(0).toObject().value("sampledValue").toArray().at(0).toObject().value("format").toString(),
              "SignedData");
    expectSchemaValid();
}

// A transaction resumed after a restart of the daemon asks for its signed end reading with the
// identification its start reading carried, not with none.
TEST_F(TransactionRestore, ResumedFiscalStopCarriesTheStoredIdentification)
{
    storeFiscalTransaction();
    store->SetServiceStatus(3);
    sm->RestoreTransaction(MeterAvailability::OcmfMeter);
    // Because the daemon was merely restarted, the stop takes the normal path through state 9,
    // where a power loss would use state 7. Both ask the meter with the same restored
    // identification.
    ASSERT_EQ(sm->GetState(), 5);
    EXPECT_TRUE(stop(kLocal));
    EXPECT_EQ(sm->GetState(), 9);
    EXPECT_EQ(meter.requests.value(0), storedEndReadingRequest());
}

TEST_F(TransactionRestore, UnreadableFlagsLeaveTheAssociationsUnset)
{
    vault.numbers.insert("ongoingTransactionId", 42);
    // The text is a plain word and not a JSON array. The error is logged, the closing message
    // still follows, and all four associations stay at -1. A missing key is a separate case with
    // its own message, checked on a new machine.
    vault.values.insert("idFlags", "RFID_RELATED");
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    EXPECT_TRUE(logs.contains("[Connector1] could not convert string to JsonArray to set identification flags!"));
    EXPECT_TRUE(logs.contains("default", QtInfoMsg, "[Connector1] setted identification flags")) << qPrintable(logs.dump());
    EXPECT_EQ(sm->RestoredIdentification().associations, (std::array<int, 4>{{-1, -1, -1, -1}}));
    sm = make();
    vault.values.remove("idFlags");
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    EXPECT_TRUE(logs.contains("[Connector1] id flags from persistency are empty!"));
}

// Each element that names no association is reported on its own; the known ones are taken.
TEST_F(TransactionRestore, EveryUnknownFlagIsReportedAndTheKnownOnesAreRead)
{
    using R = emm::OCMFRecord;
    vault.numbers.insert("ongoingTransactionId", 42);
    vault.values.insert("idFlags", R"(["RFID_RELATED", "SOMETHING", 7, "PLMN_RING"])");
    sm->RestoreTransaction(MeterAvailability::NoMeter);
    // SOMETHING and the number 7 are the two unknown elements, so the message appears twice.
    // Reading goes on after each of them, which is why PLMN_RING at the end is still found.
    EXPECT_EQ(logs.count("[Connector1] could not find association for OCMFRecord in QJsonArray!"), 2)
        << qPrintable(logs.dump());
    EXPECT_TRUE(logs.contains("[Connector1] setted identification flags"));
    EXPECT_EQ(sm->RestoredIdentification().associations,
              (std::array<int, 4>{{int(R::RFIDAssociation::RFID_RELATED), -1, -1, int(R::PLMNUserAssoc::PLMN_RING)}}));
}

} // namespace
} // namespace olvedotx
