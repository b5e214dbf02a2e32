// The OCMF identification of metering requests for every token type, link and means of
// authorization.

#include "core/MeteringIdentification.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Expected
{
    int type;
    int level;
    int rfid;
    int ocpp; // -1: the default association of the link and the authorization
    int iso;
    int plmn;
};

TEST(MeteringIdentification, TableOfTokenTypes)
{
    // Index: IdTokenEnum number; the last two rows are out of range.
    const std::pair<int, Expected> rows[] = {
        {0, {60, 2, 0, 1, 0, 0}},      // Central: OCPP_RS
        {1, {20, 21, 0, -1, 1, 0}},    // eMAID
        {2, {10, 1, 2, -1, 0, 0}},     // ISO14443
        {3, {11, 21, 2, -1, 0, 0}},    // ISO15693
        {4, {90, 1, 0, -1, 0, 0}},     // KeyCode
        {5, {70, 1, 0, 0, 0, 0}},      // Local: OCPP_NONE
        {6, {70, 1, 0, -1, 0, 0}},     // MacAddress
        {7, {0, 0, 0, 0, 0, 0}},       // NoAuthorization
        {-1, {2, 203, -1, -1, -1, -1}},
        {8, {2, 203, -1, -1, -1, -1}},
    };
    struct Link
    {
        bool tls;
        AuthorizationKind kind;
        int defaultOcpp;
        int centralOcpp;
    };
    const Link links[] = {
        {false, AuthorizationKind::CSMS, 4, 1},
        {true, AuthorizationKind::CSMS, 5, 2},
        {true, AuthorizationKind::Cache, 6, 2},
        {false, AuthorizationKind::LocalAuthList, 7, 1},
        {true, AuthorizationKind::Remote, 5, 2},
    };
    for (const auto& [tokenType, e] : rows) {
        for (const Link& link : links) {
            const MeteringIdentification id = IdentificationFor(tokenType, link.tls, link.kind);
            int ocpp = e.ocpp < 0 ? link.defaultOcpp : e.ocpp;
            if (tokenType == 0)
                ocpp = link.centralOcpp;
            const std::array<int, 4> flags{{e.rfid, ocpp, e.iso, e.plmn}};
            SCOPED_TRACE(testing::Message() << "token type " << tokenType << ", tls " << link.tls << ", kind "
                                            << static_cast<int>(link.kind));
            EXPECT_EQ(id.type, e.type);
            EXPECT_EQ(id.level, e.level);
            EXPECT_EQ(id.flags, flags);
        }
    }
}

} // namespace
