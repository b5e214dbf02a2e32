#pragma once
// The job of one request type: reads the result into the response R with R's from_json.

#include "libCommon/jsonrpc/CAbstractJsonRpcRequestJob.h"

namespace libcommon {
namespace jsonrpc {

template <typename R>
class TJsonRpcRequestJob : public CAbstractJsonRpcRequestJob, public IJsonRpcJobResponse<R>
{
public:
    TJsonRpcRequestJob(IdType id, int timeoutSeconds, CJsonRpcConnection* connection)
        : CAbstractJsonRpcRequestJob(id, timeoutSeconds, connection)
    {
    }

    R Response() const override { return m_response; }
    JsonRpcError GetError() const override { return CAbstractJsonRpcRequestJob::GetError(); }
    JobStatusType JobStatus() const override { return CAbstractJsonRpcRequestJob::JobStatus(); }
    void WaitForFinish() override { CAbstractJsonRpcRequestJob::WaitForFinish(); }
    void RegisterCallback(const JobCallback& callback) override
    {
        CAbstractJsonRpcRequestJob::RegisterCallback(callback);
    }

protected:
    void ProcessResult(const ResultType& result) override { result.value.get_to(m_response); }

private:
    R m_response;
};

} // namespace jsonrpc
} // namespace libcommon
