#pragma once
// The RAM check "RAM": free RAM against two setpoints with hysteresis, and memtester runs on
// the free RAM while the software update allows them, a failure becoming the RAM trouble code.

#include "core/RamRules.h"
#include "workers/Worker.h"

#include "buslink/cBusLink.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include <QDateTime>
#include <QProcess>
#include <QThread>
#include <QTimer>

class IMemtesterProcess;

class RamWorker : public Worker
{
    Q_OBJECT
    Q_PROPERTY(double ramFreeWarningSetpoint READ ramFreeWarningSetpoint WRITE setRamFreeWarningSetpoint)
    Q_PROPERTY(double ramFreeWarningHysteresis READ ramFreeWarningHysteresis WRITE setRamFreeWarningHysteresis)
    Q_PROPERTY(double ramFreeErrorSetpoint READ ramFreeErrorSetpoint WRITE setRamFreeErrorSetpoint)
    Q_PROPERTY(double ramFreeErrorHysteresis READ ramFreeErrorHysteresis WRITE setRamFreeErrorHysteresis)
    Q_PROPERTY(double ramFree READ ramFree)
    Q_PROPERTY(uint memtesterInterval READ memtesterInterval WRITE setMemtesterInterval)
    Q_PROPERTY(uint memtesterMinTimeAfterBoot READ memtesterMinTimeAfterBoot WRITE setMemtesterMinTimeAfterBoot)
    Q_PROPERTY(uint memtesterIterations READ memtesterIterations WRITE setMemtesterIterations)
    Q_PROPERTY(uint memtesterMinimumRamKiB READ memtesterMinimumRamKiB WRITE setMemtesterMinimumRamKiB)
    Q_PROPERTY(double memtesterReserve READ memtesterReserve WRITE setMemtesterReserve)
    Q_PROPERTY(uint memtesterPriority READ memtesterPriority WRITE setMemtesterPriority)
    Q_PROPERTY(uint memtesterTimeoutMsPerKiB READ memtesterTimeoutMsPerKiB WRITE setMemtesterTimeoutMsPerKiB)
    Q_PROPERTY(bool memtesterErrorNotEnoughFreeRamToStart READ memtesterErrorNotEnoughFreeRamToStart)
    Q_PROPERTY(bool memtesterErrorStartingTimeout READ memtesterErrorStartingTimeout)
    Q_PROPERTY(bool memtesterErrorRunningTimeout READ memtesterErrorRunningTimeout)
    Q_PROPERTY(bool memtesterErrorNonNormalExit READ memtesterErrorNonNormalExit)
    Q_PROPERTY(bool memtesterErrorFailNonStarter READ memtesterErrorFailNonStarter)
    Q_PROPERTY(bool memtesterErrorFailAddressLines READ memtesterErrorFailAddressLines)
    Q_PROPERTY(bool memtesterErrorFailOtherTest READ memtesterErrorFailOtherTest)
    Q_PROPERTY(bool memtesterErrorStandardError READ memtesterErrorStandardError)
    Q_PROPERTY(QString memtesterLastStartTime READ memtesterLastStartTime)
    Q_PROPERTY(QString memtesterLastEndTime READ memtesterLastEndTime)
    Q_PROPERTY(QString memtesterLastDuration READ memtesterLastDuration)
public:
    static constexpr int kTroubleCode = 1048615;

    RamWorker(PersClient::iVaultClient* store, IMemtesterProcess* memtester, QDBusConnection* connection);
    ~RamWorker() override;

    double ramFreeWarningSetpoint() const { return m_warningSetpoint; }
    double ramFreeWarningHysteresis() const { return m_warningHysteresis; }
    double ramFreeErrorSetpoint() const { return m_errorSetpoint; }
    double ramFreeErrorHysteresis() const { return m_errorHysteresis; }
    double ramFree() const { return m_ramFree; }
    uint memtesterInterval() const { return m_interval; }
    uint memtesterMinTimeAfterBoot() const { return m_minTimeAfterBoot; }
    uint memtesterIterations() const { return m_iterations; }
    uint memtesterMinimumRamKiB() const { return m_minimumKiB; }
    double memtesterReserve() const { return m_reserve; }
    uint memtesterPriority() const { return uint(m_priority); }
    uint memtesterTimeoutMsPerKiB() const { return m_msPerKiB; }
    bool memtesterErrorNotEnoughFreeRamToStart() const { return m_notEnoughRam; }
    bool memtesterErrorStartingTimeout() const { return m_startingTimeout; }
    bool memtesterErrorRunningTimeout() const { return m_runningTimeout; }
    bool memtesterErrorNonNormalExit() const { return m_nonNormalExit; }
    bool memtesterErrorFailNonStarter() const { return m_failNonStarter; }
    bool memtesterErrorFailAddressLines() const { return m_failAddressLines; }
    bool memtesterErrorFailOtherTest() const { return m_failOtherTest; }
    bool memtesterErrorStandardError() const { return m_standardError; }
    QString memtesterLastStartTime() const { return m_lastStart.toString(QLatin1String(vigilon::kTimeFormat)); }
    QString memtesterLastEndTime() const { return m_lastEnd.toString(QLatin1String(vigilon::kTimeFormat)); }
    QString memtesterLastDuration() const { return vigilon::durationText(m_lastStart, m_lastEnd); }
    bool isMemtesterSupervised() const { return m_timeout.isActive(); }

    void setRamFreeWarningSetpoint(double value);
    void setRamFreeWarningHysteresis(double value);
    void setRamFreeErrorSetpoint(double value);
    void setRamFreeErrorHysteresis(double value);
    void setMemtesterInterval(uint value);
    void setMemtesterMinTimeAfterBoot(uint value);
    void setMemtesterIterations(uint value);
    void setMemtesterMinimumRamKiB(uint value);
    void setMemtesterReserve(double value);
    void setMemtesterPriority(uint value);
    void setMemtesterTimeoutMsPerKiB(uint value);

public Q_SLOTS:
    void runTest() override;
    void onReloadParameters() override;
    void onInitialize() override;
    void onMemtesterFinished(int exitCode, QProcess::ExitStatus exitStatus);

private Q_SLOTS:
    void onMemtesterError(QProcess::ProcessError error);
    void onMemtesterTimeout();
    void onWebserverUpdateStatechange(int state);

private:
    void readUpdateState();
    bool gateOpen();
    void stopMemtester();
    void measureFreeRam();
    void scheduleMemtester();
    qint64 uptimeSeconds() const;
    void storeDouble(const QString& key, double value);
    void storeInt(const QString& key, int value);
    void storeTime(const QString& key, const QDateTime& value);

    CUpdateControllerDBusInterface m_updateProxy;
    cBusLink m_updateLink;
    QThread m_updateThread;
    int m_updateState = 4;
    bool m_updateStateRead = false;
    double m_ramFree = 0;
    double m_totalKiB = 0;
    double m_warningSetpoint = 0;
    double m_warningHysteresis = 0;
    double m_errorSetpoint = 0;
    double m_errorHysteresis = 0;
    uint m_interval = 86400;
    uint m_minTimeAfterBoot = 3600;
    uint m_iterations = 1;
    uint m_minimumKiB = 1024;
    double m_reserve = 40;
    int m_priority = 19;
    uint m_msPerKiB = 10;
    double m_share = 0;
    uint m_sizeKiB = 0;
    QTimer m_timeout;
    QDateTime m_lastStart;
    QDateTime m_lastEnd;
    vigilon::Latch m_warningLatch;
    vigilon::Latch m_errorLatch;
    bool m_notEnoughRam = false;
    bool m_startingTimeout = false;
    bool m_runningTimeout = false;
    bool m_nonNormalExit = false;
    bool m_failNonStarter = false;
    bool m_failAddressLines = false;
    bool m_failOtherTest = false;
    bool m_standardError = false;
    bool m_processError = false;
    IMemtesterProcess* const m_memtester;
    const QByteArray m_memInfoFile;
};
