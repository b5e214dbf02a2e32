#include "v2g/session/SessionAttempt.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QThread>

namespace V2G {

namespace {

constexpr int kPollMs = 200;
constexpr int kModemWaitS = 40;
constexpr int kChargeStateUnplugged = 0;
constexpr int kChargeStateError = 2;
constexpr int kChargeStateIdle = 4;
constexpr int kChargeStateActive = 5;
constexpr int kChargeWithBaseCommunication = 25;
constexpr int kLinkValid = 1;

enum AppEvent { evRetryV2GSession = 0, evMatchingSuccess = 1, evInitDone = 19, evQcaResetFail = 26 };

} // namespace

void SessionAttempt::sleep(int ms)
{
    m_clock.sleepMs(ms);
    m_clock.processEvents();
}

int SessionAttempt::run()
{
    const int exit = runSteps();
    // After a failed TLS attempt the retry timer runs and the next attempt offers no TLS.
    if (m_ports.retryTimerActive()) {
        ++connectionAttemptsFailed;
    } else if (connectionAttemptsFailed > 0) {
        qInfo() << "[SCC] reset connectionAttemptFailedCounter";
        connectionAttemptsFailed = 0;
    }
    return exit;
}

bool SessionAttempt::stopping() const
{
    return QThread::currentThread()->isInterruptionRequested();
}

int SessionAttempt::leave(int exit)
{
    switch (exit) {
    case kExitStopped:
        // The daemon is going down: nothing to reset, and no next attempt.
        qInfo() << "[SCC] Stop requested ==> Leaving run()";
        break;
    case 1:
    case 2:
        if (svc().isCriticalEnabled())
            qCCritical(svc) << (exit == 1 ? "[SCC] ERROR in SLAC Communication" : "[SCC] ERROR Setting SDP port");
        m_ports.resetSession(true, false);
        m_clock.sleepMs(30000);
        qInfo().noquote() << QStringLiteral("[SCC] Leaving run() [%1]").arg(exit);
        m_ports.chargingEnded();
        m_ports.raiseSessionError(exit == 1 ? 6 : 20, false);
        break;
    case 3:
        if (svc().isCriticalEnabled())
            qCCritical(svc) << "[SCC] QCA for V2G is not operational after" << kModemWaitS << "seconds";
        m_ports.resetModem(true);
        m_ports.resetSession(true, false);
        qInfo() << "[SCC] Leaving run() [3]";
        m_ports.appEvent(evQcaResetFail);
        m_ports.chargingEnded();
        m_ports.raiseSessionError(6, false);
        m_ports.raiseSessionError(32, false);
        break;
    case 4:
    case 8:
        m_ports.resetSession(true, false);
        qInfo().noquote() << QStringLiteral("[SCC] Leaving run() [%1]").arg(exit);
        m_ports.chargingEnded();
        break;
    case 5:
        qInfo() << "[SCC] GetSeccHlcRequestFlag became false ==> Leaving run() [5]";
        m_ports.resetSession(false, false);
        m_ports.chargingEnded();
        break;
    case 6:
        qInfo() << "[SCC] m_isSccReadyForHlcCommunication false ==> Leaving run() [6]";
        m_ports.resetSession(false, false);
        m_ports.chargingEnded();
        break;
    case 7:
        qInfo() << "[SCC] Charging state set to error state ==> Leaving run() [7]";
        // No reset, but the next attempt opens its own sockets and starts its own stepping.
        m_ports.stopConnections();
        m_ports.chargingEnded();
        break;
    case 9:
        m_ports.resetSession(true, m_ports.chargeState() != kChargeStateUnplugged);
        qInfo() << "[SCC] Leaving run() [9]";
        m_ports.chargingEnded();
        break;
    case 10:
        qInfo() << "[SCC] fallback to V2G without TLS";
        m_ports.resetSession(false, false);
        m_ports.setControlPilotF(true);
        m_ports.startRetryTimer();
        qInfo() << "[SCC] Leaving run() [10]";
        m_ports.appEvent(evRetryV2GSession);
        break; // the retry timer ends the attempt 4000 ms later
    case 11:
        qInfo() << "[SCC] fallback to BC due to V2G connection attempt limit";
        m_ports.resetSession(true, false);
        qInfo() << "[SCC] Leaving run() [11]";
        m_ports.chargingEnded();
        break;
    default:
        m_ports.resetSession(false, false);
        m_ports.chargingEnded();
        qInfo() << "[SCC] ...Leaving run() [12]";
        break;
    }
    return exit;
}

int SessionAttempt::runSteps()
{
    qInfo() << "[SCC] run, connectionAttemptFailedCounter:" << connectionAttemptsFailed.load();
    m_ports.setControlPilotF(false);
    if (m_ports.retryTimerActive())
        qWarning() << "[SCC] SCC::run was called before retry connection timer";
    m_ports.stopRetryTimer();
    readyForHlc = false;
    slacMatched = false;

    while (m_ports.chargeState() == kChargeStateError) {
        if (stopping())
            return leave(kExitStopped);
        sleep(kPollMs);
    }
    if (!m_ports.openSlac())
        return leave(1);
    m_ports.resetError(6);
    if (!m_ports.openSdp())
        return leave(2);
    m_ports.resetError(20);

    if (!m_ports.entityExists()) {
        qInfo() << "[SCC] checking KORAM...";
        while (!m_ports.hasKoramId()) {
            if (stopping())
                return leave(kExitStopped);
            sleep(kPollMs);
        }
        m_ports.createEntity();
    }
    m_ports.appEvent(evInitDone);
    m_ports.startEntityThread();

    while (!m_ports.hlcRequested() ||
           (m_ports.applicationState() == kChargeWithBaseCommunication &&
            (m_ports.chargeState() == kChargeStateActive || m_ports.chargeState() == kChargeStateIdle))) {
        if (stopping())
            return leave(kExitStopped);
        sleep(kPollMs);
    }

    m_ports.startSlac();

    int countdown = kModemWaitS;
    int restartPeriod = 10;
    bool lastReset = false;
    while (!m_ports.modemOperational()) {
        if (stopping())
            return leave(kExitStopped);
        if (countdown == 0)
            return leave(3);
        --countdown;
        qInfo("[SCC] Waiting that the QCA becomes operational. %d seconds left...", countdown);
        sleep(1000);
        if (countdown % restartPeriod == 0) {
            qWarning() << "[SCC] QCA is taking too much time to be ready as usual. Let's restart it...";
            lastReset = m_ports.resetModem(lastReset);
            if (lastReset)
                restartPeriod = 2;
        }
    }
    qInfo() << "[SCC] ...QCA up and ready!";
    m_ports.resetError(32);

    if (!sessionPaused) {
        if (!m_ports.setNewKey())
            return leave(4);
        m_ports.stopEntitySession();
    }
    readyForHlc = true;
    qInfo() << "[SCC] Waiting for PEV request for start or resume charging session...";

    while (!slacMatched) {
        if (stopping())
            return leave(kExitStopped);
        // Everything looked at below wakes the wait when it changes (wake()); the bound is a
        // backstop, not a poll.
        m_clock.waitForEvents(kVehicleWaitMs);
        if (sessionPaused && pauseFinished) {
            qInfo() << "[SCC] Session pause finished, starting reconnection";
            break;
        }
        if (!m_ports.hlcRequested())
            return leave(5);
        if (!readyForHlc)
            return leave(6);
        if (m_ports.chargeState() == kChargeStateError)
            return leave(7);
        if (sessionPaused && m_ports.chargeState() == kChargeStateUnplugged) {
            readyForHlc = false;
            if (!m_ports.setNewKey())
                return leave(8);
            m_ports.stopEntitySession();
            readyForHlc = true;
        }
    }
    pauseFinished = false;
    m_ports.vehicleArrived();
    // The arrival takes back a cancel of the waits below, a stop's among them: it is looked at
    // here, after the arrival, and the waits' own ends look at it again.
    if (stopping())
        return leave(kExitStopped);
    m_ports.lowerSlacPriority();
    if (slacMatched) {
        qInfo() << "[SCC] SLAC finished";
        m_ports.appEvent(evMatchingSuccess);
    }
    if (sessionPaused)
        qInfo() << "[SCC] Trying to resume last session";

    qInfo() << "[SCC] waiting for SECC Discovery message...";
    int waited = 0;
    if (!m_ports.waitForDiscovery(waited)) {
        if (stopping())
            return leave(kExitStopped);
        qCritical("[SCC] ERROR: No SECC Discovery request received after waiting %lu seconds",
                  static_cast<unsigned long>(waited));
        return leave(9);
    }
    bool tls = tlsUsed;
    if (!m_ports.acceptVehicle(tls)) {
        if (stopping())
            return leave(kExitStopped);
        return leave(connectionAttemptsFailed == 0 && tls ? 10 : 11);
    }
    m_ports.stopSdp();
    // The discovery, which decides the offer, has stopped: the session keeps its transport.
    tlsUsed = tls;
    protocolFinished = false;

    for (;;) {
        QByteArray message;
        const auto result = m_ports.read(message);
        // A stop shuts the connection down: the read ends, and so does the session, by no
        // error of the vehicle's.
        if (stopping())
            return leave(kExitStopped);
        if (result == IAttemptPorts::ReadResult::Interrupted)
            continue;
        if (result == IAttemptPorts::ReadResult::Data) {
            const bool accepted = m_ports.stackAccepts(message);
            if (socketCloseWaitRunning) {
                protocolFinished = true;
            } else if (!accepted) {
                if (svc().isCriticalEnabled())
                    qCCritical(svc) << "[SCC] V2G Stack: Received message cannot be processed.";
                m_ports.raiseSessionError(10, true);
                return leave(12);
            }
            if (protocolFinished) {
                qInfo() << "[SCC] V2G Protocol finished. Wait some time until socket is closed.";
                m_clock.sleepMs(1000);
                break;
            }
            if (m_ports.linkState() != kLinkValid)
                qWarning() << "[SCC] getQCALinkStatus() reports: QCA link lost. Ignored due to notorious "
                              "unreliability of getQCALinkStatus()";
            m_clock.processEvents();
            continue;
        }
        if (result == IAttemptPorts::ReadResult::Closed) {
            if (m_ports.shutDownByUs()) {
                qInfo() << "[SCC] An V2G's TCP socket shutdown was conducted";
            } else {
                if (svc().isInfoEnabled())
                    qCInfo(svc) << "[SCC] TCP socket has been closed by EVCC";
                m_ports.raiseSessionError(7, true);
            }
            if (socketCloseWaitRunning)
                protocolFinished = true;
            break;
        }
        // Read failure or the connection's receive time-out: the vehicle is gone.
        if (svc().isCriticalEnabled())
            qCCritical(svc).nospace().noquote() << "[SCC] ERROR reading from V2G TCP socket(" << m_ports.lastReadError();
        if (result == IAttemptPorts::ReadResult::TimedOut) {
            qWarning() << "[SCC] No V2G request message received from EV in the last minute";
            qWarning() << "[SCC] SECC shall stop the V2G Communication Session [V2G2-443]";
        }
        m_ports.raiseSessionError(7, true);
        if (tlsUsed)
            m_ports.logTlsErrors();
        return leave(12);
    }
    protocolFinished = false;
    if (tls)
        qInfo() << "[SCC] TLS connection closed (1).";
    return leave(12);
}

} // namespace V2G
