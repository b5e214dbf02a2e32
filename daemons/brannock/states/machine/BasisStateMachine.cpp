/*
 * Delivers a machine's events back to it through its own queued signal, and hands out a timer and
 * a bus connection that are made on request and then reused.
 */
#include "states/machine/BasisStateMachine.h"

#include "core/readers/TimerFactory.h"
#include "station/runtime.h"

#include <QTimer>

BasisStateMachine::BasisStateMachine(QObject* parent)
    : QObject(parent)
{
    // Queued even within the thread, so an event raised during a step waits for the next one.
    connect(this, &BasisStateMachine::signalMachineEvent, this, &BasisStateMachine::processMachineEvent,
            Qt::QueuedConnection);
}

BasisStateMachine::~BasisStateMachine() = default;

libCommon::ITimer* BasisStateMachine::timer()
{
    if (!m_timer)
        m_timer = V2G::TimerFactory::instance()->create(QStringLiteral("BasisStateMachineTimer"), this);
    return m_timer;
}

QDBusConnection BasisStateMachine::busConnection()
{
    // Checked on every call, so a connection found closed is replaced by a new attempt.
    if (!m_bus.isConnected())
        m_bus = station::connectPrivateBus(QStringLiteral("/"));
    return m_bus;
}

// Does nothing when the timer has no QTimer as a direct child.
void BasisStateMachine::makePrecise(libCommon::ITimer* timer)
{
    if (auto* inner = timer->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        inner->setTimerType(Qt::PreciseTimer);
}
