#pragma once
// The parameter store: every temperature, the current reduction and the derating parameters,
// written under one mutex and read without it. A write that counts as a change emits
// sigUpdatedDatabaseData with the value's update id once the mutex is released, so a receiver
// may read the store at once.

#include "core/iDatabase.h"
#include "readers/cEnergyMeterStatusReader.h"
#include "readers/cICanReader.h"
#include "readers/cLTEStatusReader.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <array>
#include <atomic>

class cDatabase : public QObject, public iDatabase
{
    Q_OBJECT
public:
    // The update ids, named after their values; they never leave the process.
    enum eDataUpdateId {
        TempHmiBoard = 87655,
        TempComCPU = 87656,
        TempPwrMCU = 87657,
        TempOutputPath = 87658,
        TempInputPath = 87659,
        TempRelay = 87660,
        TempEnergyMeter = 87661,
        TempLTE = 87662,
        TempEMMC = 87663,
        TempDevSensor = 87664,
        HumidityDevSensor = 87665,
        CurrentReduction = 87667,
        ThresholdTemperatureRelay = 87668,
        DeratingFactorRelay = 87669,
        SamplingIntervalRelay = 87670,
        ThresholdTemperatureEnergyMeter = 87671,
        DeratingFactorEnergyMeter = 87672,
        SamplingIntervalEnergyMeter = 87673,
        ThresholdTemperatureLTE = 87674,
        DeratingFactorLTE = 87675,
        SamplingIntervalLTE = 87676,
        ThresholdTemperatureCpu = 87677,
        DeratingFactorCpu = 87678,
        SamplingIntervalCpu = 87679,
        ThresholdTemperatureCpuScaling = 87680,
        DeratingFactorCpuScaling = 87681,
        SamplingIntervalCpuScaling = 87682,
        ThresholdTemperatureMCU = 87683,
        DeratingFactorMCU = 87684,
        SamplingIntervalMCU = 87685,
        IcanInitialized = 87686,
        ThresholdTemperatureInputCable = 87687,
        DeratingFactorInputCable = 87688,
        SamplingIntervalInputCable = 87689,
        ThresholdTemperatureOutputCable = 87690,
        DeratingFactorOutputCable = 87691,
        SamplingIntervalOutputCable = 87692,
        ThresholdTemperatureEMMC = 87693,
        DeratingFactorEMMC = 87694,
        SamplingIntervalEMMC = 87695,
    };

    explicit cDatabase(QObject* parent = nullptr);
    // Ends the reader threads before anything else goes.
    ~cDatabase() override;

    // Runs each service reader in its own thread. The readers open the connection by its
    // name themselves; the caller's handle only keeps it open.
    void startReaderThreads(QDBusConnection* readerConnection);

    double getTempInputPath() const override;
    void setTempInputPath(double value) override;
    double getTempOutputPath() const override;
    void setTempOutputPath(double value) override;
    double getTempRelay() const override;
    void setTempRelay(double value) override;
    double getTempHmiBoard() const override;
    void setTempHmiBoard(double value) override;
    double getTempPwrMCU() const override;
    void setTempPwrMCU(double value) override;
    double getTempDevSensor() const override;
    void setTempDevSensor(double value) override;
    double getHumidityDevSensor() const override;
    void setHumidityDevSensor(double value) override;
    double getTempComCPU() const override;
    void setTempComCPU(double value) override;
    double getTempEMMC() const override;
    void setTempEMMC(double value) override;
    double getCurrentReduction() const override;
    void setCurrentReduction(double value) override;

    double getThresholdTemperatureRelay() const override;
    void setThresholdTemperatureRelay(double value) override;
    double getDeratingFactorRelay() const override;
    void setDeratingFactorRelay(double value) override;
    double getSamplingIntervalRelay() const override;
    void setSamplingIntervalRelay(double value) override;
    double getThresholdTemperatureCpu() const override;
    void setThresholdTemperatureCpu(double value) override;
    double getDeratingFactorCpu() const override;
    void setDeratingFactorCpu(double value) override;
    double getSamplingIntervalCpu() const override;
    void setSamplingIntervalCpu(double value) override;
    double getThresholdTemperatureCpuScaling() const override;
    void setThresholdTemperatureCpuScaling(double value) override;
    double getDeratingFactorCpuScaling() const override;
    void setDeratingFactorCpuScaling(double value) override;
    double getSamplingIntervalCpuScaling() const override;
    void setSamplingIntervalCpuScaling(double value) override;
    double getThresholdTemperatureMCU() const override;
    void setThresholdTemperatureMCU(double value) override;
    double getDeratingFactorMCU() const override;
    void setDeratingFactorMCU(double value) override;
    double getSamplingIntervalMCU() const override;
    void setSamplingIntervalMCU(double value) override;
    double getThresholdTemperatureEMMC() const override;
    void setThresholdTemperatureEMMC(double value) override;
    double getDeratingFactorEMMC() const override;
    void setDeratingFactorEMMC(double value) override;
    double getSamplingIntervalEMMC() const override;
    void setSamplingIntervalEMMC(double value) override;
    int getIcanInitialized() const override;
    void setIcanInitialized(int value) override;
    double getThresholdTemperatureInputCable() const override;
    void setThresholdTemperatureInputCable(double value) override;
    double getDeratingFactorInputCable() const override;
    void setDeratingFactorInputCable(double value) override;
    double getSamplingIntervalInputCable() const override;
    void setSamplingIntervalInputCable(double value) override;
    double getThresholdTemperatureOutputCable() const override;
    void setThresholdTemperatureOutputCable(double value) override;
    double getDeratingFactorOutputCable() const override;
    void setDeratingFactorOutputCable(double value) override;
    double getSamplingIntervalOutputCable() const override;
    void setSamplingIntervalOutputCable(double value) override;
    double getThresholdTemperatureEnergyMeter() const override;
    void setThresholdTemperatureEnergyMeter(double value) override;
    double getDeratingFactorEnergyMeter() const override;
    void setDeratingFactorEnergyMeter(double value) override;
    double getSamplingIntervalEnergyMeter() const override;
    void setSamplingIntervalEnergyMeter(double value) override;
    double getTempEnergyMeter() const override;
    void setTempEnergyMeter(double value) override;
    double getThresholdTemperatureLTE() const override;
    void setThresholdTemperatureLTE(double value) override;
    double getDeratingFactorLTE() const override;
    void setDeratingFactorLTE(double value) override;
    double getSamplingIntervalLTE() const override;
    void setSamplingIntervalLTE(double value) override;
    double getTempLTE() const override;
    void setTempLTE(double value) override;

Q_SIGNALS:
    void sigUpdatedDatabaseData(int dataUpdateId);

private:
    static constexpr int kFirstId = TempHmiBoard;
    static constexpr int kLastId = SamplingIntervalEMMC;

    double read(eDataUpdateId id) const;
    // The write rules: each decides under the mutex and signals after it.
    void writePlain(eDataUpdateId id, double value);
    void writeBand(eDataUpdateId id, eDataUpdateId threshold, const char* text, double value);
    void writeRounded(eDataUpdateId id, double value);

    std::atomic<double>& slot(eDataUpdateId id) { return m_values[std::size_t(id - kFirstId)]; }
    double slot(eDataUpdateId id) const { return m_values[std::size_t(id - kFirstId)].load(std::memory_order_acquire); }

    mutable QMutex m_mutex;
    cICanReader m_icanReader;
    QThread m_icanThread;
    cEnergyMeterStatusReader m_energyMeterReader;
    QThread m_energyMeterThread;
    cLTEStatusReader m_lteReader;
    QThread m_lteThread;
    // Each value is read without the mutex (the actors poll them often); writers take the
    // mutex, as each write rule compares with what was stored before.
    std::array<std::atomic<double>, kLastId - kFirstId + 1> m_values{};
    int m_icanInitialized = 0;
};
