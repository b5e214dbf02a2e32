#pragma once
// The listening side of a websocket server: binds, listens and hands every accepted
// connection out as a bare descriptor until its token is cancelled. No handshake here.

#include "sendal/Cancellation.h"
#include "sendal/Socket.h"

#include <QObject>
#include <QRunnable>

#include <memory>

namespace websocket {

class CServerJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    // A job that is run needs a token.
    CServerJob(unsigned int id, QObject* parent, std::shared_ptr<utils::CancellationToken> token);
    ~CServerJob() override;

    void Init(unsigned short port, int backlog, bool localOnly);
    void run() override;

signals:
    void sigServerStarted(unsigned int id, int port);
    // The receiver owns the descriptor.
    void sigAcceptedIncomingConnection(unsigned int id, int descriptor, int port);
    void sigServerStopped(unsigned int id);

private:
    unsigned int m_id;
    unsigned short m_port = 0;
    int m_backlog = 100;
    bool m_localOnly = false;
    utils::CSocket m_socket;
    std::shared_ptr<utils::CancellationToken> m_cancellationToken;
    utils::CancellationTokenRegistrationHandle m_cancelRegistration;
};

} // namespace websocket
