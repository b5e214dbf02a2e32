#pragma once
// One attempt at a high-level session, from modem readiness through SLAC, discovery and the
// V2GTP connection to the message loop, with its twelve exits. Everything it touches sits
// behind ports, and every wait goes through the session clock, so an attempt runs on a manual
// clock in tests.

#include "v2g/session/SessionClock.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

namespace V2G {

class IAttemptPorts
{
public:
    enum class ReadResult { Data, Closed, Interrupted, TimedOut, Failed };
    virtual ~IAttemptPorts() = default;

    // Store.
    virtual int chargeState() const = 0; // 0 unplugged, 2 error, 4 idle, 5 active
    virtual int applicationState() const = 0;
    virtual bool hlcRequested() const = 0;
    virtual bool hasKoramId() const = 0;
    virtual void setControlPilotF(bool on) = 0;
    // Sockets and stack.
    virtual bool openSlac() = 0;
    virtual bool openSdp() = 0;
    virtual bool entityExists() const = 0;
    virtual void createEntity() = 0;
    virtual void startEntityThread() = 0;
    virtual void startSlac() = 0;
    virtual void lowerSlacPriority() = 0;
    virtual void stopEntitySession() = 0;
    // A vehicle is there (matched, or back to a paused session): the waits for it may run again
    // after the last vehicle left.
    virtual void vehicleArrived() = 0;
    // Waits at most the discovery time; gives the seconds waited.
    virtual bool waitForDiscovery(int& waitedSeconds) = 0;
    // Waits for the vehicle's connection. `tls`: the transport offered when the wait begins;
    // then the one the vehicle connected over, or was offered last when none came.
    virtual bool acceptVehicle(bool& tls) = 0;
    virtual void stopSdp() = 0;
    virtual ReadResult read(QByteArray& message) = 0;
    // Error number and text of the last failed read: "<number>):<text>".
    virtual QString lastReadError() const = 0;
    // The TLS library's error queue, after a failed read has been told.
    virtual void logTlsErrors() = 0;
    virtual bool stackAccepts(const QByteArray& message) = 0;
    virtual bool shutDownByUs() const = 0;
    virtual int linkState() = 0;
    // Modem.
    virtual bool modemOperational() const = 0;
    virtual bool resetModem(bool restartHost) = 0;
    virtual bool setNewKey() = 0;
    // Application.
    virtual void appEvent(int event) = 0;
    virtual void newError(int errorId) = 0;
    virtual void resetError(int errorId) = 0;
    virtual void raiseSessionError(int errorId, bool withSessionId) = 0;
    virtual void resetSession(bool fallbackToBC, bool setDtc) = 0;
    virtual void chargingEnded() = 0;
    virtual void startRetryTimer() = 0;
    virtual bool retryTimerActive() const = 0;
    virtual void stopRetryTimer() = 0;
    // Stops the SLAC and SDP threads and the stack's stepping without a session reset.
    virtual void stopConnections() = 0;
};

class SessionAttempt
{
public:
    SessionAttempt(IAttemptPorts& ports, ISessionClock& clock) : m_ports(ports), m_clock(clock) {}

    // Runs one attempt; returns the number of the exit it left by.
    int run();
    // Left when the attempt's thread is asked to stop while it waits.
    static constexpr int kExitStopped = 13;
    // The longest wait for the vehicle between two looks at the flags and the store.
    static constexpr int kVehicleWaitMs = 1000;

    // From any thread, after a flag below or the store's HLC request or charge state changed:
    // the wait for the vehicle looks again at once.
    void wake() { m_clock.wake(); }

    // Set by the callbacks and the application's slots while an attempt waits.
    std::atomic<bool> slacMatched{false};
    std::atomic<bool> readyForHlc{false};
    std::atomic<bool> sessionPaused{false};
    std::atomic<bool> pauseFinished{false};
    std::atomic<bool> tlsUsed{true};
    std::atomic<bool> protocolFinished{false};
    std::atomic<bool> socketCloseWaitRunning{false};
    std::atomic<int> connectionAttemptsFailed{0};

private:
    int runSteps();
    int leave(int exit);
    void sleep(int ms);
    bool stopping() const;

    IAttemptPorts& m_ports;
    ISessionClock& m_clock;
};

} // namespace V2G
