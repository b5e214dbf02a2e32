#pragma once
// The thermal daemon's parameter store as its users see it: every temperature, the current
// reduction and the derating parameters of the nine groups, each with its getter and setter.

class iDatabase
{
public:
    virtual ~iDatabase() = default;

    virtual double getTempInputPath() const = 0;
    virtual void setTempInputPath(double value) = 0;
    virtual double getTempOutputPath() const = 0;
    virtual void setTempOutputPath(double value) = 0;
    virtual double getTempRelay() const = 0;
    virtual void setTempRelay(double value) = 0;
    virtual double getTempHmiBoard() const = 0;
    virtual void setTempHmiBoard(double value) = 0;
    virtual double getTempPwrMCU() const = 0;
    virtual void setTempPwrMCU(double value) = 0;
    virtual double getTempDevSensor() const = 0;
    virtual void setTempDevSensor(double value) = 0;
    virtual double getHumidityDevSensor() const = 0;
    virtual void setHumidityDevSensor(double value) = 0;
    virtual double getTempComCPU() const = 0;
    virtual void setTempComCPU(double value) = 0;
    virtual double getTempEMMC() const = 0;
    virtual void setTempEMMC(double value) = 0;
    virtual double getCurrentReduction() const = 0;
    virtual void setCurrentReduction(double value) = 0;

    virtual double getThresholdTemperatureRelay() const = 0;
    virtual void setThresholdTemperatureRelay(double value) = 0;
    virtual double getDeratingFactorRelay() const = 0;
    virtual void setDeratingFactorRelay(double value) = 0;
    virtual double getSamplingIntervalRelay() const = 0;
    virtual void setSamplingIntervalRelay(double value) = 0;

    virtual double getThresholdTemperatureCpu() const = 0;
    virtual void setThresholdTemperatureCpu(double value) = 0;
    virtual double getDeratingFactorCpu() const = 0;
    virtual void setDeratingFactorCpu(double value) = 0;
    virtual double getSamplingIntervalCpu() const = 0;
    virtual void setSamplingIntervalCpu(double value) = 0;

    virtual double getThresholdTemperatureCpuScaling() const = 0;
    virtual void setThresholdTemperatureCpuScaling(double value) = 0;
    virtual double getDeratingFactorCpuScaling() const = 0;
    virtual void setDeratingFactorCpuScaling(double value) = 0;
    virtual double getSamplingIntervalCpuScaling() const = 0;
    virtual void setSamplingIntervalCpuScaling(double value) = 0;

    virtual double getThresholdTemperatureMCU() const = 0;
    virtual void setThresholdTemperatureMCU(double value) = 0;
    virtual double getDeratingFactorMCU() const = 0;
    virtual void setDeratingFactorMCU(double value) = 0;
    virtual double getSamplingIntervalMCU() const = 0;
    virtual void setSamplingIntervalMCU(double value) = 0;

    virtual double getThresholdTemperatureEMMC() const = 0;
    virtual void setThresholdTemperatureEMMC(double value) = 0;
    virtual double getDeratingFactorEMMC() const = 0;
    virtual void setDeratingFactorEMMC(double value) = 0;
    virtual double getSamplingIntervalEMMC() const = 0;
    virtual void setSamplingIntervalEMMC(double value) = 0;

    virtual int getIcanInitialized() const = 0;
    virtual void setIcanInitialized(int value) = 0;

    virtual double getThresholdTemperatureInputCable() const = 0;
    virtual void setThresholdTemperatureInputCable(double value) = 0;
    virtual double getDeratingFactorInputCable() const = 0;
    virtual void setDeratingFactorInputCable(double value) = 0;
    virtual double getSamplingIntervalInputCable() const = 0;
    virtual void setSamplingIntervalInputCable(double value) = 0;

    virtual double getThresholdTemperatureOutputCable() const = 0;
    virtual void setThresholdTemperatureOutputCable(double value) = 0;
    virtual double getDeratingFactorOutputCable() const = 0;
    virtual void setDeratingFactorOutputCable(double value) = 0;
    virtual double getSamplingIntervalOutputCable() const = 0;
    virtual void setSamplingIntervalOutputCable(double value) = 0;

    virtual double getThresholdTemperatureEnergyMeter() const = 0;
    virtual void setThresholdTemperatureEnergyMeter(double value) = 0;
    virtual double getDeratingFactorEnergyMeter() const = 0;
    virtual void setDeratingFactorEnergyMeter(double value) = 0;
    virtual double getSamplingIntervalEnergyMeter() const = 0;
    virtual void setSamplingIntervalEnergyMeter(double value) = 0;
    virtual double getTempEnergyMeter() const = 0;
    virtual void setTempEnergyMeter(double value) = 0;

    virtual double getThresholdTemperatureLTE() const = 0;
    virtual void setThresholdTemperatureLTE(double value) = 0;
    virtual double getDeratingFactorLTE() const = 0;
    virtual void setDeratingFactorLTE(double value) = 0;
    virtual double getSamplingIntervalLTE() const = 0;
    virtual void setSamplingIntervalLTE(double value) = 0;
    virtual double getTempLTE() const = 0;
    virtual void setTempLTE(double value) = 0;
};
