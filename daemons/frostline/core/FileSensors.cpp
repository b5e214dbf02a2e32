/*
 * Reads integers in thousandths from kernel files and device nodes, with a timer per sensor, and
 * hands the kept result to the store when a caller polls. The timer path, readSource(), changes
 * only the sensor's own state. The polling path, getValue(), writes that state to the store and
 * returns it without touching the file. The sensors differ in what they keep: a window of samples,
 * the last reading, or the last reading with a fixed fallback.
 */
#include "core/FileSensors.h"

#include "core/iDatabase.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>

#include <limits>

namespace {
constexpr int kCpuPeriodMs = 6000;
constexpr int kDevicePeriodMs = 10000;
// Ten samples taken 6 s apart make the mean cover about the last minute while the source can be
// opened.
constexpr int kCpuSamples = 10;
constexpr double kHmiFallback = 25.0;
} // namespace

cFileSensor::cFileSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                         const char* stationPath, int periodMs, QObject* parent)
    : cSensor(std::move(source), errorId, std::move(name), parent)
    , m_store(store)
    , m_path(station::qpath(QLatin1String(stationPath)))
{
    m_timer.setInterval(periodMs);
    // The virtual call is resolved when the timer fires. That needs the event loop, so the derived
    // constructor has finished by then; calling readSource() directly here would reach the pure
    // virtual.
    connect(&m_timer, &QTimer::timeout, this, [this] { readSource(); });
    m_timer.start();
}

std::optional<double> cFileSensor::readThousandths(bool* integer) const
{
    // Cleared first, so that the early return for a source that will not open also reports no
    // integer. The HMI sensor relies on this for its fallback.
    if (integer)
        *integer = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line = file.readLine();
    file.close();
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    bool ok = false;
    const qlonglong value = QString::fromLatin1(line).trimmed().toLongLong(&ok, 10);
    if (integer)
        *integer = ok;
    // 45500 becomes 45.5. An empty line also ends up as 0.0, which a caller can tell from a real
    // zero only through *integer.
    return ok ? double(value) / 1000.0 : 0.0;
}

cCPUTemperatureSensor::cCPUTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name,
                                             iDatabase& store, QObject* parent)
    : cFileSensor(std::move(source), errorId, std::move(name), store, "/sys/class/thermal/thermal_zone0/temp",
                  kCpuPeriodMs, parent)
{
}

void cCPUTemperatureSensor::readSource()
{
    const std::optional<double> reading = readThousandths();
    if (!reading)
        return;
    // Taken after the file read, so a concurrent getValue() waits only for the list update. A
    // source that will not open has already returned and adds no sample.
    QMutexLocker lock(&m_sampleMutex);
    if (m_samples.size() >= kCpuSamples)
        m_samples.removeFirst();
    m_samples.append(*reading);
}

double cCPUTemperatureSensor::getValue()
{
    // Lock order: the samples, then the store.
    QMutexLocker lock(&m_sampleMutex);
    double mean = std::numeric_limits<double>::quiet_NaN();
    if (!m_samples.isEmpty()) {
        double sum = 0.0;
        for (double sample : m_samples)
            sum += sample;
        mean = sum / m_samples.size();
    }
    // Runs with the sample lock held, and the store can send its change signal from inside this
    // call. A slot that runs directly must therefore not call getValue() on this sensor.
    store().setTempComCPU(mean);
    return mean;
}

// Nothing is read here, so polls return 0.0 until the first expiry, ten seconds after the start.
cLastReadingSensor::cLastReadingSensor(Source source, ErrorHandler::eErrorId errorId, QString name,
                                       iDatabase& store, const char* stationPath, Publish publish, QObject* parent)
    : cFileSensor(std::move(source), errorId, std::move(name), store, stationPath, kDevicePeriodMs, parent)
    , m_publish(publish)
{
}

void cLastReadingSensor::readSource()
{
    // An unreadable source keeps the previous reading.
    if (const std::optional<double> reading = readThousandths())
        m_lastValue = *reading;
}

double cLastReadingSensor::getValue()
{
    (store().*m_publish)(m_lastValue);
    return m_lastValue;
}

cDevHumiditySensor::cDevHumiditySensor(Source source, ErrorHandler::eErrorId errorId, QString name,
                                       iDatabase& store, QObject* parent)
    : cLastReadingSensor(std::move(source), errorId, std::move(name), store,
                         "/sys/bus/iio/devices/iio:device0/in_humidityrelative_raw", &iDatabase::setHumidityDevSensor,
                         parent)
{
}

cDevTemperatureSensor::cDevTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name,
                                             iDatabase& store, QObject* parent)
    : cLastReadingSensor(std::move(source), errorId, std::move(name), store,
                         "/sys/bus/iio/devices/iio:device0/in_temp_raw", &iDatabase::setTempDevSensor, parent)
{
}

cEMMCTemperatureSensor::cEMMCTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name,
                                               iDatabase& store, QObject* parent)
    : cLastReadingSensor(std::move(source), errorId, std::move(name), store, "/dev/temperature_emmc",
                         &iDatabase::setTempEMMC, parent)
{
}

cHmiBoardTemperatureSensor::cHmiBoardTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name,
                                                       iDatabase& store, QObject* parent)
    : cFileSensor(std::move(source), errorId, std::move(name), store, "/sys/class/hwmon/hwmon1/temp1_input",
                  kDevicePeriodMs, parent)
{
    // Nothing is connected yet, so the error reports of this first read go nowhere.
    readSource();
}

void cHmiBoardTemperatureSensor::readSource()
{
    bool integer = false;
    if (!QFile::exists(sourcePath())) {
        m_fileMissing = true;
        // Sent on every read while the file is missing, so a report lost during construction is
        // repeated at the next expiry.
        Q_EMIT signalNewError(errorId(), true);
    } else {
        // The all-clear goes out once, on the first read that finds the file again.
        if (m_fileMissing) {
            m_fileMissing = false;
            Q_EMIT signalNewError(errorId(), false);
        }
        if (const std::optional<double> reading = readThousandths(&integer))
            m_lastValue = *reading;
    }
    // Reached for a missing file, one that will not open and text that is no integer. In the last
    // case it replaces the 0.0 stored just above.
    if (!integer) {
        qInfo() << "[cHmiBoardTemperatureSensor] : Unable to read HMI Temperature Value ,HMI temprature forced to 25c";
        m_lastValue = kHmiFallback;
    }
}

double cHmiBoardTemperatureSensor::getValue()
{
    store().setTempHmiBoard(m_lastValue);
    return m_lastValue;
}
