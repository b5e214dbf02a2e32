// The connector: its status rules as tables, then the real connector on the real transaction
// machine: a session from Available to Available, the answer to a refused start, reservations,
// and its meter values with their error texts, checked against the official schemas.
#include "TransactionFixture.h"

#include "transactions/CChargingConnector.h"
#include "transactions/ConnectorStatus.h"

namespace olvedotx {
namespace {

using namespace cpstatus;

// Each row asks whether a connector in the first status may move to the second. The reservation
// flag decides some of them: Reserved to Available is refused while the reservation is valid and
// allowed once it is not. Undefined is accepted even from Unavailable, although Available is not,
// so leaving Unavailable cannot be done by asking for Available directly.
TEST(ConnectorStatusRules, ChangeFilterInItsOrder)
{
    struct Case
    {
        int current;
        int next;
        bool reservationValid;
        bool allowed;
    };
    const Case cases[] = {
        {Unavailable, Undefined, false, true},   {Unavailable, Available, false, false},
        {Reserved, Unavailable, true, true},     {SuspendedEVSE, Preparing, false, false},
        {Charging, Preparing, false, false},     {Reserved, Preparing, true, true},
        {Reserved, Faulted, true, true},         {Reserved, Available, true, false},
        {Reserved, Charging, true, false},       {Reserved, Available, false, true},
        {Available, Preparing, false, true},     {Finishing, Available, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStatusChangeAllowed(c.current, c.next, c.reservationValid), c.allowed)
            << c.current << " -> " << c.next << " reserved " << c.reservationValid;
}

// The status depends on three things at once: the vehicle's charge state, the transaction state
// and the inputs, which include the status shown so far. Charge state 1 with transaction state 5
// gives Preparing from Available but SuspendedEVSE from Charging, so the current status must be
// passed in correctly and not left at a default.
TEST(ConnectorStatusRules, EvaluationByChargeStateAndTransactionState)
{
    struct Case
    {
        int chargeState;
        int tx;
        StatusInputs in;
        int status;
    };
    // Each set of inputs is a copy of plain with one field changed, and the two cable variants
    // start from cable, so they keep cableInSocket. A row that differs from its plain neighbour
    // therefore shows the effect of that field alone.
    StatusInputs plain;
    plain.current = Available;
    StatusInputs charging = plain;
    charging.current = Charging;
    StatusInputs reserved = plain;
    reserved.reservationValid = true;
    StatusInputs cable = plain;
    cable.cableInSocket = true;
    StatusInputs cablePreparing = cable;
    cablePreparing.current = Preparing;
    StatusInputs cableFaulted = cable;
    cableFaulted.current = Faulted;
    StatusInputs held = plain;
    held.suspendEVSE = true;
    // The second number is a transaction state as the machine counts them, for example 5 for
    // TransactionOngoing and 12 for TransactionFinished. With nothing charging and state 12, a
    // valid reservation shows Reserved, while a cable left in the socket after Preparing shows
    // Finishing. A cable seen from Faulted keeps Faulted, where the same cable seen from Available
    // gives Preparing.
    const Case cases[] = {
        {0, 0, plain, Available},         {0, 12, reserved, Reserved},     {0, 0, cable, Preparing},
        {0, 12, cablePreparing, Finishing}, {0, 0, cableFaulted, Faulted}, {0, 5, charging, Charging},
        {0, 8, plain, Finishing},         {0, 3, plain, Finishing},        {1, 0, plain, Preparing},
        {1, 3, plain, Preparing},         {1, 5, plain, Preparing},        {1, 5, charging, SuspendedEVSE},
        {1, 9, plain, Finishing},         {2, 5, plain, Faulted},          {2, 0, plain, Faulted},
        {3, 2, plain, Preparing},         {3, 5, plain, SuspendedEVSE},    {3, 11, plain, Finishing},
        {4, 0, plain, SuspendedEV},       {4, 5, held, SuspendedEVSE},     {4, 1, plain, Preparing},
        {4, 8, plain, Finishing},         {5, 0, plain, Charging},         {5, 12, plain, Charging},
        {5, 3, plain, Preparing},         {5, 8, plain, Finishing},        {6, 7, plain, SuspendedEV},
        {6, 5, held, SuspendedEVSE},      {9, 5, charging, Charging},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateStatusFor(c.chargeState, c.tx, c.in).status, c.status)
            << "charge " << c.chargeState << " tx " << c.tx << " current " << c.in.current;
    // The result carries an unplugged flag beside the status. It is set when the charge state is 0
    // during an ongoing transaction, the case in which the connector has to stop the session, and
    // it is clear for a plugged vehicle without a transaction.
    EXPECT_TRUE(EvaluateStatusFor(0, 5, plain).unplugged);
    EXPECT_FALSE(EvaluateStatusFor(1, 0, plain).unplugged);
}

// The loop runs through all thirteen transaction states. States 0, 4 and 8 to 12 count as not
// charging, while 1, 2, 3, 5, 6 and 7 do not, so a state added to the machine or renumbered there
// has to be reflected in this condition.
TEST(ConnectorStatusRules, ReadyToChargeWithdrawnInTheNotChargingStates)
{
    for (int tx = 0; tx <= 12; ++tx)
        EXPECT_EQ(IsNotChargingState(tx), tx == 0 || tx == 4 || tx >= 8) << tx;
}

// Adds a real connector to the machine, store and vault of the base fixture. Status changes go
// into statuses and the other signals into the events that take() returns, so a test can check the
// outcome and also the order in which it was announced.
class ConnectorFixture : public TransactionFixture
{
protected:
    // The base SetUp comes first because the connector is built from its objects. The recorders
    // are connected before Initialize, otherwise the first status changes would be missed, and
    // SessionFromAvailableToAvailable expects to find them.
    void SetUp() override
    {
        TransactionFixture::SetUp();
        CChargingConnector::RearmFirstRecord();
        reservations = std::make_unique<CReservationStore>(vault);
        plug(0);
        // The clock passed in is a lambda that reads utc at each call. A test that moves utc
        // forward therefore moves the connector's time as well, without building it again, which
        // is how the expiry of a reservation is tested.
        connector = std::make_unique<CChargingConnector>(*proxy, 1, config, *store, meter, *sm, vault, *reservations,
                                                         [this] { return utc; });
        // With a direct connection the connector's slot runs inside the machine's emit. Its status
        // has thus followed the transaction by the time a call such as confirmOn returns, and the
        // tests can read it without running an event loop.
        QObject::connect(sm.get(), &CChargingTransactionSM::sigStateChanged, connector.get(),
                         &CChargingConnector::onTransactionStateChanged, Qt::DirectConnection);
        // The recorder stores what GetStatus returns at the moment of the signal. It is tied to
        // this connector, so the second connectors that some tests build on the same vault add
        // nothing to the list.
        QObject::connect(connector.get(), &CChargingConnector::sigChangedAvailabilityStatus,
                         [this] { statuses << connector->GetStatus(); });
        QObject::connect(connector.get(), &CChargingConnector::sigChangedReadyToCharge,
                         [this](int, bool ready) { events << QStringLiteral("ready:%1").arg(ready); });
        QObject::connect(connector.get(), &CChargingConnector::sig_RemoveAuthBit,
                         [this](const ocpp::type::AuthorizationData& data) { events << "removeauth:" + data.idTag; });
        QObject::connect(connector.get(), &CChargingConnector::sigNewError, [this](ocpp16::ErrorId id, bool active) {
            events << QStringLiteral("connector-error:%1/%2").arg(int(id)).arg(active);
        });
        // Together these two calls bring the connector to Available, the status in which the tests
        // begin, and leave Undefined and Available in statuses. A test that compares the recorded
        // list has to expect these two entries or take them out first.
        connector->Initialize();
        connector->LeaveUnavailable();
    }
    // Changing the store does not by itself tell the connector anything here, so the new state is
    // handed over explicitly. The order matters: the data is read back from the store and must
    // already hold the new charge state.
    void vehicle(int chargeState)
    {
        plug(chargeState);
        connector->ProcessV2GData(store->GetV2GStatus());
    }
    // Only leaves the authorization with the connector and starts nothing. The same tag serves as
    // idTag and idToken, and the optional parent tag is what lets a card of the same group use a
    // reservation.
    void authorize(const QString& tag, const QString& parent = QString())
    {
        ocpp::type::AuthorizationData data;
        data.idTag = tag;
        data.idToken = tag;
        data.idTokenType = 8;
        data.parentIdTag = parent;
        connector->setConnectorAuthData(data);
    }
    // The meter sample is stamped with the present second because the machine refuses a start
    // whose sample is more than ten seconds old. It authorizes without a parent tag, so a test
    // that needs one has to make these calls itself.
    bool startOn(const QString& tag)
    {
        authorize(tag);
        meter.sampleAt = monoMs / 1000;
        return connector->StartTransaction(connector->GetAuthData(), false);
    }
    // The answer carries the id of the machine's latest start request, so it has to follow a
    // start. The default status 0 lets the session go on, while 1 makes the connector stop it with
    // DeAuthorized.
    void confirmOn(int transactionId, int status = 0)
    {
        ocpp::StartTransaction_Conf conf;
        conf.idTagInfo.status = status;
        conf.transactionId = ocpp::type::OptionalInt::of(transactionId);
        connector->OnStartTransactionConf(sm->StartRequestId(), conf, *cache);
    }
    // The expiry is counted from utc at the time of the call. Negative minutes give a reservation
    // that has already ended: -1 lies 60 seconds in the past.
    Reservation reservation(int id, const QString& tag, int minutes, const QString& parent = QString())
    {
        return Reservation{ocpp::type::OptionalInt::of(id), utc.addSecs(minutes * 60), tag, parent};
    }
    QList<int> takeStatuses()
    {
        const QList<int> list = statuses;
        statuses.clear();
        return list;
    }

    // Members are destroyed in reverse order of declaration, so the connector goes before the
    // reservation store it was built on. Swapping the two lines would turn that round.
    std::unique_ptr<CReservationStore> reservations;
    std::unique_ptr<CChargingConnector> connector;
    QList<int> statuses;
};

TEST_F(ConnectorFixture, SessionFromAvailableToAvailable)
{
    EXPECT_EQ(connector->GetStatus(), Available);
    EXPECT_EQ(takeStatuses(), (QList<int>{Undefined, Available}));
    take();
    // Asking for Preparing before a vehicle is there starts the timer that waits for the
    // connection, and onCarConnected stops it. Pending Qt events are delivered in between, so the
    // timer is checked after whatever the plugged vehicle had queued.
    connector->ApplyRequestedStatus(Preparing);
    EXPECT_TRUE(connector->VehicleConnectionTimer().isActive());
    vehicle(1);
    QCoreApplication::processEvents();
    connector->onCarConnected();
    EXPECT_FALSE(connector->VehicleConnectionTimer().isActive());
    ASSERT_TRUE(startOn("TAG1"));
    EXPECT_EQ(connector->GetStatus(), Preparing);
    take();
    confirmOn(61);
    // The list is compared whole, so the order counts: the machine reaches state 5 first, and the
    // connector reports ready as its reaction to that. Before the answer arrived, the connector
    // stayed in Preparing.
    EXPECT_EQ(take(), (QStringList{"state:5", "ready:1"}));
    vehicle(5);
    EXPECT_EQ(connector->GetStatus(), Charging);

    // Unplugged while charging: stopped with EVDisconnected, Finishing until it is finished.
    takeStatuses();
    take();
    plug(0);
    connector->ProcessV2GData(store->GetV2GStatus());
    // Reading with value(0) gives an empty request when none was sent, so a missing
    // StopTransaction fails the comparison instead of ending the test run with an assertion inside
    // the list.
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("reason").toString(), "EVDisconnected");
    EXPECT_EQ(connector->GetStatus(), Finishing);
    EXPECT_TRUE(take().contains("connector-error:4/0"));
    sm->OnStopTransactionConf(sm->StopRequestId(), ocpp::StopTransaction_Conf(), *cache);
    EXPECT_EQ(connector->GetStatus(), Available);
    EXPECT_EQ(takeStatuses(), (QList<int>{Finishing, Available}));
    expectSchemaValid();
}

// The transaction has already begun when the refusal arrives, so it must be ended by a
// StopTransaction and cannot just be dropped. The events are kept in a variable because take()
// hands them out once and two checks need them.
TEST_F(ConnectorFixture, RefusedStartAnswerStopsWithDeAuthorized)
{
    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    take();
    confirmOn(62, 1);
    const QStringList seen = take();
    EXPECT_TRUE(seen.contains("removeauth:TAG1")) << seen.join(' ').toStdString();
    EXPECT_FALSE(seen.contains("ready:1"));
    EXPECT_EQ(handed("StopTransaction").value(0).payload.value("reason").toString(), "DeAuthorized");
}

// Charge state 5 makes the connector show Charging although no transaction exists, which is enough
// to refuse a card. Making it unavailable changes the reason in the log, and neither attempt may
// hand a request to the proxy.
TEST_F(ConnectorFixture, StartRefusedWhileTheConnectorIsInUse)
{
    vehicle(5);
    EXPECT_EQ(connector->GetStatus(), Charging);
    EXPECT_FALSE(startOn("TAG1"));
    EXPECT_TRUE(logs.contains("[Connector1] Cannot start transaction while connector state is Charging"));
    connector->MakeUnavailable(ocpp::type::Reason{5});
    EXPECT_FALSE(startOn("TAG1"));
    EXPECT_TRUE(logs.contains("[Connector1] Cannot start transaction while connector state is Unavailable"));
    EXPECT_TRUE(proxy->handed.isEmpty());
}

// The answers follow the case: 3 for an expiry that has passed, 0 when accepted, 2 when another
// reservation or a charging vehicle occupies the connector, and 4 when it is unavailable. A second
// request with the same id replaces the first, so reservation 1 moves from TAG1 to TAG3, and the
// tag is compared without regard to case.
TEST_F(ConnectorFixture, ReserveNowAnswersByStatus)
{
    EXPECT_EQ(connector->ReserveNow(reservation(1, "TAG1", -1)), 3);
    EXPECT_EQ(connector->GetStatus(), Available);
    EXPECT_EQ(connector->ReserveNow(reservation(1, "TAG1", 10)), 0);
    EXPECT_EQ(connector->GetStatus(), Reserved);
    EXPECT_TRUE(vault.values.contains("ReservationTag"));
    EXPECT_EQ(connector->ReserveNow(reservation(2, "TAG2", 10)), 2);
    EXPECT_EQ(connector->ReserveNow(reservation(1, "TAG3", 20)), 0);
    EXPECT_TRUE(connector->IsReservedFor("tag3"));
    EXPECT_FALSE(connector->CancelReservation(ocpp::type::OptionalInt::of(2)));
    EXPECT_EQ(connector->GetStatus(), Reserved);

    // The reservation survives a restart of the connector.
    auto again = std::make_unique<CChargingConnector>(*proxy, 1, config, *store, meter, *sm, vault, *reservations,
                                                      [this] { return utc; });
    // The second connector shares the vault and the reservation store with the first, and it has
    // to run Initialize before it is asked. The first one stays in use afterwards and must still
    // be able to cancel the reservation by its id.
    again->Initialize();
    EXPECT_TRUE(again->HasValidReservation());

    EXPECT_TRUE(connector->CancelReservation(ocpp::type::OptionalInt::of(1)));
    EXPECT_EQ(connector->GetStatus(), Available);
    EXPECT_FALSE(vault.values.contains("ReservationTag"));
    vehicle(5);
    EXPECT_EQ(connector->ReserveNow(reservation(3, "TAG1", 10)), 2);
    connector->MakeUnavailable(ocpp::type::Reason{5});
    EXPECT_EQ(connector->ReserveNow(reservation(3, "TAG1", 10)), 4);
}

// A reservation exists until it is cancelled or used, whatever the connector shows meanwhile:
// cancelled with a vehicle plugged in or during a fault, it is gone from the store too, so a
// restart does not bring it back and the next card starts.
TEST_F(ConnectorFixture, CancelReservationRemovesItInEveryStatus)
{
    struct Case
    {
        const char* what;
        int chargeState; // -1: the vehicle stays away
        int status;
    };
    // In the last two rows the status is no longer Reserved while the reservation is still valid.
    // A cancellation that looked at the status alone would miss both of them.
    const Case cases[] = {
        {"reserved", -1, Reserved},
        {"a fault after a failed session", 2, Faulted},
        {"a vehicle plugged in, whose card then starts", 1, Preparing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unplugs whatever the previous row left connected, because a reservation is accepted here
        // only on a free connector. The row with -1 then stays in this state and keeps showing
        // Reserved.
        vehicle(0);
        ASSERT_EQ(connector->ReserveNow(reservation(7, "TAG1", 10)), 0);
        if (c.chargeState >= 0)
            vehicle(c.chargeState);
        ASSERT_EQ(connector->GetStatus(), c.status);
        ASSERT_TRUE(connector->HasValidReservation());

        // Reservation 7 is held, so cancelling 8 must fail and leave it in place. Cancelling 7
        // succeeds once, and a repeat returns false because nothing is left to cancel.
        EXPECT_FALSE(connector->CancelReservation(ocpp::type::OptionalInt::of(8)));
        EXPECT_TRUE(connector->HasValidReservation());
        EXPECT_TRUE(connector->CancelReservation(ocpp::type::OptionalInt::of(7)));
        EXPECT_FALSE(connector->HasValidReservation());
        EXPECT_FALSE(vault.values.contains("ReservationTag"));
        EXPECT_FALSE(connector->CancelReservation(ocpp::type::OptionalInt::of(7)));

        auto again = std::make_unique<CChargingConnector>(*proxy, 1, config, *store, meter, *sm, vault, *reservations,
                                                          [this] { return utc; });
        again->Initialize();
        EXPECT_FALSE(again->HasValidReservation());
        // OTHER would be turned away by a reservation for TAG1, so its start shows that the
        // reservation no longer has any effect. This is the last row, which means the transaction
        // it leaves open disturbs no other.
        if (c.chargeState == 1) {
            take();
            EXPECT_TRUE(startOn("OTHER"));
            EXPECT_FALSE(take().contains("removeauth:OTHER"));
        }
    }
}

TEST_F(ConnectorFixture, ReservedConnectorStartsOnlyForItsTag)
{
    ASSERT_EQ(connector->ReserveNow(reservation(1, "TAG1", 10, "GROUP")), 0);
    take();
    EXPECT_FALSE(startOn("OTHER"));
    EXPECT_EQ(take(), QStringList{"removeauth:OTHER"});
    const QString refused = QStringLiteral("Cannot start transaction because there is a reservation with a different tag");
    // Reserved names no connector; a plugged-in (Preparing) connector does.
    EXPECT_TRUE(logs.lines().contains(refused)) << qPrintable(logs.dump());
    vehicle(1);
    ASSERT_EQ(connector->GetStatus(), Preparing);
    logs.take();
    EXPECT_FALSE(startOn("OTHER"));
    EXPECT_EQ(logs.lines(), QStringList{QStringLiteral("[Connector1] ") + refused});
    take();
    vehicle(0);

    // The parent tag of the stored authorization matches without regard to case.
    authorize("CHILD", "group");
    vehicle(1);
    EXPECT_EQ(connector->GetStatus(), Preparing);
    EXPECT_TRUE(connector->HasValidReservation());
    meter.sampleAt = monoMs / 1000;
    ASSERT_TRUE(connector->StartTransaction(connector->GetAuthData(), false));
    EXPECT_EQ(handed("StartTransaction").value(0).payload.value("reservationId").toInt(), 1);
    EXPECT_FALSE(connector->HasValidReservation());
    EXPECT_FALSE(vault.values.contains("ReservationTag"));
}

TEST_F(ConnectorFixture, ExpiredReservationFallsBackToAvailable)
{
    // One minute is reserved. The first check, with the clock unmoved, keeps it; at 61 seconds the
    // next check releases the connector. Both go through CheckReservationExpiry, which compares
    // the expiry with the injected clock.
    ASSERT_EQ(connector->ReserveNow(reservation(1, "TAG1", 1)), 0);
    connector->CheckReservationExpiry();
    EXPECT_EQ(connector->GetStatus(), Reserved);
    utc = utc.addSecs(61);
    connector->CheckReservationExpiry();
    EXPECT_EQ(connector->GetStatus(), Available);
}

TEST_F(ConnectorFixture, MeterValuesWithTheirErrorTexts)
{
    // Starting from a text that no check expects shows that each failure really writes its own
    // message. The same holds for the custom form, chosen by the last argument, which reports the
    // identical error when no transaction runs.
    QString error = QStringLiteral("previous");
    EXPECT_FALSE(connector->SendMeterValues(4, &error, false));
    EXPECT_EQ(error, "No charging transaction. MeterValues are only available during charging.");
    EXPECT_FALSE(connector->SendMeterValues(4, &error, true));
    EXPECT_EQ(error, "No charging transaction. MeterValues are only available during charging.");

    // A trigger builds without a transaction.
    ocpp::MeterValues_Req triggered;
    EXPECT_TRUE(connector->PrepareSampledMeterValues(7, triggered, &error));
    EXPECT_EQ(triggered.connectorId, ocpp::type::OptionalInt::of(1));
    EXPECT_FALSE(triggered.transactionId.set);
    connector->SendMeterValuesRequest(triggered);

    setKey(ocpp::ConfigurationKey::MeterValuesSampledData, "");
    ocpp::MeterValues_Req empty;
    EXPECT_FALSE(connector->PrepareSampledMeterValues(7, empty, &error));
    EXPECT_EQ(error, "No Entry.");

    connector->MakeUnavailable(ocpp::type::Reason{5});
    EXPECT_FALSE(connector->SendMeterValues(4, &error, false));
    EXPECT_EQ(error, "The chargepoint is disabled. MeterValues are only available during charging.");

    // An unavailable connector refuses a start, so it has to be brought back first. The measurand
    // list is still empty from the step above, which is why the running transaction reports an
    // unsupported measurand until the key is set again.
    connector->LeaveUnavailable();
    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    confirmOn(70);
    EXPECT_FALSE(connector->SendMeterValues(4, &error, false));
    EXPECT_EQ(error, "No supported measurand. Cannot provide MeterValues for the configured measurands. Check the "
                     "MeterValuesSampledData configuration key.");
    EXPECT_TRUE(logs.contains("[Connector1] Failed to create MeterValue from sample. No supported measurand."));
    setKey(ocpp::ConfigurationKey::MeterValuesSampledData, "Energy.Active.Import.Register,SoC");
    EXPECT_TRUE(connector->SendMeterValues(4, nullptr, false));
    // The triggered request was handed over earlier in this test, so the sampled one is the last
    // in the list. Sending it also stores the state of charge, here 0, under the key the machine
    // reads when it stops.
    const QJsonObject sampled = handed("MeterValues").last().payload;
    EXPECT_EQ(sampled.value("transactionId").toInt(), 70);
    EXPECT_EQ(stored(txkeys::LastSoc), "0");
    expectSchemaValid();
}

TEST_F(ConnectorFixture, MeterValuesStartFromZeroLeavesTheTotalOut)
{
    store->totalEnergy = 100000;
    V2GStatus status = store->GetV2GStatus();
    status.SessionEnergy = 321;
    store->SetV2GStatus(status);
    setKey(ocpp::ConfigurationKey::MeterValuesSampledData, "Energy.Active.Import.Register");
    // The total is 100000 and the session energy 321, so the register reads 100321 normally and
    // 321 when counting from zero. The setting is read for each request, and no transaction is
    // needed because the request is only built and not sent.
    for (bool fromZero : {false, true}) {
        store->SetMeterValuesStartFromZero(fromZero);
        ocpp::MeterValues_Req request;
        ASSERT_TRUE(connector->PrepareSampledMeterValues(7, request, nullptr));
        const QJsonObject value =
            request.toJson().value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray().at(0).toObject();
        EXPECT_EQ(value.value("value").toString().toDouble(), fromZero ? 321 : 100321) << fromZero;
    }
}

// The register a meter value carries, sampled and clock-aligned.
double importRegister(const QJsonObject& payload, int meterValue = 0)
{
    for (const QJsonValue& sample :
         payload.value("meterValue").toArray().at(meterValue).toObject().value("sampledValue").toArray())
        if (sample.toObject().value("measurand").toString() == "Energy.Active.Import.Register")
            return sample.toObject().value("value").toString().toDouble();
    return -1;
}

// With an external meter the register is the meter's, read afresh for every value, so it climbs
// while the car charges (the SECC's session energy may stand still); without a sample of the
// meter, or counting from zero, it is the session energy on top of the total.
TEST_F(ConnectorFixture, MeterValuesFollowTheExternalMeterAsItClimbs)
{
    setup.setUseExternalEM(true);
    meter.availability = MeterAvailability::SimpleMeter;
    store->totalEnergy = 1234.5;
    setKey(ocpp::ConfigurationKey::MeterValuesSampledData, "Energy.Active.Import.Register");
    setKey(ocpp::ConfigurationKey::MeterValuesAlignedData, "Energy.Active.Import.Register");
    setKey(ocpp::ConfigurationKey::ClockAlignedDataInterval, "900");
    meter.energy = 1234.5;
    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    confirmOn(73);

    QList<double> sampled;
    // The session energy does not change during these steps, so the climb from 1240.25 to 1251 can
    // come only from the meter. The refresh counter must grow with each send, otherwise an old
    // register would be reported.
    for (const double wh : {1240.25, 1251.0}) {
        meter.energy = wh;
        const int refreshes = meter.refreshes;
        ASSERT_TRUE(connector->SendMeterValues(4, nullptr, false));
        EXPECT_GT(meter.refreshes, refreshes) << "the meter was not read for the sample";
        sampled << importRegister(handed("MeterValues").last().payload);
    }
    EXPECT_EQ(sampled, (QList<double>{1240.25, 1251.0}));

    meter.energy = 1262.5;
    connector->onClockAlignedFiscalReading(reading(R"({"RD":[{"RV":1.2625}]})"), 900);
    const QJsonObject aligned = handed("MeterValues").last().payload;
    // Entry 0 of a clock-aligned request is the signed reading, so the plain register is looked up
    // in entry 1.
    EXPECT_EQ(importRegister(aligned, 1), 1262.5);

    // Clearing the sample time stands for a meter without a sample. The value falls back to the
    // total of 1234.5 plus a session energy of 0, and not to the meter's 1262.5. With the sample
    // restored, counting from zero still takes precedence over the meter and gives 0.
    meter.sampleAt = 0;
    ASSERT_TRUE(connector->SendMeterValues(4, nullptr, false));
    EXPECT_EQ(importRegister(handed("MeterValues").last().payload), 1234.5) << "no sample: the total";
    meter.sampleAt = monoMs / 1000;
    store->SetMeterValuesStartFromZero(true);
    ASSERT_TRUE(connector->SendMeterValues(4, nullptr, false));
    EXPECT_EQ(importRegister(handed("MeterValues").last().payload), 0) << "from zero: the session energy";
    expectSchemaValid();
}

// The meter's register and the co-processor's readings were taken at different times: each
// entry carries its own; readings older than the transaction (values unchanged since) carry its
// start, never a time before it.
TEST_F(ConnectorFixture, EachReadingCarriesTheTimeItWasTakenNeverBeforeTheStart)
{
    setup.setUseExternalEM(true);
    meter.availability = MeterAvailability::SimpleMeter;
    setKey(ocpp::ConfigurationKey::MeterValuesSampledData, "Energy.Active.Import.Register,Current.Import");
    IcanMeterValues readings;
    readings.currentL1 = readings.currentL2 = readings.currentL3 = 16;
    readings.importPowerL1 = readings.importPowerL2 = readings.importPowerL3 = 3680;
    readings.timestamp = utc.addSecs(-30);
    store->SetIcanMeterValues(readings);
    meter.energy = 1234.5;
    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    confirmOn(75);
    const QString start = QStringLiteral("2024-05-01T10:00:00Z");

    struct Case
    {
        const char* name;
        int meterSecondsAfterStart;
        int readingsSecondsAfterStart; // negative: taken before the start
        QStringList times;             // of the energy entry, then the readings entry
    };
    // The energy entry comes first even when it is the later one: in the first row the meter's
    // 10:00:04 stands before the readings, whose time of 30 seconds before the start is raised to
    // 10:00:00. When both fall in the same second they share one entry, so the last row expects a
    // single time.
    const Case cases[] = {
        {"readings from before the start", 4, -30, {"2024-05-01T10:00:04Z", start}},
        {"both taken apart", 7, 9, {"2024-05-01T10:00:07Z", "2024-05-01T10:00:09Z"}},
        {"both in one second", 12, 12, {"2024-05-01T10:00:12Z"}},
    };
    for (const Case& c : cases) {
        // Times are built from a fixed date and not from utc, so rows do not add up. The clock
        // stands at 20 seconds after the start, later than each reading, and would show up in the
        // result if it were used by mistake.
        utc = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).addSecs(20);
        meter.sampleTime = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).addSecs(c.meterSecondsAfterStart);
        meter.sampleAt = monoMs / 1000;
        readings.timestamp = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).addSecs(c.readingsSecondsAfterStart);
        store->SetIcanMeterValues(readings);
        ASSERT_TRUE(connector->SendMeterValues(4, nullptr, false)) << c.name;
        const QJsonArray values = handed("MeterValues").last().payload.value("meterValue").toArray();
        QStringList times;
        for (const QJsonValue& value : values)
            times << value.toObject().value("timestamp").toString();
        EXPECT_EQ(times, c.times) << c.name;
        EXPECT_EQ(values.at(0).toObject().value("sampledValue").toArray().at(0).toObject().value("measurand").toString(),
                  "Energy.Active.Import.Register")
            << c.name;
    }
    expectSchemaValid();
}

// A sampled value that yields nothing is not sent, yet the time kept for a stop after a power
// loss is still the readings' time (never before the start), not the moment of the attempt.
TEST_F(ConnectorFixture, AnEmptySampleStillKeepsTheReadingsTime)
{
    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    confirmOn(76);
    setKey(ocpp::ConfigurationKey::MeterValuesSampledData, "");
    const QDateTime start = utc;
    struct Case
    {
        const char* name;
        int readingsSecondsAfterStart;
        QString kept;
    };
    const Case cases[] = {
        {"readings after the start", 5, "2024-05-01T10:00:05Z"},
        {"readings from before the start", -30, "2024-05-01T10:00:00Z"},
    };
    for (const Case& c : cases) {
        IcanMeterValues readings;
        readings.timestamp = start.addSecs(c.readingsSecondsAfterStart);
        store->SetIcanMeterValues(readings);
        // The attempt happens 40 seconds after the start, a time that neither row expects. The
        // kept time can therefore only come from the readings, or from the start when they are
        // older: 5 seconds gives 10:00:05, and -30 gives 10:00:00.
        utc = start.addSecs(40);
        const int sent = handed("MeterValues").size();
        EXPECT_FALSE(connector->SendMeterValues(4, nullptr, false)) << c.name;
        EXPECT_EQ(handed("MeterValues").size(), sent) << c.name;
        EXPECT_EQ(stored(txkeys::LastOnline), c.kept) << c.name;
    }
}

TEST_F(ConnectorFixture, ClockAlignedValuesCarryTheSignedReadingFirst)
{
    setKey(ocpp::ConfigurationKey::ClockAlignedDataInterval, "900");
    const emm::CEnergyMeterSignedSample sample = reading(R"({"RD":[{"RV":1.5}]})");
    // The same sample is offered three times. Without a transaction nothing is sent, during one it
    // is sent with the transaction's id, and with an interval of 0 it is ignored again, so the
    // count stays at 1.
    connector->onClockAlignedFiscalReading(sample, 900);
    EXPECT_TRUE(handed("MeterValues").isEmpty()) << "idle";

    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    confirmOn(71);
    connector->onClockAlignedFiscalReading(sample, 900);
    ASSERT_EQ(handed("MeterValues").size(), 1);
    const QJsonObject payload = handed("MeterValues").at(0).payload;
    EXPECT_EQ(payload.value("transactionId").toInt(), 71);
    const QJsonArray values = payload.value("meterValue").toArray();
    ASSERT_EQ(values.size(), 2);
    const QJsonObject first = values.at(0).toObject().value("sampledValue").toArray().at(0).toObject();
    EXPECT_EQ(first.value("format").toString(), "SignedData");
    EXPECT_EQ(first.value("context").toString(), "Sample.Clock");
    EXPECT_NE(values.at(1).toObject().value("sampledValue").toArray().at(0).toObject().value("format").toString(),
              "SignedData");

    setKey(ocpp::ConfigurationKey::ClockAlignedDataInterval, "0");
    connector->onClockAlignedFiscalReading(sample, 0);
    EXPECT_EQ(handed("MeterValues").size(), 1);
    expectSchemaValid();
}

TEST_F(ConnectorFixture, CustomMeterValueIsCompactSortedJsonInWatts)
{
    store->AddPowerMeasurands();
    IcanMeterValues readings;
    readings.importPowerL1 = 2300;
    readings.importPowerL2 = 2310.5;
    readings.importPowerL3 = 0;
    readings.timestamp = utc;
    store->SetIcanMeterValues(readings);
    vehicle(3);
    ASSERT_TRUE(startOn("TAG1"));
    confirmOn(72);
    ASSERT_TRUE(connector->SendMeterValues(4, nullptr, true));
    const ocpp::DataTransfer_Req& request = connector->CustomMeterValueRequest();
    EXPECT_EQ(request.vendorId, "de.Velmora.config");
    EXPECT_EQ(request.messageId, "CustomMeterValue");
    // The keys appear in alphabetical order without spaces, and 2300 is written without decimals
    // while 2310.5 keeps its one. Only the beginning and the end of the text are compared, which
    // leaves the measurands between them open.
    EXPECT_TRUE(request.data.startsWith(
        R"({"sampledValue":[{"measurand":"Power.Active.Import","phase":"L1","unit":"W","value":2300},)"
        R"({"measurand":"Power.Active.Import","phase":"L2","unit":"W","value":2310.5},)"))
        << request.data.toStdString();
    EXPECT_TRUE(request.data.endsWith(R"(],"timestamp":"2024-05-01T10:00:00Z"})")) << request.data.toStdString();
}

} // namespace
} // namespace olvedotx
