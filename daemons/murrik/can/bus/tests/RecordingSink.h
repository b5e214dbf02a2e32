/*
 * Keeps a copy of each value under a mutex, so a test can poll the count while another thread is
 * still forwarding.
 */
#pragma once
// Stands in for the iCAN application: records every forwarded signal in order.

#include "bus/IiCanSignalSink.h"

#include <QMutex>

#include <utility>
#include <vector>

class RecordingSink : public IiCanSignalSink
{
public:
    void onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& value) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls.emplace_back(quint32(signal), value);
    }
    std::vector<std::pair<quint32, QByteArray>> take()
    {
        QMutexLocker lock(&m_mutex);
        // Leaves the list empty, so the next call returns only what arrived since.
        return std::exchange(m_calls, {});
    }
    size_t size() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls.size();
    }

private:
    mutable QMutex m_mutex;
    std::vector<std::pair<quint32, QByteArray>> m_calls;
};

using Forwarded = std::vector<std::pair<quint32, QByteArray>>;
inline QByteArray bytes(std::initializer_list<quint8> b)
{
    // This constructor copies the bytes, so the result outlives the initializer list.
    return QByteArray(reinterpret_cast<const char*>(std::data(b)), int(b.size()));
}
