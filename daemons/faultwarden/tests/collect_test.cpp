#include "DbFixture.h"
#include "FakePeers.h"
#include "LogCapture.h"

#include "CCurrentValues.h"
#include "CDtcEntry.h"
#include "CQJsonHelper.h"

#include "standin/StandinClient.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>

#include <nlohmann/json.hpp>

using nlohmann::json;

class FaultwardenCollect : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        auto& root = stationtest::station().root;
        ASSERT_TRUE(root.writeFile("/proc/cmdline", "console=ttymxc0 root=/dev/mmcblk3p5 rootwait\n"));
        // 204800 kB divided by 1024 gives the 200 expected as linuxRamFree.
        ASSERT_TRUE(root.writeFile("/proc/meminfo", "MemTotal: 1 kB\nMemFree:   204800 kB\n"));
    }
    void TearDown() override
    {
        // The base class waits for running jobs first, as they may still read the two files
        // removed below.
        DbFixture::TearDown();
        auto& root = stationtest::station().root;
        QFile::remove(root.file("/proc/cmdline"));
        QFile::remove(root.file("/proc/meminfo"));
    }

    json frameOf(int code) { return parsed(db->GetDTC(code))["freezeframe"]; }
};

TEST_F(FaultwardenCollect, EveryPeerFeedsItsFields)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    // The elapsed time lies above the signed 32-bit maximum of 2147483647 and must come through
    // unsigned; the free sizes lose their fraction, 10.9 becoming 10.
    ASSERT_TRUE(sim.setProperty("de.Velmora.sysCtrl.PowerController", "currentDeviceState",
                                R"({"elapsedTimeSinceStart":4000000000,"part1AvailableRom":10.9,"part2AvailableRom":-20})"));
    ASSERT_TRUE(sim.setProperty("de.Velmora.ZURovu.NetworkController", "wifi_mac_address", "AA:bb:01:02:03:04"));
    ASSERT_TRUE(sim.setProperty("de.Velmora.ZURovu.WifiNetStatus", "wifi_connection_state", 259));
    ASSERT_TRUE(sim.setProperty("de.Velmora.ZURovu.ModemNetStatus", "modem_state", 2));
    ASSERT_TRUE(sim.setProperty("de.Velmora.ZURovu.GlobalNetStatus", "global_connection_state", 4));

    FakePeers peers;
    // Fractions are cut, not rounded: 16.9 A gives 16 and 230.7 V gives 230. A text in place of a
    // number, or a phase that is no object, gives -1 for that field alone, so the voltage of L2
    // still arrives.
    peers.ican.energy = R"({"L1":{"Ampere":16.9,"Power":1,"Volts":230.7},"L2":{"Ampere":"x","Volts":231},"L3":5})";
    peers.ican.cp = R"({"LevelHigh":11.9,"LevelLow":-12.5,"PwmDuty":254})";
    // The frame keeps the low 16 bits, 0x2345.
    peers.ican.m4State = 0x12345;
    // The frame keeps 8 bits: 300 - 256 = 44. The reduction percentage of 300 below wraps to 44 in
    // the same way.
    peers.scc.chargeState = 300;
    peers.scc.qcaLinkState = 5;
    // Temperatures are signed 8-bit values: 130.7 is cut to 130, which wraps to 130 - 256 = -126,
    // while -20.5 is cut towards zero to -20.
    peers.frostLine.temperatures = R"({"ComCPU":1,"PwrMCU":-20.5,"DevTempSensor":1,"DevHumiSensor":1,"HmiBoardTemp":1,
        "InputPath":130.7,"OutputPath":40,"Relais":50.2,"EMMC":60,"EnergyMeter":1,"LTE":1,"ReductionPercentage":300})";
    peers.saltmarsh.details = R"({"totalChargingTime":70000,"totalEnergy":5})";
    ASSERT_TRUE(peers.serveICan());
    ASSERT_TRUE(peers.serveScc());
    ASSERT_TRUE(peers.serveFrostLine());
    ASSERT_TRUE(peers.serveSaltmarsh());

    restoreEmpty();
    db->SetDTCActive(0x300001, "peers");
    ASSERT_TRUE(stationtest::waitFor([&] { return db->pendingActivations() == 0; }, 20000));
    const json f = frameOf(0x300001);
    EXPECT_EQ(f["acVoltageL1"], 230);
    EXPECT_EQ(f["acCurrentL1"], 16);
    EXPECT_EQ(f["acVoltageL2"], 231);
    EXPECT_EQ(f["acCurrentL2"], -1);
    EXPECT_EQ(f["acVoltageL3"], -1);
    EXPECT_EQ(f["cpLow"], -12);
    EXPECT_EQ(f["cpHigh"], 11);
    EXPECT_EQ(f["cpPwm"], 254);
    EXPECT_EQ(f["m4coreStatus"], 0x2345);
    EXPECT_EQ(f["chargingState"], 44);
    EXPECT_EQ(f["cpPlcModemStatus"], 5);
    EXPECT_EQ(f["tempInput"], -126);
    EXPECT_EQ(f["tempOutput"], 40);
    EXPECT_EQ(f["tempRelay"], 50);
    EXPECT_EQ(f["tempEMMC"], 60);
    EXPECT_EQ(f["tempUC"], -20);
    EXPECT_EQ(f["tempCable"], 0);
    EXPECT_EQ(f["derating"], 44);
    // 70000 - 65536 = 4464, the low 16 bits of the charging time.
    EXPECT_EQ(f["operationTime"], 70000 & 0xFFFF);
    EXPECT_EQ(f["upTime"], 4000000000u);
    EXPECT_EQ(f["userdataPart1FreeMem"], 10);
    EXPECT_EQ(f["userdataPart2FreeMem"], -20);
    EXPECT_EQ(f["mac"], json::parse("[170,187,1,2,3,4]"));
    // 259 is 256 + 3, so 3 remains.
    EXPECT_EQ(f["wifiStatus"], 3) << "low 8 bits of the property";
    EXPECT_EQ(f["lteModemStatus"], 2);
    EXPECT_EQ(f["ethernetStatus"], 1);
    EXPECT_EQ(f["connMgrStatus"], 4);
    EXPECT_EQ(f["linuxRamFree"], 200);
    EXPECT_EQ(f["rootPart1FreeMem"], -1) << "booted from the second root partition";
    EXPECT_GE(f["rootPart2FreeMem"].get<int>(), 0);

    // The purge tells the co-processor, even when nothing changed.
    db->PurgeDTCs();
    ASSERT_TRUE(stationtest::waitFor([&] { return peers.ican.clearWrites.load() == 1; }, 5000));
    EXPECT_TRUE(peers.ican.lastClear);
    db->PurgeDTCsFromPWR();
    // The predicate never holds, so this is a plain 300 ms wait in which a second write could
    // still arrive; the purge from the power board must not cause one.
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(peers.ican.clearWrites.load(), 1);
    sim.stop();
}

TEST_F(FaultwardenCollect, GarbageFromPeersKeepsDefaults)
{
    FakePeers peers;
    peers.ican.energy = "not json";
    // Both keys are present but of the wrong type, a text and a null, so neither replaces the
    // default of 0.
    peers.ican.cp = R"({"LevelLow":"1","PwmDuty":null})";
    peers.frostLine.temperatures = R"({"InputPath":40})"; // incomplete: the whole record is refused
    peers.saltmarsh.details = "[]";
    ASSERT_TRUE(peers.serveICan());
    ASSERT_TRUE(peers.serveFrostLine());
    ASSERT_TRUE(peers.serveSaltmarsh());

    LogCapture capture;
    restoreEmpty();
    db->SetDTCActive(0x300001, QString());
    ASSERT_TRUE(stationtest::waitFor([&] { return db->pendingActivations() == 0; }, 20000));
    const json f = frameOf(0x300001);
    EXPECT_EQ(f["acVoltageL1"], -1);
    EXPECT_EQ(f["cpLow"], 0);
    EXPECT_EQ(f["cpPwm"], 0);
    EXPECT_EQ(f["tempInput"], 0);
    EXPECT_EQ(f["operationTime"], 0);
    // The energy text is no JSON either, yet this message is not expected for it; below it comes
    // from broken temperature text.
    EXPECT_FALSE(capture.contains("[CQJsonHelper] Invalid JSON string!"));

    // The property reads the member directly, so the next collection sees the new text without
    // registering again.
    peers.frostLine.temperatures = "{broken";
    activate(0x300001);
    EXPECT_TRUE(capture.contains("[CQJsonHelper] Invalid JSON string! Returning empty object."));
}

TEST_F(FaultwardenCollect, HangingPeerHoldsOnlyItsPoolThread)
{
    FakePeers peers;
    ASSERT_TRUE(peers.serveHangingScc());
    restoreEmpty();
    db->SetDTCActive(0x300001, QString());
    // The job is stuck on the SECC; the database still answers at once.
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(db->pendingActivations(), 1);
    QElapsedTimer clock;
    clock.start();
    // The activation changes the state only after its collection, so the code is in neither list
    // while the job hangs.
    EXPECT_EQ(parsed(db->GetDTCs()), json::parse(R"({"active_dtcs":[],"passive_dtcs":[]})"));
    db->SetDTCPassive(0x100000);
    db->manageDTCs(1);
    EXPECT_LT(clock.elapsed(), 100);
    // Without the release the job would go on waiting for the SECC's answer.
    peers.releaseHangingScc();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->pendingActivations() == 0; }, 20000));
    EXPECT_EQ(db->GetDtcState(0x300001), DTC_STATE_ACTIVE);
}

TEST_F(FaultwardenCollect, PurgeDoesNotWaitForTheCoProcessor)
{
    // The fake co-processor answers from this thread: a purge that waited for the property
    // write would sit out the proxy's time-out.
    FakePeers peers;
    ASSERT_TRUE(peers.serveICan());
    restoreEmpty();
    QElapsedTimer clock;
    clock.start();
    db->PurgeDTCs();
    EXPECT_LT(clock.elapsed(), 1000);
    // The fake handles the write only now, while this wait processes events.
    ASSERT_TRUE(stationtest::waitFor([&] { return peers.ican.clearWrites.load() == 1; }, 5000));
    EXPECT_TRUE(peers.ican.lastClear);
}

TEST_F(FaultwardenCollect, CurrentValuesFollowTheConnectionManager)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.setProperty("de.Velmora.ZURovu.NetworkController", "wifi_mac_address", "01:02:03:04:05:06"));
    ASSERT_TRUE(sim.setProperty("de.Velmora.ZURovu.WifiNetStatus", "wifi_connection_state", 7));
    db->start();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->currentValues().snapshot().macLength == 6; }, 5000));
    EXPECT_EQ(db->currentValues().snapshot().wifiStatus, 7);
    EXPECT_EQ(db->currentValues().snapshot().mac[5], 6);

    ASSERT_TRUE(sim.emitSignal("de.Velmora.ZURovu.WifiNetStatus", "wifi_connection_state_changed", {-3}));
    // A negative state becomes 255, not its low byte, which would be 253 for -3.
    ASSERT_TRUE(stationtest::waitFor([&] { return db->currentValues().snapshot().wifiStatus == 255; }, 5000));
    ASSERT_TRUE(sim.emitSignal("de.Velmora.ZURovu.WifiNetStatus", "wifi_connection_state_changed", {12}));
    ASSERT_TRUE(stationtest::waitFor([&] { return db->currentValues().snapshot().wifiStatus == 12; }, 5000));
    sim.stop();
}
