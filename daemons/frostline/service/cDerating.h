/*
 * Ties the store, the sensors, the parameter sets and two actors into one QObject whose properties
 * read and write the store. Callers construct it, call initialize and then setupAndRun; after that
 * the work is driven by the cyclic timer, the store's update ids and the co-processor's arrival or
 * departure on the bus. The store and the startup connection are borrowed and must outlive the
 * object. The order of the members matters, since the actors work with plain pointers to parameter
 * sets held here.
 */
#pragma once
// The derating manager: builds the sensors, parameter sets and actors, writes the charge-current
// actor's derating into the store every second as the station's current reduction, keeps the
// co-processor's LEDs informed of the HMI board temperature, writes the temperature log on
// request, and is the object behind the bus interface "de.Velmora.frostline".

#include "core/cActor.h"
#include "core/cCPUActor.h"
#include "core/cParameter.h"
#include "errors/ErrorHandler.h"

#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <memory>

class QDBusServiceWatcher;
class cSensor;
class iDatabase;
class m4LEDControllerDbusInterface;

// A new parameter group needs its three Q_PROPERTY lines, a FROSTLINE_GROUP line here and one in
// the source file, a set built in the constructor, and a place in a pair of sensor and parameter
// lists in initialize.
class cDerating : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double currentReduction READ currentReduction)
    Q_PROPERTY(double deratingFactorCpu READ deratingFactorCpu WRITE setDeratingFactorCpu)
    Q_PROPERTY(double deratingFactorCpuScaling READ deratingFactorCpuScaling WRITE setDeratingFactorCpuScaling)
    Q_PROPERTY(double deratingFactorEMMC READ deratingFactorEMMC WRITE setDeratingFactorEMMC)
    Q_PROPERTY(double deratingFactorInputCable READ deratingFactorInputCable WRITE setDeratingFactorInputCable)
    Q_PROPERTY(double deratingFactorMCU READ deratingFactorMCU WRITE setDeratingFactorMCU)
    Q_PROPERTY(double deratingFactorOutputCable READ deratingFactorOutputCable WRITE setDeratingFactorOutputCable)
    Q_PROPERTY(double deratingFactorRelay READ deratingFactorRelay WRITE setDeratingFactorRelay)
    Q_PROPERTY(double deratingFactorEnergyMeter READ deratingFactorEnergyMeter WRITE setDeratingFactorEnergyMeter)
    Q_PROPERTY(double deratingFactorLTE READ deratingFactorLTE WRITE setDeratingFactorLTE)
    Q_PROPERTY(QString getTemperatures READ getTemperatures)
    Q_PROPERTY(double samplingIntervalCpu READ samplingIntervalCpu WRITE setSamplingIntervalCpu)
    Q_PROPERTY(double samplingIntervalCpuScaling READ samplingIntervalCpuScaling WRITE setSamplingIntervalCpuScaling)
    Q_PROPERTY(double samplingIntervalEMMC READ samplingIntervalEMMC WRITE setSamplingIntervalEMMC)
    Q_PROPERTY(double samplingIntervalInputCable READ samplingIntervalInputCable WRITE setSamplingIntervalInputCable)
    Q_PROPERTY(double samplingIntervalMCU READ samplingIntervalMCU WRITE setSamplingIntervalMCU)
    Q_PROPERTY(double samplingIntervalOutputCable READ samplingIntervalOutputCable WRITE setSamplingIntervalOutputCable)
    Q_PROPERTY(double samplingIntervalRelay READ samplingIntervalRelay WRITE setSamplingIntervalRelay)
    Q_PROPERTY(double samplingIntervalEnergyMeter READ samplingIntervalEnergyMeter WRITE setSamplingIntervalEnergyMeter)
    Q_PROPERTY(double samplingIntervalLTE READ samplingIntervalLTE WRITE setSamplingIntervalLTE)
    Q_PROPERTY(double thresholdTemperatureCpu READ thresholdTemperatureCpu WRITE setThresholdTemperatureCpu)
    Q_PROPERTY(double thresholdTemperatureCpuScaling READ thresholdTemperatureCpuScaling
                   WRITE setThresholdTemperatureCpuScaling)
    Q_PROPERTY(double thresholdTemperatureEMMC READ thresholdTemperatureEMMC WRITE setThresholdTemperatureEMMC)
    Q_PROPERTY(double thresholdTemperatureInputCable READ thresholdTemperatureInputCable
                   WRITE setThresholdTemperatureInputCable)
    Q_PROPERTY(double thresholdTemperatureMCU READ thresholdTemperatureMCU WRITE setThresholdTemperatureMCU)
    Q_PROPERTY(double thresholdTemperatureOutputCable READ thresholdTemperatureOutputCable
                   WRITE setThresholdTemperatureOutputCable)
    Q_PROPERTY(double thresholdTemperatureRelay READ thresholdTemperatureRelay WRITE setThresholdTemperatureRelay)
    Q_PROPERTY(double thresholdTemperatureEnergyMeter READ thresholdTemperatureEnergyMeter
                   WRITE setThresholdTemperatureEnergyMeter)
    Q_PROPERTY(double thresholdTemperatureLTE READ thresholdTemperatureLTE WRITE setThresholdTemperatureLTE)

public:
    // Builds every member; the bus and the parameter file wait for initialize.
    cDerating(iDatabase& store, QDBusConnection* startupConnection, QObject* parent = nullptr);
    ~cDerating() override;

    // Registers the object at "/", watches the co-processor and loads the parameter file.
    void initialize();
    // Takes the service name and starts the actors and the cyclic check.
    void setupAndRun();
    void connectLedController();

    // The ambient light level in lux from the system controller; -1.0 when it has none.
    double readAmbientLightLevel();
    // Appends one row whether or not logging was started; the check of m_loggingActive is made by
    // the cyclic caller.
    void writeTemperatureLogRow();

    double currentReduction() const;
    // The store's temperatures and the reduction as an indented JSON text.
    QString getTemperatures() const;

#define FROSTLINE_PROPERTY(kind, Kind, Group)                                                                          \
    double kind##Group() const;                                                                                        \
    void set##Kind##Group(double value);
// The groups listed here and in the source file must agree: each accessor declared through this
// macro gets its body from the macro of the same name there.
#define FROSTLINE_GROUP(Group)                                                                                         \
    FROSTLINE_PROPERTY(thresholdTemperature, ThresholdTemperature, Group)                                              \
    FROSTLINE_PROPERTY(deratingFactor, DeratingFactor, Group)                                                          \
    FROSTLINE_PROPERTY(samplingInterval, SamplingInterval, Group)
    FROSTLINE_GROUP(Relay)
    FROSTLINE_GROUP(Cpu)
    FROSTLINE_GROUP(CpuScaling)
    FROSTLINE_GROUP(MCU)
    FROSTLINE_GROUP(EMMC)
    FROSTLINE_GROUP(InputCable)
    FROSTLINE_GROUP(OutputCable)
    FROSTLINE_GROUP(EnergyMeter)
    FROSTLINE_GROUP(LTE)
#undef FROSTLINE_GROUP
#undef FROSTLINE_PROPERTY

Q_SIGNALS:
    // Emitted when the store reports a CurrentReduction update, not directly by the cyclic timer.
    void currentReductionChanged(double reduction);

public Q_SLOTS:
    // Each call begins a new log after keeping a copy of the current one.
    void startDataLogging();
    // Expects an id of cDatabase, and is meant to be connected queued, as the store's updates may
    // come from reader threads.
    void onDatabaseUpdate(int dataUpdateId);
    void onCyclicActorCheck();
    void onICanServiceStopped();
    void onICanServiceStarted();

private:
    std::unique_ptr<cParameter> parameterSet(double (iDatabase::*factor)() const,
                                             double (iDatabase::*threshold)() const,
                                             double (iDatabase::*interval)() const);

    // The parameter sets and store-fed sensors keep calling into it, so its owner has to declare
    // it before this object.
    iDatabase& m_store;
    // Not owned and used without a null check, so it must point to a connection. It carries the
    // exported object and the service name.
    QDBusConnection* m_startupConnection;
    ErrorHandler m_errorHandler;

    // The sensors are children of this object. QObject deletes children after the members are
    // gone, so the actors are destroyed before the sensors they point to.
    cSensor* m_hmiBoard;
    cSensor* m_mcu;
    cSensor* m_relais;
    cSensor* m_inputPath;
    cSensor* m_outputPath;
    cSensor* m_comCpu;
    // This sensor, DevTemp and the HMI board belong to no actor; the cyclic check reads them every
    // tenth second.
    cSensor* m_devHumidity;
    cSensor* m_devTemp;
    cSensor* m_emmc;
    cSensor* m_energyMeter;
    cSensor* m_lte;

    // Declared ahead of the actors: members are destroyed in reverse order, so the actors go
    // before the sets they use.
    std::unique_ptr<cParameter> m_relay;
    std::unique_ptr<cParameter> m_mcuParameters;
    std::unique_ptr<cParameter> m_cpu;
    std::unique_ptr<cParameter> m_cpuScaling;
    std::unique_ptr<cParameter> m_inputCable;
    std::unique_ptr<cParameter> m_outputCable;
    std::unique_ptr<cParameter> m_emmcParameters;
    std::unique_ptr<cParameter> m_energyMeterParameters;
    std::unique_ptr<cParameter> m_lteParameters;

    // Its largest sensor derating becomes the station's current reduction.
    cActor m_currentDerating;
    // Its derating is not read in this class; its effect is the CPU and GPU clock it sets.
    cCPUActor m_cpuDerating;
    QTimer m_cyclicTimer;
    // Paired by index with m_currentParameters, so both lists need the same length and order, at
    // present eight entries.
    QList<iSensor*> m_currentSensors;
    QList<iParameter*> m_currentParameters;
    QList<iSensor*> m_cpuSensors;
    QList<iParameter*> m_cpuParameters;
    // Counts the cyclic checks since the last ten-second pass.
    qint16 m_tick = 0;
    // Set by startDataLogging and not cleared again, so rows continue for the life of the object.
    bool m_loggingActive = false;
    QFile m_temperatureLog;
    // Null until the co-processor has been found and again after it has left the bus; check it
    // before use.
    m4LEDControllerDbusInterface* m_ledController = nullptr;
    QDBusServiceWatcher* m_iCanWatcher = nullptr;
    // Separate from the startup connection and used for the co-processor alone. It is destroyed
    // first among the members, after the destructor has deleted the proxy and watcher that use it.
    QDBusConnection m_ownConnection;
};
