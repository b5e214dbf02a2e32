#pragma once
// The board's CAN heartbeat counter and the systemd watchdog keep-alive, which is sent
// only while every registered thread keeps triggering.

#include "core/HeartbeatIds.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>

#include <functional>

class ciCanHeartbeat : public QObject
{
    Q_OBJECT
public:
    // A thread counts as missing once it has not triggered for this long, after the start grace.
    static constexpr qint64 kMissingAfterMs = 10000;
    static constexpr qint64 kStartGraceMs = 24000;
    // The iCAN signal that carries the heartbeat counter.
    static constexpr uint kHeartbeatSignal = 2;

    using Clock = std::function<qint64()>;
    using Notify = std::function<void(const char*)>;

    // Elapsed milliseconds and the notification sink are injectable; by default a monotonic
    // timer and sd_notify.
    explicit ciCanHeartbeat(QObject* parent = nullptr, Clock clock = {}, Notify notify = {});

    void sendCanHeartbeat();
    void registerThread(int id);
    void checkWatchdog();
    qint64 deadline() const { return m_deadline; }

Q_SIGNALS:
    // The signal name becomes the iCAN signal enumeration when the iCAN tables arrive.
    void sigSendingToICAN(uint SignalName, quint64 SignalValue, bool isMessageReadyToSend = true);

public Q_SLOTS:
    void onThreadTriggered(int id);
    void onThreadTriggered(e_iCanHeartbeatThreadId id) { onThreadTriggered(int(id)); }

private:
    qint64 now() const;

    QElapsedTimer m_elapsed;
    Clock m_clock;
    Notify m_notify;
    QMap<int, qint64> m_lastTrigger;
    qint64 m_deadline = kStartGraceMs;
    quint8 m_counter = 0;
};
