#include "v2g/session/SessionClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace V2G {

SystemSessionClock::SystemSessionClock() : m_start(QDateTime::currentMSecsSinceEpoch()) {}

void SystemSessionClock::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

void SystemSessionClock::processEvents()
{
    QCoreApplication::processEvents();
}

qint64 SystemSessionClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() - m_start;
}

} // namespace V2G
