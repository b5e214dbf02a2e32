// Eight threads hammer setters of distinct and shared records while the main thread reads the
// JSON getters and replaces nothing itself. Every "on change" emission matches one reported
// change, and replacing the trouble-code list while readers turn their copies into JSON neither
// crashes nor leaks. Also built under ThreadSanitizer (pellworth_store_tsan).

#include "store/cDatabase.h"

#include <stationtest/Wait.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace concurrency_test {

using Id = IDatabase::eDatabasePropertyId;
using pellworth::Errors::data::cError;

// Must match the number of functions in `own`: with more threads than entries, the spare slots
// would be empty std::function objects, which throw when called.
constexpr int kThreads = 8;
constexpr int kRounds = 300;
// The arrays below are indexed by the id itself, so UPID_vehicleUpdate has to stay the highest id
// that the store emits here.
constexpr int kIds = IDatabase::UPID_vehicleUpdate + 1;

// The records' info lines would only slow the run down.
struct QuietInfo
{
    // Filter rules apply to the whole process, so the destructor clears them for the tests that
    // follow.
    QuietInfo() { QLoggingCategory::setFilterRules(QStringLiteral("*.info=false")); }
    ~QuietInfo() { QLoggingCategory::setFilterRules(QString()); }
};

TEST(StoreConcurrency, EveryEmissionMatchesOneChange)
{
    QuietInfo quiet;
    cDatabase store;
    std::array<std::atomic<int>, kIds> emitted{};
    std::array<std::atomic<int>, kIds> changed{};
    // The direct connection runs the counter in the emitting thread, which is why the counters are
    // atomic and are final once the workers have been joined.
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store,
                     [&](Id id) { emitted[id].fetch_add(1, std::memory_order_relaxed); }, Qt::DirectConnection);
    // A listener in the main thread, as the event stream is.
    std::atomic<int> queued{0};
    QObject listener;
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &listener, [&](Id) { ++queued; },
                     Qt::QueuedConnection);

    // Relaxed order is enough, because the totals are compared only after join, which makes the
    // workers' writes visible.
    const auto count = [&](Id id, bool didChange) {
        if (didChange)
            changed[id].fetch_add(1, std::memory_order_relaxed);
    };
    // One record of its own per thread.
    const std::array<std::function<void(int)>, kThreads> own{
        [&](int k) { count(IDatabase::UPID_PvOptimizationModeUpdate, store.SetPvOptimizationMode(k % 3)); },
        [&](int k) { count(IDatabase::UPID_RelaisSwitchStateUpdate, store.SetRelaisSwitchState(QString::number(k / 2))); },
        [&](int k) { count(IDatabase::UPID_V2gEnabledUpdate, store.SetV2GEnabled(k % 3 == 0)); },
        [&](int k) { count(IDatabase::UPID_V2gCountryCodeListUpdated, store.SetCountryCodeListDefaults(QString::number(k % 4))); },
        [&](int k) { count(IDatabase::UPID_V2gConfigurationUpdated, store.SetV2GGridConfiguration(QString::number(k / 3))); },
        [&](int k) { count(IDatabase::UPID_GridRegulationSettingsUpdated, store.SetV2gGridRegulationsSettings(QString::number(k / 2))); },
        [&](int k) { count(IDatabase::UPID_RfidCardsUpdate, store.SetRfidCardsList(QStringLiteral("[%1]").arg(k / 2))); },
        [&](int k) { count(IDatabase::UPID_ChargingUserLimitPowerUpdate, store.SetChargingUserLimitPower(k / 2)); },
    };
    std::atomic<int> running{kThreads};
    std::atomic<int> errorListsSet{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int k = 0; k < kRounds; ++k) {
                // Most values repeat on purpose: k / 2 gives 0, 0, 1, 1 and so on, so every second
                // call sets what is already stored and must neither report nor emit.
                own[t](k);
                // Shared records, written by all.
                count(IDatabase::UPID_ChargingStateUpdate, store.SetActualChargingState((k + t) % 7));
                // How many of these sets are changes depends on how the threads interleave, so
                // only the equality of changes and emissions can be checked, not a fixed number.
                count(IDatabase::UPID_ChargingLimitsUpdate, store.SetChargingMaxPower((k % 5) * 1000.0));
                count(IDatabase::UPID_pluggedVehicleUpdate,
                      store.SetConnectedCarDetails(QStringLiteral(R"({"brand":"B%1"})").arg(k % 3)));
                // Threads 1 and 5 both write in rounds 1, 5, 9 and so on. Each thread replaces the
                // list 75 times, 600 times in all.
                if (k % 4 == t % 4) {
                    store.SetErrorList({cError(k, cError::active, 2, {}), cError(t, cError::passive, 4, {})});
                    ++errorListsSet;
                }
            }
            --running;
        });
    }
    int reads = 0;
    while (running.load() > 0) {
        const QJsonArray errors = store.GetErrorListJson();
        for (const QJsonValue& error : errors)
            EXPECT_TRUE(error.toObject().value("dtc").toString().startsWith("0x"));
        store.GetConnectedCarDetailsJson();
        store.GetChargingLimitsJson();
        store.GetPvOptimizationModeJson();
        store.GetRfidCardsListJson();
        store.GetV2GEnabledJson();
        store.GetActualChargingState();
        // Delivers the queued emissions to the listener while the workers still run.
        QCoreApplication::processEvents();
        ++reads;
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_GT(reads, 0);

    int total = 0;
    for (int id = 0; id < kIds; ++id) {
        // No change result is counted for the error list; its emissions are compared with the
        // number of calls below.
        if (id == IDatabase::UPID_ErrorStatus)
            continue;
        EXPECT_EQ(emitted[id].load(), changed[id].load()) << "id " << id;
        total += emitted[id].load();
    }
    // Without this, a run in which nothing changed would pass as 0 equal to 0.
    EXPECT_GT(changed[IDatabase::UPID_ChargingStateUpdate].load(), 0);
    EXPECT_EQ(emitted[IDatabase::UPID_ErrorStatus].load(), errorListsSet.load());
    total += errorListsSet.load();
    // Queued deliveries can still be pending after the join.
    ASSERT_TRUE(stationtest::waitFor([&] { return queued.load() >= total; }, 10000)) << queued << " of " << total;
    // Every list set has two entries, so whichever thread wrote last leaves two.
    EXPECT_EQ(store.GetErrorList().size(), 2);
}

} // namespace
