/*
 * Holds the daemon's shared values in atomic slots indexed by update id and signals when one
 * changes. Getters read a slot without locking; setters go through one of three write rules, which
 * differ in what counts as a change and whether a small one is stored. The setters share one
 * mutex, so comparing with the old value and storing the new one form a single step. Three readers
 * work in threads of their own, set up by startReaderThreads() and ended by the destructor.
 */
#include "core/cDatabase.h"

#include "buslink/ThreadEnd.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

#include <cmath>
#include <utility>

namespace {

// Equal in the relative sense: a parameter rewritten with (almost) its value is no change.
bool relativelyEqual(double a, double b)
{
    // The tolerance is one part in 10^12 of the smaller magnitude. Two zeros are equal, but zero
    // against any other number is a change, as the right side is then 0. NaN is never equal, not
    // even to NaN.
    return std::fabs(a - b) * 1000000000000.0 <= std::min(std::fabs(a), std::fabs(b));
}

double roundHalfUp(double value)
{
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
    return std::floor(value + 0.5);
}

struct InitialValue
{
    cDatabase::eDataUpdateId id;
    double value;
};

// Three entries per group. The factor is per cent of derating per degree above the threshold, so
// 20 reaches the full 100 at five degrees, such as 75 for the energy meter. Intervals are in
// seconds.
const InitialValue kInitialParameters[] = {
    {cDatabase::ThresholdTemperatureRelay, 88.0},       {cDatabase::DeratingFactorRelay, 60.0},
    {cDatabase::SamplingIntervalRelay, 1.0},            {cDatabase::ThresholdTemperatureCpu, 115.0},
    {cDatabase::DeratingFactorCpu, 60.0},               {cDatabase::SamplingIntervalCpu, 60.0},
    {cDatabase::ThresholdTemperatureCpuScaling, 100.0}, {cDatabase::DeratingFactorCpuScaling, 15.0},
    {cDatabase::SamplingIntervalCpuScaling, 60.0},      {cDatabase::ThresholdTemperatureMCU, 103.0},
    {cDatabase::DeratingFactorMCU, 60.0},               {cDatabase::SamplingIntervalMCU, 10.0},
    {cDatabase::ThresholdTemperatureEMMC, 95.0},        {cDatabase::DeratingFactorEMMC, 60.0},
    {cDatabase::SamplingIntervalEMMC, 10.0},            {cDatabase::ThresholdTemperatureInputCable, 88.0},
    {cDatabase::DeratingFactorInputCable, 60.0},        {cDatabase::SamplingIntervalInputCable, 10.0},
    {cDatabase::ThresholdTemperatureOutputCable, 95.0}, {cDatabase::DeratingFactorOutputCable, 60.0},
    {cDatabase::SamplingIntervalOutputCable, 10.0},     {cDatabase::ThresholdTemperatureEnergyMeter, 70.0},
    {cDatabase::DeratingFactorEnergyMeter, 20.0},       {cDatabase::SamplingIntervalEnergyMeter, 10.0},
    {cDatabase::ThresholdTemperatureLTE, 85.0},         {cDatabase::DeratingFactorLTE, 20.0},
    {cDatabase::SamplingIntervalLTE, 10.0},
};

} // namespace

cDatabase::cDatabase(QObject* parent)
    : QObject(parent)
    , m_icanReader(*this)
    , m_energyMeterReader(*this)
    , m_lteReader(*this)
{
    // Relaxed order is enough, as the reader threads are not started until later.
    for (const InitialValue& initial : kInitialParameters)
        slot(initial.id).store(initial.value, std::memory_order_relaxed);
}

cDatabase::~cDatabase()
{
    // The threads are ended in the body because the readers and the slots are members, which are
    // destroyed only after it.
    buslink::endThread(m_icanThread, {&m_icanReader});
    buslink::endThread(m_energyMeterThread, {&m_energyMeterReader});
    buslink::endThread(m_lteThread, {&m_lteReader});
}

void cDatabase::startReaderThreads(QDBusConnection* readerConnection)
{
    Q_UNUSED(readerConnection)
    m_icanReader.moveToThread(&m_icanThread);
    // Each reader is moved before its thread starts, so Init runs in that thread and not in the
    // caller's.
    connect(&m_icanThread, &QThread::started, &m_icanReader, &cICanReader::Init);
    m_energyMeterReader.moveToThread(&m_energyMeterThread);
    connect(&m_energyMeterThread, &QThread::started, &m_energyMeterReader, &cEnergyMeterStatusReader::Init);
    m_lteReader.moveToThread(&m_lteThread);
    connect(&m_lteThread, &QThread::started, &m_lteReader, &cLTEStatusReader::Init);
    m_icanThread.setObjectName(QStringLiteral("IcanProcessingThread"));
    m_energyMeterThread.setObjectName(QStringLiteral("EnergyMeterThread"));
    m_lteThread.setObjectName(QStringLiteral("LTEThread"));
    for (QThread* readerThread : {&m_icanThread, &m_energyMeterThread, &m_lteThread})
        readerThread->start(QThread::InheritPriority);
}

double cDatabase::read(eDataUpdateId id) const
{
    // Takes no lock, so a getter does not wait for a writer.
    return slot(id);
}

void cDatabase::writePlain(eDataUpdateId id, double value)
{
    QMutexLocker lock(&m_mutex);
    const double old = slot(id).exchange(value, std::memory_order_acq_rel);
    // Released before the signal, so a slot that runs directly can write to the store again
    // without blocking on a mutex this thread already holds. The other writers do the same.
    lock.unlock();
    if (!relativelyEqual(value, old))
        Q_EMIT sigUpdatedDatabaseData(id);
}

void cDatabase::writeBand(eDataUpdateId id, eDataUpdateId threshold, const char* text, double value)
{
    QMutexLocker lock(&m_mutex);
    // With a threshold of 88, a step from 87.0 to 87.25 is stored silently, while 88.5 to 88.75 is
    // signalled, since above the threshold 0.1 is enough. A step of 0.5 is signalled at any
    // temperature. The threshold is read under the same lock, so a changed parameter counts from
    // the next write on.
    const double change = std::fabs(value - std::as_const(*this).slot(id));
    const bool significant = (value > std::as_const(*this).slot(threshold) && change >= 0.1) || change >= 0.5;
    // Stored either way: the next write is measured against this one.
    slot(id).store(value, std::memory_order_release);
    lock.unlock();
    if (!significant)
        return;
    qCInfo(svc) << text << value;
    Q_EMIT sigUpdatedDatabaseData(id);
}

void cDatabase::writeRounded(eDataUpdateId id, double value)
{
    QMutexLocker lock(&m_mutex);
    // A value that rounds to the same whole degree is not stored, unlike in writeBand(), so slow
    // drift adds up until it crosses a rounding step. With 41.6 stored, 42.3 is dropped, as both
    // round to 42, but 42.5 is taken.
    if (roundHalfUp(value) == roundHalfUp(std::as_const(*this).slot(id)))
        return;
    // The value is stored unrounded, held to -40..100; rounding only decides whether it counts as
    // a change.
    slot(id).store(std::max(-40.0, std::min(100.0, value)), std::memory_order_release);
    lock.unlock();
    Q_EMIT sigUpdatedDatabaseData(id);
}

int cDatabase::getIcanInitialized() const
{
    QMutexLocker lock(&m_mutex);
    return m_icanInitialized;
}

void cDatabase::setIcanInitialized(int value)
{
    QMutexLocker lock(&m_mutex);
    m_icanInitialized = value;
    lock.unlock();
    // Signalled on every call, even when the value is the same.
    Q_EMIT sigUpdatedDatabaseData(IcanInitialized);
}

// The temperatures.
double cDatabase::getTempHmiBoard() const { return read(TempHmiBoard); }
// The whole-degree rule applies here alone, so the store can lag the sensor's own reading by a
// fraction of a degree.
void cDatabase::setTempHmiBoard(double value) { writeRounded(TempHmiBoard, value); }
double cDatabase::getTempOutputPath() const { return read(TempOutputPath); }
void cDatabase::setTempOutputPath(double value)
{
    writeBand(TempOutputPath, ThresholdTemperatureOutputCable, "#temperature outputPath=", value);
}
double cDatabase::getTempInputPath() const { return read(TempInputPath); }
void cDatabase::setTempInputPath(double value)
{
    writeBand(TempInputPath, ThresholdTemperatureInputCable, "#temperature inputPath=", value);
}
double cDatabase::getTempRelay() const { return read(TempRelay); }
void cDatabase::setTempRelay(double value)
{
    writeBand(TempRelay, ThresholdTemperatureRelay, "#temperature relayPath=", value);
}
double cDatabase::getTempPwrMCU() const { return read(TempPwrMCU); }
void cDatabase::setTempPwrMCU(double value)
{
    writeBand(TempPwrMCU, ThresholdTemperatureMCU, "#temperature PwrCPU=", value);
}
double cDatabase::getTempComCPU() const { return read(TempComCPU); }
void cDatabase::setTempComCPU(double value)
{
    // Measured against the Cpu group's threshold; the CpuScaling group plays no part in this
    // signal.
    writeBand(TempComCPU, ThresholdTemperatureCpu, "#temperature ComCPU=", value);
}
double cDatabase::getTempEMMC() const { return read(TempEMMC); }
void cDatabase::setTempEMMC(double value)
{
    writeBand(TempEMMC, ThresholdTemperatureEMMC, "#temperatures EMMC=", value);
}
double cDatabase::getTempLTE() const { return read(TempLTE); }
void cDatabase::setTempLTE(double value)
{
    writeBand(TempLTE, ThresholdTemperatureLTE, "#temperature LTE=", value);
}
double cDatabase::getTempDevSensor() const { return read(TempDevSensor); }
// No threshold or minimum step applies to the plain values from here on, so nearly any difference
// is signalled.
void cDatabase::setTempDevSensor(double value) { writePlain(TempDevSensor, value); }
double cDatabase::getHumidityDevSensor() const { return read(HumidityDevSensor); }
void cDatabase::setHumidityDevSensor(double value) { writePlain(HumidityDevSensor, value); }
double cDatabase::getTempEnergyMeter() const { return read(TempEnergyMeter); }
void cDatabase::setTempEnergyMeter(double value) { writePlain(TempEnergyMeter, value); }
double cDatabase::getCurrentReduction() const { return read(CurrentReduction); }
void cDatabase::setCurrentReduction(double value) { writePlain(CurrentReduction, value); }

// The derating parameters: plain values, three per group.
#define FROSTLINE_PARAMETER(Name)                                                                                      \
    double cDatabase::get##Name() const { return read(Name); }                                                         \
    void cDatabase::set##Name(double value) { writePlain(Name, value); }
// The pasted name serves as both the method suffix and the update id: Relay yields
// getThresholdTemperatureRelay() and its setter, reading and writing the slot
// ThresholdTemperatureRelay.
#define FROSTLINE_GROUP(Group)                                                                                         \
    FROSTLINE_PARAMETER(ThresholdTemperature##Group)                                                                   \
    FROSTLINE_PARAMETER(DeratingFactor##Group)                                                                         \
    FROSTLINE_PARAMETER(SamplingInterval##Group)

// A new group needs its three ids, the declarations in the class and three entries in
// kInitialParameters as well as a line here.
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
#undef FROSTLINE_PARAMETER
