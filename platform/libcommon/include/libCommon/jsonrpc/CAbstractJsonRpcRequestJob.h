#pragma once
// A request in flight: its id, time-out (seconds), status, error and callbacks. The
// connection routes the matching response to ProcessResponse; a job that gets none within its
// time-out ends with status 0. Jobs live in their connection's thread.

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace libcommon {
namespace jsonrpc {

class CJsonRpcConnection;

enum JobStatusType : int {
    JobUndefined = 0, // no answer (time-out, or the connection went away)
    JobSucceeded = 1, // answered with a result
    JobFailed = 2,    // answered with an error
};

using JobCallback = std::function<void(const IdType&)>;

// The connection's view of a job.
class IJsonRpcRequestJob
{
public:
    virtual IdType Id() const = 0;
    virtual void ProcessResponse(const JsonRpcReply& response) = 0;

protected:
    ~IJsonRpcRequestJob() = default;
};

// The caller's view of a job with the typed response R.
template <typename R>
class IJsonRpcJobResponse
{
public:
    virtual R Response() const = 0;
    virtual JsonRpcError GetError() const = 0;
    virtual JobStatusType JobStatus() const = 0;
    // Runs the thread's events until the job has ended.
    virtual void WaitForFinish() = 0;
    // The function is called with the job's id when the job ends (at once if it has).
    virtual void RegisterCallback(const JobCallback& callback) = 0;

protected:
    ~IJsonRpcJobResponse() = default;
};

class CAbstractJsonRpcRequestJob : public QObject, public IJsonRpcRequestJob
{
    Q_OBJECT
public:
    CAbstractJsonRpcRequestJob(IdType id, int timeoutSeconds, CJsonRpcConnection* connection);
    ~CAbstractJsonRpcRequestJob() override;

    IdType Id() const override;
    void ProcessResponse(const JsonRpcReply& response) override;

    int Timeout() const { return m_timeoutSeconds; }
    CJsonRpcConnection* Connection() const;
    bool IsFinished() const { return m_finished; }

    JsonRpcError GetError() const { return m_error; }
    JobStatusType JobStatus() const { return m_status; }
    void WaitForFinish();
    void RegisterCallback(const JobCallback& callback);

Q_SIGNALS:
    void SigFinished(libcommon::jsonrpc::IdType id);

protected:
    // Reads a successful result into the typed response.
    virtual void ProcessResult(const ResultType& result) = 0;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class CJsonRpcConnection;
    // Called by the connection: the request went out (or could not), the clock runs.
    void Start();
    // Called by the connection once it forgets the job: delete it when nobody waits on it.
    void Drop();
    void Finish(JobStatusType status, const JsonRpcError& error);

    IdType m_id;
    int m_timeoutSeconds;
    QPointer<CJsonRpcConnection> m_connection;
    JobStatusType m_status = JobUndefined;
    JsonRpcError m_error;
    bool m_finished = false;
    bool m_dropped = false;
    int m_waiters = 0;
    int m_timerId = 0;
    std::vector<JobCallback> m_callbacks;
};

} // namespace jsonrpc
} // namespace libcommon
