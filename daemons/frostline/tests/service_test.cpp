// The derating manager in-process on the test's bus, without its start-up: its properties on
// the store, the record it serves, the cyclic check's pacing, and the temperature log's files,
// rows and light level when things are missing.

#include "EngineDoubles.h"

#include "core/cDatabase.h"
#include "service/TemperatureLog.h"
#include "service/cDerating.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using frostlinetest::UpdateRecorder;

namespace {

// The path as the daemon itself names it; the tests map it into the scratch root with root.file,
// readFile or writeFile, so the real /media is not touched.
const char kLog[] = "/media/statistic/temperatures.csv";

class Manager : public ::testing::Test
{
protected:
    // The station outlives a single test, so a folder left by an earlier one is removed here. The
    // members below are already constructed when this runs.
    void SetUp() override
    {
        stationtest::station();
        QDir(stationtest::station().root.file("/media/statistic")).removeRecursively();
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    cDatabase store;
    // Declared last because it is given the store and the bus: members are built in declaration
    // order and destroyed in reverse, so both outlive the manager.
    cDerating derating{store, &bus};
};

TEST_F(Manager, PropertiesReadAndWriteTheStore)
{
    UpdateRecorder updates(store);
    EXPECT_EQ(derating.property("deratingFactorCpu").toDouble(), 60.0);
    // setProperty returns true only for a declared, writable property, whether or not the value
    // changes. That is why an equal write succeeds here and yet leaves no update id.
    EXPECT_TRUE(derating.setProperty("deratingFactorCpu", 60.0));
    EXPECT_TRUE(updates.ids.empty());
    EXPECT_TRUE(derating.setProperty("deratingFactorCpu", 40.0));
    EXPECT_EQ(store.getDeratingFactorCpu(), 40.0);
    EXPECT_EQ(updates.ids, std::vector<int>{87678});
    // Not limited.
    EXPECT_TRUE(derating.setProperty("samplingIntervalMCU", -3.0));
    // The negative interval reaches the store as written; it becomes 0 only when cParameter turns
    // it into whole seconds.
    EXPECT_EQ(store.getSamplingIntervalMCU(), -3.0);
    // QObject brings properties of its own, so they are subtracted. Adding or removing a property
    // of the manager means changing this number.
    EXPECT_EQ(derating.metaObject()->propertyCount() - QObject::staticMetaObject.propertyCount(), 29);
    store.setCurrentReduction(37.8);
    EXPECT_EQ(derating.property("currentReduction").toDouble(), 37.8);
}

TEST_F(Manager, TemperaturesRecordTruncatesTheReduction)
{
    // 59.9 and 37.8 tell truncation from rounding, which would give 60 and 38.
    const struct
    {
        double reduction;
        int percentage;
    } cases[] = {{59.9, 59}, {37.8, 37}, {100.0, 100}, {0.0, 0}};
    store.setTempRelay(38.5);
    store.setTempHmiBoard(31.0);
    for (const auto& c : cases) {
        store.setCurrentReduction(c.reduction);
        const QJsonObject record = QJsonDocument::fromJson(derating.getTemperatures().toUtf8()).object();
        // toInt falls back to -1 for a missing key and for a number that is not whole, so an
        // untruncated 59.9 would fail here, and 0 cannot be mistaken for a missing field.
        EXPECT_EQ(record.value("ReductionPercentage").toInt(-1), c.percentage) << c.reduction;
        EXPECT_TRUE(record.value("ReductionPercentage").isDouble());
        EXPECT_EQ(record.value("Relais").toDouble(), 38.5);
        EXPECT_EQ(record.value("HmiBoardTemp").toDouble(), 31.0);
        EXPECT_EQ(record.size(), 12);
    }
    // Indented.
    EXPECT_TRUE(derating.getTemperatures().contains(QStringLiteral("\n    \"ComCPU\"")));
}

TEST_F(Manager, ReductionChangesLeaveAsTheSignal)
{
    // The update carries an id without a value, so the signalled 60.0 has to be read back from the
    // store. The relay id must add nothing, and the single entry also shows that the store write
    // alone did not emit.
    std::vector<double> signalled;
    QObject::connect(&derating, &cDerating::currentReductionChanged, [&](double r) { signalled.push_back(r); });
    store.setCurrentReduction(60.0);
    derating.onDatabaseUpdate(cDatabase::CurrentReduction);
    derating.onDatabaseUpdate(cDatabase::TempRelay);
    EXPECT_EQ(signalled, std::vector<double>{60.0});
}

TEST_F(Manager, CyclicCheckPublishesTheReductionEverySecondAndTheRestEveryTenth)
{
    stationtest::ScratchRoot& root = const_cast<stationtest::ScratchRoot&>(stationtest::station().root);
    // The kernel gives hwmon temperatures in thousandths of a degree, so 33000 is read as 33.0.
    // The file has to exist before the next manager is constructed.
    ASSERT_TRUE(root.writeFile("/sys/class/hwmon/hwmon1/temp1_input", "33000\n"));
    cDerating fresh(store, &bus); // reads the HMI board at construction
    UpdateRecorder updates(store);
    // The count starts with the new manager: nine calls leave the board temperature alone and the
    // tenth writes it.
    for (int i = 0; i < 9; ++i)
        fresh.onCyclicActorCheck();
    EXPECT_EQ(store.getTempHmiBoard(), 0.0);
    EXPECT_EQ(std::count(updates.ids.begin(), updates.ids.end(), int(cDatabase::TempHmiBoard)), 0);
    fresh.onCyclicActorCheck();
    EXPECT_EQ(store.getTempHmiBoard(), 33.0);
    updates.ids.clear();
    for (int i = 0; i < 9; ++i)
        fresh.onCyclicActorCheck();
    // Without this reset the 33.0 from the tenth call would still be there and the check below
    // would pass even if the twentieth call wrote nothing.
    store.setTempHmiBoard(0.0);
    fresh.onCyclicActorCheck();
    EXPECT_EQ(store.getTempHmiBoard(), 33.0);
}

TEST_F(Manager, LogNeverCreatesTheStatisticsFolderAndAppendsRowsWithoutAHeader)
{
    const stationtest::ScratchRoot& root = stationtest::station().root;
    stationtest::LogCapture log;
    // With the folder missing, the start and the row each log the failure once, which makes the
    // two messages counted below.
    derating.startDataLogging();
    derating.writeTemperatureLogRow();
    EXPECT_EQ(log.count(QStringLiteral("[cDerating] Could write to log file")), 2);
    EXPECT_FALSE(QDir(root.file("/media/statistic")).exists());

    // No system controller on this bus: the light level is -1.0.
    ASSERT_TRUE(root.makeDir("/media/statistic"));
    store.setCurrentReduction(59.96);
    derating.writeTemperatureLogRow();
    // A row ends with a newline, so splitting gives the row and an empty tail. A header would make
    // it three parts.
    const QList<QByteArray> lines = root.readFile(kLog).split('\n');
    ASSERT_EQ(lines.size(), 2) << root.readFile(kLog).toStdString();
    const QList<QByteArray> columns = lines.at(0).split('\t');
    ASSERT_EQ(columns.size(), 12);
    // Columns follow the header: 4 is ILLU and 11 is Reduction. The log rounds 59.96 to 60.0,
    // whereas the temperatures record would cut it to 59.
    EXPECT_EQ(columns.at(4), "-1.0");
    EXPECT_EQ(columns.at(11), "60.0");
    EXPECT_TRUE(log.contains(QStringLiteral("[cDerating] LEDController not responding!")));
}

TEST(TemperatureLogFiles, KeepsElevenEarlierLogs)
{
    const stationtest::ScratchRoot& root = stationtest::station().root;
    QDir(root.file("/media/statistic")).removeRecursively();
    ASSERT_TRUE(root.makeDir("/media/statistic"));
    const auto old = [&](int n) { return QStringLiteral("/media/statistic/temperatures_old%1.csv").arg(n); };

    // No log yet: nothing to keep.
    temperaturelog::keepCopy();
    EXPECT_TRUE(QDir(root.file("/media/statistic")).entryList(QDir::Files).isEmpty());

    // Each copy takes the lowest free number, so the first log lands in 0 and the second in 1.
    ASSERT_TRUE(root.writeFile(kLog, "first"));
    temperaturelog::keepCopy();
    ASSERT_TRUE(root.writeFile(kLog, "second"));
    temperaturelog::keepCopy();
    EXPECT_EQ(root.readFile(old(0)), "first");
    EXPECT_EQ(root.readFile(old(1)), "second");

    // Together with 0 and 1 this fills all eleven places. Each file holds its own number, so a
    // moved one would show.
    for (int n = 2; n <= 10; ++n)
        ASSERT_TRUE(root.writeFile(old(n), QByteArray::number(n)));
    ASSERT_TRUE(root.writeFile(kLog, "latest"));
    stationtest::LogCapture log;
    temperaturelog::keepCopy();
    EXPECT_TRUE(log.lines(QtInfoMsg).contains(QStringLiteral("[cDerating] Remove file: ") + root.file(old(10))))
        << log.dump().toStdString();
    // With no free number left, only the last place is replaced. The others do not shift: 0 still
    // holds the first log and 9 its own number.
    EXPECT_EQ(root.readFile(old(10)), "latest");
    EXPECT_EQ(root.readFile(old(0)), "first");
    EXPECT_EQ(root.readFile(old(9)), "9");
    EXPECT_FALSE(QFile::exists(root.file("/media/statistic/temperatures_old11.csv")));
}

TEST(TemperatureLogFiles, HeaderAndRowsAreTabSeparatedWithOneDecimal)
{
    EXPECT_EQ(temperaturelog::header(),
              "Time\tHMI\tDEV\tHUMI\tILLU\tCPU\tEMMC\tInputPath\tOutputPath\tMCU\tRelais\tReduction\n");
    temperaturelog::Row row;
    // The values exercise the rounding: 24.44 becomes 24.4, 41.06 becomes 41.1, 59.96 becomes
    // 60.0, and whole numbers still get their decimal.
    row.hmi = 25;
    row.dev = 24.44;
    row.humidity = 43.5;
    row.light = -1;
    row.cpu = 41.06;
    row.emmc = 42;
    row.inputPath = 87.4;
    row.outputPath = 35;
    row.mcu = 40;
    row.relais = 89;
    row.reduction = 59.96;
    const QDateTime time(QDate(2026, 12, 16), QTime(11, 5, 10), Qt::UTC);
    EXPECT_EQ(temperaturelog::formatRow(time, row),
              "16.12.2026 11:05:10\t25.0\t24.4\t43.5\t-1.0\t41.1\t42.0\t87.4\t35.0\t40.0\t89.0\t60.0\n");
}

} // namespace
