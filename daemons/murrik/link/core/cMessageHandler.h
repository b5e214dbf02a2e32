#pragma once
// The dispatcher between the tty and the components that talk to the co-processor:
// requests go out one at a time and wait for their confirmation (type + 1), re-sent on
// each response time-out and dropped after the tenth; answers go out at once. Every
// received message is forwarded after the few handled here (ticks, alive, software
// version, handshake). It also runs the alive supervision and the cores handshake.

#include "core/HeartbeatIds.h"
#include "frames/CTTYMessage.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class QTimer;
class cPendingRequest;
class iciM4State;

enum eCORES_HANDSHAKE_TYP { CORES_HANDSHAKE_INIT = 0, CORES_HANDSHAKE_TTY_READY = 1, CORES_HANDSHAKE_SW_VERSION = 2 };

class cMessageHandler : public QObject
{
    Q_OBJECT
public:
    // Periods in ms; tests shorten them.
    struct Timing
    {
        int responseMs = 4000;
        int aliveMs = 3200;
    };
    static constexpr unsigned kMaxTimeouts = 10;

    explicit cMessageHandler(iciM4State& state, QObject* parent = nullptr);
    cMessageHandler(iciM4State& state, Timing timing, QObject* parent = nullptr);
    ~cMessageHandler() override;

    // For the tests and the daemon's status: read in the handler's thread.
    int pendingCount() const;
    unsigned retryCount() const { return m_retries; }
    eCORES_HANDSHAKE_TYP handshakeStatus() const { return m_handshake; }
    quint16 aliveCounter() const { return m_aliveCounter; }
    bool aliveSupervisionRunning() const;

Q_SIGNALS:
    void sendMessageToM4(CTTYMessage message);
    void receiveNewMessageFromM4(CTTYMessage message);
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt);
    void triggerHeartbeat(e_iCanHeartbeatThreadId id);

public Q_SLOTS:
    void onSendingMessageToM4(CTTYMessage message);
    void onNewIncomingMessage(CTTYMessage message);
    void pendingRequestTimedOut();
    void onTtyInitDone();
    void onTtyError();
    void setM4Heartbeat();
    void onApplicationInitializedAllCanSignals(bool allInitialized);

private:
    void sendCoresHandShakeStatus(eCORES_HANDSHAKE_TYP status);
    void sendNextPendingRequest();
    void removeFirstPendingRequest();
    void handleSysTick(const CTTYMessage& message);
    void handleAlive(const CTTYMessage& message);
    void handleSwVersion(const CTTYMessage& message);
    void handleHandshake(const CTTYMessage& message);

    iciM4State& m_state;
    Timing m_timing;
    mutable QMutex m_queueMutex;
    QList<cPendingRequest*> m_pending;
    unsigned m_retries = 0;
    QTimer* m_responseTimer;
    QTimer* m_aliveTimer;
    quint16 m_aliveCounter = 0;
    bool m_allSignalsInitialized = false;
    eCORES_HANDSHAKE_TYP m_handshake = CORES_HANDSHAKE_INIT;
};
