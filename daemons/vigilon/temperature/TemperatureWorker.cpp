/*
 * Each check arms a 10 s timeout and then needs a value to reach judge(), which disarms it. The
 * CPU value is read from the thermal zone within the same call, while co-processor values arrive
 * later as JSON through onTemperatureSensorChanged(). judge() compares with the setpoints and
 * keeps the warning and error flags between calls, which gives the hysteresis. Setpoints live in
 * members and in the store; the setters update both.
 */
#include "temperature/TemperatureWorker.h"

#include "workers/WorkerSupport.h"

#include "buslink/iBusLink.h"
#include "jsonkeys/jsonkeys_M4Temperatures.h"
#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kCpu = QStringLiteral("Temp_CPU");
// The file holds thousandths of a degree Celsius.
const QString kThermalZone = QStringLiteral("/sys/class/thermal/thermal_zone0/temp");
constexpr int kTimeoutMs = 10000;
// 195 s, that is 3 min 15 s.
constexpr int kCoprocessorStartMs = 195000;
constexpr int kWatchdogMs = 2000;

// The sensor name is appended to form the key, as in "WarningSetpoint_Temp_CPU"; a changed prefix
// would miss the records already stored.
const char* const kWarningSetpoint = "WarningSetpoint_";
const char* const kWarningHysteresis = "WarningHysteresis_";
const char* const kErrorSetpoint = "ErrorSetpoint_";
const char* const kErrorHysteresis = "ErrorHysteresis_";

} // namespace

TemperatureWorker::TemperatureWorker(const QString& name, PersClient::iVaultClient* store, iBusLink* coprocessor)
    : QObject(nullptr)
    , m_name(name)
    , m_store(store)
    , m_coprocessor(coprocessor)
    , m_timeoutTimer(this)
    , m_coprocessorStartTimer(this)
    , m_watchdogTimer(this)
{
    onReloadParameters();
    connect(&m_timeoutTimer, &QTimer::timeout, this, &TemperatureWorker::onTimeout, Qt::UniqueConnection);
    if (isCoprocessorSensor()) {
        connect(&m_coprocessorStartTimer, &QTimer::timeout, this, &TemperatureWorker::onICanTimeout,
                Qt::UniqueConnection);
        // Not single-shot: it fires every 195 s until checkTemperature() finds the co-processor
        // initialised and stops it.
        m_coprocessorStartTimer.start(kCoprocessorStartMs);
    }
    connect(&m_watchdogTimer, &QTimer::timeout, this, &TemperatureWorker::onWatchdogTimer, Qt::UniqueConnection);
    m_watchdogTimer.start(kWatchdogMs);
}

bool TemperatureWorker::isCoprocessorSensor() const
{
    return m_name == QLatin1String("Temp_LED1") || m_name == QLatin1String("Temp_LED2")
           || m_name == QLatin1String("Temp_LCD");
}

void TemperatureWorker::onReloadParameters()
{
    // Each row holds a reference to its member, so the loop fills the members directly. Values are
    // kept as text: with no record for Temp_CPU, "60.0" is converted and the warning setpoint
    // becomes 60.
    struct Record
    {
        const char* prefix;
        const char* fallback;
        double& field;
    } records[] = {
        {kWarningSetpoint, "60.0", m_warningSetpoint},
        {kWarningHysteresis, "5.0", m_warningHysteresis},
        {kErrorSetpoint, "65.0", m_errorSetpoint},
        {kErrorHysteresis, "5.0", m_errorHysteresis},
    };
    for (Record& record : records) {
        QString text;
        m_store->read(QLatin1String(record.prefix) + m_name, text, QString::fromLatin1(record.fallback));
        record.field = text.toDouble();
    }
}

void TemperatureWorker::store(const QString& prefix, double value)
{
    vigilon::storeSetpoint(*m_store, prefix + m_name, value);
}

void TemperatureWorker::setTemperatureWarningSetpoint(double value)
{
    // The member is set first, so the new limit counts from the next judge() on, whether or not
    // storing works. The other setters do the same.
    m_warningSetpoint = value;
    store(QLatin1String(kWarningSetpoint), value);
}

void TemperatureWorker::setTemperatureWarningHysteresis(double value)
{
    m_warningHysteresis = value;
    store(QLatin1String(kWarningHysteresis), value);
}

void TemperatureWorker::setTemperatureErrorSetpoint(double value)
{
    m_errorSetpoint = value;
    store(QLatin1String(kErrorSetpoint), value);
}

void TemperatureWorker::setTemperatureErrorHysteresis(double value)
{
    m_errorHysteresis = value;
    store(QLatin1String(kErrorHysteresis), value);
}

void TemperatureWorker::checkTemperature()
{
    m_pending = true;
    // A running timeout is not restarted. Otherwise checks that come more often than every 10 s
    // would keep pushing it back and a silent sensor would never be reported.
    if (!m_timeoutTimer.isActive())
        m_timeoutTimer.start(kTimeoutMs);
    if (m_name == kCpu) {
        m_temperature = readCpuTemperature();
        // Ends the timeout armed above before it can fire, as both happen in one call.
        judge(m_temperature);
    } else if (isCoprocessorSensor() && m_coprocessorStartTimer.isActive()) {
        QVariant initialised;
        // An invalid return value means there was no error, hence the negation.
        if (m_coprocessor && !m_coprocessor->getProperty("propIcanIsInitialized", initialised).isValid()
            && initialised.toBool())
            m_coprocessorStartTimer.stop();
        else
            qInfo() << "iCan is not initialized yet.";
    }
}

double TemperatureWorker::readCpuTemperature() const
{
    QFile file(station::qpath(kThermalZone));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "There was an error reading" << m_name << "from " << kThermalZone << ": " << file.errorString();
        // The failure travels as a value, and judge() recognises it.
        return kInvalid;
    }
    const QString line = QString::fromLocal8Bit(file.readLine()).simplified();
    if (line.isEmpty()) {
        qWarning() << "There was an error reading cpu temp: no output!";
        return kInvalid;
    }
    // A line "48312" gives 48.312 °C.
    return line.toDouble() / 1000.0;
}

void TemperatureWorker::judge(double t)
{
    // Any judged value ends the check, even an invalid one.
    m_timeoutTimer.stop();
    m_pending = false;
    // Catches kInvalid (-255.0) without comparing doubles for equality. m_warning and m_error keep
    // their last state.
    if (t < -254.0) {
        qWarning() << "Temperature of" << m_name << "is invalid!";
        Q_EMIT reportTemperatureStates(false, false);
        Q_EMIT reportTestResult(m_name, m_warning, m_error);
        return;
    }
    // Half the hysteresis lies on each side of the setpoint. With 60 and 5, h is 2.5: the warning
    // comes on above 62.5 and goes off below 57.5, and at 61 it stays as it was.
    double h = m_warningHysteresis * 0.5;
    if (t > m_warningSetpoint + h && !m_warning) {
        qWarning() << m_name << "high:" << t << "°C, warning = true!";
        m_warning = true;
    } else if (t < m_warningSetpoint - h && m_warning) {
        qInfo() << m_name << "cooled down: " << t << "°C, warning = false.";
        m_warning = false;
    }
    // Judged independently of the warning: with 65 and 5 the error comes on above 67.5 and goes
    // off below 62.5.
    h = m_errorHysteresis * 0.5;
    if (t > m_errorSetpoint + h && !m_error) {
        qCritical() << m_name << "high: " << t << "°C, error = true!";
        m_error = true;
    } else if (t < m_errorSetpoint - h && m_error) {
        qInfo() << m_name << "cooled down: " << t << "°C, error = false.";
        m_error = false;
    }
    Q_EMIT reportTemperatureStates(m_warning, m_error);
    Q_EMIT reportTestResult(m_name, m_warning, m_error);
}

void TemperatureWorker::onTimeout()
{
    qWarning() << "Did't get temperature of" << m_name << ", timeout!";
    // The flags stay set until a reading falls below the lower limits. With the default setpoints,
    // 59 °C afterwards clears the error (below 62.5) but not the warning (not below 57.5).
    m_warning = true;
    m_error = true;
    // m_pending stays true, so a late value is still judged. The timer also keeps running and
    // reports again every 10 s until then.
    m_temperature = kInvalid;
    Q_EMIT reportTemperatureStates(true, true);
    Q_EMIT reportTestResult(m_name, true, true);
}

void TemperatureWorker::onICanTimeout()
{
    qCritical() << "ICan initialization timeout, can't get temperature of" << m_name << ".";
    onTimeout();
}

void TemperatureWorker::onWatchdogTimer()
{
    Q_EMIT triggerWatchdog();
}

void TemperatureWorker::onTemperatureSensorChanged(const QString& json_TemperatureSensors)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json_TemperatureSensors.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "Temperature data from iCAN can't be parsed! Sensor:" << m_name;
        // If a check is pending, this value still goes to judge(), which logs it as invalid.
        m_temperature = kInvalid;
    } else {
        const QVariantMap values = document.object().toVariantMap();
        QString key;
        if (m_name == QLatin1String("Temp_LED1"))
            key = jsonkeys_M4Temperatures::jsonkey_temp1;
        else if (m_name == QLatin1String("Temp_LED2"))
            key = jsonkeys_M4Temperatures::jsonkey_temp2;
        else if (m_name == QLatin1String("Temp_LCD"))
            key = jsonkeys_M4Temperatures::jsonkey_tempLCD;
        m_temperature = values.value(key).toDouble();
    }
    // Values that arrive between checks only update the temperature property; judging and
    // reporting wait for the next check.
    if (m_pending)
        judge(m_temperature);
}
