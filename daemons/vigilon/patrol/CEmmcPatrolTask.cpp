/*
 * Runs the patrol loop in a thread of its own and gives it its device operations as callbacks.
 * startPatrol() starts the thread, whose started signal calls process(); that builds the callbacks
 * and enters the loop. Both the sleep indication and the destructor stop it by requesting an
 * interruption, which the loop sees through its stopRequested callback.
 */
#include "patrol/CEmmcPatrolTask.h"

#include "patrol/MmcDevice.h"
#include "patrol/PatrolLoop.h"

#include "station/runtime.h"

#include <QDebug>
#include <QFile>

#include <sys/stat.h>

namespace {

const QString kDevice = QStringLiteral("/dev/mmcblk2");
const QString kAccessCodeFile = QStringLiteral("/media/persistence/secrets/emmc-patrol-code");
constexpr unsigned long kStopWaitMs = 3000;

} // namespace

CEmmcPatrolTask::CEmmcPatrolTask(QObject* parent)
    : QObject(parent)
{
    // The loop occupies the patrol thread, so the sleep indication is handled where the
    // power-control client lives.
    connect(&m_power, &PowerControlClient::indicateSleep, this, &CEmmcPatrolTask::powerCtrClientSleepRequested,
            Qt::DirectConnection);
    // After the move below, the task belongs to m_thread, so process() runs there and not in the
    // thread that called startPatrol().
    connect(&m_thread, &QThread::started, this, &CEmmcPatrolTask::process);
    // Qt moves only objects without a parent, so the task has to be created with a null parent.
    moveToThread(&m_thread);
}

CEmmcPatrolTask::~CEmmcPatrolTask()
{
    // The interruption request is for the patrol loop; quit() ends the thread's event loop, which
    // would otherwise go on after process() returns.
    m_thread.requestInterruption();
    m_thread.quit();
    if (!m_thread.wait(kStopWaitMs))
        qWarning("[EMMC BKOPS] Patrol thread did not stop in time");
}

void CEmmcPatrolTask::startPatrol()
{
    m_thread.start(QThread::InheritPriority);
}

std::optional<uint32_t> CEmmcPatrolTask::readAccessCode()
{
    const QByteArray path = station::qpath(kAccessCodeFile).toLocal8Bit();
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    // Tests all permission bits of group and others: mode 0600 passes, 0640 is refused.
    if ((info.st_mode & 077) != 0) {
        qWarning("[EMMC Patrol] Access code file %s is open to other users, not used", path.constData());
        return std::nullopt;
    }
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Base 0 lets the prefix choose the notation: "0x10" reads as 16, "010" as 8 and "10" as 10.
    const uint value = file.read(64).trimmed().toUInt(&ok, 0);
    if (!ok) {
        qWarning("[EMMC Patrol] Access code file %s holds no 32-bit number", path.constData());
        return std::nullopt;
    }
    return uint32_t(value);
}

void CEmmcPatrolTask::process()
{
    const QByteArray device = QFile::encodeName(station::qpath(kDevice));
    vigilon::PatrolIo io;
    // The callbacks capture the path by value and so do not depend on this function's local
    // variable.
    io.triggerBkops = [device] { return vigilon::triggerBkops(device.constData()); };
    if (const std::optional<uint32_t> code = readAccessCode()) {
        const uint32_t accessCode = *code;
        io.readState = [device, accessCode](uint8_t& progress, uint32_t& cycles) {
            return vigilon::readPatrolState(device.constData(), accessCode, progress, cycles);
        };
    } else {
        qWarning("[EMMC Patrol] No patrol access code: patrol state not read, BKOPS still triggered");
    }
    io.sleepMs = [](int ms) { QThread::msleep(ulong(ms)); };
    // Evaluated on each call in the patrol thread, and therefore sees the request made on
    // m_thread.
    io.stopRequested = [] { return QThread::currentThread()->isInterruptionRequested(); };
    vigilon::PatrolLoop(std::move(io)).run();
}

void CEmmcPatrolTask::powerCtrClientSleepRequested()
{
    qInfo("[EMMC BKOPS] Shutdown requested");
    // These calls only ask for the stop and do not wait for the loop to end.
    m_thread.requestInterruption();
    m_thread.quit();
    m_power.ackknowledgeSleep();
}
