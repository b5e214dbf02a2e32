#pragma once
// Answers a co-processor read-by-identifier indication with a "pending" answer when its
// time runs out. One per process; idle unless a request is stored and a wait started.

#include "frames/CTTYMessage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class cicanDiagPendingRequest : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Waiting = 1, Stopped = 2 };
    static constexpr int kPendingStatus = 0x78;

    static cicanDiagPendingRequest* instance();
    explicit cicanDiagPendingRequest(QObject* parent = nullptr);

    void storeRequest(const CTTYMessage& request) { m_request = request; }
    int state() const { return m_state; }

Q_SIGNALS:
    void PendingTimeout();
    void sendPendingM4Message(CTTYMessage msg);
    void sigTimerStop();
    void sigTimerStart(int msec);

public Q_SLOTS:
    void onPendingTimeout();
    void onwaitForResponse(int timeout);
    void onStopPending();

private:
    CTTYMessage m_request;
    QPointer<QTimer> m_timer;
    QString m_text;
    int m_state = Idle;
};
