// The connector's status for each vehicle charge state, reservation and connecting flag, and
// the status names of the log lines.

#include "core/ConnectorStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectorStatus, VehicleStateTable)
{
    struct Case
    {
        int vehicle;
        bool reserved;
        bool connecting;
        const char* status; // nullptr: unchanged
    };
    const Case cases[] = {
        {0, true, false, "Reserved"},     {0, true, true, "Reserved"},      {0, false, true, "Available"},
        {1, false, false, "Occupied"},    {1, false, true, "Occupied"},     {1, true, true, "Occupied"},
        {1, true, false, "Reserved"},     {2, true, false, "Faulted"},      {2, false, true, "Faulted"},
        {3, true, false, "Occupied"},     {4, true, false, "Occupied"},     {5, false, false, "Occupied"},
        {6, true, true, "Occupied"},      {-1, false, false, nullptr},      {7, true, false, nullptr},
    };
    for (const Case& c : cases) {
        const auto status = StatusForVehicleState(c.vehicle, c.reserved, c.connecting);
        SCOPED_TRACE(testing::Message() << "vehicle " << c.vehicle << ", reserved " << c.reserved << ", connecting "
                                        << c.connecting);
        ASSERT_EQ(status.has_value(), c.status != nullptr);
        if (status) {
            EXPECT_EQ(status->toString(), QString::fromLatin1(c.status));
        }
    }
}

TEST(ConnectorStatus, Names)
{
    using ocpp2::type::ConnectorStatusEnum;
    EXPECT_EQ(ConnectorStatusText(ocpp2_enum_decl::ConnectorStatusEnum::Unavailable), QStringLiteral("Unavailable"));
    EXPECT_EQ(ConnectorStatusText(ocpp2_enum_decl::ConnectorStatusEnum::Reserved, true), QStringLiteral("Reserved"));
    for (const int unset : {-1, 5}) {
        EXPECT_EQ(ConnectorStatusText(ConnectorStatusEnum::fromNumber(unset)), QString()) << unset;
        EXPECT_EQ(ConnectorStatusText(ConnectorStatusEnum::fromNumber(unset), true), QStringLiteral("<Unset>")) << unset;
    }
}

} // namespace
