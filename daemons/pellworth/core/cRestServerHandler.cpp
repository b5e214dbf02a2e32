/*
 * Puts the HTTP side together and runs it in a fixed order. Construction connects the operation
 * handler's write signals to the writer and sets the stream limits. run() then gives the writer
 * its own thread, sets up routes and signals, and listens last. From there a request goes from the
 * request handler's signal through incommingConnection to the router.
 */
#include "core/cRestServerHandler.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

#include <sys/socket.h>

cOpenAPIRouter::cOpenAPIRouter(QSharedPointer<cOpenAPIHandler> handler)
    : m_handler(std::move(handler))
{
    qInfo() << "[cOpenAPIHandler] Create cOpenAPIRouter";
}

cOpenAPIRouter::~cOpenAPIRouter() { qInfo() << "[cOpenAPIHandler] Stop cOpenAPIRouter"; }

void cOpenAPIRouter::createApiHandlers()
{
    if (svc().isInfoEnabled())
        qCInfo(svc) << "[cOpenAPIHandler] create Api Handler";
    setOAIServerCodeGenApiHandler(m_handler);
}

// The initializers follow the declaration order, and later ones use earlier ones: the router takes
// m_handler, the server the raw pointer of m_requestHandler. A null handler is replaced by a new
// one over store.
cRestServerHandler::cRestServerHandler(cDatabase& store, QSharedPointer<cOpenAPIHandler> handler,
                                       const QHostAddress& address, quint16 port,
                                       const pellworth::ListenerLimits& limits)
    : m_store(store)
    , m_requestHandler(new OpenAPI::OAIApiRequestHandler)
    , m_handler(handler ? std::move(handler) : QSharedPointer<cOpenAPIHandler>::create(store))
    , m_router(QSharedPointer<cOpenAPIRouter>::create(m_handler))
    , m_server(m_requestHandler.data(), limits)
    , m_address(address)
    , m_port(port)
{
    cRestToDBusCallHandler::connectWrites(m_handler.data(), &m_writer);
    m_handler->setWriter(&m_writer);
    m_handler->setEventStreamLimit(limits.maxEventStreams, limits.streamStallMs);
}

void cRestServerHandler::setLimits(const pellworth::ListenerLimits& limits)
{
    m_server.setLimits(limits);
    m_handler->setEventStreamLimit(limits.maxEventStreams, limits.streamStallMs);
}

cRestServerHandler::~cRestServerHandler()
{
    // Requests still open reach no operation once the server is gone.
    m_server.close();
    // quit() ends the writer's event loop and wait() blocks until a slot still running has
    // returned, so m_writer is not destroyed under it.
    m_writerThread.quit();
    m_writerThread.wait();
}

void cRestServerHandler::run()
{
    // This comes before listen() so that the first request's writes are already queued to the
    // writer's thread instead of running in the handler's.
    m_writer.moveToThread(&m_writerThread);
    m_writerThread.start(QThread::InheritPriority);
    m_router->setUpRoutes();
    m_router->createApiHandlers();
    connect(m_requestHandler.data(), &OpenAPI::OAIApiRequestHandler::requestReceived, this,
            &cRestServerHandler::incommingConnection, Qt::DirectConnection);
    connect(m_handler.data(), &cOpenAPIHandler::internalServerErrorResponse, this,
            &cRestServerHandler::internalServerErrorResponse);
    connect(m_handler.data(), &cOpenAPIHandler::acceptedConnectionResponse, this,
            &cRestServerHandler::acceptedConnectionResponse);
    // On failure the writer's thread stays up until the destructor, and isListening() tells the
    // caller.
    if (!m_server.listen(m_address, m_port)) {
        if (svc().isWarningEnabled())
            qCWarning(svc) << "[cRestServerHandler] Unable to listen on the specified port.";
        return;
    }
    // Qt 5 listens with a queue of 50: clients of a burst beyond it wait a second or more for
    // their SYN's retransmission, though the daemon takes (or closes at its limit) at once.
    ::listen(int(m_server.socketDescriptor()), SOMAXCONN);
}

void cRestServerHandler::incommingConnection(QHttpSocket* socket)
{
    // The HTTP socket of this server version tells no disconnection itself: its connection does.
    if (auto* connection = socket->findChild<QTcpSocket*>())
        connect(connection, &QTcpSocket::disconnected, m_handler.data(), &cOpenAPIHandler::socketClosed);
    m_router->processRequest(socket);
}
