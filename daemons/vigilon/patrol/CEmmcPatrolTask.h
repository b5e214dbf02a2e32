#pragma once
// Runs the eMMC patrol of "/dev/mmcblk2" in a thread of its own until the power controller
// announces sleep (acknowledged at once) or the task is destroyed.

#include "tarrow/PowerControlClient.h"

#include <QObject>
#include <QThread>

#include <optional>

class CEmmcPatrolTask : public QObject
{
    Q_OBJECT
public:
    explicit CEmmcPatrolTask(QObject* parent = nullptr);
    // Asks the loop to stop and waits for it at most 3000 ms.
    ~CEmmcPatrolTask() override;

    void startPatrol();

    // The patrol access code, a setting of the daemon in a root-only file; empty when the
    // file is missing or unusable.
    static std::optional<uint32_t> readAccessCode();

public Q_SLOTS:
    void process();
    void powerCtrClientSleepRequested();

private:
    QThread m_thread;
    PowerControlClient m_power;
};
