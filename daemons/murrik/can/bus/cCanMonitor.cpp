#include "bus/cCanMonitor.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>

cCanMonitor::cCanMonitor(ISmartLoggerKeyBase& logKeys, Keys keys, QObject* parent, int firstCheckMs, int periodMs)
    : QObject(parent), m_logKeys(logKeys), m_keys(keys), m_periodMs(periodMs), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &cCanMonitor::onCheckHeartbeatCyclicity);
    m_timer->start(firstCheckMs);
}

bool cCanMonitor::inError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void cCanMonitor::log(const QString& text, int key)
{
    SmartLog(text, key, kLogLevel, m_logKeys);
}

void cCanMonitor::oniCanInitialized()
{
    qCInfo(svc).noquote() << "void cCanMonitor::oniCanInitialized()" << "iCan initialized, start monitor the HB";
    QMutexLocker lock(&m_mutex);
    m_enabled = true;
}

void cCanMonitor::onHandleHeartBeatValue(int heartbeatValue)
{
    QMutexLocker lock(&m_mutex);
    if (!m_enabled)
        return;
    m_timer->start(m_periodMs);
    if (!m_firstValueSeen) {
        m_firstValueSeen = true;
        m_lastValue = heartbeatValue;
        m_wrongValues = 0;
        if (!m_error)
            log(QStringLiteral("PWR_B heartbeat signal is received for the first time"), m_keys.watcher);
        return;
    }
    const int expected = (m_lastValue + 1) % 8;
    if (heartbeatValue == expected) {
        m_wrongValues = 0;
        m_missingPeriods = 0;
        if (m_error) {
            log(QStringLiteral("PWR_heartbeat signal is correct current value: %1 and last value: %2")
                    .arg(heartbeatValue)
                    .arg(m_lastValue),
                m_keys.watcher);
            m_error = false;
        }
    } else if (m_wrongValues < kTolerated) {
        ++m_wrongValues;
        log(QStringLiteral("WR_heartbeat Error detected, Increment the error counter: %1").arg(m_wrongValues),
            m_keys.error);
    } else if (!m_error) {
        log(QStringLiteral("PWR_B heartbeat signal is stuck or incorrect! last heartbeat value: %1").arg(m_lastValue),
            m_keys.watcher);
        m_error = true;
    }
    m_lastValue = heartbeatValue;
}

void cCanMonitor::onCheckHeartbeatCyclicity()
{
    QMutexLocker lock(&m_mutex);
    if (m_error)
        return;
    if (m_firstValueSeen) {
        ++m_missingPeriods;
        log(QStringLiteral("PWR_B heartbeat signal is stuck or incorrect for: %1 seconds").arg(m_missingPeriods),
            m_keys.watcher);
        if (m_missingPeriods > kTolerated - 1) {
            log(QStringLiteral("PWR_B heartbeat signal is stuck or incorrect! last heartbeat value: %1").arg(m_lastValue),
                m_keys.watcher);
            m_error = true;
        }
        return;
    }
    log(QStringLiteral("PWR_B heartbeat signal did not received at all %1").arg(m_lastValue), m_keys.watcher);
    m_error = true;
}
