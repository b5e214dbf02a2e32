#pragma once
// The CPU actor: derates the communication CPU alone and lowers the CPU clock and the GPU
// scale in two steps as its derating rises. The sysfs files are written only on a change of
// level, so the governor the system booted with stays until the first rise.

#include "core/cActor.h"

#include <QString>

class cCPUActor : public cActor
{
    Q_OBJECT
public:
    cCPUActor();

    double calculateDerating(iParameter* parameter, iSensor* sensor, bool report) override;

    bool setCpuScaling(int cpuKHz, int gpuScale);
    void writeGovernor(const QString& governor);
    void writeCpuSpeed(int cpuKHz);
    void writeGpuScale(int gpuScale);

    // 0 normal clock, 1 medium, 2 low.
    int scalingLevel() const { return m_scalingLevel; }

private:
    int m_scalingLevel = 0;
    QString m_governorPath;
    QString m_setSpeedPath;
    QString m_gpuScalePath;
};
