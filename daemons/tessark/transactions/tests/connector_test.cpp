// The connector over the same real parts as the transaction: availability, the vehicle, the
// reservation operations and their signals.

#include "TransactionFixture.h"

#include "core/CChargingConnector.h"


namespace {

using Status = ocpp2_enum_decl::ConnectorStatusEnum;
using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;

class Connector : public txtest::TransactionTest
{
protected:
    void SetUp() override
    {
        TransactionTest::SetUp();
        store->RemoveSetting(static_cast<int>(ocpp2::SettingKey::Connector1Reservation));
        ASSERT_TRUE(connector.Available.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(connector.Enabled.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(connector.ConnectorType.SetValueFromString(QStringLiteral("sType2"), true));
        ASSERT_TRUE(reservationCtrlr.Available.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(reservationCtrlr.Enabled.SetValueFromString(QStringLiteral("true"), true));
        ASSERT_TRUE(reservationCtrlr.NonEvseSpecific.SetValueFromString(QStringLiteral("true"), true));
        sm.reset();
        vehicle(0);
        makeConnector();
    }
    void TearDown() override
    {
        cp.reset();
        TransactionTest::TearDown();
    }
    void makeConnector()
    {
        cp.reset();
        CChargingTransactionSM::Clocks clocks{[this] { return utc; }, [this] { return now; }};
        cp = std::make_unique<CChargingConnector>(*proxy, *store, components, reservationCtrlr, *hub, *facade,
                                                  sequence, clocks);
        availability = 0;
        ended.clear();
        QObject::connect(cp.get(), &CChargingConnector::sigChangedAvailabilityStatus, [this](int) { ++availability; });
        QObject::connect(cp.get(), &CChargingConnector::sigReservationEnded,
                         [this](int, ocpp2::type::ReservationUpdateStatusEnum status, int id) {
                             ended.emplace_back(status.toString(), id);
                         });
        cp->Init();
    }
    ocpp2::message::ReserveNowRequest reserve(int id, int seconds, const char* text = "AABB")
    {
        ocpp2::message::ReserveNowRequest r;
        r.id = id;
        r.expiryDateTime = ocpp::type::DateTime(utc.addSecs(seconds));
        r.idToken = txtest::token(text).idToken;
        return r;
    }
    QString status() const { return cp->GetStatus().toString(); }
    // The reservation signals as (status text, id).
    const std::vector<std::pair<QString, int>>& endings() const { return ended; }

    devicemodel::CReservationCtrlr reservationCtrlr{nullptr, nullptr};
    std::unique_ptr<CChargingConnector> cp;
    int availability = 0;
    std::vector<std::pair<QString, int>> ended;
};

TEST_F(Connector, EnableNeedsAnOperativeConnector)
{
    ASSERT_TRUE(connector.Enabled.SetValueFromString(QStringLiteral("false"), true));
    cp->Enable();
    EXPECT_EQ(status(), QStringLiteral("Unavailable"));
    EXPECT_EQ(availability, 0);
    ASSERT_TRUE(connector.Enabled.SetValueFromString(QStringLiteral("true"), true));
    cp->Enable();
    EXPECT_EQ(status(), QStringLiteral("Available"));
    EXPECT_EQ(availability, 1);
}

TEST_F(Connector, VehicleMovesTheStatusAndUnplugReturnsToReserved)
{
    cp->Enable();
    ASSERT_EQ(cp->ReserveNow(reserve(5, 600)).toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(status(), QStringLiteral("Reserved"));
    vehicle(1);
    cp->OnV2GStateChanged(1);
    EXPECT_EQ(status(), QStringLiteral("Reserved")) << "connecting without an authorization first";
    vehicle(2);
    cp->OnV2GStateChanged(2);
    EXPECT_EQ(status(), QStringLiteral("Faulted"));
    EXPECT_TRUE(cp->GetReservation().id) << "kept while faulted";
    vehicle(0);
    cp->OnV2GStateChanged(0);
    EXPECT_EQ(status(), QStringLiteral("Reserved"));
    EXPECT_TRUE(log.contains(QStringLiteral("The pending reservation will be kept in state Faulted")));
}

TEST_F(Connector, ReserveNowAnswers)
{
    cp->Enable();
    ocpp2::message::ReserveNowRequest other = reserve(5, 600);
    other.connectorType.emplace();
    other.connectorType->fromString(QStringLiteral("cType2"));
    EXPECT_EQ(cp->ReserveNow(other).toString(), QStringLiteral("Rejected"));
    EXPECT_EQ(cp->ReserveNow(reserve(5, 0)).toString(), QStringLiteral("Rejected")) << "already expired";
    EXPECT_EQ(cp->ReserveNow(reserve(5, 600)).toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(cp->ReserveNow(reserve(5, 900, "CCDD")).toString(), QStringLiteral("Accepted")) << "same id replaces";
    EXPECT_EQ(cp->GetReservation().idToken.idToken, QStringLiteral("CCDD"));
    EXPECT_EQ(cp->ReserveNow(reserve(6, 900)).toString(), QStringLiteral("Occupied"));
    ASSERT_TRUE(reservationCtrlr.Enabled.SetValueFromString(QStringLiteral("false"), true));
    EXPECT_EQ(cp->ReserveNow(reserve(5, 900)).toString(), QStringLiteral("Rejected"));
}

TEST_F(Connector, CancelAndExpiryReportTheirEnd)
{
    cp->Enable();
    ASSERT_EQ(cp->ReserveNow(reserve(5, 600)).toString(), QStringLiteral("Accepted"));
    EXPECT_FALSE(cp->CancelReservation(6));
    EXPECT_TRUE(cp->CancelReservation(5));
    EXPECT_EQ(status(), QStringLiteral("Available"));
    ASSERT_EQ(cp->ReserveNow(reserve(7, 60)).toString(), QStringLiteral("Accepted"));
    utc = utc.addSecs(60);
    cp->CheckReservationExpiry();
    EXPECT_EQ(status(), QStringLiteral("Available"));
    EXPECT_EQ(endings(), (std::vector<std::pair<QString, int>>{{QStringLiteral("Removed"), 5},
                                                               {QStringLiteral("Expired"), 7}}));
}

TEST_F(Connector, AnExpiredReservationIsNeitherCancelledNorEndedButReportedExpired)
{
    cp->Enable();
    ASSERT_EQ(cp->ReserveNow(reserve(5, 60)).toString(), QStringLiteral("Accepted"));
    utc = utc.addSecs(60);
    // Its expiry is found before the cancel looks, even where no periodic check ran yet.
    EXPECT_FALSE(cp->CancelReservation(5));
    EXPECT_EQ(status(), QStringLiteral("Available"));
    ASSERT_EQ(cp->ReserveNow(reserve(6, 60)).toString(), QStringLiteral("Accepted"));
    utc = utc.addSecs(60);
    EXPECT_FALSE(cp->EndReservation());
    EXPECT_EQ(endings(), (std::vector<std::pair<QString, int>>{{QStringLiteral("Expired"), 5},
                                                               {QStringLiteral("Expired"), 6}}));
}

TEST_F(Connector, ExpiredWhileUnavailableReportedByUpdateAvailabilityOnly)
{
    cp->Enable();
    ASSERT_EQ(cp->ReserveNow(reserve(5, 60)).toString(), QStringLiteral("Accepted"));
    // Restart: the reservation comes back from the settings, after its expiry.
    utc = utc.addSecs(120);
    makeConnector();
    cp->Enable();
    EXPECT_EQ(status(), QStringLiteral("Available"));
    EXPECT_TRUE(endings().empty());
    makeConnector();
    EXPECT_TRUE(cp->UpdateAvailability());
    EXPECT_EQ(endings(), (std::vector<std::pair<QString, int>>{{QStringLiteral("Expired"), 5}}));
    // Reported once: the stored reservation goes with its report, so the next start is quiet.
    QByteArray text;
    std::int64_t number = 0;
    EXPECT_FALSE(store->ReadSetting(static_cast<int>(ocpp2::SettingKey::Connector1Reservation), text, number));
    makeConnector();
    EXPECT_TRUE(cp->UpdateAvailability());
    EXPECT_TRUE(endings().empty());
}

TEST_F(Connector, GroupTokenStartsOnReservedConnectorWithoutEndSignal)
{
    cp->Enable();
    auto request = reserve(5, 600);
    request.groupIdToken = txtest::token("GROUP", "Central").idToken;
    ASSERT_EQ(cp->ReserveNow(request).toString(), QStringLiteral("Accepted"));
    EXPECT_FALSE(cp->StartTransaction(txtest::token("OTHER"), Trigger::Authorized, std::nullopt));
    auto member = txtest::token("OTHER");
    member.idTokenInfo.emplace();
    member.idTokenInfo->status.fromString(QStringLiteral("Accepted"));
    member.idTokenInfo->groupIdToken = txtest::token("group", "Central").idToken;
    ASSERT_TRUE(cp->StartTransaction(member, Trigger::Authorized, std::nullopt));
    EXPECT_EQ(status(), QStringLiteral("Occupied"));
    EXPECT_FALSE(cp->GetReservation().id);
    EXPECT_TRUE(endings().empty());
    EXPECT_TRUE(cp->IsTransactionIdToken(txtest::token("other")));
    EXPECT_FALSE(cp->IsTransactionIdToken(txtest::token("else")));
}

TEST_F(Connector, DisableForResetKeepsTheStatus)
{
    cp->Enable();
    vehicle(3);
    cp->OnV2GStateChanged(3);
    ASSERT_TRUE(cp->StartTransaction(txtest::token("AABB"), Trigger::Authorized, std::nullopt));
    settle();
    ASSERT_EQ(cp->GetTransactionState(), TransactionState::TransactionOngoingCarPluggedIn);
    cp->Disable(Trigger::ResetCommand, Reason::ImmediateReset);
    EXPECT_EQ(status(), QStringLiteral("Occupied"));
    EXPECT_NE(cp->GetTransactionState(), TransactionState::TransactionOngoingCarPluggedIn);
    cp->Disable(Trigger::Trigger, Reason::Other);
    EXPECT_EQ(status(), QStringLiteral("Unavailable"));
}

TEST_F(Connector, ReadyToChargeFollowsTheTransaction)
{
    std::vector<bool> ready;
    std::vector<TransactionState> states;
    QObject::connect(cp.get(), &CChargingConnector::sigChangedReadyToCharge, [&](int, bool r) { ready.push_back(r); });
    QObject::connect(cp.get(), &CChargingConnector::sigTransactionStateChanged,
                     [&](int, TransactionState s, const ocpp2::type::IdentifierString&) { states.push_back(s); });
    cp->Enable();
    vehicle(3);
    cp->OnV2GStateChanged(3);
    ASSERT_TRUE(cp->StartTransaction(txtest::token("AABB"), Trigger::Authorized, std::nullopt));
    settle();
    EXPECT_EQ(states, (std::vector<TransactionState>{TransactionState::TransactionStartingMetering,
                                                     TransactionState::TransactionOngoingCarPluggedIn}));
    EXPECT_EQ(ready, (std::vector<bool>{false, true}));
    // A response re-emits it, whatever its message id.
    devicemodel::CAuthCacheCtrlr cacheCtrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache(cacheCtrlr);
    EXPECT_TRUE(cp->OnTransactionEventResponse(QStringLiteral("foreign"), {}, cache));
    EXPECT_EQ(ready.back(), true);
    EXPECT_EQ(ready.size(), 3u);
    ASSERT_TRUE(cp->StopTransaction(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
    settle();
    EXPECT_EQ(ready[3], false) << "the stop withdraws it first";
    EXPECT_EQ(cp->GetTransactionState(), TransactionState::Idle);
    EXPECT_FALSE(cp->HasTransaction());
}

TEST_F(Connector, RestartWithARunningTransactionIsOccupied)
{
    cp->Enable();
    vehicle(3);
    cp->OnV2GStateChanged(3);
    ASSERT_TRUE(cp->StartTransaction(txtest::token("AABB"), Trigger::Authorized, std::nullopt));
    settle();
    const QString id = cp->GetTransactionId();
    hub->SetServiceRestarted(true);
    makeConnector();
    EXPECT_EQ(status(), QStringLiteral("Occupied"));
    EXPECT_EQ(cp->GetTransactionState(), TransactionState::TransactionOngoingCarPluggedIn);
    EXPECT_EQ(QString(cp->GetTransactionId()), id);
    EXPECT_TRUE(cp->IsTransactionIdToken(txtest::token("aabb"))) << "the owner's token still stops it";
}

} // namespace
