#pragma once
// The HTTP side: the server on 127.0.0.1:5003, the request handler that announces whole
// requests, the router and the daemon's operation handler. run() sets the routes up and
// listens; until then nothing is accepted.

#include "core/cOpenAPIHandler.h"
#include "core/cRestListener.h"
#include "core/cRestToDBusCallHandler.h"

#include <vantor/dispatch/OAIApiRouter.h>

#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>
#include <QThread>

class cDatabase;
class QHttpSocket;

// The library's router with the daemon's handler installed in place of the default one.
class cOpenAPIRouter : public OpenAPI::OAIApiRouter
{
public:
    explicit cOpenAPIRouter(QSharedPointer<cOpenAPIHandler> handler);
    ~cOpenAPIRouter() override;
    void createApiHandlers() override;

private:
    QSharedPointer<cOpenAPIHandler> m_handler;
};

class cRestServerHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kPort = 5003;

    // The API has no login of its own and trusts the front end's X-Real-IP: only the local
    // front end may reach it, so it listens on loopback alone.
    explicit cRestServerHandler(cDatabase& store, QSharedPointer<cOpenAPIHandler> handler = {},
                                const QHostAddress& address = QHostAddress::LocalHost, quint16 port = kPort,
                                const pellworth::ListenerLimits& limits = pellworth::ListenerLimits::fromSettings());
    ~cRestServerHandler() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    cRestListener& listener() { return m_server; }
    // The listener's bounds and the event stream's limit together.
    void setLimits(const pellworth::ListenerLimits& limits);
    cOpenAPIHandler& handler() const { return *m_handler; }
    OpenAPI::OAIApiRequestHandler& requestHandler() const { return *m_requestHandler; }
    cRestToDBusCallHandler& writer() { return m_writer; }
    QThread& writerThread() { return m_writerThread; }

public Q_SLOTS:
    void run();
    void incommingConnection(QHttpSocket* socket);
    // The event stream's head and error answer (core/EventStreamOutput.cpp).
    void acceptedConnectionResponse(OpenAPI::OAIServerCodeGenApiRequest* request);
    void internalServerErrorResponse(OpenAPI::OAIServerCodeGenApiRequest* request);

private:
    cDatabase& m_store;
    QSharedPointer<OpenAPI::OAIApiRequestHandler> m_requestHandler;
    QSharedPointer<cOpenAPIHandler> m_handler;
    QSharedPointer<cOpenAPIRouter> m_router;
    cRestListener m_server;
    // The thread first: the writer is destroyed before it, once the thread has ended.
    QThread m_writerThread;
    cRestToDBusCallHandler m_writer;
    QHostAddress m_address;
    quint16 m_port;
};
