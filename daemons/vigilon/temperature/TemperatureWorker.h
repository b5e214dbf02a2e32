/*
 * A worker is driven through its slots: a timer calls checkTemperature(), a co-processor sensor's
 * values come in through onTemperatureSensorChanged(), and results leave as signals. It is built
 * without a parent so that its owner can move it to a thread, and its timers are children that
 * move with it. From then on the slots should be reached through signal connections, as the timers
 * belong to that thread.
 */
#pragma once
// One temperature check: measures (CPU thermal zone, or the co-processor's values), judges
// against a warning and an error setpoint with half their hysteresis, and reports.

#include <QObject>
#include <QString>
#include <QTimer>

class iBusLink;

namespace PersClient {
class iVaultClient;
}

class TemperatureWorker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double temperature READ temperature)
    Q_PROPERTY(double temperatureWarningHysteresis READ temperatureWarningHysteresis WRITE setTemperatureWarningHysteresis)
    Q_PROPERTY(double temperatureWarningSetpoint READ temperatureWarningSetpoint WRITE setTemperatureWarningSetpoint)
    Q_PROPERTY(double temperatureErrorHysteresis READ temperatureErrorHysteresis WRITE setTemperatureErrorHysteresis)
    Q_PROPERTY(double temperatureErrorSetpoint READ temperatureErrorSetpoint WRITE setTemperatureErrorSetpoint)
    Q_PROPERTY(bool warning READ warning)
    Q_PROPERTY(bool error READ error)
public:
    // Start value and mark of a failed reading. It must stay below the -254.0 that judge() tests
    // for.
    static constexpr double kInvalid = -255.0;

    // The store is used at once to read the setpoints, so it must not be null; the co-processor
    // link may be null.
    TemperatureWorker(const QString& name, PersClient::iVaultClient* store, iBusLink* coprocessor);

    double temperature() const { return m_temperature; }
    double temperatureWarningSetpoint() const { return m_warningSetpoint; }
    double temperatureWarningHysteresis() const { return m_warningHysteresis; }
    double temperatureErrorSetpoint() const { return m_errorSetpoint; }
    double temperatureErrorHysteresis() const { return m_errorHysteresis; }
    bool warning() const { return m_warning; }
    bool error() const { return m_error; }
    QString name() const { return m_name; }

    // The judgement of one value, as after each reading.
    void judge(double temperature);

Q_SIGNALS:
    void reportTemperatureStates(bool warningState, bool errorState);
    // Unlike reportTemperatureStates(), it carries the sensor name.
    void reportTestResult(const QString& identifier, bool warning, bool error);
    void triggerWatchdog();

public Q_SLOTS:
    void checkTemperature();
    void setTemperatureWarningSetpoint(double value);
    void setTemperatureWarningHysteresis(double value);
    void setTemperatureErrorSetpoint(double value);
    void setTemperatureErrorHysteresis(double value);
    void onReloadParameters();
    void onTemperatureSensorChanged(const QString& json_TemperatureSensors);
    void onTimeout();
    void onICanTimeout();
    void onWatchdogTimer();

private:
    bool isCoprocessorSensor() const;
    double readCpuTemperature() const;
    void store(const QString& prefix, double value);

    // Constant after construction, so the controller can read it from its own thread without a
    // lock.
    const QString m_name;
    double m_temperature = kInvalid;
    double m_warningSetpoint = 0;
    double m_warningHysteresis = 0;
    double m_errorSetpoint = 0;
    double m_errorHysteresis = 0;
    PersClient::iVaultClient* const m_store;
    iBusLink* const m_coprocessor;
    QTimer m_timeoutTimer;
    QTimer m_coprocessorStartTimer;
    // True from the start of a check until judge() has had a value.
    bool m_pending = false;
    // Both flags are also the memory of the hysteresis: between the two limits the old state
    // stands.
    bool m_warning = false;
    bool m_error = false;
    QTimer m_watchdogTimer;
};
