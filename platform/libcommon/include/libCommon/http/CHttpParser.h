#pragma once
// Cuts HTTP requests out of the bytes of one connection: no sockets, no time. A request is
// ready once its header and a Content-Length body are complete; a chunked request is ready
// with its header, taking the bytes that came with it as its body (the rest belongs to the
// handler).

#include "libCommon/http/CHttpRequest.h"

#include <QByteArray>

namespace libcommon {
namespace http {

struct HttpLimits
{
    int maxHeaderBytes = 8192;
    qint64 maxBodyBytes = 1024 * 1024;
};

class CHttpParser
{
public:
    enum class Result { NeedMore, Request, Error };

    explicit CHttpParser(const HttpLimits& limits = HttpLimits()) : m_limits(limits) {}

    void append(const QByteArray& data) { m_buffer.append(data); }
    // The next complete request; on Error the status to answer (400, 413, 431) is set and
    // the connection's bytes are no longer usable.
    Result next(CHttpRequest& request, int& errorStatus);
    int buffered() const { return m_buffer.size(); }

private:
    HttpLimits m_limits;
    QByteArray m_buffer;
};

} // namespace http
} // namespace libcommon
