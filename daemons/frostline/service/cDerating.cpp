/*
 * Wires the temperature sensors and their parameter sets to two actors and carries the result to
 * the store, the bus, the log and the co-processor. The constructor builds the parts, initialize
 * fills the sensor and parameter lists and loads the parameters, and setupAndRun hands those lists
 * to the actors, so the three must run in that order. From then on a one-second timer writes the
 * derating into the store, and the store's update ids come back through onDatabaseUpdate, which
 * turns them into a signal or an LED call. Parameters set over the properties also go to the
 * store, where the parameter sets read them.
 */
#include "service/cDerating.h"

#include "core/CDeratingParamsFileIO.h"
#include "core/FileSensors.h"
#include "core/cDatabase.h"
#include "core/iDatabase.h"
#include "service/ThermoManagerDbusInterface.h"
#include "service/TemperatureLog.h"

#include "clients/coprocessor/m4LEDControllerDbusInterface.h"
#include "station/runtime.h"
#include "types/frostline/CThermoTemperatures.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>

namespace {

const QString kServiceName = QStringLiteral("de.Velmora.frostline");
const QString kObjectPath = QStringLiteral("/");
const QString kCoprocessorService = QStringLiteral("de.Velmora.RPMessage");
const QString kLedControllerPath = QStringLiteral("/LEDController");
const char kParameterFile[] = "/etc/config/branding/DeratingParams.json";
constexpr int kCyclicCheckMs = 1000;

// Whole per cent, the fraction dropped; held to the int range so no value is undefined.
int truncatedPercentage(double reduction)
{
    // NaN needs its own test: std::min below returns its first argument when the comparison with
    // NaN is false, so NaN would otherwise come out as INT_MAX.
    if (std::isnan(reduction))
        return 0;
    // 59.9 becomes 59 and -0.5 becomes 0; the clamp comes before the cast because converting a
    // double outside the int range is undefined.
    return int(std::trunc(std::max(double(INT_MIN), std::min(double(INT_MAX), reduction))));
}

} // namespace

// The sensors are made with this object as parent, so Qt deletes them and the destructor does not.
// The parameter sets are held by unique_ptr.
cDerating::cDerating(iDatabase& store, QDBusConnection* startupConnection, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_startupConnection(startupConnection)
    , m_ownConnection(station::connectPrivateBus(QStringLiteral("/")))
{
    // The bus-fed sensors read the store; the device-backed ones their own files.
    auto fromStore = [this](double (iDatabase::*getter)() const) {
        // The getter runs at each call, so a sensor reports what the store holds at that moment
        // and not the value at construction.
        return [this, getter] { return (m_store.*getter)(); };
    };
    m_hmiBoard = new cHmiBoardTemperatureSensor({}, ErrorHandler::eHmiBoardSensorMissing, "HMIBoard", m_store, this);
    m_mcu = new cSensor(fromStore(&iDatabase::getTempPwrMCU), ErrorHandler::eMcuTemperature, "MCU", this);
    m_relais = new cSensor(fromStore(&iDatabase::getTempRelay), ErrorHandler::eRelayTemperature, "Relais", this);
    m_inputPath =
        new cSensor(fromStore(&iDatabase::getTempInputPath), ErrorHandler::eInputPathTemperature, "InputPath", this);
    m_outputPath = new cSensor(fromStore(&iDatabase::getTempOutputPath), ErrorHandler::eOutputPathTemperature,
                               "OutputPath", this);
    m_comCpu = new cCPUTemperatureSensor({}, ErrorHandler::eComCpuTemperature, "ComCPU", m_store, this);
    // This sensor and the next carry the error ids of InputPath and OutputPath, but initialize
    // leaves both out of the error connections, so those ids reach the error handler through the
    // cable path sensors.
    m_devHumidity = new cDevHumiditySensor({}, ErrorHandler::eInputPathTemperature, "DevHumidity", m_store, this);
    m_devTemp = new cDevTemperatureSensor({}, ErrorHandler::eOutputPathTemperature, "DevTemp", m_store, this);
    m_emmc = new cEMMCTemperatureSensor({}, ErrorHandler::eEmmcTemperature, "EMMC", m_store, this);
    m_energyMeter = new cSensor(fromStore(&iDatabase::getTempEnergyMeter), ErrorHandler::eEnergyMeterTemperature,
                                "EnergyMeter", this);
    m_lte = new cSensor(fromStore(&iDatabase::getTempLTE), ErrorHandler::eLteTemperature, "LTE", this);

// Pastes the group name onto three store getters, in the order parameterSet expects: factor,
// threshold, interval. Relay gives getDeratingFactorRelay, getThresholdTemperatureRelay and
// getSamplingIntervalRelay, so the name must match the store's spelling.
#define FROSTLINE_PARAMETER_SET(Group)                                                                                 \
    parameterSet(&iDatabase::getDeratingFactor##Group, &iDatabase::getThresholdTemperature##Group,                     \
                 &iDatabase::getSamplingInterval##Group)
    m_relay = FROSTLINE_PARAMETER_SET(Relay);
    m_mcuParameters = FROSTLINE_PARAMETER_SET(MCU);
    m_cpu = FROSTLINE_PARAMETER_SET(Cpu);
    m_cpuScaling = FROSTLINE_PARAMETER_SET(CpuScaling);
    m_inputCable = FROSTLINE_PARAMETER_SET(InputCable);
    m_outputCable = FROSTLINE_PARAMETER_SET(OutputCable);
    m_emmcParameters = FROSTLINE_PARAMETER_SET(EMMC);
    m_energyMeterParameters = FROSTLINE_PARAMETER_SET(EnergyMeter);
    m_lteParameters = FROSTLINE_PARAMETER_SET(LTE);
#undef FROSTLINE_PARAMETER_SET
    m_temperatureLog.setFileName(temperaturelog::logPath());
}

cDerating::~cDerating()
{
    qInfo() << "[cDerating] Destroyed";
    // The LED proxy and the watcher are created without a parent, so they are deleted by hand.
    // Either may still be null, which delete accepts.
    delete m_ledController;
    delete m_iCanWatcher;
}

std::unique_ptr<cParameter> cDerating::parameterSet(double (iDatabase::*factor)() const,
                                                    double (iDatabase::*threshold)() const,
                                                    double (iDatabase::*interval)() const)
{
    iDatabase& store = m_store;
    // The lambdas hold a reference to the store and call its getters on demand, so a changed
    // parameter is seen without rebuilding the set. The store must therefore outlive the sets.
    return std::make_unique<cParameter>([&store, factor] { return (store.*factor)(); },
                                        [&store, threshold] { return (store.*threshold)(); },
                                        [&store, interval] { return (store.*interval)(); });
}

void cDerating::initialize()
{
    qInfo() << "Initialize Derating";
    // Created before registerObject, whose ExportAdaptors flag publishes the adaptors attached to
    // this object. The parent owns it, so no pointer is kept.
    new ThermoManagerDbusInterface(this);
    if (m_startupConnection->registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        qWarning() << "[cDerating] Registered FrostLine server on DBus";
    else
        qWarning() << "[cDerating] Could not register FrostLine server on DBus";

    // Entry i of the sensors pairs with entry i of the parameter sets.
    m_currentSensors = {m_mcu, m_comCpu, m_inputPath, m_outputPath, m_relais, m_emmc, m_energyMeter, m_lte};
    // The lists carry plain pointers; ownership stays with the unique_ptr members. A sensor added
    // above needs its set at the same position here.
    m_currentParameters = {m_mcuParameters.get(),   m_cpu.get(),
                           m_inputCable.get(),      m_outputCable.get(),
                           m_relay.get(),           m_emmcParameters.get(),
                           m_energyMeterParameters.get(), m_lteParameters.get()};
    // The CPU sensor serves both actors: with m_cpu it counts towards the current reduction, with
    // m_cpuScaling it steers the clock scaling.
    m_cpuSensors = {m_comCpu};
    m_cpuParameters = {m_cpuScaling.get()};

    // The timer is only prepared here. It starts in setupAndRun after the actors' init, because an
    // actor that has not been initialised returns NaN as its derating.
    m_cyclicTimer.setInterval(kCyclicCheckMs);
    connect(&m_cyclicTimer, &QTimer::timeout, this, &cDerating::onCyclicActorCheck);

    m_iCanWatcher = new QDBusServiceWatcher(kCoprocessorService, m_ownConnection,
                                            QDBusServiceWatcher::WatchForRegistration
                                                | QDBusServiceWatcher::WatchForUnregistration);
    // Queued, so the handlers run from the event loop and not inside the watcher's signal.
    connect(m_iCanWatcher, &QDBusServiceWatcher::serviceRegistered, this, &cDerating::onICanServiceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_iCanWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &cDerating::onICanServiceStopped,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // The watcher reports changes only, so a service that is already running has to be looked up.
    // Watching starts before the lookup, so one that registers in between is not missed; a second
    // connect merely replaces the proxy. A failed lookup counts as absent.
    if (m_ownConnection.isConnected() && quorra::nameHasOwner(m_ownConnection, kCoprocessorService).value_or(false)) {
        qInfo() << "[cDerating] iCAN dbus is available";
        connectLedController();
    } else {
        qWarning() << "[cDerating] iCAN dbus is not registered!!!";
    }

    // DevHumidity and DevTemp raise no trouble code.
    for (cSensor* sensor : {m_mcu, m_comCpu, m_emmc, m_outputPath, m_hmiBoard, m_inputPath, m_relais, m_energyMeter, m_lte})
        connect(sensor, &cSensor::signalNewError, &m_errorHandler, &ErrorHandler::onNewError, Qt::DirectConnection);

    // Loaded before setupAndRun, so the actors' first evaluation and first timer intervals already
    // use the file's values.
    CDeratingParamsFileIO(m_store).readFile(station::qpath(QLatin1String(kParameterFile)));
}

void cDerating::setupAndRun()
{
    // Trouble with the bus or the service name is only logged; the actors and the timer below
    // start in any case. A failed owner lookup counts as a free name, so registration is still
    // tried.
    if (m_startupConnection->isConnected()) {
        if (quorra::nameHasOwner(*m_startupConnection, kServiceName).value_or(false))
            qWarning() << "[cDerating] Interface already registered!";
        else if (m_startupConnection->registerService(kServiceName))
            qWarning() << "[cDerating] Succesfully registered DBus Service";
    } else {
        qWarning() << "[cDerating] Could not connect to DBus";
    }
    qWarning() << "[cDerating] Setup Sensors and Actors and run";
    // init evaluates each sensor once and starts its timer, so a derating is ready before the
    // first cyclic check reads it.
    m_currentDerating.init(m_currentParameters, m_currentSensors, QStringLiteral("currentDerating"));
    m_cpuDerating.init(m_cpuParameters, m_cpuSensors, QStringLiteral("cpuDerating"));
    m_cyclicTimer.start();
}

void cDerating::onCyclicActorCheck()
{
    // Takes the actor's latest result without reading a sensor; the actor's own timers do that at
    // their sampling intervals.
    m_store.setCurrentReduction(m_currentDerating.getDerating());
    // The counter is compared before it is raised: nine calls see 0 to 8 and return, the tenth
    // sees 9, goes on and sets it back to 0. With a 1000 ms timer that makes one pass every ten
    // seconds.
    if (m_tick++ <= 8)
        return;
    // Every tenth second: the sensors in no actor publish their readings.
    m_devTemp->getValue();
    // The result is dropped on purpose; the call is made for the publishing that goes with it.
    m_devHumidity->getValue();
    m_hmiBoard->getValue();
    m_tick = 0;
    if (m_loggingActive)
        writeTemperatureLogRow();
}

void cDerating::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId == cDatabase::CurrentReduction) {
        // The update carries an id and no value, so the value is read from the store here. As the
        // connection is queued, it may be newer than the one that raised the update. Ids other
        // than the two handled are ignored.
        const double reduction = m_store.getCurrentReduction();
        qInfo() << "[cDerating] Current Derating:" << reduction;
        Q_EMIT currentReductionChanged(reduction);
    } else if (dataUpdateId == cDatabase::TempHmiBoard) {
        const double temperature = m_store.getTempHmiBoard();
        qInfo() << "[cDerating] HMI board temperature: " << temperature;
        // Never waited for: the co-processor answers nothing we need.
        if (m_ledController)
            m_ledController->methM4LEDsetTemp(temperature);
    }
}

void cDerating::connectLedController()
{
    // Makes repeated calls possible: the former proxy is freed before a new one takes its place,
    // and on the first call the pointer is null.
    delete m_ledController;
    m_ledController = new m4LEDControllerDbusInterface(kCoprocessorService, kLedControllerPath, m_ownConnection);
    // The present temperature is sent at once, so a co-processor that has just started need not
    // wait for the next HMI board update.
    if (m_ledController->isValid())
        m_ledController->methM4LEDsetTemp(m_store.getTempHmiBoard());
    else
        qCritical() << "[cDerating] iCAN interface is not valid";
}

void cDerating::onICanServiceStarted()
{
    connectLedController();
}

void cDerating::onICanServiceStopped()
{
    qCritical() << "[cDerating] ICan Service stopped during runtime";
    // Deletion is left to the event loop. Clearing the pointer right after it makes
    // onDatabaseUpdate skip the LED call and keeps the destructor from deleting the proxy a second
    // time.
    if (m_ledController)
        m_ledController->deleteLater();
    m_ledController = nullptr;
}

double cDerating::currentReduction() const
{
    return m_store.getCurrentReduction();
}

QString cDerating::getTemperatures() const
{
    // Filled from the store alone: a request reads no sensor and gets the values last stored.
    FrostLine::Data::CThermoTemperatures record;
    record.ComCPU = m_store.getTempComCPU();
    record.PwrMCU = m_store.getTempPwrMCU();
    record.DevTempSensor = m_store.getTempDevSensor();
    record.DevHumiSensor = m_store.getHumidityDevSensor();
    record.HmiBoardTemp = m_store.getTempHmiBoard();
    record.InputPath = m_store.getTempInputPath();
    record.OutputPath = m_store.getTempOutputPath();
    record.Relais = m_store.getTempRelay();
    record.EMMC = m_store.getTempEMMC();
    record.EnergyMeter = m_store.getTempEnergyMeter();
    record.LTE = m_store.getTempLTE();
    record.ReductionPercentage = truncatedPercentage(m_store.getCurrentReduction());
    return QString::fromUtf8(QJsonDocument(QJsonObject(record)).toJson(QJsonDocument::Indented));
}

// ---- the temperature log ----

void cDerating::startDataLogging()
{
    m_loggingActive = true;
    // Must come before the open below, whose Truncate empties the log. A second start therefore
    // keeps the rows written so far as an earlier log.
    temperaturelog::keepCopy();
    if (!m_temperatureLog.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)) {
        qWarning() << "[cDerating] Could write to log file";
        return;
    }
    m_temperatureLog.write(temperaturelog::header());
    // Closed between writes; writeTemperatureLogRow opens the file again with Append, so the
    // header stays in front.
    m_temperatureLog.close();
}

double cDerating::readAmbientLightLevel()
{
    return temperaturelog::ambientLightLevel();
}

void cDerating::writeTemperatureLogRow()
{
    // Fetched before the file is opened, so a slow system controller does not keep the log open
    // while it is waited for.
    const double light = readAmbientLightLevel();
    if (!m_temperatureLog.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text)) {
        qWarning() << "[cDerating] Could write to log file";
        return;
    }
    temperaturelog::Row row;
    row.hmi = m_store.getTempHmiBoard();
    // These two come from the sensors themselves, while the other temperatures are the store's
    // latest values.
    row.dev = m_devTemp->getValue();
    row.humidity = m_devHumidity->getValue();
    row.light = light;
    row.cpu = m_store.getTempComCPU();
    row.emmc = m_store.getTempEMMC();
    row.inputPath = m_store.getTempInputPath();
    row.outputPath = m_store.getTempOutputPath();
    row.mcu = m_store.getTempPwrMCU();
    row.relais = m_store.getTempRelay();
    row.reduction = m_store.getCurrentReduction();
    // formatRow prints the time as given, without converting it, so it has to be UTC already.
    m_temperatureLog.write(temperaturelog::formatRow(QDateTime::currentDateTimeUtc(), row));
    m_temperatureLog.close();
}

// ---- the parameters, straight to the store ----

#define FROSTLINE_PROPERTY(kind, Kind, Group)                                                                          \
    double cDerating::kind##Group() const { return m_store.get##Kind##Group(); }                                       \
    void cDerating::set##Kind##Group(double value) { m_store.set##Kind##Group(value); }
// One line per group yields six members. For Relay these are thresholdTemperatureRelay,
// deratingFactorRelay and samplingIntervalRelay with their setters. The setters pass the value on
// unchanged and keep no copy here.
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
