#pragma once
// One JSON-RPC 2.0 peer over a line socket (one compact message per line). It sends
// requests for jobs and routes the responses back to them by id, emits the notifications
// it receives, answers incoming requests through a dispatcher (none set: "Method not
// found"), and sends notifications. A connection it made itself (Create) connects again
// after the reconnect interval whenever it is down, and says SigConnected each time it is
// up; a served connection (server side) stays lost.

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <unordered_map>

namespace libcommon {
class CTcpSocketAdapter;

namespace jsonrpc {

class CAbstractJsonRpcRequestJob;
class CJsonRpcDispatcher;

class CJsonRpcConnection : public QObject
{
    Q_OBJECT
public:
    // Starts connecting to "tcp://host:port"; null (and a log line) for any other address.
    static CJsonRpcConnection* Create(const QUrl& url, QObject* parent = nullptr);
    // Serves the peer behind an adapter it takes over as its child (server side).
    explicit CJsonRpcConnection(CTcpSocketAdapter* adapter, QObject* parent = nullptr);
    // Jobs still waiting end with status 0.
    ~CJsonRpcConnection() override;

    bool IsValid() const;
    // The request id counter: returns the next id and counts on.
    IdType NextId() { return m_nextId++; }
    // Sends the request under the job's id and keeps the job until RemoveJob. While the
    // socket is down nothing is sent and the job ends at its time-out.
    void AddJob(const IJsonRpcUserRequest& request, CAbstractJsonRpcRequestJob* job);
    // Forgets the job (it is deleted once nobody waits on it).
    void RemoveJob(const IdType& id);
    bool SendNotification(const IJsonRpcUserNotification& notification);
    bool SendNotification(const QString& method, const ParamsType& params);
    // Not owned; forgotten when destroyed.
    void SetDispatcher(CJsonRpcDispatcher* dispatcher);
    int PendingJobs() const { return int(m_jobs.size()); }
    CTcpSocketAdapter* Adapter() const { return m_adapter; }
    // Milliseconds between a lost link (or a failed attempt) and the next attempt.
    static constexpr int kReconnectMs = 1000;
    void SetReconnectInterval(int ms);

Q_SIGNALS:
    void SigConnected();
    void SigDisconnected();
    void SigNotification(const libcommon::jsonrpc::JsonRpcNotificationMessage& notification);

private:
    void onLine(const QByteArray& line);
    void onDown();

    CTcpSocketAdapter* m_adapter;
    QTimer* m_reconnect = nullptr; // only on connections made by Create
    QPointer<CJsonRpcDispatcher> m_dispatcher;
    IdType m_nextId = 1;
    std::unordered_map<IdType, CAbstractJsonRpcRequestJob*> m_jobs;
};

} // namespace jsonrpc
} // namespace libcommon
