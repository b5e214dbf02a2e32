// The trouble-code reader: configuration and lists into the hub at every service start and
// with every change, and the energy meter's signed-reading result as the metering code.

#include "ReaderFixture.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "station/runtime.h"

#include "readers/CDTCSync.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace readertest;

namespace {

class DtcReader : public ReaderFixture
{
protected:
    void start() { startReader<CDTCSync>(EReader::Dtc, [](CDTCSync& reader) { reader.Init(); }); }
    QList<int> codes(const DtcList& list)
    {
        QList<int> found;
        for (const DtcConfigEntry& entry : list)
            found.append(entry.code);
        return found;
    }
};

constexpr int kMetering = 0x300400; // 3146752

} // namespace

TEST_F(DtcReader, MeterResultsSetTheMeteringCodeInTheRealDaemon)
{
    stationtest::TroubleCodeDaemons daemons;
    ASSERT_TRUE(daemons.startPersistency() && daemons.startFaultwarden());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    start();
    ASSERT_TRUE(waitForLog("[DTCSync] Dbus is available - start reading immediately"));
    ASSERT_TRUE(waitForLog("[DTCSync] Starting late"));

    hub->SetEnergyMeterErrorActive(1);
    hub->SetEnergyMeterErrorActive(1);
    ASSERT_TRUE(waitFor([&] { return codes(hub->GetActiveDTCs()).contains(kMetering); }, 15000));
    // The configuration came with the start: the code's classification is the daemon's.
    EXPECT_EQ(hub->GetActiveDTCs().first().classification, 1);
    ASSERT_TRUE(waitFor([&] { return monitor.arguments("SetDTCActive").size() == 2; }));
    EXPECT_EQ(monitor.arguments("SetDTCActive"), (QStringList{R"(3146752 "")", R"(3146752 "")"}));

    hub->SetEnergyMeterErrorActive(2);
    ASSERT_TRUE(waitForLog("[CDTCSync] Error ID is not correct"));
    hub->SetEnergyMeterErrorPassive(1);
    // A change to passive comes with bDTCAdded false and is stored the same.
    ASSERT_TRUE(waitFor([&] { return codes(hub->GetPassiveDTCs()).contains(kMetering); }, 15000));
    EXPECT_TRUE(hub->GetActiveDTCs().isEmpty());
    ASSERT_TRUE(waitFor([&] { return monitor.arguments("SetDTCPassive").size() == 1; }));
    EXPECT_EQ(monitor.arguments("SetDTCActive").size(), 2);
    EXPECT_EQ(monitor.arguments("SetDTCPassive"), QStringList{"3146752"});
    EXPECT_EQ(monitor.signatureOf("SetDTCActive"), "is");
    EXPECT_EQ(monitor.signatureOf("SetDTCPassive"), "i");
}

TEST_F(DtcReader, FailuresOfTheDaemonKeepTheHubsTexts)
{
    // Not there: requests are lost with the warning.
    start();
    hub->SetEnergyMeterErrorActive(1);
    ASSERT_TRUE(waitForLog("Faultwarden client is not valid yet"));

    // The fake answers the configuration with an error: an empty text, the hub's line.
    ASSERT_TRUE(fakes->replyWithError(kFaultwarden, "GetConfig", "org.freedesktop.DBus.Error.Failed", "broken"));
    ASSERT_TRUE(fakes->replyWith(kFaultwarden, "GetDTCs", {QStringLiteral(R"({"active_dtcs":[],"passive_dtcs":[]})")}));
    ASSERT_TRUE(registerService(kFaultwardenService, true));
    ASSERT_TRUE(waitForLog("[DTCSync] Starting late"));
    ASSERT_TRUE(waitForLog("[DB] Failed to parse DTC config from JSON"));
    ASSERT_TRUE(fakes->waitForCalls(kFaultwarden, "GetDTCs", 1, 5000)); // the start's read is over

    // A list change with a configured code, announced with bDTCAdded false.
    ASSERT_TRUE(fakes->replyWith(kFaultwarden, "GetConfig",
                                 {QStringLiteral(R"([{"classification":3,"code":4202500,"description":"x"}])")}));
    ASSERT_TRUE(registerService(kFaultwardenService, false));
    ASSERT_TRUE(waitForLog("[DTCSync] DTC Service was stopped during runtime"));
    ASSERT_TRUE(registerService(kFaultwardenService, true));
    // Its lists read: the reader's signal subscription went to the bus before that call.
    ASSERT_TRUE(fakes->waitForCalls(kFaultwarden, "GetDTCs", 2, 5000));
    ASSERT_TRUE(fakes->emitSignal(kFaultwarden, "SigUpdatedDTCs",
                                  {QStringLiteral(R"({"active_dtcs":[4202500],"passive_dtcs":[]})"), false}));
    ASSERT_TRUE(waitFor([&] { return codes(hub->GetActiveDTCs()) == QList<int>{0x402004}; }));

    // Gone again: the hub keeps the lists.
    ASSERT_TRUE(registerService(kFaultwardenService, false));
    ASSERT_TRUE(waitForLog("[DTCSync] DTC Service was stopped during runtime", 2));
    EXPECT_EQ(codes(hub->GetActiveDTCs()), QList<int>{0x402004});
    hub->SetEnergyMeterErrorPassive(1);
    ASSERT_TRUE(waitForLog("Faultwarden client is not valid yet", 2));
    EXPECT_EQ(fakes->callCount(kFaultwarden, "SetDTCPassive"), 0);
}
