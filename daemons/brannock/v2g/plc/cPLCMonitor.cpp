/*
 * Keeps a running verdict on the powerline modem from two inputs, lines of the host program's
 * journal and grid frequency updates from the store, and carries out key changes and resets for
 * the session. The journal slot moves the reset and up flags, the store slot moves the two
 * frequency flags, and isQcaOperational combines them. Key setting and reset block their caller
 * for seconds, sleeping through the session clock and processing events between polls. init has to
 * come first, since it supplies the stack, the store and the line patterns that the other methods
 * check for.
 */
#include "v2g/plc/cPLCMonitor.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "v2g/session/SessionClock.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QProcess>

#include <sys/random.h>

namespace V2G::Plc {

namespace {

// Longest time a reset may stay open without a finishing line before the watch timer closes it.
constexpr int kResetWatchMs = 20000;
// Starting a little in the past lets the modem's state be picked up from lines written before this
// monitor existed.
constexpr int kHistoryLines = 30;
// validateLinkState keeps one bit per reading position in a 64-bit mask.
constexpr int kMaxValidationBits = 64;

// The result tells only whether the process was launched, not how it ended. resetQca therefore
// sleeps after each launch and judges a modem reset by the journal.
bool startDetached(const char* program, const QStringList& arguments)
{
    return QProcess::startDetached(QString::fromStdString(station::path(program)), arguments, QStringLiteral("/"));
}

} // namespace

cPLCMonitor::cPLCMonitor(ISessionClock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

cPLCMonitor::~cPLCMonitor()
{
    releaseResetTimer();
    // The watcher is null before init and not running when its setup failed, so both are checked.
    if (m_watcher && m_watcher->isRunning()) {
        // Asked before the wake, so the woken thread sees it.
        m_watcher->requestInterruption();
        m_watcher->requestStop();
        m_watcher->wait(2000);
    }
}

// The patterns and the signal connections are in place before the watcher thread starts, so the
// first history lines already reach a working slot. A failed journal setup returns early, but the
// store connection made above stays active.
bool cPLCMonitor::init(iDatabase* store, IModemStack* stack, const QString& interfaceName,
                       const QString& interfaceMac, std::unique_ptr<IJournalReader> journal)
{
    m_store = store;
    m_stack = stack;
    m_interface = interfaceName;
    m_interfaceMac = interfaceMac;
    m_patterns = std::make_unique<PlchostPatterns>(interfaceName);
    if (m_store) {
        // This reading is the starting base that the first frequency check compares against.
        m_baseHz = m_store->getGridHz();
        connect(m_store, &iDatabase::sigUpdatedDatabaseData, this, &cPLCMonitor::onDBChanged);
    }
    m_watcher = std::make_unique<cJournalWatcher>(std::move(journal));
    connect(m_watcher.get(), &cJournalWatcher::journaldOutput, this, &cPLCMonitor::CatchedNewPlchostTraceEntries);
    if (!m_watcher->setup(QString::fromLatin1(kPlchostUnit), kHistoryLines)) {
        if (svc().isCriticalEnabled())
            qCCritical(svc).noquote() << "[cPLCMonitor] ERROR: Setup for reading traces from journald failed";
        return false;
    }
    m_watcher->start(QThread::InheritPriority);
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[cPLCMonitor] successfully set up";
    return true;
}

// A modem counts as usable only when it was seen up, no reset is open and the last checked
// frequency was within limits. The flags are atomics read one after another, so a change in
// between can be missed until the next call.
bool cPLCMonitor::isQcaOperational() const
{
    return !m_belowLimit && !m_aboveLimit && !m_resetInProgress && m_qcaUp;
}

// Taking the lock and dropping it at once blocks the caller until a running setNmk has returned,
// including its link wait. With no key change under way it returns immediately. The mutex is not
// recursive, so a thread inside setNmk must not call this.
void cPLCMonitor::waitForKeyOperation()
{
    std::lock_guard<std::mutex> lock(m_keyLock);
}

// Serialises link queries to the stack, and answers 255 when there is no stack. setNmk reaches
// this while holding m_keyLock, so the order is key lock first, then this one; taking them the
// other way round could deadlock.
int cPLCMonitor::getLinkState()
{
    std::lock_guard<std::mutex> lock(m_linkStateLock);
    if (!m_stack) {
        if (svc().isWarningEnabled())
            qCWarning(svc).noquote() << "[cPLCMonitor] V2GTPEntity is not available yet. Getting link status currently not possible";
        return 255;
    }
    return m_stack->linkState();
}

// The timer is created without a parent, so this object owns it and this is where it is deleted.
// Nulling the pointer makes repeated calls harmless.
void cPLCMonitor::releaseResetTimer()
{
    if (!m_resetTimer)
        return;
    m_resetTimer->stop();
    delete m_resetTimer;
    m_resetTimer = nullptr;
}

void cPLCMonitor::CatchedNewPlchostTraceEntries(QString message)
{
    if (!m_patterns)
        return;
    if (const auto index = PlchostPatterns::traceIndex(message)) {
        // A trace index that falls means the host program began counting again: after 500, a line
        // with 3 is a restart, while another 500 is not. An open reset is dropped before the line
        // is classified, so the classification below already sees no reset in progress.
        if (*index < m_lastTraceIndex) {
            releaseResetTimer();
            m_resetInProgress = false;
            if (svc().isWarningEnabled())
                qCWarning(svc).noquote() << "[cPLCMonitor] 'plchost' for" << m_interface << "was restarted: old index:"
                               << m_lastTraceIndex << ", new index:" << *index;
        }
        m_lastTraceIndex = *index;
    }
    const bool frequencyFlag = m_belowLimit || m_aboveLimit;
    switch (classifyLine(*m_patterns, message, m_resetInProgress, frequencyFlag, m_qcaUp)) {
    case LineEffect::ResetStarted:
        m_resetInProgress = true;
        // A second start line while a reset is open replaces the old timer, so the 20 s count
        // begins anew.
        releaseResetTimer();
        m_resetTimer = TimerFactory::instance()->createTimer(QStringLiteral("QcaResetDetection"), nullptr);
        m_resetTimer->setSingleShot(true);
        m_resetTimer->setInterval(kResetWatchMs);
        connect(m_resetTimer, &libCommon::ITimer::timeout, this, &cPLCMonitor::onTimeoutToQCAFinishResetDetection);
        m_resetTimer->start();
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] QCA's reset in interface " << m_interface << " started...";
        if (frequencyFlag && svc().isWarningEnabled())
            qCWarning(svc).noquote() << "[cPLCMonitor] Due to out of range grid frequency, this could be an unexpected QCA's reset!";
        break;
    case LineEffect::ResetFinished:
        releaseResetTimer();
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] ...QCA's reset in interface " << m_interface << " finished.";
        m_resetInProgress = false;
        m_qcaUp = true;
        break;
    case LineEffect::ResetByFrequency:
        releaseResetTimer();
        if (svc().isCriticalEnabled())
            qCCritical(svc).noquote() << "[cPLCMonitor] ERROR: QCA's reset in interface " << m_interface
                            << " happened due to out of range grid frequency!";
        m_resetInProgress = false;
        m_qcaUp = false;
        break;
    case LineEffect::UpFromMemory:
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] At least one NMK was set previously. Therefore, the QCA should be up.";
        m_qcaUp = true;
        break;
    case LineEffect::None:
        break;
    }
}

// Closes only the open reset and leaves m_qcaUp as it was. The expired timer object is kept until
// the next releaseResetTimer, which avoids deleting it while its own signal is being handled.
void cPLCMonitor::onTimeoutToQCAFinishResetDetection()
{
    if (!m_resetInProgress)
        return;
    m_resetInProgress = false;
    if (svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[cPLCMonitor] QCA's reset in interface " << m_interface << " went wrong (timeout)";
}

void cPLCMonitor::onDBChanged(int prop)
{
    if (prop != iDatabase::UPID_GridHz || !m_store)
        return;
    const FrequencyCheck check = checkFrequency(m_baseHz, m_store->getGridHz());
    // With no known base there is nothing to compare with, so the base and both limit flags keep
    // their earlier values.
    if (check.state == FrequencyState::BaseUnknown) {
        if (svc().isCriticalEnabled())
            qCCritical(svc).noquote() << "[cPLCMonitor] ERROR: Base Grid Frequency could not be set correctly";
        return;
    }
    m_baseHz = check.base;
    if (check.baseChanged && svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[cPLCMonitor] Base Grid Frequency set to" << QString::number(m_baseHz, 'f', 2) << "Hz";
    // 55 lies midway between the two nominal frequencies, so a base of 49.9 is reported as 50Hz
    // and 60.1 as 60Hz.
    const QString grid = m_baseHz > 55.0 ? QStringLiteral("60Hz!") : QStringLiteral("50Hz!");
    m_aboveLimit = check.state == FrequencyState::Above;
    m_belowLimit = check.state == FrequencyState::Below;
    if (m_aboveLimit && svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[cPLCMonitor] Current grid frequency is above the QCA's higher limit for" << grid;
    if (m_belowLimit && svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[cPLCMonitor] Current grid frequency is below the QCA's lower limit for" << grid;
    // Emitted on every update that is out of range, not only on the first, so receivers must cope
    // with repeats. A return into range just clears the flags, without a signal.
    if (m_aboveLimit || m_belowLimit)
        emit sigPLCIsOutOfOperation();
}

// Bit p of the mask is set once reading p matched in some pass, and success comes as soon as all
// bits are set. With two validations, a pass that matches only at reading 0 and a next one that
// matches at reading 1 succeed after four readings. On a range error `readings` is left untouched.
bool cPLCMonitor::validateLinkState(int startDelayS, int intervalS, int validations, int passes, int expected,
                                    int& readings)
{
    if (validations * passes > kMaxValidationBits) {
        if (svc().isCriticalEnabled())
            qCCritical(svc).noquote() << "[cPLCMonitor] Number of Validations * Iterations =" << validations * passes
                            << " exceeds the max. range allowed [64]";
        return false;
    }
    readings = 0;
    // Two validations give binary 11. A shift by 64 would be undefined, so a full mask is written
    // out for that case.
    const std::uint64_t all = validations >= 64 ? ~0ULL : (1ULL << validations) - 1;
    std::uint64_t mask = 0; // kept across passes
    m_clock.sleepMs(startDelayS * 1000);
    for (int pass = 0; pass < passes; ++pass) {
        for (int p = 0; p < validations; ++p) {
            ++readings;
            m_clock.sleepMs(intervalS * 1000);
            m_clock.processEvents();
            if (getLinkState() == expected)
                mask |= 1ULL << p;
            if (mask == all)
                return true;
        }
    }
    return false;
}

bool cPLCMonitor::waitForLinkState(int expected)
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[cPLCMonitor] waiting for getting the QCA Link Status...";
    int readings = 0;
    // Sleeps 6 s, then takes up to 6 passes of 2 readings, 2 s apart: between 10 s and 30 s of
    // sleeping in total.
    const bool valid = validateLinkState(6, 2, 2, 6, expected, readings);
    const int state = getLinkState();
    if (valid) {
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] ...obtained Link Status:" << state << " after" << 2 * readings << " seconds.";
    } else if (svc().isCriticalEnabled()) {
        qCCritical(svc).noquote() << "[cPLCMonitor] ERROR: Obtaining QCA Link Status failed after" << 2 * readings
                        << " seconds. Link Status:" << state;
    }
    return valid;
}

// Holds the key lock from choosing the key until the link has been validated. A key is remembered
// only after that succeeded, so a failed one is never offered for reuse.
bool cPLCMonitor::setNmk(bool reuse)
{
    if (!m_stack) {
        if (svc().isWarningEnabled())
            qCWarning(svc).noquote() << "[cPLCMonitor] V2GTPEntity is not available yet. Setting new NMK not possible";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_keyLock);
    std::vector<std::uint8_t> nmk;
    // A reuse before any key was set makes a new one.
    if (reuse && !m_lastNmk.empty()) {
        nmk = m_lastNmk;
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor]" << "Reused last NMK";
    } else {
        nmk.resize(16);
        // The kernel's generator: a session's first key would otherwise start the whole
        // crypto library, which stays resident in an idle station without any TLS.
        if (::getrandom(nmk.data(), nmk.size(), 0) != static_cast<ssize_t>(nmk.size())) {
            if (svc().isCriticalEnabled())
                qCCritical(svc).noquote() << "[cPLCMonitor] Something went really wrong while trying to get a valid QCA link status";
            return false;
        }
        // When reuse was asked for but no key was stored, the link must be judged as for a new
        // key: expected state 0 instead of 1.
        reuse = false;
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor]" << "Generated new NMK";
    }
    const bool sent = m_stack->setKey(nmk);
    const bool ok = sent && waitForLinkState(reuse ? 1 : 0);
    if (ok) {
        m_lastNmk = nmk;
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] NMK set and QCA link is in valid state";
    } else if (svc().isCriticalEnabled()) {
        qCCritical(svc).noquote() << "[cPLCMonitor] Something went really wrong while trying to get a valid QCA link status";
    }
    return ok;
}

bool cPLCMonitor::resetQca(bool restartHost)
{
    if (restartHost) {
        if (svc().isWarningEnabled())
            qCWarning(svc).noquote() << "[cPLCMonitor] Forcing restart of plchost for interface" << m_interface
                           << "(using 'systemctl restart" << kPlchostUnit << "')...";
        startDetached("/bin/systemctl", {QStringLiteral("restart"), QString::fromLatin1(kPlchostUnit)});
        m_clock.sleepMs(1000);
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] plchost should be restarted now.";
    }
    if (svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[cPLCMonitor] Forcing reset of QCA device associated to interface" << m_interface;
    startDetached("/usr/bin/plcmng.sh", {QStringLiteral("reset"), m_interface});
    m_clock.sleepMs(1000);
    int n = 20;
    // Polls once a second while the journal slot keeps m_resetInProgress current. A flag found
    // clear in the first three polls (n = 20 to 18) counts as no real reset and ends in true;
    // found clear from n = 17 on, it means the modem is back and gives false. If it stays set for
    // all 21 polls, n reaches -1 and the answer is true.
    for (; n >= 0; --n) {
        m_clock.sleepMs(1000);
        m_clock.processEvents();
        if (m_resetInProgress)
            continue;
        if (n > 17)
            break; // too short
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[cPLCMonitor] After" << 20 - n << " seconds, QCA device should be back from reset now";
        return false;
    }
    const int seconds = n < 0 ? 20 : 20 - n;
    if (svc().isWarningEnabled()) {
        qCWarning(svc).noquote() << "[cPLCMonitor] QCA device reset operation was too short (aprox." << seconds
                       << " seconds) which probably means it failed.";
        qCWarning(svc).noquote() << "[cPLCMonitor] Next try should be a full reset";
    }
    return true;
}

} // namespace V2G::Plc
