/*
 * Adds clock throttling to the actor's evaluation: the derating computed by the base class is
 * sorted into one of three levels, and a change of level writes the governor, CPU speed and GPU
 * scale to sysfs. The derating itself is passed on unchanged. The level is shared by the whole
 * actor, so several sensors would switch it back and forth between their own results.
 */
#include "core/cCPUActor.h"

#include "station/runtime.h"

#include <QDebug>
#include <QFile>

namespace {

// cpufreq takes kHz: 792 MHz, then half and a quarter of it.
constexpr int kNormalKHz = 792000;
constexpr int kMediumKHz = 396000;
constexpr int kLowKHz = 198000;
constexpr int kNormalGpuScale = 25;
constexpr int kReducedGpuScale = 5;

// The text in Latin-1 without a line end, as sysfs takes it; false when the file would not open.
bool writeSysfs(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toLatin1());
    file.close();
    return true;
}

} // namespace

cCPUActor::cCPUActor()
    : m_governorPath(station::qpath(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor")))
    , m_setSpeedPath(station::qpath(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/scaling_setspeed")))
    , m_gpuScalePath(station::qpath(QStringLiteral("/sys/bus/platform/drivers/galcore/fscaleValue")))
{
}

double cCPUActor::calculateDerating(iParameter* parameter, iSensor* sensor, bool report)
{
    const double derating = cActor::calculateDerating(parameter, sensor, report);
    // With threshold 100 and factor 15, 103 degrees gives 45 and the medium level, 104 degrees
    // gives 60 and the low level. Exactly 50 is still medium.
    if (derating > 50.0) {
        if (m_scalingLevel != 2) {
            qWarning() << "[cCPUActor] Set low CPU Scaling";
            m_scalingLevel = 2;
            setCpuScaling(kLowKHz, kReducedGpuScale);
        }
    } else if (derating > 0.0) {
        if (m_scalingLevel != 1) {
            qWarning() << "[cCPUActor] Set medium CPU Scaling";
            m_scalingLevel = 1;
            setCpuScaling(kMediumKHz, kReducedGpuScale);
        }
    } else if (m_scalingLevel != 0) {
        qInfo() << "[cCPUActor] Reset CPU Scaling";
        m_scalingLevel = 0;
        setCpuScaling(kNormalKHz, kNormalGpuScale);
    }
    return derating;
}

bool cCPUActor::setCpuScaling(int cpuKHz, int gpuScale)
{
    // The CPU and GPU values are checked separately, so an unknown one does not stop the other
    // from being written. The result reports unknown values only, not files that would not open.
    bool ok = true;
    if (cpuKHz == kNormalKHz) {
        writeGovernor(QStringLiteral("performance"));
        writeCpuSpeed(cpuKHz);
    } else if (cpuKHz == kMediumKHz || cpuKHz == kLowKHz) {
        // The governor goes first, because scaling_setspeed takes a frequency only while the
        // userspace governor is active.
        writeGovernor(QStringLiteral("userspace"));
        writeCpuSpeed(cpuKHz);
    } else {
        qWarning() << "[cCPUActor] Unknown CPU Scaling value selected " << cpuKHz;
        ok = false;
    }
    if (gpuScale == kNormalGpuScale || gpuScale == kReducedGpuScale) {
        writeGpuScale(gpuScale);
    } else {
        qWarning() << "[cCPUActor] Unknown GPU Scaling value selected " << gpuScale;
        ok = false;
    }
    return ok;
}

void cCPUActor::writeGovernor(const QString& governor)
{
    if (!writeSysfs(m_governorPath, governor))
        qWarning() << "[cCPUActor] Could not open CPU Gov File " << m_governorPath;
}

void cCPUActor::writeCpuSpeed(int cpuKHz)
{
    if (!writeSysfs(m_setSpeedPath, QString::number(cpuKHz)))
        qWarning() << "[cCPUActor] Could not open CPU Scale File " << m_setSpeedPath;
}

void cCPUActor::writeGpuScale(int gpuScale)
{
    if (!writeSysfs(m_gpuScalePath, QString::number(gpuScale)))
        qWarning() << "[cCPUActor] Could not open GPU Scale File " << m_gpuScalePath;
}
