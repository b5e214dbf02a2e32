#pragma once
// Start-up of the CAN side: fills the iCAN database, creates the receiver and one sender per
// own message, and once can0 is first seen up moves them to their threads and starts them.
// The sender thread runs from the start so requests are packed into the images at once and
// never pile up; the senders open their sockets only when can0 is up.

#include "bus/IiCanSignalSink.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

class CanReceiver;
class CanSender;
class cCanManager;

class cCanInterfaceChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 500;
    static constexpr int kMaxFailedChecks = 120;

    // uds: the ISO-TP handler (slot "InitializeSocketUDS" run when its thread starts), or null.
    cCanInterfaceChecker(IiCanSignalSink* application, QObject* uds, cCanManager* manager,
                         QObject* parent = nullptr, int checkIntervalMs = kCheckIntervalMs);
    ~cCanInterfaceChecker() override;

    QThread* receiverThread() { return &m_receiverThread; }
    QThread* udsThread() { return &m_udsThread; }
    QThread* senderThread() { return &m_senderThread; }
    CanReceiver* receiver() const { return m_receiver.get(); }
    bool isChecking() const { return m_timer.isActive(); }

Q_SIGNALS:
    void sigCanInterfaceUp();
    void sigCanInterfaceDown();

public Q_SLOTS:
    void onCanInterfaceCheck();
    void onCanInterfaceUp();
    void onCanInterfaceDown();

private:
    std::unique_ptr<CanReceiver> m_receiver;
    std::vector<std::unique_ptr<CanSender>> m_senders;
    QPointer<QObject> m_uds;
    QPointer<cCanManager> m_manager;
    QThread m_udsThread;
    QThread m_receiverThread;
    QThread m_senderThread;
    QTimer m_timer;
    int m_failedChecks = 0;
    bool m_started = false;
};
