// The transaction state machine over the real hub, the real energy-meter facade (no meter
// required, so readings come from the hub at once), the real CSMS link over a gateway double,
// real SQLite files and clocks in the test's hand.

#include "core/CChargingTransactionSM.h"
#include "core/CAuthorizationCache.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

#include "csms/CCentralSystemProxy.h"
#include "csms/IGatewayLink.h"
#include "core/DeviceModelDataSource.h"
#include "devicemodel/AuthTxControllers.h"
#include "devicemodel/CommControllers.h"
#include "devicemodel/StationComponents.h"
#include "setup/CBaseConfiguration.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

using json = nlohmann::json;
using TS = TransactionState;
using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;
const int kRunning = static_cast<int>(ocpp2::SettingKey::RunningTransaction);

class Link : public ocpp2::IGatewayLink
{
public:
    unsigned Enqueue(const QByteArray& frame, bool, bool, bool isRequest) override
    {
        const json j = json::parse(frame.toStdString());
        if (isRequest)
            sent.push_back(j);
        return unsigned(sent.size() + 1);
    }
    bool IsSendQueueEmpty() const override { return true; }
    bool IsConnected() const override { return true; }
    bool IsBootAccepted() const override { return true; }
    std::vector<json> sent;
};

class Sequence : public ISequenceNumberSource
{
public:
    int NextSequenceNumber() override { return next++; }
    int next = 0;
};

class ModelSource : public devicemodel::IModelDataSource
{
public:
    bool ReadEichrechtEnabled() const override { return false; }
    double ReadMaxPower() const override { return 11000; }
};

class TestSetup : public CProductSetup
{
public:
    TestSetup() : CProductSetup(QPointer<cBranding>()) {}
};

ocpp2::type::AuthorizationData token(const char* text, const char* type = "ISO14443")
{
    ocpp2::type::AuthorizationData d;
    d.idToken.idToken = QString::fromUtf8(text);
    d.idToken.type.fromString(QString::fromLatin1(type));
    return d;
}

class Transaction : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { CEnergyMeterFacade::RegisterMetatypes(); }

    void SetUp() override
    {
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("transaction-test"));
        ASSERT_TRUE(bus.isConnected());
        store = std::make_unique<COcpp2Persistency>();
        ASSERT_TRUE(store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()));
        // The files live as long as the binary: no transaction of an earlier test carries over.
        store->RemoveSetting(kRunning);
        store->ClearMeterValues();
        setup.SetUseExternalEM(false);
        hub = std::make_unique<CDatabase>(setup);
        hub->SetOcppConnected(true);
        facade = std::make_unique<CEnergyMeterFacade>(*hub, bus);
        proxy = std::make_unique<ocpp2::CCentralSystemProxy>(&link, store.get());
        ASSERT_TRUE(tx.EVConnectionTimeOut.SetValueFromString(QStringLiteral("30"), true));
        ASSERT_TRUE(comm.MessageAttemptsTransactionEvent.SetValueFromString(QStringLiteral("3"), true));
        ASSERT_TRUE(comm.MessageAttemptIntervalTransactionEvent.SetValueFromString(QStringLiteral("20"), true));
        ASSERT_TRUE(sampled.TxEndedInterval.SetValueFromString(QStringLiteral("0"), true));
        ASSERT_TRUE(sampled.TxStartedMeasurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true));
        ASSERT_TRUE(sampled.TxEndedMeasurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true));
        make();
    }

    void TearDown() override
    {
        sm.reset();
        proxy.reset();
        facade.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void make()
    {
        sm.reset();
        CChargingTransactionSM::Clocks clocks{[this] { return utc; }, [this] { return now; }};
        sm = std::make_unique<CChargingTransactionSM>(*proxy, *store, components, *hub, *facade, sequence, clocks);
        QObject::connect(sm.get(), &CChargingTransactionSM::sigStateChanged,
                         [this](TransactionState s, const ocpp2::type::IdentifierString&) { states.push_back(s); });
    }

    void vehicle(int state)
    {
        V2GStatus status;
        status.v2gState = state;
        hub->SetV2GStatus(status);
    }

    void advance(int ms)
    {
        now.tv_sec += ms / 1000;
        now.tv_nsec += long(ms % 1000) * 1000000L;
        if (now.tv_nsec >= 1000000000L) {
            now.tv_sec += 1;
            now.tv_nsec -= 1000000000L;
        }
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // The TransactionEvent payloads sent so far. Each is answered, as the proxy sends the next
    // guaranteed one only after the answer to the last.
    std::vector<json> events()
    {
        for (std::size_t i = answered; i < link.sent.size(); i = answered) {
            answered = i + 1;
            const json& frame = link.sent[i];
            if (frame.at(2) != "TransactionEvent")
                continue;
            const json reply = json::array({3, frame.at(1), json::object()});
            QMetaObject::invokeMethod(proxy.get(), "onWebsocketGatewayDataReceived", Qt::DirectConnection,
                                      Q_ARG(QByteArray, QByteArray::fromStdString(reply.dump())));
            settle();
        }
        std::vector<json> out;
        for (const json& frame : link.sent)
            if (frame.at(2) == "TransactionEvent")
                out.push_back(frame.at(3));
        return out;
    }

    json saved()
    {
        QByteArray text;
        std::int64_t number = 0;
        if (!store->ReadSetting(kRunning, text, number))
            return json();
        return json::parse(text.toStdString());
    }

    // Started with the cable already in.
    void startPlugged(const char* trigger = "Authorized")
    {
        vehicle(3);
        ocpp2::type::TriggerReasonEnum t;
        t.fromString(QString::fromLatin1(trigger));
        ASSERT_TRUE(sm->Start(token("AABB"), std::nullopt, t, std::nullopt));
        settle();
        ASSERT_EQ(sm->GetState(), TS::TransactionOngoingCarPluggedIn);
    }

    QDBusConnection bus{QString()};
    TestSetup setup;
    std::unique_ptr<COcpp2Persistency> store;
    std::unique_ptr<CDatabase> hub;
    std::unique_ptr<CEnergyMeterFacade> facade;
    Link link;
    std::unique_ptr<ocpp2::CCentralSystemProxy> proxy;
    Sequence sequence;
    std::size_t answered = 0;
    devicemodel::CConnector connector{1, 1, nullptr, nullptr, nullptr};
    devicemodel::CTxCtrlr tx{nullptr, nullptr};
    ModelSource modelSource;
    devicemodel::CAuthCtrlr auth{&modelSource, nullptr, nullptr};
    devicemodel::COCPPCommCtrlr comm{nullptr, nullptr};
    devicemodel::CSampledDataCtrlr sampled{nullptr, nullptr, nullptr};
    TransactionComponents components{connector, tx, auth, comm, sampled};
    QDateTime utc = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    timespec now{5000, 0};
    std::unique_ptr<CChargingTransactionSM> sm;
    std::vector<TransactionState> states;
    stationtest::LogCapture log;
};

TEST_F(Transaction, PluggedStartSendsStartedWithReadingThenStopSendsEnded)
{
    sm->Init();
    startPlugged("RemoteStart");
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Started");
    EXPECT_EQ(sent[0].at("triggerReason"), "RemoteStart");
    EXPECT_EQ(sent[0].at("seqNo"), 0);
    EXPECT_EQ(sent[0].at("offline"), false);
    EXPECT_EQ(sent[0].at("evse"), json({{"connectorId", 1}, {"id", 1}}));
    EXPECT_EQ(sent[0].at("transactionInfo").at("chargingState"), "EVConnected");
    EXPECT_EQ(sent[0].at("meterValue").size(), 1u);
    const std::string id = sent[0].at("transactionInfo").at("transactionId");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(saved().at("eventType"), "Updated");
    // Entry actions that move on at once signal only the state they end in.
    EXPECT_EQ(states, (std::vector<TS>{TS::TransactionStartingMetering, TS::TransactionOngoingCarPluggedIn}));

    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("eventType"), "Ended");
    EXPECT_EQ(sent[1].at("seqNo"), 1);
    EXPECT_EQ(sent[1].at("transactionInfo").at("transactionId"), id);
    EXPECT_EQ(sent[1].at("transactionInfo").at("stoppedReason"), "EVDisconnected");
    EXPECT_FALSE(sent[1].contains("idToken"));
    // The end reading, then the cached start reading.
    EXPECT_EQ(sent[1].at("meterValue").size(), 2u) << sent[1].dump();
    EXPECT_TRUE(saved().is_null());
    EXPECT_FALSE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
}

TEST_F(Transaction, CableNeverPluggedInEndsWithOnlyTheEndedEvent)
{
    sm->Init();
    vehicle(0);
    ASSERT_TRUE(sm->Start(token("AABB"), 4, Trigger::Authorized, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    EXPECT_TRUE(events().empty());
    advance(29900);
    sm->onTimer();
    EXPECT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    advance(100);
    sm->onTimer();
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Ended");
    EXPECT_EQ(sent[0].at("triggerReason"), "EVConnectTimeout");
    EXPECT_EQ(sent[0].at("transactionInfo").at("stoppedReason"), "Timeout");
    EXPECT_FALSE(sent[0].contains("reservationId"));
    EXPECT_TRUE(log.contains(QStringLiteral("Timed out waiting for the user to plug in the car cable.")));
}

TEST_F(Transaction, StopWhileStartingSendsNothing)
{
    sm->Init();
    vehicle(0);
    ASSERT_TRUE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::TransactionStartingMetering);
    EXPECT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(saved().is_null());
}

TEST_F(Transaction, StartRefusedInVehicleStates)
{
    sm->Init();
    for (const int v2g : {2, 4, 5, 7, -1}) {
        vehicle(v2g);
        EXPECT_FALSE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt)) << v2g;
        EXPECT_EQ(sm->GetState(), TS::Idle) << v2g;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot start new charging transaction during V2G state Active")));
}

TEST_F(Transaction, StartBeforeInitFallsBackToIdleWhenAuthorizationEnabled)
{
    ASSERT_TRUE(auth.Enabled.SetValueFromString(QStringLiteral("true"), true));
    vehicle(0);
    EXPECT_TRUE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_EQ(states, std::vector<TS>{TS::Idle}) << "only the state it ends in";
}

TEST_F(Transaction, UserStopWaitsForPilotToLeaveC)
{
    sm->Init();
    startPlugged();
    hub->SetEvseState(5);
    ASSERT_TRUE(sm->Stop(Trigger::RemoteStop, Reason::Remote, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMetering);
    sm->handlingTransactionEventEnded();
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMetering) << "still in C2";
    hub->SetEvseState(2);
    sm->handlingTransactionEventEnded(); // leaves C: the 2 s settle starts
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMetering);
    sm->handlingTransactionEventEnded(); // the settle ran out: the end reading
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_EQ(events().back().at("eventType"), "Ended");
}

TEST_F(Transaction, ResponsesOnlyForOwnMessagesAndRefusedTokenStops)
{
    sm->Init();
    startPlugged();
    const std::string startedId = link.sent.back().at(1);
    devicemodel::CAuthCacheCtrlr cacheCtrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache(cacheCtrlr);
    ocpp2::message::TransactionEventResponse response;
    EXPECT_FALSE(sm->OnTransactionEventResponse(QStringLiteral("foreign"), response, cache));
    EXPECT_TRUE(sm->OnTransactionEventResponse(QString::fromStdString(startedId), response, cache));
    response.idTokenInfo.emplace();
    response.idTokenInfo->status.fromString(QStringLiteral("Blocked"));
    EXPECT_TRUE(sm->OnTransactionEventResponse(QString::fromStdString(startedId), response, cache));
    settle();
    const auto sent = events();
    EXPECT_EQ(sent.back().at("eventType"), "Ended");
    EXPECT_EQ(sent.back().at("triggerReason"), "Deauthorized");
    EXPECT_EQ(sent.back().at("transactionInfo").at("stoppedReason"), "DeAuthorized");
}

TEST_F(Transaction, EndedBlocksPeriodicAndRateTriggers)
{
    sm->Init();
    startPlugged();
    vehicle(5);
    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingWaitToStopCharging);
    const std::size_t before = events().size();
    sm->TriggerTransactionEventAndRestoreTriggerReason(Trigger::ChargingRateChanged);
    EXPECT_EQ(events().size(), before);
    EXPECT_EQ(sm->CurrentEvent().triggerReason.toString(), QStringLiteral("StopAuthorized"));
    EXPECT_TRUE(log.contains(QStringLiteral("Blocking 'Ended' event")));
}

TEST_F(Transaction, PowerLossSendsAbnormalEndedWithCachedValues)
{
    sm->Init();
    startPlugged();
    const json started = events().front();
    // Power lost: a new run without the restart flag.
    link.sent.clear();
    answered = 0;
    make();
    sm->Init();
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Ended");
    EXPECT_EQ(sent[0].at("triggerReason"), "AbnormalCondition");
    EXPECT_EQ(sent[0].at("offline"), true);
    EXPECT_EQ(sent[0].at("transactionInfo").at("transactionId"), started.at("transactionInfo").at("transactionId"));
    EXPECT_FALSE(sent[0].contains("idToken"));
    EXPECT_EQ(sent[0].at("meterValue").size(), 1u);
    EXPECT_TRUE(saved().is_null());
}

TEST_F(Transaction, ServiceRestartContinuesWithTheOwnersToken)
{
    sm->Init();
    startPlugged();
    hub->SetServiceRestarted(true);
    make();
    sm->Init();
    EXPECT_EQ(sm->GetState(), TS::TransactionOngoingCarPluggedIn);
    EXPECT_FALSE(hub->IsServiceRestarted());
    EXPECT_EQ(sm->GetAuthorization().idToken.idToken, QStringLiteral("AABB"));
    EXPECT_FALSE(sm->GetAuthorization().idTokenInfo);
}

TEST_F(Transaction, UndecodableSavedTransactionStaysAndIsReported)
{
    store->StoreSetting(kRunning, "{broken", 1);
    sm->Init();
    EXPECT_TRUE(log.contains(QStringLiteral("A previous transaction didn't finish and its deserialization failed")));
    QByteArray text;
    std::int64_t number = 0;
    ASSERT_TRUE(store->ReadSetting(kRunning, text, number));
    EXPECT_EQ(text, QByteArray("{broken"));
    startPlugged();
    EXPECT_EQ(saved().at("eventType"), "Updated");
}

TEST_F(Transaction, PostAuthorizationBeforePlugInSendsStartedWithoutReadings)
{
    sm->Init();
    vehicle(0);
    ASSERT_TRUE(sm->Start(token("", "NoAuthorization"), std::nullopt, Trigger::Authorized, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    EXPECT_TRUE(events().empty());
    ASSERT_TRUE(sm->Start(token("CAFE"), 9, Trigger::Authorized, 77));
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Started");
    EXPECT_EQ(sent[0].at("idToken").at("idToken"), "CAFE");
    EXPECT_EQ(sent[0].at("transactionInfo").at("remoteStartId"), 77);
    EXPECT_FALSE(sent[0].contains("meterValue"));
    EXPECT_FALSE(sent[0].contains("reservationId")) << "a post-authorization takes no reservation";
    // A second real token is no post-authorization.
    EXPECT_FALSE(sm->Start(token("BEEF"), std::nullopt, Trigger::Authorized, std::nullopt));

    vehicle(1);
    sm->OnV2GStateChanged(1);
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("eventType"), "Updated");
    EXPECT_EQ(sent[1].at("triggerReason"), "CablePluggedIn");
    EXPECT_FALSE(sent[1].contains("meterValue"));

    // The start reading reaches the CSMS with the end.
    vehicle(0);
    sm->OnV2GStateChanged(0);
    settle();
    sent = events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].at("eventType"), "Ended");
    EXPECT_EQ(sent[2].at("triggerReason"), "EVCommunicationLost");
    EXPECT_EQ(sent[2].at("meterValue").size(), 2u);
}

TEST_F(Transaction, CalibrationLawPowerLossEndsAfterFiscalReadingTimeout)
{
    sm->Init();
    startPlugged();
    const json started = events().front();
    link.sent.clear();
    answered = 0;
    // A calibration-law meter that has not shown up yet.
    setup.SetUseExternalEM(true);
    hub->SetEichrechtEnabled(true);
    ASSERT_EQ(hub->GetEnergyMeterMode(), 2);
    make();
    sm->Init();
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMeteringEichrechtAfterPowerLoss);
    EXPECT_TRUE(events().empty());
    const QDateTime restart = utc;
    utc = utc.addSecs(20);
    advance(13900);
    sm->onTimer();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMeteringEichrechtAfterPowerLoss);
    advance(100);
    sm->onTimer();
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_TRUE(log.contains(QStringLiteral("Metering response to stop OCMF transaction timed out")));
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Ended");
    EXPECT_EQ(sent[0].at("triggerReason"), "AbnormalCondition");
    EXPECT_EQ(sent[0].at("timestamp"), ocpp::type::DateTime(restart).toString().toStdString());
    EXPECT_EQ(sent[0].at("transactionInfo").at("transactionId"), started.at("transactionInfo").at("transactionId"));
    for (const char* absent : {"idToken", "reservationId", "meterValue"})
        EXPECT_FALSE(sent[0].contains(absent)) << absent;
    EXPECT_FALSE(sent[0].at("transactionInfo").contains("stoppedReason"));
    EXPECT_TRUE(saved().is_null());
}

} // namespace
