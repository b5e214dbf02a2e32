#include "libCommon/jsonrpc/CAbstractJsonRpcRequestJob.h"

#include "libCommon/jsonrpc/CJsonRpcConnection.h"

#include <QDebug>
#include <QEventLoop>
#include <QThread>
#include <QTimerEvent>

#include <climits>

namespace libcommon {
namespace jsonrpc {

CAbstractJsonRpcRequestJob::CAbstractJsonRpcRequestJob(IdType id, int timeoutSeconds, CJsonRpcConnection* connection)
    : m_id(id)
    , m_timeoutSeconds(timeoutSeconds)
    , m_connection(connection)
{
}

CAbstractJsonRpcRequestJob::~CAbstractJsonRpcRequestJob() = default;

IdType CAbstractJsonRpcRequestJob::Id() const
{
    return m_id;
}

CJsonRpcConnection* CAbstractJsonRpcRequestJob::Connection() const
{
    return m_connection.data();
}

void CAbstractJsonRpcRequestJob::Start()
{
    if (m_finished || m_timerId != 0)
        return;
    // A time-out of 0 or less ends the job at the next turn of the event loop.
    const int seconds = qBound(0, m_timeoutSeconds, INT_MAX / 1000);
    m_timerId = startTimer(seconds * 1000, Qt::CoarseTimer);
}

void CAbstractJsonRpcRequestJob::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        Finish(JobUndefined, JsonRpcError{});
}

void CAbstractJsonRpcRequestJob::ProcessResponse(const JsonRpcReply& response)
{
    if (m_finished)
        return;
    if (!response.ok) {
        Finish(JobFailed, response.error);
        return;
    }
    try {
        ProcessResult(response.result);
    } catch (const std::exception& e) {
        qWarning() << "[JsonRpcRequestJob] Unreadable result of request" << m_id << ":" << e.what();
        JsonRpcError error = JsonRpcError::InternalError();
        error.message += QStringLiteral(": ") + QString::fromUtf8(e.what());
        Finish(JobFailed, error);
        return;
    }
    Finish(JobSucceeded, JsonRpcError{});
}

void CAbstractJsonRpcRequestJob::Finish(JobStatusType status, const JsonRpcError& error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_status = status;
    m_error = error;
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    Q_EMIT SigFinished(m_id);
    // A callback may drop the job (deletion is deferred) or register another callback.
    const std::vector<JobCallback> callbacks = m_callbacks;
    for (const JobCallback& callback : callbacks)
        callback(m_id);
}

void CAbstractJsonRpcRequestJob::RegisterCallback(const JobCallback& callback)
{
    if (!callback)
        return;
    m_callbacks.push_back(callback);
    if (m_finished)
        callback(m_id);
}

void CAbstractJsonRpcRequestJob::WaitForFinish()
{
    if (m_finished)
        return;
    if (QThread::currentThread() != thread()) {
        qWarning() << "[JsonRpcRequestJob] WaitForFinish outside the job's thread is not supported";
        return;
    }
    // A job that was never handed to a connection still ends at its time-out.
    Start();
    QEventLoop loop;
    connect(this, &CAbstractJsonRpcRequestJob::SigFinished, &loop, &QEventLoop::quit);
    ++m_waiters;
    loop.exec();
    --m_waiters;
    // Dropped while we waited: delete once the caller has read the outcome and returned
    // to the event loop.
    if (m_dropped && m_waiters == 0)
        deleteLater();
}

void CAbstractJsonRpcRequestJob::Drop()
{
    if (m_dropped)
        return;
    m_dropped = true;
    if (m_waiters == 0)
        deleteLater();
}

} // namespace jsonrpc
} // namespace libcommon
