// SHIP discovery: the TXT-record reader on hand-written entries, and a stack without an
// mDNS daemon.
#include "zez/zez_ship_discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zez_ship_discovery;

namespace {

// Forty lowercase hex digits, the form the reader has to hand back. The refused records below are
// cut or altered from it.
const std::string kSki = "0123456789abcdef0123456789abcdef01234567";

TEST(ShipTxtRecord, ReadsTheKeysAndRefusesIncompleteRecords)
{
    ShipService service;
    // The SKI goes in with capitals in its first half and must come out equal to the lowercase
    // kSki. "flag" has no equals sign and must not spoil the record, and of the two "id" entries
    // the first has to win.
    ASSERT_TRUE(readTxtRecord({"txtvers=1", "id=Demo-EVSE-1", "path=/ship/", "ski=" + std::string("0123456789ABCDEF0123456789abcdef01234567"),
                               "register=true", "brand=Demo", "model=M1", "type=EVSE", "flag", "id=Second"},
                              service));
    EXPECT_EQ(service.shipId, "Demo-EVSE-1");
    EXPECT_EQ(service.path, "/ship/");
    EXPECT_EQ(service.ski, kSki);
    EXPECT_TRUE(service.registerFlag);
    EXPECT_EQ(service.brand, "Demo");
    EXPECT_EQ(service.model, "M1");
    EXPECT_EQ(service.type, "EVSE");

    // Apart from the empty record, each one breaks a single rule and keeps the rest whole, so the
    // printed entries point at the rule that let it through. The two spoilt SKIs have 39 digits,
    // and 40 with a final "g".
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"txtvers=2", "id=a", "path=/", "ski=" + kSki, "register=false"},
        {"id=a", "path=/", "ski=" + kSki, "register=false"},
        {"txtvers=1", "path=/", "ski=" + kSki, "register=false"},
        {"txtvers=1", "id=", "path=/", "ski=" + kSki, "register=false"},
        {"txtvers=1", "id=a", "ski=" + kSki, "register=false"},
        {"txtvers=1", "id=a", "path=/", "ski=" + kSki.substr(1), "register=false"},
        {"txtvers=1", "id=a", "path=/", "ski=" + kSki.substr(1) + "g", "register=false"},
        {"txtvers=1", "id=a", "path=/", "ski=" + kSki},
        {"txtvers=1", "id=a", "path=/", "ski=" + kSki, "register=yes"},
    };
    for (const auto& entries : bad) {
        ShipService out;
        EXPECT_FALSE(readTxtRecord(entries, out)) << ::testing::PrintToString(entries);
    }

    ShipService written;
    written.shipId = "Demo-EVSE-1";
    written.path = "/ship/";
    written.ski = kSki;
    written.brand = "Demo";
    const std::vector<std::string> entries = writeTxtRecord(written);
    // The version entry has to lead the written list, not merely be somewhere in it.
    EXPECT_EQ(entries.front(), "txtvers=1");
    ShipService again;
    ASSERT_TRUE(readTxtRecord(entries, again));
    EXPECT_EQ(again.brand, "Demo");
    // The flag was never set in `written`, yet the key must have been written as false: a record
    // without "register" is refused above.
    EXPECT_FALSE(again.registerFlag);
}

class Quiet : public ShipDiscoveryListener
{
public:
    void onServiceAdded(const ShipService&) override {}
    void onServiceRemoved(const ShipService&) override {}
    void onOwnServiceRegistered(const ShipService&) override {}
    void onOwnServiceRemoved(const ShipService&) override {}
};

TEST(ShipDiscovery, WithoutDaemonRegistrationFailsCleanly)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ship-test-bus", 1);
    // The address set above names a socket that does not exist, so the system bus is out of reach
    // even on a machine that runs a daemon.
    ShipDiscovery discovery("_ship._tcp", "", std::make_shared<Quiet>());
    EXPECT_FALSE(discovery.registerService("Demo-EVSE-1", "/ship/", kSki, "", 4712));
    EXPECT_FALSE(discovery.isServiceRegistered());
    EXPECT_FALSE(discovery.startServiceResolver());
    EXPECT_FALSE(discovery.isServiceResolverRunning());
    // Neither the registration nor the resolver ever started, and ending both must still be
    // harmless.
    discovery.unregisterService();
    discovery.stopServiceResolver();
    // Our own record must be valid before anything is asked of the daemon.
    EXPECT_FALSE(discovery.registerService("Demo-EVSE-1", "/ship/", "nope", "", 4712));
}

} // namespace
