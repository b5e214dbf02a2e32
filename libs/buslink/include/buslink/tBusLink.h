#pragma once
// A link that owns a typed proxy and keeps one usable across restarts of its service:
// getRef() hands out the current proxy, made anew when the service comes back or when the
// current one is invalid. The link's own operations always use the initial proxy.

#include "buslink/cBusLink.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

template <typename T>
class tBusLink : public cBusLink
{
public:
    // Takes ownership of the proxy, which must not be null.
    explicit tBusLink(T* proxy)
        : cBusLink(*proxy, nullptr)
        , m_initial(proxy)
        , m_current(proxy)
    {
        QObject::connect(this, &cBusLink::serviceStarted, this, [this] { onServiceStarted(); });
        QObject::connect(this, &cBusLink::serviceStopped, this, [this] { onServiceStopped(); });
        qInfo() << Q_FUNC_INFO;
    }

    ~tBusLink() override
    {
        QMutexLocker lock(&m_refMutex);
        if (m_current && m_current != m_initial)
            m_current->deleteLater();
        // The initial proxy is ours as well, also after a restart replaced it as current.
        m_initial->deleteLater();
    }

    T& getRef()
    {
        QMutexLocker lock(&m_refMutex);
        if (!m_current) {
            qWarning() << Q_FUNC_INFO << "recreates dummy ref" << m_initial->interface() << m_initial->path();
            m_current = makeProxy();
        }
        if (!m_current->isValid()) {
            qWarning() << Q_FUNC_INFO << "retry dummy inf" << m_initial->interface() << m_initial->path();
            release(m_current);
            m_current = makeProxy();
        }
        return *m_current;
    }

private:
    void onServiceStarted()
    {
        QMutexLocker lock(&m_refMutex);
        qInfo() << Q_FUNC_INFO << "create new ref";
        release(m_current);
        m_current = makeProxy();
    }

    void onServiceStopped()
    {
        QMutexLocker lock(&m_refMutex);
        qInfo() << Q_FUNC_INFO << "delete ref";
        if (m_current && m_current != m_initial) {
            m_current->deleteLater();
            m_current = nullptr;
        }
    }

    T* makeProxy() const { return new T(m_initial->service(), m_initial->path(), m_initial->connection()); }

    void release(T* proxy) const
    {
        if (proxy && proxy != m_initial)
            proxy->deleteLater();
    }

    T* const m_initial;
    T* m_current;
    QMutex m_refMutex;
};
