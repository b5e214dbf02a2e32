// The energy-meter reader against the stand-in's "de.velmorakro.emm" and the device-temperature
// reader against the peer fake of "de.Velmora.frostline", on the private bus.

#include "ReaderHarness.h"

#include "readers/SystemDeviceTemperaturesReader.h"
#include "readers/cEnergyMeterStatusReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks two readers that get their values in different ways: the meter reader reads once at each
// service start and then follows signals, while the temperature reader polls. Each test drives its
// own simulated process, switches the service's bus name off and on, and compares what reaches the
// recording store. Properties and signals are set separately in the simulation, which lets the
// tests tell a value that was read from one that was signalled.
const QString kEmm = QStringLiteral("de.velmorakro.emm");
const QString kFrostline = QStringLiteral("de.Velmora.frostline");

// Started on first use and then kept for the whole run. Only the meter test uses this process, so
// running the temperature test alone does not start it. A failed start is recorded without
// stopping the caller, which is why the test asserts isRunning().
standin::StandinClient& outside()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kEmm});
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// A second process with its own program path, used by the temperature test alone.
standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kFrostline},
                                                          QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// Takes the process as a parameter because the two services live in different ones. It returns
// true at once if the name already has the wanted state, and otherwise waits up to 5 seconds for
// the bus to show the change.
bool setRegistered(standin::StandinClient& sim, const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    return sim.setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

// A meter-state signal is handled after everything signalled before it.
bool settled(cRecordingDatabase& store, const QString& marker)
{
    // The marker must not have been used since the last store.clear(); an older entry with the
    // same text would end the wait at once and prove nothing.
    return outside().emitSignal(kEmm, "meterStatesChanged", {marker})
        && stationtest::waitFor([&] { return store.calls().contains("SetSystemEnergyMeterState(" + marker + ")"); },
                                5000);
}

TEST(EnergyMeterReader, ReadsOnStartAndEachSignalRefreshesItsPartner)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(sim.storeProperty(kEmm, "identifications", QStringLiteral("{\"id\":\"M1\"}")));
    ASSERT_TRUE(sim.storeProperty(kEmm, "energyImported", QStringLiteral("{\"Wh\":10}")));
    ASSERT_TRUE(sim.storeProperty(kEmm, "meterStates", QStringLiteral("{\"ok\":true}")));
    // The name is taken away before the reader starts, so the first part covers a start without
    // the service and the values arrive only after registration.
    ASSERT_TRUE(setRegistered(sim, kEmm, false));

    cReaderThread<cEnergyMeterStatusReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cEnergyMeterStatusReader] dbus is not registered!!!"); }, 5000));
    ASSERT_TRUE(setRegistered(sim, kEmm, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    // Three calls show that the start has read its values; the marker then proves that no further
    // call slipped in before the exact comparison.
    ASSERT_TRUE(settled(store, "s1"));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemEnergyMeterInfo({\"id\":\"M1\"})", "SetSystemEnergyImported({\"Wh\":10})",
                                          "SetSystemEnergyMeterState({\"ok\":true})", "SetSystemEnergyMeterState(s1)"}));

    store.clear();
    ASSERT_TRUE(sim.emitSignal(kEmm, "energyImportedChanged", {QStringLiteral("{\"Wh\":11}")}));
    ASSERT_TRUE(sim.emitSignal(kEmm, "identificationsChanged", {QStringLiteral("{\"id\":\"M2\"}")}));
    ASSERT_TRUE(settled(store, "s2"));
    // The signals do not change the stored properties, so a partner that is read still shows M1 or
    // 10. An energy signal reads the meter info first and then stores its own 11; an info signal
    // stores M2 first and then reads the energy, which is 10 again.
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemEnergyMeterInfo({\"id\":\"M1\"})", "SetSystemEnergyImported({\"Wh\":11})",
                                          "SetSystemEnergyMeterInfo({\"id\":\"M2\"})", "SetSystemEnergyImported({\"Wh\":10})",
                                          "SetSystemEnergyMeterState(s2)"}));

    // A restart reads everything again through a new proxy; each signal still arrives once.
    store.clear();
    ASSERT_TRUE(setRegistered(sim, kEmm, false));
    // The stop must have been handled before the name returns, so that the calls below come from a
    // fresh start.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cEnergyMeterStatusReader] Service was stopped during runtime"); }, 5000));
    ASSERT_TRUE(setRegistered(sim, kEmm, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(settled(store, "s3"));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemEnergyMeterInfo({\"id\":\"M1\"})", "SetSystemEnergyImported({\"Wh\":10})",
                                          "SetSystemEnergyMeterState({\"ok\":true})", "SetSystemEnergyMeterState(s3)"}));

    // A change the old proxy delivers after the stop released it: its text is stored, the
    // partner is not read (there is no proxy to read it through).
    ASSERT_TRUE(setRegistered(sim, kEmm, false));
    // The log still holds the stop line of the first restart, so the test has to wait for a count
    // of two; contains() would be true immediately.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.count("[cEnergyMeterStatusReader] Service was stopped during runtime") == 2; }, 5000));
    store.clear();
    // The slots are called by name because the service is gone and can send no signal. The result
    // is compared without waiting, so this relies on invoke() returning only after the slot has
    // run.
    ASSERT_TRUE(reader.invoke("onNewEnergyMeterInfo", Q_ARG(QString, QStringLiteral("{\"id\":\"late\"}"))));
    ASSERT_TRUE(reader.invoke("onEnergyImportedChanged", Q_ARG(QString, QStringLiteral("{\"Wh\":12}"))));
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemEnergyMeterInfo({\"id\":\"late\"})", "SetSystemEnergyImported({\"Wh\":12})"}));
}

TEST(DeviceTemperaturesReader, PollsFromInitAndReadsOnlyWhileTheServiceIsThere)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.isRunning());
    // Stored before the service is registered, so the first successful tick finds 41.
    ASSERT_TRUE(sim.storeProperty(kFrostline, "getTemperatures", QStringLiteral("{\"relay\":41}")));
    ASSERT_TRUE(setRegistered(sim, kFrostline, false));
    // Counts warning-level lines only, matching on a part of the text.
    const auto warnings = [&] {
        return log.lines(QtWarningMsg).filter("[SystemDeviceTemperaturesReader] Could not read ReadDevice Temperature").size();
    };

    cReaderThread<SystemDeviceTemperaturesReader> reader(store, 50);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[SystemDeviceTemperaturesReader] dbus is not registered!!!"); }, 5000));
    // Two warnings show that polling goes on while the service is absent; one could come from a
    // single attempt.
    ASSERT_TRUE(stationtest::waitFor([&] { return warnings() >= 2; }, 5000));
    EXPECT_EQ(store.count(), 0);

    // The start reads nothing; the next tick does.
    ASSERT_TRUE(setRegistered(sim, kFrostline, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    // Only the first call is compared, as further ticks may already have stored the same value
    // again.
    EXPECT_EQ(store.calls().first(), "SetDeviceTemperatures({\"relay\":41})");
    // No signal is sent with the new value, so 55 can reach the store only through a later poll.
    ASSERT_TRUE(sim.storeProperty(kFrostline, "getTemperatures", QStringLiteral("{\"relay\":55}")));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return store.calls().contains("SetDeviceTemperatures({\"relay\":55})"); }, 5000));

    // Gone: no stop line, and the ticks warn again until it is back.
    const int before = warnings();
    ASSERT_TRUE(setRegistered(sim, kFrostline, false));
    ASSERT_TRUE(stationtest::waitFor([&] { return warnings() >= before + 2; }, 5000));
    // Unlike the meter reader, this one writes no stop line when its service leaves.
    EXPECT_FALSE(log.contains("[SystemDeviceTemperaturesReader] Service was stopped during runtime"));
    // A value not used before, set while the service is away. The store is not cleared, so 55
    // would already be found there, while 60 proves a read after the return.
    ASSERT_TRUE(sim.storeProperty(kFrostline, "getTemperatures", QStringLiteral("{\"relay\":60}")));
    ASSERT_TRUE(setRegistered(sim, kFrostline, true));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return store.calls().contains("SetDeviceTemperatures({\"relay\":60})"); }, 5000));
}

} // namespace
