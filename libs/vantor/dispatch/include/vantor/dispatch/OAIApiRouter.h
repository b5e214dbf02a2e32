#pragma once
// The entry of every HTTP request: the request handler announces a request once its body is
// complete; the router finds its operation by method and path and hands it a request object.

#include <vantor/dispatch/OAIServerCodeGenApiHandler.h>

#include <QHttpEngine/QObjectHandler>
#include <QMap>
#include <QSharedPointer>

#include <functional>

class QHttpSocket;

namespace OpenAPI {

class OAIApiRequestHandler : public QObjectHandler
{
    Q_OBJECT

public:
    explicit OAIApiRequestHandler(QObject* parent = nullptr);

    // Requests announcing a longer body get 413 and are never dispatched.
    static constexpr qint64 kDefaultBodyLimit = 1024 * 1024;
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    qint64 bodyLimit() const { return m_bodyLimit; }

Q_SIGNALS:
    void requestReceived(QHttpSocket* socket);

protected:
    void process(QHttpSocket* socket, const QString& path) override;

private:
    qint64 m_bodyLimit = kDefaultBodyLimit;
};

class OAIApiRouter : public QObject
{
    Q_OBJECT

public:
    OAIApiRouter();
    ~OAIApiRouter() override;

    void setUpRoutes();
    void processRequest(QHttpSocket* socket);
    void setOAIServerCodeGenApiHandler(QSharedPointer<OpenAPI::OAIServerCodeGenApiHandler> handler);
    virtual void createApiHandlers();

private:
    bool handleRequest(QHttpSocket* socket);
    bool handleRequestAndExtractPathParam(QHttpSocket* socket);

    QMap<QString, std::function<void(QHttpSocket*)>> m_routes;
    QSharedPointer<OAIServerCodeGenApiHandler> m_handler;
};

} // namespace OpenAPI
