#include "ram/RamWorker.h"

#include "workers/WorkerSupport.h"
#include "ram/IMemtesterProcess.h"
#include "ram/MemtesterProcess.h"

#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QFile>
#include <QMetaEnum>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

const QString kRamId = QStringLiteral("RAM");
const QString kWarningSetpointKey = QStringLiteral("WarningSetpoint_RAM");
const QString kWarningHysteresisKey = QStringLiteral("WarningHysteresis_RAM");
const QString kErrorSetpointKey = QStringLiteral("ErrorSetpoint_RAM");
const QString kErrorHysteresisKey = QStringLiteral("ErrorHysteresis_RAM");
const QString kIntervalKey = QStringLiteral("MemtesterInterval");
const QString kMinTimeAfterBootKey = QStringLiteral("MemtesterMinTimeAfterBoot");
const QString kIterationsKey = QStringLiteral("MemtesterIterations");
const QString kMinimumKiBKey = QStringLiteral("MemtesterMinRamKiB");
const QString kReserveKey = QStringLiteral("MemtesterReserve");
const QString kPriorityKey = QStringLiteral("MemtesterPriority");
const QString kMsPerKiBKey = QStringLiteral("MemtesterTimeoutMsPerKiB");
const QString kStartTimeKey = QStringLiteral("MemtesterStartTime");
const QString kFinishTimeKey = QStringLiteral("MemtesterFinishTime");
const QString kMemInfo = QStringLiteral("/proc/meminfo");
const QString kUptime = QStringLiteral("/proc/uptime");
constexpr qint64 kIntMax = std::numeric_limits<int>::max();

template <typename T>
T clamped(T value, T low, T high)
{
    return std::min(std::max(value, low), high);
}

double clampedPercent(double value, double low)
{
    // A text that is no number reads as 0 and is then clamped; NaN takes the low end.
    return value == value ? clamped(value, low, 100.0) : low;
}

// The memory statistics with plain calls into a buffer of the stack: the read is what a tick
// must do, and QFile's checks and copies cost as much again. The two lines lead the kernel's
// text, so the reading stops once they are in, at the first read. False with errno set when
// the file cannot be read.
bool readMemInfo(const char* path, vigilon::MemInfo& info)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[8192];
    std::size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + size, sizeof(text) - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        size += std::size_t(got);
        const bool whole = got == 0 || size == sizeof(text);
        // Until the text has ended only its complete lines count.
        std::size_t lines = size;
        while (!whole && lines > 0 && text[lines - 1] != '\n')
            --lines;
        info = vigilon::parseMemInfo(QByteArray::fromRawData(text, int(lines)));
        if (whole || (info.totalKiB != 0 && info.availableKiB != 0)) {
            ::close(fd);
            return true;
        }
    }
}

} // namespace

RamWorker::RamWorker(PersClient::iVaultClient* store, IMemtesterProcess* memtester, QDBusConnection* connection)
    : Worker(kRamId, store)
    , m_updateProxy(QStringLiteral("de.Velmora.systemController"), QStringLiteral("/UpdateController"), *connection)
    , m_updateLink(m_updateProxy)
    , m_timeout(this)
    , m_lastStart(vigilon::epochLocal())
    , m_lastEnd(vigilon::epochLocal())
    , m_memtester(memtester)
    , m_memInfoFile(QFile::encodeName(station::qpath(kMemInfo)))
{
    m_updateThread.setObjectName(QStringLiteral("DBus UpdateControl"));
    m_updateLink.moveToThread(&m_updateThread);
    m_updateThread.start(QThread::InheritPriority);
    connect(&m_updateProxy, &CUpdateControllerDBusInterface::updateStateChanged, this,
            &RamWorker::onWebserverUpdateStatechange);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &RamWorker::onMemtesterTimeout);
}

RamWorker::~RamWorker()
{
    m_updateThread.quit();
    m_updateThread.wait();
}

void RamWorker::onInitialize()
{
    Q_EMIT moveObjectToWorkerThread(m_memtester);
    readUpdateState();
    onReloadParameters();
}

void RamWorker::onReloadParameters()
{
    struct Text
    {
        const QString& key;
        double fallback;
        double low;
        double& field;
    } texts[] = {
        {kWarningSetpointKey, 45, 0, m_warningSetpoint}, {kWarningHysteresisKey, 1, 0, m_warningHysteresis},
        {kErrorSetpointKey, 40, 0, m_errorSetpoint},     {kErrorHysteresisKey, 1, 0, m_errorHysteresis},
        {kReserveKey, 40, 1, m_reserve},
    };
    for (Text& t : texts) {
        QString text;
        store()->read(t.key, text, vigilon::setpointText(t.fallback));
        t.field = clampedPercent(text.toDouble(), t.low);
    }
    struct Whole
    {
        const QString& key;
        int fallback;
        qint64 low;
        qint64 high;
        uint& field;
    } wholes[] = {
        {kIntervalKey, 86400, 0, kIntMax, m_interval},   {kMinTimeAfterBootKey, 3600, 0, kIntMax, m_minTimeAfterBoot},
        {kIterationsKey, 1, 1, kIntMax, m_iterations},   {kMinimumKiBKey, 1024, 1, kIntMax, m_minimumKiB},
        {kMsPerKiBKey, 10, 1, 1000, m_msPerKiB},
    };
    for (Whole& w : wholes) {
        int value = w.fallback;
        store()->read(w.key, value, w.fallback);
        w.field = uint(clamped<qint64>(value, w.low, w.high));
    }
    int priority = 19;
    store()->read(kPriorityKey, priority, 19);
    m_priority = clamped(priority, -20, 19);

    const QString epoch = vigilon::epochLocal().toString(QLatin1String(vigilon::kTimeFormat));
    for (auto [key, field] : {std::make_pair(&kStartTimeKey, &m_lastStart), std::make_pair(&kFinishTimeKey, &m_lastEnd)}) {
        QString text;
        store()->read(*key, text, epoch);
        const QDateTime time = QDateTime::fromString(text, QLatin1String(vigilon::kTimeFormat));
        *field = time.isValid() ? time : vigilon::epochLocal();
    }
}

void RamWorker::storeDouble(const QString& key, double value)
{
    vigilon::storeSetpoint(*store(), key, value);
}

void RamWorker::storeInt(const QString& key, int value)
{
    vigilon::storeRecord(*store(), key, value);
}

void RamWorker::storeTime(const QString& key, const QDateTime& value)
{
    vigilon::storeRecord(*store(), key, value.toString(QLatin1String(vigilon::kTimeFormat)));
}

void RamWorker::setRamFreeWarningSetpoint(double value)
{
    m_warningSetpoint = clampedPercent(value, 0);
    storeDouble(kWarningSetpointKey, m_warningSetpoint);
}

void RamWorker::setRamFreeWarningHysteresis(double value)
{
    m_warningHysteresis = clampedPercent(value, 0);
    storeDouble(kWarningHysteresisKey, m_warningHysteresis);
}

void RamWorker::setRamFreeErrorSetpoint(double value)
{
    m_errorSetpoint = clampedPercent(value, 0);
    storeDouble(kErrorSetpointKey, m_errorSetpoint);
}

void RamWorker::setRamFreeErrorHysteresis(double value)
{
    m_errorHysteresis = clampedPercent(value, 0);
    storeDouble(kErrorHysteresisKey, m_errorHysteresis);
}

void RamWorker::setMemtesterReserve(double value)
{
    m_reserve = clampedPercent(value, 1);
    storeDouble(kReserveKey, m_reserve);
}

void RamWorker::setMemtesterInterval(uint value)
{
    m_interval = clamped<uint>(value, 0, uint(kIntMax));
    storeInt(kIntervalKey, int(m_interval));
}

void RamWorker::setMemtesterMinTimeAfterBoot(uint value)
{
    m_minTimeAfterBoot = clamped<uint>(value, 0, uint(kIntMax));
    storeInt(kMinTimeAfterBootKey, int(m_minTimeAfterBoot));
}

void RamWorker::setMemtesterIterations(uint value)
{
    m_iterations = clamped<uint>(value, 1, uint(kIntMax));
    storeInt(kIterationsKey, int(m_iterations));
}

void RamWorker::setMemtesterMinimumRamKiB(uint value)
{
    m_minimumKiB = clamped<uint>(value, 1, uint(kIntMax));
    storeInt(kMinimumKiBKey, int(m_minimumKiB));
}

void RamWorker::setMemtesterPriority(uint value)
{
    // The bus carries the priority as a signed number in the property's 32 bits.
    m_priority = clamped(int(value), -20, 19);
    storeInt(kPriorityKey, m_priority);
}

void RamWorker::setMemtesterTimeoutMsPerKiB(uint value)
{
    m_msPerKiB = clamped<uint>(value, 1, 1000);
    storeInt(kMsPerKiBKey, int(m_msPerKiB));
}

void RamWorker::readUpdateState()
{
    QVariant value;
    bool converted = false;
    const QDBusError error = m_updateLink.getProperty("updateState", value);
    const int state = value.toInt(&converted);
    if (!error.isValid() && converted) {
        m_updateState = state;
        m_updateStateRead = true;
    } else {
        qCritical() << "Failed to read updateState property.";
        m_updateStateRead = false;
    }
}

bool RamWorker::gateOpen()
{
    if (!m_updateStateRead)
        readUpdateState();
    if (vigilon::updateGateOpen(m_updateState))
        return true;
    stopMemtester();
    return false;
}

void RamWorker::onWebserverUpdateStatechange(int state)
{
    m_updateState = state;
    gateOpen();
}

void RamWorker::stopMemtester()
{
    disconnect(m_memtester, &IMemtesterProcess::error, this, &RamWorker::onMemtesterError);
    m_timeout.stop();
    m_memtester->kill();
}

void RamWorker::measureFreeRam()
{
    vigilon::MemInfo info;
    if (!readMemInfo(m_memInfoFile.constData(), info)) {
        qCritical().noquote() << QStringLiteral("There was an error reading RAM value from %1: %2")
                                     .arg(kMemInfo, qt_error_string(errno));
        m_ramFree = -1;
        return;
    }
    if (info.totalKiB == 0) {
        m_ramFree = -1;
        return;
    }
    m_totalKiB = double(info.totalKiB);
    m_ramFree = double(info.availableKiB) * 100.0 / double(info.totalKiB);
}

qint64 RamWorker::uptimeSeconds() const
{
    QFile file(station::qpath(kUptime));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical().noquote() << QStringLiteral("There was an error reading uptime from %1: %2")
                                     .arg(kUptime, file.errorString());
        return 0;
    }
    const double seconds = vigilon::parseUptime(file.readLine());
    if (seconds < 0.001)
        qCritical() << "There was an error parsing uptime:" << seconds;
    return vigilon::wholeSeconds(seconds);
}

void RamWorker::scheduleMemtester()
{
    if (!gateOpen() || m_timeout.isActive() || m_interval == 0)
        return;
    if (uptimeSeconds() < qint64(m_minTimeAfterBoot))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (m_lastStart > now || m_lastEnd > now) {
        qInfo() << "Times of last memtester run are in the future, they will be resetted.";
        m_lastStart = now;
        m_lastEnd = now;
        storeTime(kStartTimeKey, m_lastStart);
        storeTime(kFinishTimeKey, m_lastEnd);
    }
    if (!vigilon::memtesterDue(m_lastStart, m_lastEnd, now, m_interval))
        return;
    m_share = m_ramFree - m_reserve;
    m_sizeKiB = vigilon::memtesterSizeKiB(m_ramFree, m_reserve, m_totalKiB);
    if (m_sizeKiB < m_minimumKiB) {
        qWarning() << "Not enough free RAM to start Memtester!";
        m_notEnoughRam = true;
        return;
    }
    m_notEnoughRam = false;
    const QStringList arguments{QStringLiteral("-n"), QString::number(m_priority), MemtesterProcess::memtesterPath(),
                                QString::number(m_sizeKiB) + QLatin1Char('k'), QString::number(m_iterations)};
    qInfo().noquote() << QStringLiteral("Memtester command: '%1 %2'")
                             .arg(MemtesterProcess::nicePath(), arguments.join(QLatin1Char(' ')));
    connect(m_memtester, &IMemtesterProcess::error, this, &RamWorker::onMemtesterError, Qt::UniqueConnection);
    connect(m_memtester, &IMemtesterProcess::finished, this, &RamWorker::onMemtesterFinished, Qt::UniqueConnection);
    m_startingTimeout = m_runningTimeout = m_nonNormalExit = false;
    m_failNonStarter = m_failAddressLines = m_failOtherTest = false;
    m_standardError = m_processError = false;
    // Beyond the timer's range the run would go unsupervised: it is capped there.
    m_timeout.start(vigilon::memtesterTimeoutMs(m_sizeKiB, m_msPerKiB, m_iterations));
    if (!m_memtester->startMemtester(m_priority, m_sizeKiB, m_iterations)) {
        qWarning() << "Could not start memtester, timed out.";
        m_startingTimeout = true;
        return;
    }
    m_lastStart = QDateTime::currentDateTime();
    storeTime(kStartTimeKey, m_lastStart);
}

void RamWorker::runTest()
{
    measureFreeRam();
    scheduleMemtester();

    bool warning = false;
    bool error = false;
    if (m_ramFree < 0 || m_ramFree > 100) {
        qWarning() << "Free RAM value" << m_ramFree << "is invalid!";
        warning = error = true;
    } else {
        const double offset = m_timeout.isActive() ? m_share : 0;
        if (m_warningLatch.update(m_ramFree, m_warningSetpoint - offset, m_warningHysteresis)) {
            if (m_warningLatch.set)
                qWarning() << "Free RAM warning:" << m_ramFree << "% free!";
            else
                qInfo() << "Free RAM situation improved:" << m_ramFree << "% free. Warning = false.";
        }
        if (m_errorLatch.update(m_ramFree, m_errorSetpoint - offset, m_errorHysteresis)) {
            if (m_errorLatch.set)
                qCritical() << "Free RAM error:" << m_ramFree << "% free!";
            else
                qInfo() << "Free RAM situation improved" << m_ramFree << "% free. Error = false.";
        }
        warning = m_warningLatch.set;
        error = m_errorLatch.set;
    }
    if (m_failNonStarter || m_failAddressLines || m_failOtherTest) {
        QString text = QStringLiteral("Memtester: ");
        if (m_failNonStarter)
            text += QLatin1String("FAIL_NONSTARTER ");
        if (m_failAddressLines)
            text += QLatin1String("FAIL_ADDRESSLINES ");
        if (m_failOtherTest)
            text += QLatin1String("FAIL_OTHERTEST");
        setDtc(true, kTroubleCode, text);
        error = true;
    } else {
        setDtc(false, kTroubleCode, QString());
    }
    warning = warning || m_startingTimeout || m_runningTimeout || m_standardError || m_processError;
    setResult(warning, error);
    Q_EMIT reportTestResult(kRamId, warning, error);
}

void RamWorker::onMemtesterFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (!m_runningTimeout) {
        if (exitStatus != QProcess::NormalExit) {
            qWarning().noquote() << QStringLiteral("Memtester finished after %1s and did not exit normal: %2")
                                        .arg(m_lastStart.secsTo(QDateTime::currentDateTime()))
                                        .arg(int(exitStatus));
            m_nonNormalExit = true;
        } else {
            m_nonNormalExit = false;
            m_lastEnd = QDateTime::currentDateTime();
            storeTime(kFinishTimeKey, m_lastEnd);
            const qint64 seconds = m_lastStart.secsTo(m_lastEnd);
            qInfo().noquote() << QStringLiteral("Memtester finished after %1s with %2MB (%3KiB/s).")
                                     .arg(seconds)
                                     .arg(m_sizeKiB / 1024.0, 0, 'f', 1)
                                     .arg(seconds > 0 ? m_sizeKiB / double(seconds) : 0.0, 0, 'f', 1);
            m_failNonStarter = m_failAddressLines = m_failOtherTest = false;
            if (exitCode & 1) {
                qCritical() << "Memtester: Error allocating or locking memory, or invocation error!"
                            << "(FAIL_NONSTARTER)";
                m_failNonStarter = true;
            }
            if (exitCode & 2) {
                qCritical() << "Memtester: Error during stuck address test! (FAIL_ADDRESSLINES)";
                m_failAddressLines = true;
            }
            if (exitCode & 4) {
                qCritical() << "Memtester: Error during one of the other tests! (FAIL_OTHERTEST)";
                m_failOtherTest = true;
            }
        }
    }
    if (m_memtester->hasErrorOutput()) {
        qWarning() << "Got errors (stderr) from memtester:" << m_memtester->errorOutput();
        m_standardError = true;
    }
    stopMemtester();
}

void RamWorker::onMemtesterTimeout()
{
    qWarning().noquote() << QStringLiteral("Memtester timeout after %1s and will be stopped now.")
                                .arg(m_lastStart.secsTo(QDateTime::currentDateTime()));
    m_runningTimeout = true;
    stopMemtester();
}

void RamWorker::onMemtesterError(QProcess::ProcessError error)
{
    qCritical() << "Got error from memtester:" << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    m_processError = true;
    stopMemtester();
}
