/*
 * Builds a charging transaction state machine on real collaborators and lets a test drive it by
 * hand. A test sets the vehicle state on the hub, moves the clock and settles the event loop;
 * requests then pile up in the link double, and events() answers them one by one and returns the
 * TransactionEvent payloads. The store outlives a state machine, so calling make() again on the
 * same files acts as a restart. Most helpers use assertions that leave only the helper itself.
 */
#pragma once
// The transaction's real parts for tests: the hub, the energy-meter facade (no meter required,
// so readings come from the hub at once), the CSMS link over a gateway double whose sent
// TransactionEvents are answered, SQLite files and clocks in the test's hand.

#include "TransactionDoubles.h"

#include "core/CChargingTransactionSM.h"
#include "core/CAuthorizationCache.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

#include "core/DeviceModelDataSource.h"
#include "csms/CCentralSystemProxy.h"
#include "csms/IGatewayLink.h"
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

namespace txtest {

using json = nlohmann::json;
using TS = TransactionState;
using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;
// Key of the stored running transaction: SetUp removes it and saved() reads it.
const int kRunning = static_cast<int>(ocpp2::SettingKey::RunningTransaction);

class Link : public ocpp2::IGatewayLink
{
public:
    // Only requests are kept; answers are parsed and dropped. The returned number is the stored
    // count plus one and so never 0: the first request gives 2, an answer before it gives 1.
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

// Leaves idTokenInfo unset, so the token carries no authorization status.
inline ocpp2::type::AuthorizationData token(const char* text, const char* type = "ISO14443")
{
    ocpp2::type::AuthorizationData d;
    d.idToken.idToken = QString::fromUtf8(text);
    d.idToken.type.fromString(QString::fromLatin1(type));
    return d;
}

class TransactionTest : public ::testing::Test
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
        // Set before the hub is built on this setup.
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

    // Tears down users before what they use: the state machine holds the proxy and facade, and the
    // facade holds the hub. Objects handed to deleteLater are then deleted at once, since no event
    // loop runs between tests to do it.
    void TearDown() override
    {
        sm.reset();
        proxy.reset();
        facade.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The old machine goes first, so two never work on the same store. The clock lambdas read the
    // members at each call, which lets a test change utc or now afterwards. The states vector is
    // not cleared, so it keeps what earlier machines reported.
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

    // Moves only the timespec clock; utc stays. From 5000 s, 1500 ms gives 5001 s and 500000000
    // ns; 600 ms more makes 1100000000 ns, carried to 5002 s and 100000000 ns. One carry is enough
    // because both nanosecond parts are below a second.
    void advance(int ms)
    {
        now.tv_sec += ms / 1000;
        now.tv_nsec += long(ms % 1000) * 1000000L;
        if (now.tv_nsec >= 1000000000L) {
            now.tv_sec += 1;
            now.tv_nsec -= 1000000000L;
        }
    }

    // Several rounds, because a handler run in one round may post events that only a later one
    // delivers.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // The TransactionEvent payloads sent so far. Every request is answered, as the proxy sends
    // the next one only after the answer to the last.
    std::vector<json> events()
    {
        // Answering a request can append the next one to sent, so the size is read again on each
        // pass. The answered index persists between calls, and no request is answered twice.
        for (std::size_t i = answered; i < link.sent.size(); i = answered) {
            answered = i + 1;
            const json& frame = link.sent[i];
            // An OCPP-J result is [3, message id, payload]. It is complete before the slot runs,
            // since a new request may reallocate sent and invalidate frame.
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

    // MeterValues requests sent so far, each answered.
    std::size_t meterValuesSent()
    {
        // Called for its side effect: answering releases requests still held back by the proxy.
        events();
        std::size_t n = 0;
        for (const json& frame : link.sent)
            n += frame.at(2) == "MeterValues";
        return n;
    }

    // A null JSON value means that no running transaction is stored.
    json saved()
    {
        QByteArray text;
        std::int64_t number = 0;
        if (!store->ReadSetting(kRunning, text, number))
            return json();
        return json::parse(text.toStdString());
    }

    // Sampled or clock-aligned readings on, with this end-of-transaction interval.
    template <typename Ctrlr>
    void enableTxEnded(Ctrlr& ctrlr, const char* txEndedInterval)
    {
        ASSERT_TRUE(ctrlr.Enabled.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(ctrlr.Available.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(ctrlr.TxEndedInterval.SetValueFromString(QString::fromLatin1(txEndedInterval), true));
    }

    // Started with the cable already in.
    void startPlugged(const char* trigger = "Authorized")
    {
        // The vehicle state is set before Start, so the machine goes straight to the plugged-in
        // state asserted below.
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
    devicemodel::CAlignedDataCtrlr aligned{&modelSource, nullptr, nullptr};
    // Declared after the controllers it is built from, as members are initialized in declaration
    // order.
    TransactionComponents components{connector, tx, auth, comm, sampled, aligned};
    QDateTime utc = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    timespec now{5000, 0};
    std::unique_ptr<CChargingTransactionSM> sm;
    std::vector<TransactionState> states;
    stationtest::LogCapture log;
};

} // namespace txtest
