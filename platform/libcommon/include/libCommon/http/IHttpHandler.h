#pragma once
// A handler of the requests under one base path.

#include "libCommon/http/CHttpRequest.h"

#include <QObject>
#include <QString>

namespace libcommon {
namespace http {

class IHttpHandler : public QObject
{
    Q_OBJECT
public:
    explicit IHttpHandler(QObject* parent = nullptr) : QObject(parent) {}
    ~IHttpHandler() override = default;

    // Requests whose path is this or lies below it come here.
    virtual QString getBasePath() const = 0;
    // True when the response is filled in; false when more data is awaited (a chunked
    // body) or the answer comes later through signalHandlerFinished.
    virtual bool handleRequest(CHttpRequest* request) = 0;
    // Further bytes of a chunked request; same result as handleRequest.
    virtual bool handleHttpData(CHttpRequest* request, const QByteArray& data) = 0;
    // The connection of a request not yet answered has ended. True when the handler lets the
    // request go now (it only waited for more of its body), which then goes at once; false
    // when it still works on it and ends it through signalHandlerFinished. Emits nothing.
    virtual bool handleConnectionClosed(CHttpRequest* request)
    {
        Q_UNUSED(request)
        return false;
    }

Q_SIGNALS:
    void signalHandlerFinished(libcommon::http::CHttpRequest* request);
};

} // namespace http
} // namespace libcommon
