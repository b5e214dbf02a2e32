#pragma once
// Turns the bytes of connections into requests, hands them to the handler of their base
// path and gives back each serialized response with the keep-alive decision. Requests of
// one connection are answered in the order they came.

#include "libCommon/http/CHttpParser.h"
#include "libCommon/http/IHttpHandler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace libcommon {
namespace http {

class CRequestWorker : public QObject
{
    Q_OBJECT
public:
    explicit CRequestWorker(QObject* parent = nullptr);
    ~CRequestWorker() override;

    // Not owned; the handler must outlive the worker or be removed with it.
    void addHandler(IHttpHandler* handler);
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    bool keepAlive() const { return m_keepAlive; }
    void setLimits(const HttpLimits& limits) { m_limits = limits; }

public Q_SLOTS:
    // Connections live in the worker's thread: a call from another thread (a server moved
    // to a thread of its own) is handed over to it, in order.
    void onSocketData(uint id, const QByteArray& data);
    // The connection ended: its parse state goes, so a new connection that gets the same
    // id (a reused descriptor) starts clean.
    void onConnectionClosed(uint id);

Q_SIGNALS:
    void signalFinished(uint id, const QByteArray& response, bool keepAlive);
    // Every response of the ended connection has been given out: its id may be reused.
    void signalConnectionReleased(uint id);

private:
    struct Connection
    {
        explicit Connection(const HttpLimits& limits) : parser(limits) {}
        CHttpParser parser;
        std::unique_ptr<CHttpRequest> active;
        bool streaming = false;
        bool ended = false;
        // Counts the requests of the connection: tells a new one from an ended one that
        // had the same address.
        quint64 serial = 0;
    };

    bool handOver(const std::function<void()>& call);
    void onHandlerFinished(CHttpRequest* request);
    void process(uint id);
    void finish(uint id, Connection& connection);
    IHttpHandler* handlerFor(const QString& path) const;

    QList<QPointer<IHttpHandler>> m_handlers;
    std::map<uint, Connection> m_connections;
    // Requests whose connection ended while their handler still works on them.
    std::vector<std::unique_ptr<CHttpRequest>> m_orphans;
    HttpLimits m_limits;
    bool m_keepAlive = true;
};

} // namespace http
} // namespace libcommon
