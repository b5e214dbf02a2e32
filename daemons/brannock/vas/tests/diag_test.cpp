// The GET routes: the station's current parameters from the SECC store, trouble codes and
// freeze frames from the real trouble-code daemon, the inventory from the co-processor fake.
#include "HandlerDriver.h"

#include "core/readers/PeerServices.h"
#include "core/store/cDatabase.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using vastest::HandlerDriver;
using vastest::Response;

namespace {

// Sends GET requests to a real cILFHttpServer and compares each answer with its source: values put
// into the test's own cDatabase, trouble codes of a running Faultwarden, or co-processor
// properties served by fakes. The peers are started once and shared by the suite, while store,
// handler and driver are new for each test. A test that changes a peer therefore affects those
// after it, which is why the one that stops Faultwarden has to come last.
const QString Faultwarden = QStringLiteral("de.tolvik.Faultwarden");
const QString Ican = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString Eep = QStringLiteral("de.Velmora.RPMsg.EEPController");

QJsonObject json(const Response& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

class Diagnostics : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        const QString persistence = station::qpath(QStringLiteral("/media/persistence/"));
        // Emptied before VaultKeeper starts, so that the suite does not begin with files left by
        // an earlier run.
        QDir(persistence + "vaultkeeper").removeRecursively();
        ASSERT_TRUE(stationtest::startVaultKeeper(vaultkeeper));
        troubleCodes = new stationtest::TroubleCodeDaemons;
        ASSERT_TRUE(troubleCodes->startFaultwarden());
        fakes = new standin::StandinClient({"--without", brannock::peers::coprocessorService},
                                           "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        // The peers go in the reverse order of their start. If the set-up stopped early, some
        // pointers are still null, and deleting null does nothing.
        delete fakes;
        delete troubleCodes;
        vaultkeeper.reset();
        fakes = nullptr;
        troubleCodes = nullptr;
    }

    Diagnostics()
        : bus(station::connectPrivateBus(QStringLiteral("vas-diag-test"))),
          handler(&db, bus, "00:01:87:0a:0b:0c", "fe80::201:87ff:fe0a:b0c", nullptr, nullptr), driver(handler)
    {
    }

    // Members are built in the order of their declaration, whatever the initializer list says:
    // handler takes bus and the address of db, and driver takes handler, so each must stay below
    // what it uses.
    QDBusConnection bus;
    cDatabase db;
    cILFHttpServer handler;
    HandlerDriver driver;
    static std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    static stationtest::TroubleCodeDaemons* troubleCodes;
    static standin::StandinClient* fakes;
};

std::unique_ptr<stationtest::DaemonRunner> Diagnostics::vaultkeeper;
stationtest::TroubleCodeDaemons* Diagnostics::troubleCodes = nullptr;
standin::StandinClient* Diagnostics::fakes = nullptr;

TEST_F(Diagnostics, VersionAndChargeParameters)
{
    Response r = driver.get("/v2gExt/ilf/version");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"EVSEversion":"1.3.0"})");

    // The answer is 0 at first, 1 once the store's flag is set, and 2 when the record also has an
    // own current marked as present. Setting 2.5 for L2 does not raise that mark by itself, so the
    // answer stays 1 until setHasEVSEOwnCurrentL2 is called.
    EXPECT_EQ(driver.get("/v2gExt/ilf/chargeParam").body, R"({"EVSEOwnCurrentAvail":0})");
    db.setEvseOwnCurrentAvail(true);
    EXPECT_EQ(driver.get("/v2gExt/ilf/chargeParam").body, R"({"EVSEOwnCurrentAvail":1})");
    cILFEVSEPowerParam p;
    p.setEVSEOwnCurrentL2(2.5);
    db.setEVSEPowerParam(p);
    EXPECT_EQ(driver.get("/v2gExt/ilf/chargeParam").body, R"({"EVSEOwnCurrentAvail":1})")
        << "an own current without its flag counts as none";
    p.setHasEVSEOwnCurrentL2(true);
    db.setEVSEPowerParam(p);
    EXPECT_EQ(driver.get("/v2gExt/ilf/chargeParam").body, R"({"EVSEOwnCurrentAvail":2})");
}

TEST_F(Diagnostics, PowerParamFirstAfterDiscoveryThenTheRecord)
{
    // Currents go out in tenths with the rest cut off: 16.09 becomes 160 and the own current 1.55
    // becomes 15. The first answer takes its maximum from this consolidated limit, later ones from
    // the record, where L1 has 10.0 and gives 100. A phase that was not detected is reported as 0
    // either way.
    db.setConsolidatedMaxCurrentLimit(16.09);
    db.setEVSEPowerParam(cILFEVSEPowerParam(10.0, 11.0, 12.0, 1.55, 0.0, 0.0));
    db.setIcanPhaseDetectedL2(false);
    db.setIcanPhaseDetectedL3(false);
    db.setFirstPowerParamRequest(true);
    QJsonObject first = json(driver.get("/v2gExt/ilf/powerParam"));
    EXPECT_EQ(first, (QJsonObject{{"EVSEMaxCurrentL1", 160}, {"EVSEMaxCurrentL2", 0}, {"EVSEMaxCurrentL3", 0},
                                  {"EVSEOwnCurrentL1", 15}, {"EVSEOwnCurrentL2", 0}, {"EVSEOwnCurrentL3", 0}}));
    // Answering lowers the flag, and that alone makes the next identical request use the record.
    EXPECT_FALSE(db.getFirstPowerParamRequest());
    QJsonObject second = json(driver.get("/v2gExt/ilf/powerParam"));
    EXPECT_EQ(second.value("EVSEMaxCurrentL1").toInt(), 100);
    EXPECT_EQ(second.value("EVSEMaxCurrentL2").toInt(), 0);
    db.setIcanPhaseDetectedL2(true);
    db.setIcanPhaseDetectedL3(true);
    QJsonObject third = json(driver.get("/v2gExt/ilf/powerParam"));
    EXPECT_EQ(third.value("EVSEMaxCurrentL2").toInt(), 110);
    EXPECT_EQ(third.value("EVSEMaxCurrentL3").toInt(), 120);
    db.setFirstPowerParamRequest(true);
    EXPECT_EQ(json(driver.get("/v2gExt/ilf/powerParam")).value("EVSEMaxCurrentL3").toInt(), 160);
}

TEST_F(Diagnostics, TroubleCodeListsAndFreezeFrames)
{
    FaultwardenDbusInterface peer(Faultwarden, "/", bus);
    // Twelve codes, 0x401000 to 0x40100B, are two more than the route hands out, so the cut to ten
    // becomes visible.
    for (int code = 0x401000; code < 0x401000 + 12; ++code)
        peer.SetDTCActive(code, QStringLiteral("vas test")).waitForFinished();
    const auto listed = [&] {
        return QJsonDocument::fromJson(peer.GetDTCsV2G(true).value().toUtf8()).object();
    };
    // The count may exceed 12 if the daemon lists other codes too. The reference list is read only
    // after all twelve have arrived, as the route must return its first ten in the same order.
    ASSERT_TRUE(stationtest::waitFor([&] { return listed().value("numDtc").toInt() >= 12; }, 10000));
    const QJsonArray all = listed().value("dtcId").toArray();

    stationtest::LogCapture log;
    const Response r = driver.get("/v2gExt/diag/events/active");
    EXPECT_EQ(r.status, 200);
    const QJsonObject active = json(r);
    EXPECT_EQ(active.value("numDtc").toInt(), 10);
    QJsonArray firstTen;
    for (int i = 0; i < 10; ++i)
        firstTen.append(all.at(i));
    EXPECT_EQ(active.value("dtcId").toArray(), firstTen);
    EXPECT_TRUE(log.contains(QStringLiteral("[VAS] [maxDTCListCheck] Available numDTCs: %1 Returned numDTCs: 10")
                                 .arg(all.size())));
    EXPECT_EQ(driver.get("/v2gExt/diag/events/inactive").status, 200);

    // The path carries the code in decimal, so 0x401003 is requested as 4198403. Either a JSON
    // object or a single blank is accepted as the frame.
    const Response frame = driver.get("/v2gExt/diag/freezeFrames/" + QByteArray::number(0x401003));
    EXPECT_EQ(frame.status, 200);
    EXPECT_TRUE(frame.body == " " || QJsonDocument::fromJson(frame.body).isObject()) << frame.body.constData();
    const Response unknown = driver.get("/v2gExt/diag/freezeFrames/17");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, " ");
    EXPECT_TRUE(log.contains("[VAS] [FreezeFrame]: Invalid DTC code requested"));
    // Anything below the base path before the route's part is ignored; the code is the last segment.
    log.clear();
    const Response prefixed = driver.get("/v2gExt/ev/v2gExt/diag/freezeFrames/x/17");
    EXPECT_EQ(prefixed.status, 400);
    EXPECT_EQ(prefixed.body, " ");
    EXPECT_TRUE(log.contains("[VAS] [cILFHttpServer] Get Diag Freeze Frames with DTCCode: 17"));
    log.clear();
    // Text that is not a number is read as code 0 and then refused like an unknown code.
    EXPECT_EQ(driver.get("/v2gExt/diag/freezeFrames/abc").status, 400);
    EXPECT_TRUE(log.contains("[VAS] [cILFHttpServer] Get Diag Freeze Frames with DTCCode: 0"));
}

TEST_F(Diagnostics, InventoryWithAndWithoutTheCoprocessor)
{
    fakes->setServiceRegistered(brannock::peers::coprocessorService, false);
    stationtest::LogCapture log;
    Response r = driver.get("/v2gExt/diag/inventory");
    EXPECT_EQ(r.status, 200);
    // The co-processor's fields are empty but still present as keys. The two addresses were given
    // to the handler's constructor and need no peer.
    EXPECT_EQ(json(r), (QJsonObject{{"serialNo", ""}, {"hwVersion", ""}, {"swVersion", ""}, {"partNoBrand", ""},
                                    {"partNoHw", ""}, {"KORAM", ""}, {"macAddr", "00:01:87:0a:0b:0c"},
                                    {"ipAddr", "fe80::201:87ff:fe0a:b0c"}}));
    // An absent peer is a failed read, nothing worse.
    EXPECT_FALSE(log.contains(QStringLiteral("default"), QtCriticalMsg, QString())) << log.dump().toStdString();

    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
    ASSERT_TRUE(fakes->setProperty(Eep, "propEepSysSerialNumber", "SN-0042"));
    ASSERT_TRUE(fakes->setProperty(Eep, "propEepSysEcuHardwareVersionNumber", "HW 1.2"));
    // The Hebrew text is refused, which leaves partNoBrand empty, while the umlauts in the KORAM
    // text pass. Of the software version set below, only the part before the line break is
    // reported.
    ASSERT_TRUE(fakes->setProperty(Eep, "propEepSysEcuHardwareNumber", QString::fromUtf8("שלום")));
    ASSERT_TRUE(fakes->setProperty(Eep, "propEepSysPartNumber", "P-77"));
    ASSERT_TRUE(fakes->setProperty(Eep, "propEepSysKoramIdentification", QString::fromUtf8("KORAM ÄÖÜ")));
    ASSERT_TRUE(fakes->setProperty(Ican, "oemSWVersion", "4.1.7\nbuild 2026-12-01"));
    // The proxies learn of the service's return from the bus's own signal.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return json(driver.get("/v2gExt/diag/inventory")).value("serialNo") == QLatin1String("SN-0042"); }, 5000));
    r = driver.get("/v2gExt/diag/inventory");
    EXPECT_EQ(json(r), (QJsonObject{{"serialNo", "SN-0042"}, {"hwVersion", "HW 1.2"}, {"swVersion", "4.1.7"},
                                    {"partNoBrand", ""}, {"partNoHw", "P-77"},
                                    {"KORAM", QString::fromUtf8("KORAM ÄÖÜ")}, {"macAddr", "00:01:87:0a:0b:0c"},
                                    {"ipAddr", "fe80::201:87ff:fe0a:b0c"}}));
    EXPECT_TRUE(log.contains("[VAS] [DiagInventory] serialNo: SN-0042"));
    EXPECT_TRUE(log.contains("[VAS] [DiagInventory] partNoBrand:"));

    // A character beyond the basic plane is refused like one of the right-to-left scripts.
    ASSERT_TRUE(fakes->setProperty(Eep, "propEepSysPartNumber", QString::fromUtf8("P-77 \xF0\x9F\x94\x8C")));
    // The whole field is emptied, so the valid P-77 in front of the character goes too. The key
    // must still be there, since a missing one would not equal an empty string.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return json(driver.get("/v2gExt/diag/inventory")).value("partNoHw") == QLatin1String(""); }, 5000));
}

// Kept last: the trouble-code daemon leaves the bus.
TEST_F(Diagnostics, SilentTroubleCodeDaemon)
{
    troubleCodes->stopFaultwarden();
    ASSERT_FALSE(stationtest::busNameOwned(Faultwarden));
    stationtest::LogCapture log;
    Response r = driver.get("/v2gExt/diag/events/active");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}");
    // This is 0x401000, a code the earlier test set. Without the daemon the client gets the same
    // 400 and blank as for an unknown code, and only the log line tells the two cases apart; the
    // list route answers 200 with an empty object instead.
    r = driver.get("/v2gExt/diag/freezeFrames/4198400");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, " ");
    EXPECT_TRUE(log.contains("[VAS] [FreezeFrame] DTC handler returned invalid data for DTC code: 4198400"));
    EXPECT_FALSE(log.contains(QStringLiteral("default"), QtCriticalMsg, QString())) << log.dump().toStdString();
}

} // namespace
