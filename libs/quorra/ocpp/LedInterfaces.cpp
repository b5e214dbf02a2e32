/*
 * Events from any thread are copied into a mutex-guarded queue and sent one at a time from the
 * object's own thread. An event that arrives in an empty queue starts the sending through a queued
 * signal. Sending it starts the single-shot timer for the event's duration, and the timeout
 * fetches the next one if there is one. The two singletons differ only in their object name and
 * have a queue each.
 */
#include "ocpp/LedInterfaces.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

namespace leds {

CAbstractLedInterface::CAbstractLedInterface()
    : m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &CAbstractLedInterface::onTimeout, Qt::QueuedConnection);
    // Queued, so the slot runs in the object's thread even when another thread emits.
    connect(this, &CAbstractLedInterface::sigDequeueLedEvent, this, &CAbstractLedInterface::onDequeueLedEvent,
            Qt::QueuedConnection);
    m_timer->setSingleShot(true);
}

CAbstractLedInterface::~CAbstractLedInterface()
{
    qDeleteAll(m_queue);
}

void CAbstractLedInterface::queueLedEvent(const LedEvent& event)
{
    qInfo().noquote() << "[CAbstractLedInterface]" << objectName() << "Waiting To Send LedEvent :" << event.name;
    bool first = false;
    {
        QMutexLocker lock(&m_mutex);
        m_queue.append(new LedEvent(event));
        first = m_queue.size() == 1;
    }
    // With more waiting, the running timer fetches the next one.
    if (first)
        emit sigDequeueLedEvent();
}

bool CAbstractLedInterface::HasWaiting()
{
    QMutexLocker lock(&m_mutex);
    return !m_queue.isEmpty();
}

void CAbstractLedInterface::onDequeueLedEvent()
{
    LedEvent event;
    {
        QMutexLocker lock(&m_mutex);
        if (m_queue.isEmpty())
            return;
        LedEvent* first = m_queue.takeFirst();
        event = *first;
        delete first;
    }
    // A duration of 0 still lets the timer fire on a later loop turn, so events waiting behind it
    // are fetched.
    m_timer->start(event.durationMs); // restarts a running hold
    emit sigSendLedEvent(event.id, QString::fromLatin1(event.name));
}

void CAbstractLedInterface::onTimeout()
{
    if (HasWaiting())
        emit sigDequeueLedEvent();
}

COCPPLedInterface& COCPPLedInterface::instance()
{
    static COCPPLedInterface* const object = [] {
        static COCPPLedInterface led;
        led.setObjectName(QStringLiteral("OCPPLed"));
        return &led;
    }();
    return *object;
}

CRFIDLedInterface& CRFIDLedInterface::instance()
{
    static CRFIDLedInterface* const object = [] {
        static CRFIDLedInterface led;
        led.setObjectName(QStringLiteral("RFIDLed"));
        return &led;
    }();
    return *object;
}

} // namespace leds
