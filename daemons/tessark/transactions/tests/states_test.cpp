// The names the transaction logs print for its states and for the vehicle charge states.

#include "core/TransactionState.h"

#include <QVariant>

#include <gtest/gtest.h>


namespace {

TEST(TransactionStates, NamesAndRunningStates)
{
    struct Case
    {
        int value;
        const char* name;
        bool running;
    };
    // The values -1 and 10 lie just outside the states 0 to 9 and get the fallback name. Running
    // covers 1 to 4 only: from 5 on the transaction is already stopping or over.
    const Case cases[] = {
        {-1, "<UnknownTransactionState>", false},
        {0, "Idle", false},
        {1, "TransactionStartingMetering", true},
        {2, "Started", true},
        {3, "TransactionOngoingWaitingForCarPlugIn", true},
        {4, "TransactionOngoingCarPluggedIn", true},
        {5, "TransactionStoppingWaitToStopCharging", false},
        {6, "TransactionStoppingMetering", false},
        {7, "TransactionStoppingMeteringEichrechtAfterPowerLoss", false},
        {8, "TransactionFinalize", false},
        {9, "Finished", false},
        {10, "<UnknownTransactionState>", false},
    };
    for (const Case& c : cases) {
        const auto state = static_cast<TransactionState>(c.value);
        EXPECT_STREQ(TransactionStateText(state), c.name) << c.value;
        EXPECT_EQ(IsTransactionRunning(state), c.running) << c.value;
    }
}

TEST(TransactionStates, VehicleChargeStateNames)
{
    // Shifted by one so that -1 can be looked up: value 5 reads names[6], "Active". The values -1
    // and 7 have no name and give an empty text.
    const char* names[] = {"", "Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished", ""};
    for (int value = -1; value <= 7; ++value)
        EXPECT_STREQ(VehicleChargeStateText(value), names[value + 1]) << value;
}

TEST(TransactionStates, MetaTypeCarriesTheState)
{
    // A failed conversion would return the zero value, Idle, so a state other than Idle is carried
    // here.
    const QVariant v = QVariant::fromValue(TransactionState::TransactionFinalize);
    EXPECT_EQ(v.value<TransactionState>(), TransactionState::TransactionFinalize);
}

} // namespace
