// The parameter store's values, update ids and write rules, the parameter sets on top of it,
// and the derating parameter file.

#include "EngineDoubles.h"

#include "core/CDeratingParamsFileIO.h"
#include "core/cDatabase.h"
#include "core/cParameter.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using frostlinetest::kNaN;
using frostlinetest::UpdateRecorder;

namespace {

using Getter = double (iDatabase::*)() const;
using Setter = void (iDatabase::*)(double);

// One row of the table that drives the store tests. The accessors are member pointers of the
// iDatabase interface, so a test can apply them to any cDatabase with the .* operator.
struct StoreValue
{
    const char* name;
    Getter get;
    Setter set;
    double initial;
    int id;
};

// Builds the text and both accessors from one name, so they cannot drift apart: VALUE(TempRelay,
// 0.0, 87660) becomes {"TempRelay", &iDatabase::getTempRelay, &iDatabase::setTempRelay, 0.0,
// 87660}.
#define VALUE(Name, initial, id) {#Name, &iDatabase::get##Name, &iDatabase::set##Name, initial, id}
// The 39 values of type double. IcanInitialized does not fit the accessor types and is checked
// separately, which makes 40 ids. A new value needs a row here and a new count in the id test
// below.
const StoreValue kValues[] = {
    VALUE(TempHmiBoard, 0.0, 87655),
    VALUE(TempOutputPath, 0.0, 87658),
    VALUE(TempInputPath, 0.0, 87659),
    VALUE(TempRelay, 0.0, 87660),
    VALUE(TempPwrMCU, 0.0, 87657),
    VALUE(TempDevSensor, 0.0, 87664),
    VALUE(HumidityDevSensor, 0.0, 87665),
    VALUE(TempComCPU, 0.0, 87656),
    VALUE(TempEMMC, 0.0, 87663),
    VALUE(TempEnergyMeter, 0.0, 87661),
    VALUE(TempLTE, 0.0, 87662),
    VALUE(CurrentReduction, 0.0, 87667),
    VALUE(ThresholdTemperatureRelay, 88.0, 87668),
    VALUE(DeratingFactorRelay, 60.0, 87669),
    VALUE(SamplingIntervalRelay, 1.0, 87670),
    VALUE(ThresholdTemperatureCpu, 115.0, 87677),
    VALUE(DeratingFactorCpu, 60.0, 87678),
    VALUE(SamplingIntervalCpu, 60.0, 87679),
    VALUE(ThresholdTemperatureCpuScaling, 100.0, 87680),
    VALUE(DeratingFactorCpuScaling, 15.0, 87681),
    VALUE(SamplingIntervalCpuScaling, 60.0, 87682),
    VALUE(ThresholdTemperatureMCU, 103.0, 87683),
    VALUE(DeratingFactorMCU, 60.0, 87684),
    VALUE(SamplingIntervalMCU, 10.0, 87685),
    VALUE(ThresholdTemperatureEMMC, 95.0, 87693),
    VALUE(DeratingFactorEMMC, 60.0, 87694),
    VALUE(SamplingIntervalEMMC, 10.0, 87695),
    VALUE(ThresholdTemperatureInputCable, 88.0, 87687),
    VALUE(DeratingFactorInputCable, 60.0, 87688),
    VALUE(SamplingIntervalInputCable, 10.0, 87689),
    VALUE(ThresholdTemperatureOutputCable, 95.0, 87690),
    VALUE(DeratingFactorOutputCable, 60.0, 87691),
    VALUE(SamplingIntervalOutputCable, 10.0, 87692),
    VALUE(ThresholdTemperatureEnergyMeter, 70.0, 87671),
    VALUE(DeratingFactorEnergyMeter, 20.0, 87672),
    VALUE(SamplingIntervalEnergyMeter, 10.0, 87673),
    VALUE(ThresholdTemperatureLTE, 85.0, 87674),
    VALUE(DeratingFactorLTE, 20.0, 87675),
    VALUE(SamplingIntervalLTE, 10.0, 87676),
};
#undef VALUE

TEST(Store, StartsWithTheInitialValues)
{
    cDatabase store;
    for (const StoreValue& value : kValues)
        EXPECT_EQ((store.*value.get)(), value.initial) << value.name;
    EXPECT_EQ(store.getIcanInitialized(), 0);
}

TEST(Store, EveryValueSignalsItsOwnUpdateIdAndKeepsTheOthers)
{
    // A set, so that two values sharing an id would shrink it and fail the count at the end.
    std::set<int> ids;
    // A new store for each value keeps the initial values valid as the reference for all others.
    // 99.0 suits every write rule: it differs from every initial value by more than half a degree
    // and lies within the range of the rounded rule, so it is stored unchanged and signalled.
    for (const StoreValue& value : kValues) {
        cDatabase store;
        UpdateRecorder updates(store);
        (store.*value.set)(99.0);
        EXPECT_EQ((store.*value.get)(), 99.0) << value.name;
        EXPECT_EQ(updates.ids, std::vector<int>{value.id}) << value.name;
        for (const StoreValue& other : kValues) {
            // The getter pointer identifies the row, so the value just written is left out of the
            // comparison.
            if (other.get != value.get)
                EXPECT_EQ((store.*other.get)(), other.initial) << value.name << " touched " << other.name;
        }
        ids.insert(value.id);
    }
    cDatabase store;
    UpdateRecorder updates(store);
    store.setIcanInitialized(1);
    EXPECT_EQ(updates.ids, std::vector<int>{87686});
    ids.insert(87686);
    // 87655 to 87695 without gaps, but 87666.
    EXPECT_EQ(ids.size(), 40u);
    // 87655 to 87695 spans 41 numbers; with 87666 unused that leaves the 40 counted above.
    EXPECT_EQ(*ids.begin(), 87655);
    EXPECT_EQ(*ids.rbegin(), 87695);
    EXPECT_EQ(ids.count(87666), 0u);
}

TEST(Store, PlainRuleSignalsOnlyARelativeChange)
{
    // The tolerance scales with the values. 60.000000000001 and 60 differ by about 1e-12, which is
    // some 1.7e-14 of the value and counts as equal. Against zero there is nothing to scale by, so
    // even 1e-300 is a change, in both directions.
    const struct
    {
        const char* name;
        double old;
        double written;
        bool signalled;
    } cases[] = {
        {"same value", 60.0, 60.0, false},
        {"within 1e-12 relative", 60.000000000001, 60.0, false},
        {"zero over zero", 0.0, 0.0, false},
        {"any value over zero", 0.0, 1e-300, true},
        {"zero over a value", 1e-300, 0.0, true},
        {"a real change", 60.0, 40.0, true},
        {"sign change", -5.0, 5.0, true},
        {"NaN over a value", 60.0, kNaN, true},
    };
    for (const auto& c : cases) {
        cDatabase store;
        // The old value is written before the recorder exists, so its own signal is not counted.
        store.setDeratingFactorCpu(c.old);
        UpdateRecorder updates(store);
        store.setDeratingFactorCpu(c.written);
        EXPECT_EQ(updates.ids, c.signalled ? std::vector<int>{87678} : std::vector<int>{}) << c.name;
        // Stored either way.
        const double stored = store.getDeratingFactorCpu();
        // NaN is not equal to itself, so a stored NaN has to be recognised with isnan on both
        // sides.
        EXPECT_TRUE(stored == c.written || (std::isnan(stored) && std::isnan(c.written))) << c.name;
    }
}

// A step of half a degree counts at any temperature; above the group's threshold a step of 0.1 or
// so is enough. Every write is stored, signalled or not, and so becomes the reference for the next
// one.
TEST(Store, BandRuleMeasuresEachWriteAgainstThePreviousOne)
{
    // The input path against its threshold of 88.0.
    const struct
    {
        const char* name;
        double start;
        std::vector<double> writes;
        std::vector<bool> signalled;
    } cases[] = {
        {"small steps below the threshold add up only against the last write", 85.0, {85.4, 85.8, 86.4},
         {false, false, true}},
        {"0.2 above the threshold", 89.0, {89.2}, {true}},
        {"0.05 above the threshold", 89.0, {89.05}, {false}},
        {"0.1 steps count only above the threshold", 87.0, {87.3, 87.7, 88.1, 88.25}, {false, false, true, true}},
        {"falling below the threshold by 0.3", 88.2, {87.9}, {false}},
        {"half a degree anywhere", 20.0, {20.5, 19.9}, {true, true}},
        {"NaN never counts", 40.0, {kNaN, 40.0}, {false, false}},
    };
    // In the first case 85.8 is already 0.8 above the start, but only 0.4 above the previous
    // write, so it stays silent; 86.4 is 0.6 further and counts. In the fourth, 88.1 is 0.4 above
    // 87.7, too little below 88.0 but enough above it. The new value decides which side applies:
    // falling from 88.2 to 87.9 is judged as below. NaN fails every comparison, so neither the
    // write of NaN nor the one after it counts.
    for (const auto& c : cases) {
        cDatabase store;
        store.setTempInputPath(c.start);
        UpdateRecorder updates(store);
        // Grows along with the writes, so the whole list is compared after each one and a missing
        // or extra signal is reported at the write that caused it.
        std::vector<int> expected;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            store.setTempInputPath(c.writes[i]);
            const double stored = store.getTempInputPath();
            EXPECT_TRUE(stored == c.writes[i] || (std::isnan(stored) && std::isnan(c.writes[i])))
                << c.name << " write " << i;
            if (c.signalled[i])
                expected.push_back(87659);
            EXPECT_EQ(updates.ids, expected) << c.name << " write " << i;
        }
    }
}

TEST(Store, BandRuleFollowsTheGroupThresholdOfEachTemperature)
{
    using BandSetter = void (iDatabase::*)(double);
    // Ties each temperature to the threshold that governs it and to its log text. The texts are
    // matched literally and are not uniform: the eMMC one begins with "#temperatures", the others
    // with "#temperature".
    const struct
    {
        const char* name;
        BandSetter setTemperature;
        Setter setThreshold;
        const char* text;
    } groups[] = {
        {"output path", &iDatabase::setTempOutputPath, &iDatabase::setThresholdTemperatureOutputCable,
         "#temperature outputPath="},
        {"input path", &iDatabase::setTempInputPath, &iDatabase::setThresholdTemperatureInputCable,
         "#temperature inputPath="},
        {"relay", &iDatabase::setTempRelay, &iDatabase::setThresholdTemperatureRelay, "#temperature relayPath="},
        {"power MCU", &iDatabase::setTempPwrMCU, &iDatabase::setThresholdTemperatureMCU, "#temperature PwrCPU="},
        {"com CPU", &iDatabase::setTempComCPU, &iDatabase::setThresholdTemperatureCpu, "#temperature ComCPU="},
        {"eMMC", &iDatabase::setTempEMMC, &iDatabase::setThresholdTemperatureEMMC, "#temperatures EMMC="},
        {"LTE", &iDatabase::setTempLTE, &iDatabase::setThresholdTemperatureLTE, "#temperature LTE="},
    };
    // The default thresholds of these groups lie between 85 and 115, so a step from 60.0 to 60.2
    // would normally be silent. It counts only because this group's threshold was lowered to 50,
    // which proves that the right one is consulted.
    for (const auto& g : groups) {
        cDatabase store;
        (store.*g.setThreshold)(50.0);
        (store.*g.setTemperature)(60.0);
        stationtest::LogCapture log;
        UpdateRecorder updates(store);
        (store.*g.setTemperature)(60.2); // above this group's threshold: counts
        EXPECT_EQ(updates.ids.size(), 1u) << g.name;
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QString::fromLatin1(g.text) + " 60.2"))
            << g.name << log.dump().toStdString();
        (store.*g.setThreshold)(70.0);
        // Raising the threshold signals an id of its own, which has to go before the temperature
        // is written. The next step is again 0.2, now below 70 and under half a degree.
        updates.ids.clear();
        (store.*g.setTemperature)(60.4); // now below it: does not
        EXPECT_TRUE(updates.ids.empty()) << g.name;
    }
}

TEST(Store, BandRuleLogsOnlyWhenTheServiceCategoryIsEnabled)
{
    cDatabase store;
    // Filter rules apply to the whole process, so they are put back below before the second half;
    // otherwise this and later tests would miss the info lines they look for.
    QLoggingCategory::setFilterRules(QStringLiteral("svc.info=false"));
    {
        stationtest::LogCapture log;
        UpdateRecorder updates(store);
        store.setTempRelay(40.0);
        // The update does not depend on the log: with the category off the id still goes out.
        EXPECT_EQ(updates.ids, std::vector<int>{87660});
        EXPECT_FALSE(log.contains(QStringLiteral("#temperature relayPath=")));
    }
    QLoggingCategory::setFilterRules(QString());
    stationtest::LogCapture log;
    // One degree up counts without regard to the threshold, and the value is logged as 41, without
    // decimals.
    store.setTempRelay(41.0);
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("#temperature relayPath= 41")));
}

TEST(Store, RoundedRuleStoresOnlyANewWholeDegreeWithinItsRange)
{
    const struct
    {
        const char* name;
        double written;
        double stored;
        bool signalled;
    } cases[] = {
        {"rounds alike", 24.6, 25.4, false},
        {"half rounds up", 25.5, 25.5, true},
        {"too hot", 150.0, 100.0, true},
        {"too cold", -52.0, -40.0, true},
        {"one degree up", 26.0, 26.0, true},
    };
    for (const auto& c : cases) {
        cDatabase store;
        store.setTempHmiBoard(25.4);
        UpdateRecorder updates(store);
        store.setTempHmiBoard(c.written);
        EXPECT_EQ(store.getTempHmiBoard(), c.stored) << c.name;
        EXPECT_EQ(updates.ids, c.signalled ? std::vector<int>{87655} : std::vector<int>{}) << c.name;
    }
}

// There is no comparison with the old value here: writing 1 twice gives two updates.
TEST(Store, IcanInitializedSignalsEveryWrite)
{
    cDatabase store;
    UpdateRecorder updates(store);
    store.setIcanInitialized(1);
    store.setIcanInitialized(1);
    EXPECT_EQ(updates.ids, (std::vector<int>{87686, 87686}));
    EXPECT_EQ(store.getIcanInitialized(), 1);
}

TEST(Store, SignalsOnlyAfterReleasingTheMutex)
{
    // A receiver in the writer's thread reads the store at once: with the mutex still held
    // this would deadlock.
    cDatabase store;
    std::vector<double> seen;
    // The direct connection runs this inside the setter, before it returns. Adding three values
    // stored under different rules shows that each new value is already readable when its signal
    // arrives.
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store,
                     [&](int) { seen.push_back(store.getTempRelay() + store.getTempHmiBoard() + store.getIcanInitialized()); },
                     Qt::DirectConnection);
    store.setTempRelay(50.0);
    store.setTempHmiBoard(30.0);
    store.setIcanInitialized(1);
    store.setCurrentReduction(10.0);
    // The sums are 50, then 50 + 30 = 80, then 80 + 1 = 81. The reduction is not part of the sum
    // but signals as well, so 81 comes a second time.
    EXPECT_EQ(seen, (std::vector<double>{50.0, 80.0, 81.0, 81.0}));
}

TEST(Store, WritersInOtherThreadsReachAQueuedReceiverInItsOwnThread)
{
    cDatabase store;
    std::vector<int> received;
    // Lives in the test's thread, so a queued update from the writer waits in that thread's event
    // queue.
    QObject receiver;
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &receiver,
                     [&](int id) {
                         EXPECT_EQ(QThread::currentThread(), receiver.thread());
                         received.push_back(id);
                     },
                     Qt::QueuedConnection);
    // Each write raises the value by a whole degree, starting from 0.0, so all hundred count as
    // changes.
    QThread* writer = QThread::create([&] {
        for (int i = 1; i <= 100; ++i)
            store.setTempEnergyMeter(i);
    });
    writer->start();
    // The thread must have ended before it is deleted, and by then every update has been queued.
    writer->wait();
    delete writer;
    // The queued calls run only here, in the test's own thread, which is why the vector needs no
    // lock.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 100u);
    EXPECT_EQ(store.getTempEnergyMeter(), 100.0);
}

TEST(Parameter, ForwardsItsSourcesAndTakesWholeSeconds)
{
    double interval = 0.0;
    // The order is factor, threshold, interval. All three sources have the same shape, so swapped
    // ones would still compile; the different values 60 and 88 reveal it. The interval is captured
    // by reference so that the loop below can change it.
    cParameter parameter([] { return 60.0; }, [] { return 88.0; }, [&] { return interval; });
    EXPECT_EQ(parameter.getDeratingFactor(), 60.0);
    EXPECT_EQ(parameter.getThresholdTemperature(), 88.0);
    // Fractions are cut, so 0.5 becomes 0. Negative values, NaN and minus infinity give 0, and
    // 1e20 gives the largest unsigned. The limits must be applied before the conversion, because
    // casting a double outside the range of unsigned is undefined in C++.
    const struct
    {
        double seconds;
        unsigned whole;
    } cases[] = {
        {2.9, 2}, {-1.0, 0}, {0.5, 0}, {10.0, 10}, {kNaN, 0}, {1e20, std::numeric_limits<unsigned>::max()},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        interval = c.seconds;
        EXPECT_EQ(parameter.getSamplingInterval(), c.whole) << c.seconds;
    }
}

TEST(Parameter, ReadsTheStoreAtEveryCall)
{
    cDatabase store;
    // Built before the store is changed, so the new values below can only come through if nothing
    // is cached at construction.
    cParameter relay([&] { return store.getDeratingFactorRelay(); }, [&] { return store.getThresholdTemperatureRelay(); },
                     [&] { return store.getSamplingIntervalRelay(); });
    store.setThresholdTemperatureRelay(90.0);
    store.setSamplingIntervalRelay(30.0);
    EXPECT_EQ(relay.getThresholdTemperature(), 90.0);
    EXPECT_EQ(relay.getSamplingInterval(), 30u);
}

// ---- the derating parameter file ----

const char kFile[] = "/etc/config/branding/DeratingParams.json";

// Gives one array element of the parameter file. The arguments are in the order factor, interval,
// threshold: entry("LTE", -20, 0.5, 500) yields factor -20, interval 0.5 and threshold 500. The
// key is inserted as it is, without JSON escaping, so it must not contain quotes or backslashes.
QByteArray entry(const char* key, double factor, double interval, double threshold)
{
    return QStringLiteral(R"({"Key": "%1", "DeratingFactor": %2, "SamplingInterval": %3, "ThresholdTemperature": %4})")
        .arg(QLatin1String(key))
        .arg(factor)
        .arg(interval)
        .arg(threshold)
        .toUtf8();
}

struct FileCase
{
    const char* name;
    std::optional<QByteArray> content; // no file when empty
    std::vector<QString> messages;     // each logged
    // Left empty, it also makes the test compare every stored value with its initial one.
    std::vector<int> updates;          // the store's update ids, in order
};

class ParameterFile : public ::testing::Test
{
protected:
    // Each test gets its own fixture and with it its own root, so no file carries over from one
    // test to another.
    stationtest::ScratchRoot root;
};

TEST_F(ParameterFile, BadFilesAndEntriesKeepTheDefaultsWithTheirMessages)
{
    // 40, 5 and 80 all differ from the relay's defaults of 60, 1 and 88, so a loaded entry shows
    // as exactly three updates.
    const QByteArray relais = entry("Relais", 40, 5, 80);
    // Only an array at the top level counts; an object is reported as empty even when it holds
    // entries. Entries are judged one by one: a bad one is reported by its index from 0 and the
    // next is still read. An entry is applied whole or not at all: with the threshold given as
    // text, its valid factor and interval do not reach the store either. A null number is treated
    // like a missing one.
    const FileCase cases[] = {
        {"missing file", std::nullopt, {"[CDeratingParamsFileIO] Could not defaults file"}, {}},
        {"not JSON", QByteArray("{\"Key\": "), {"[CDeratingParamsFileIO] Failed to parse content: "}, {}},
        {"empty object", QByteArray("{}"), {"[CDeratingParamsFileIO] Config is empty"}, {}},
        {"object with entries", "{\"a\": [" + relais + "]}", {"[CDeratingParamsFileIO] Config is empty"}, {}},
        {"empty array", QByteArray(" [ ] "), {"[CDeratingParamsFileIO] Config is empty"}, {}},
        {"threshold as text, then a good entry",
         R"([{"Key": "MCU", "DeratingFactor": 1, "SamplingInterval": 1, "ThresholdTemperature": "90"}, )" + relais + "]",
         {"[CDeratingParamsFileIO] Could not deserialize setting nr.  0"},
         {87669, 87670, 87668}},
        {"unknown key", "[" + entry("DevTemp", 1, 1, 1) + "]", {"[CDeratingParamsFileIO] Key not found  \"DevTemp\""}, {}},
        {"keys are case-sensitive", "[" + entry("relais", 1, 1, 1) + "]",
         {"[CDeratingParamsFileIO] Key not found  \"relais\""}, {}},
        {"no key, empty key, key a number, no object",
         R"([{"DeratingFactor": 1, "SamplingInterval": 1, "ThresholdTemperature": 1},
             {"Key": "", "DeratingFactor": 1, "SamplingInterval": 1, "ThresholdTemperature": 1},
             {"Key": 7, "DeratingFactor": 1, "SamplingInterval": 1, "ThresholdTemperature": 1},
             "Relais"])",
         {"[CDeratingParamsFileIO] Could not deserialize setting nr.  0",
          "[CDeratingParamsFileIO] Could not deserialize setting nr.  1",
          "[CDeratingParamsFileIO] Could not deserialize setting nr.  2",
          "[CDeratingParamsFileIO] Could not deserialize setting nr.  3"},
         {}},
        {"each number missing in turn",
         R"([{"Key": "MCU", "SamplingInterval": 1, "ThresholdTemperature": 1},
             {"Key": "MCU", "DeratingFactor": 1, "ThresholdTemperature": 1},
             {"Key": "MCU", "DeratingFactor": 1, "SamplingInterval": null, "ThresholdTemperature": 1}])",
         {"[CDeratingParamsFileIO] Could not deserialize setting nr.  0",
          "[CDeratingParamsFileIO] Could not deserialize setting nr.  1",
          "[CDeratingParamsFileIO] Could not deserialize setting nr.  2"},
         {}},
    };
    for (const FileCase& c : cases) {
        // The root is shared by all cases of this loop, so the previous case's file must go for a
        // case without content to find none.
        QFile::remove(root.file(kFile));
        if (c.content)
            ASSERT_TRUE(root.writeFile(kFile, *c.content));
        // Store, recorder and log are new for each case, so neither values nor messages of an
        // earlier one can satisfy the checks.
        cDatabase store;
        UpdateRecorder updates(store);
        stationtest::LogCapture log;
        CDeratingParamsFileIO(store).readFile(root.file(kFile));
        for (const QString& message : c.messages)
            EXPECT_TRUE(log.contains(message)) << c.name << ": " << message.toStdString() << "\n" << log.dump().toStdString();
        EXPECT_EQ(updates.ids, c.updates) << c.name;
        // A case that applies a good entry changes the store on purpose and is judged by its ids
        // alone.
        if (c.updates.empty()) {
            for (const StoreValue& value : kValues)
                EXPECT_EQ((store.*value.get)(), value.initial) << c.name << " " << value.name;
        }
    }
}

TEST_F(ParameterFile, EveryKeySetsItsGroupInTheOrderFactorIntervalThreshold)
{
    // The keys in the file differ from the store's names: InputPath sets the InputCable group,
    // Relais the Relay group and ComCPU the Cpu group. The ids follow the order of writing, not
    // their numbers: for ComCPU the threshold's 87677 is the lowest but comes last.
    const struct
    {
        const char* key;
        Getter factor;
        Getter interval;
        Getter threshold;
        std::vector<int> ids;
    } groups[] = {
        {"ComCPU", &iDatabase::getDeratingFactorCpu, &iDatabase::getSamplingIntervalCpu,
         &iDatabase::getThresholdTemperatureCpu, {87678, 87679, 87677}},
        {"ComCPUScaling", &iDatabase::getDeratingFactorCpuScaling, &iDatabase::getSamplingIntervalCpuScaling,
         &iDatabase::getThresholdTemperatureCpuScaling, {87681, 87682, 87680}},
        {"EMMC", &iDatabase::getDeratingFactorEMMC, &iDatabase::getSamplingIntervalEMMC,
         &iDatabase::getThresholdTemperatureEMMC, {87694, 87695, 87693}},
        {"InputPath", &iDatabase::getDeratingFactorInputCable, &iDatabase::getSamplingIntervalInputCable,
         &iDatabase::getThresholdTemperatureInputCable, {87688, 87689, 87687}},
        {"OutputPath", &iDatabase::getDeratingFactorOutputCable, &iDatabase::getSamplingIntervalOutputCable,
         &iDatabase::getThresholdTemperatureOutputCable, {87691, 87692, 87690}},
        {"MCU", &iDatabase::getDeratingFactorMCU, &iDatabase::getSamplingIntervalMCU,
         &iDatabase::getThresholdTemperatureMCU, {87684, 87685, 87683}},
        {"Relais", &iDatabase::getDeratingFactorRelay, &iDatabase::getSamplingIntervalRelay,
         &iDatabase::getThresholdTemperatureRelay, {87669, 87670, 87668}},
        {"EnergyMeter", &iDatabase::getDeratingFactorEnergyMeter, &iDatabase::getSamplingIntervalEnergyMeter,
         &iDatabase::getThresholdTemperatureEnergyMeter, {87672, 87673, 87671}},
        {"LTE", &iDatabase::getDeratingFactorLTE, &iDatabase::getSamplingIntervalLTE,
         &iDatabase::getThresholdTemperatureLTE, {87675, 87676, 87674}},
    };
    for (const auto& g : groups) {
        // None of the three numbers is a default, so each write signals. They are exact in binary,
        // so they survive the way through JSON text and can be compared with EXPECT_EQ.
        ASSERT_TRUE(root.writeFile(kFile, "[" + entry(g.key, 33.5, 7.25, 77.5) + "]"));
        cDatabase store;
        UpdateRecorder updates(store);
        CDeratingParamsFileIO(store).readFile(root.file(kFile));
        EXPECT_EQ((store.*g.factor)(), 33.5) << g.key;
        EXPECT_EQ((store.*g.interval)(), 7.25) << g.key;
        EXPECT_EQ((store.*g.threshold)(), 77.5) << g.key;
        EXPECT_EQ(updates.ids, g.ids) << g.key;
    }
}

TEST_F(ParameterFile, LaterEntriesOverwriteAndValuesAreNotLimited)
{
    // The LTE group is set twice and ends with the second entry: the threshold goes to 3 and then
    // to 500. The negative factor and the fractional interval pass as they are, and the unknown
    // "Comment" member does not spoil the MCU entry.
    ASSERT_TRUE(root.writeFile(kFile, "[" + entry("LTE", 1, 2, 3) + ", " + entry("LTE", -20, 0.5, 500) + ", "
                                          + R"({"Key": "MCU", "DeratingFactor": 5, "SamplingInterval": 6,
                                               "ThresholdTemperature": 7, "Comment": "ignored"}])"));
    cDatabase store;
    CDeratingParamsFileIO(store).readFile(root.file(kFile));
    EXPECT_EQ(store.getDeratingFactorLTE(), -20.0);
    EXPECT_EQ(store.getSamplingIntervalLTE(), 0.5);
    EXPECT_EQ(store.getThresholdTemperatureLTE(), 500.0);
    EXPECT_EQ(store.getDeratingFactorMCU(), 5.0);
}

TEST(DeratingParam, AcceptsOnlyAKeyAndThreeNumbers)
{
    CDeratingParam param;
    // Whole and fractional JSON numbers are both accepted and end up as double.
    EXPECT_TRUE(param.fromJson(QJsonObject{{"Key", "Relais"}, {"DeratingFactor", 1}, {"SamplingInterval", 2.5},
                                           {"ThresholdTemperature", 88}}));
    EXPECT_EQ(param.Key, QStringLiteral("Relais"));
    EXPECT_EQ(param.DeratingFactor, 1.0);
    EXPECT_EQ(param.SamplingInterval, 2.5);
    EXPECT_EQ(param.ThresholdTemperature, 88.0);
    // true is a JSON boolean and is not converted to 1, so the entry is refused.
    EXPECT_FALSE(CDeratingParam().fromJson(QJsonObject{{"Key", "Relais"}, {"DeratingFactor", true},
                                                       {"SamplingInterval", 1}, {"ThresholdTemperature", 1}}));
    EXPECT_FALSE(CDeratingParam().fromJson(QJsonObject{}));
}

} // namespace
