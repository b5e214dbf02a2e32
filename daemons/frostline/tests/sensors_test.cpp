// The file sensors over a scratch root: what each reads from its kernel file, what it
// publishes into the store, the CPU mean and the HMI board's fallback and error reports.

#include "EngineDoubles.h"

#include "core/FileSensors.h"
#include "core/cDatabase.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using frostlinetest::UpdateRecorder;

namespace {

// Checks the sensors that read kernel files, with those files placed under a scratch root.
// readSource() takes a reading from the file, and getValue() returns the current value and writes
// it into the store, so a test writes a file, calls both in that order and then looks at the
// store. The tests call readSource() themselves instead of waiting for the sensor's period. The
// last test covers the base sensor, which takes its value from a callback.
const char kCpuZone[] = "/sys/class/thermal/thermal_zone0/temp";
const char kHumidity[] = "/sys/bus/iio/devices/iio:device0/in_humidityrelative_raw";
const char kDevTemp[] = "/sys/bus/iio/devices/iio:device0/in_temp_raw";
const char kHmi[] = "/sys/class/hwmon/hwmon1/temp1_input";
const char kEmmc[] = "/dev/temperature_emmc";
const QString kHmiFallbackText =
    QStringLiteral("[cHmiBoardTemperatureSensor] : Unable to read HMI Temperature Value ,HMI temprature forced to 25c");

using Errors = std::vector<std::pair<int, bool>>;

// Signals sent before this call are not recorded, such as those of a read at construction. The
// list is captured by reference, so it has to live as long as the sensor can still signal.
void recordErrors(cSensor& sensor, Errors& errors)
{
    QObject::connect(&sensor, &cSensor::signalNewError,
                     [&errors](ErrorHandler::eErrorId id, bool active) { errors.emplace_back(int(id), active); });
}

class Sensors : public ::testing::Test
{
protected:
    stationtest::ScratchRoot root;
    cDatabase store;

    // A failed ASSERT leaves only this helper: the test is marked as failed but carries on.
    void write(const char* path, const QByteArray& content) { ASSERT_TRUE(root.writeFile(path, content)); }
};

TEST_F(Sensors, ReadTheirKernelFilesOnTheirOwnPeriods)
{
    // The callback is left empty, as the value comes from the file; only the base sensor test
    // passes one.
    cCPUTemperatureSensor cpu({}, ErrorHandler::eComCpuTemperature, "ComCPU", store);
    cDevHumiditySensor humidity({}, ErrorHandler::eInputPathTemperature, "DevHumidity", store);
    cDevTemperatureSensor devTemp({}, ErrorHandler::eOutputPathTemperature, "DevTemp", store);
    cHmiBoardTemperatureSensor hmi({}, ErrorHandler::eHmiBoardSensorMissing, "HMIBoard", store);
    cEMMCTemperatureSensor emmc({}, ErrorHandler::eEmmcTemperature, "EMMC", store);
    const struct
    {
        const cFileSensor& sensor;
        const char* path;
        int periodMs;
    } sensors[] = {
        {cpu, kCpuZone, 6000}, {humidity, kHumidity, 10000}, {devTemp, kDevTemp, 10000}, {hmi, kHmi, 10000},
        {emmc, kEmmc, 10000},
    };
    for (const auto& s : sensors) {
        EXPECT_EQ(s.sensor.sourcePath(), root.file(s.path));
        EXPECT_EQ(s.sensor.periodMs(), s.periodMs) << s.path;
    }
    EXPECT_EQ(cpu.getName(), QStringLiteral("ComCPU"));
}

TEST_F(Sensors, ReadTheFirstLineAsThousandths)
{
    // The arrays holding a NUL give their length, since a plain C string would end there: 5 digits
    // + NUL + 3 = 9. The literal is split after \0 because "\05" would be read as one octal
    // escape. Only the 4 before the NUL counts in that row, so 4 / 1000 = 0.004.
    const struct
    {
        const char* name;
        QByteArray content;
        double reading;
    } cases[] = {
        {"plain", "43500", 43.5},
        {"line end", "45000\n", 45.0},
        {"white space and a sign", "  -1500 \t\n", -1.5},
        {"only the first line", "41000\n99000\n", 41.0},
        {"up to a NUL", QByteArray("38000\0" "999", 9), 38.0},
        {"NUL inside the digits", QByteArray("4\0" "5000", 6), 0.004},
        {"empty", "", 0.0},
        {"text", "hot\n", 0.0},
        {"a fraction is no integer", "41.5", 0.0},
        {"trailing text", "41000 mC", 0.0},
    };
    for (const auto& c : cases) {
        write(kHumidity, c.content);
        // A new sensor for each case, so no reading is left over from the last one. The store does
        // keep the last case's value until getValue() overwrites it.
        cDevHumiditySensor humidity({}, ErrorHandler::eInputPathTemperature, "DevHumidity", store);
        humidity.readSource();
        EXPECT_DOUBLE_EQ(humidity.getValue(), c.reading) << c.name;
        EXPECT_DOUBLE_EQ(store.getHumidityDevSensor(), c.reading) << c.name;
    }
}

TEST_F(Sensors, LastReadingSensorsPublishIntoTheirOwnValueAndKeepItWhenTheFileGoes)
{
    using Getter = double (iDatabase::*)() const;
    write(kHumidity, "43500");
    write(kDevTemp, "21250\n");
    write(kEmmc, "52000\n");
    cDevHumiditySensor humidity({}, ErrorHandler::eInputPathTemperature, "DevHumidity", store);
    cDevTemperatureSensor devTemp({}, ErrorHandler::eOutputPathTemperature, "DevTemp", store);
    cEMMCTemperatureSensor emmc({}, ErrorHandler::eEmmcTemperature, "EMMC", store);
    const struct
    {
        cFileSensor& sensor;
        const char* path;
        Getter published;
        double reading;
        int id;
    } sensors[] = {
        {humidity, kHumidity, &iDatabase::getHumidityDevSensor, 43.5, 87665},
        {devTemp, kDevTemp, &iDatabase::getTempDevSensor, 21.25, 87664},
        {emmc, kEmmc, &iDatabase::getTempEMMC, 52.0, 87663},
    };
    for (const auto& s : sensors) {
        // Nothing before the first read, and nothing reaches the store until polled.
        EXPECT_EQ(s.sensor.getValue(), 0.0) << s.path;
        s.sensor.readSource();
        // Reading alone publishes nothing; the store changes only with getValue() below.
        EXPECT_EQ((store.*s.published)(), 0.0) << s.path;
        // Created after the read, so the single recorded id belongs to the getValue() that
        // follows.
        UpdateRecorder updates(store);
        EXPECT_EQ(s.sensor.getValue(), s.reading) << s.path;
        EXPECT_EQ((store.*s.published)(), s.reading) << s.path;
        EXPECT_EQ(updates.ids, std::vector<int>{s.id}) << s.path;
        ASSERT_TRUE(QFile::remove(root.file(s.path)));
        // The file is gone, so this read fails and leaves the earlier reading in place.
        s.sensor.readSource();
        EXPECT_EQ(s.sensor.getValue(), s.reading) << s.path << " kept";
    }
    // The same missing file with no earlier reading to keep gives 0.
    cEMMCTemperatureSensor neverRead({}, ErrorHandler::eEmmcTemperature, "EMMC", store);
    neverRead.readSource();
    EXPECT_EQ(neverRead.getValue(), 0.0);
}

TEST_F(Sensors, CpuIsTheMeanOfItsLastTenReadings)
{
    cCPUTemperatureSensor cpu({}, ErrorHandler::eComCpuTemperature, "ComCPU", store);
    // No reading yet: NaN, written into the store as it is.
    store.setTempComCPU(20.0);
    // A mean over no samples. The 20 stored beforehand shows that NaN really overwrites the
    // store's value.
    EXPECT_TRUE(std::isnan(cpu.getValue()));
    EXPECT_TRUE(std::isnan(store.getTempComCPU()));

    write(kCpuZone, "45000\n");
    cpu.readSource();
    EXPECT_EQ(cpu.getValue(), 45.0);
    EXPECT_EQ(store.getTempComCPU(), 45.0);

    // A second sensor starts with an empty window, so the 45 above does not count in its mean.
    cCPUTemperatureSensor fresh({}, ErrorHandler::eComCpuTemperature, "ComCPU", store);
    write(kCpuZone, "40000\n");
    for (int i = 0; i < 10; ++i)
        fresh.readSource();
    write(kCpuZone, "51000\n");
    fresh.readSource();
    // The eleventh reading pushes out the oldest 40: (9 * 40 + 51) / 10 = 41.1.
    EXPECT_DOUBLE_EQ(fresh.getValue(), 41.1);

    // An unreadable zone adds no sample; text adds a zero.
    ASSERT_TRUE(QFile::remove(root.file(kCpuZone)));
    fresh.readSource();
    EXPECT_DOUBLE_EQ(fresh.getValue(), 41.1);
    write(kCpuZone, "n/a");
    fresh.readSource();
    // The zero pushes out one more 40, leaving 371 / 10 = 37.1. The failed read before it moved
    // nothing.
    EXPECT_DOUBLE_EQ(fresh.getValue(), (8 * 40.0 + 51.0 + 0.0) / 10.0);
}

TEST_F(Sensors, HmiBoardFallsBackTo25AndReportsAMissingFileUntilItReturns)
{
    stationtest::LogCapture log;
    // The constructor reads the missing file, which accounts for the first message. Its error
    // report, if any, comes before recordErrors() and is not in the list.
    cHmiBoardTemperatureSensor hmi({}, ErrorHandler::eHmiBoardSensorMissing, "HMIBoard", store);
    // Read at construction already.
    EXPECT_EQ(log.count(kHmiFallbackText), 1);
    EXPECT_EQ(hmi.getValue(), 25.0);
    EXPECT_EQ(store.getTempHmiBoard(), 25.0);

    Errors errors;
    recordErrors(hmi, errors);
    hmi.readSource();
    hmi.readSource();
    // Each failed read reports again and logs again, so two more reads make two entries and bring
    // the log count from 1 to 3.
    EXPECT_EQ(errors, (Errors{{6, true}, {6, true}}));
    EXPECT_EQ(log.count(kHmiFallbackText), 3);

    write(kHmi, "31000\n");
    hmi.readSource();
    hmi.readSource();
    // The return is reported once, by the first good read; the second one adds nothing.
    EXPECT_EQ(errors, (Errors{{6, true}, {6, true}, {6, false}}));
    EXPECT_EQ(hmi.getValue(), 31.0);
    EXPECT_EQ(store.getTempHmiBoard(), 31.0);
    EXPECT_EQ(log.count(kHmiFallbackText), 3);

    // Text: the fallback without an error; an empty file likewise.
    for (const QByteArray& content : {QByteArray("warm"), QByteArray()}) {
        write(kHmi, content);
        hmi.readSource();
        EXPECT_EQ(hmi.getValue(), 25.0);
    }
    // Unreadable content is no missing file: the reports stay at three, while the two fallbacks
    // take the log count from 3 to 5.
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_EQ(log.count(kHmiFallbackText), 5);
}

TEST_F(Sensors, HmiBoardPresentAtStartReadsWithoutMessages)
{
    // Written before the sensor is built, because its constructor already reads the file.
    write(kHmi, "24600\n");
    stationtest::LogCapture log;
    cHmiBoardTemperatureSensor hmi({}, ErrorHandler::eHmiBoardSensorMissing, "HMIBoard", store);
    Errors errors;
    recordErrors(hmi, errors);
    hmi.readSource();
    EXPECT_EQ(hmi.getValue(), 24.6);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(log.count(kHmiFallbackText), 0);
}

TEST(Sensor, BaseSensorReportsItsValueNameAndErrors)
{
    double value = 12.5;
    // The callback runs on every getValue() and captures the variable by reference, so the change
    // from 12.5 to 90 shows without any read step.
    cSensor relay([&] { return value; }, ErrorHandler::eRelayTemperature, QStringLiteral("Relais"));
    Errors errors;
    recordErrors(relay, errors);
    EXPECT_EQ(relay.getValue(), 12.5);
    value = 90.0;
    EXPECT_EQ(relay.getValue(), 90.0);
    // Each setError() call signals its state together with the id given at construction, here 2.
    relay.setError(true);
    relay.setError(false);
    EXPECT_EQ(errors, (Errors{{2, true}, {2, false}}));
    EXPECT_EQ(relay.getName(), QStringLiteral("Relais"));
}

} // namespace
