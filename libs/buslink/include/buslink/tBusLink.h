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
            qWarning() << refSignature().constData() << "recreates dummy ref" << m_initial->interface()
                       << m_initial->path();
            m_current = makeProxy();
        }
        if (!m_current->isValid()) {
            qWarning() << refSignature().constData() << "retry dummy inf" << m_initial->interface()
                       << m_initial->path();
            release(m_current);
            m_current = makeProxy();
        }
        return *m_current;
    }

private:
    // getRef's warnings name it as operators know it ("T& tBusLink<T>::getRef() [with T = X]");
    // compilers spell the function text apart, so only the type's name is taken from theirs.
    static const QByteArray& refSignature()
    {
        static const QByteArray text = refSignatureFrom(Q_FUNC_INFO); // this function's text ends in "T = X]"
        return text;
    }
    static QByteArray refSignatureFrom(const QByteArray& pretty)
    {
        const int at = pretty.lastIndexOf("T = ");
        const int end = at < 0 ? -1 : pretty.indexOf(']', at);
        const QByteArray type = end < 0 ? QByteArray() : pretty.mid(at + 4, end - at - 4);
        return "T& tBusLink<T>::getRef() [with T = " + type + "]";
    }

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
