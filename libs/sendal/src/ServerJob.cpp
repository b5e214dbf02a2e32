#include "sendal/ServerJob.h"

#include "sendal/Timeout.h"

#include <QDebug>
#include <QThread>

#include <cstring>

namespace websocket {

namespace {
constexpr unsigned int kPollTimeoutMs = 8000;
constexpr unsigned long kPollErrorPauseMs = 2000;
} // namespace

CServerJob::CServerJob(unsigned int id, QObject* parent, std::shared_ptr<utils::CancellationToken> token)
    : QObject(parent), m_id(id), m_cancellationToken(std::move(token))
{
    if (m_cancellationToken)
        m_cancelRegistration = m_cancellationToken->Register([this] { m_socket.CancelWait(); });
}

CServerJob::~CServerJob()
{
    m_cancelRegistration.Unregister();
}

void CServerJob::Init(unsigned short port, int backlog, bool localOnly)
{
    m_socket.Close();
    m_port = port;
    m_backlog = backlog;
    m_localOnly = localOnly;
}

void CServerJob::run()
{
    m_socket.Close();
    if (!m_socket.Bind(m_port, m_port != 0, m_localOnly)) {
        const int error = m_socket.LastError();
        qCritical("[ServerJob] Failed to bind to %sport %u, %d %s", m_localOnly ? "local " : "", unsigned(m_port),
                  error, std::strerror(error));
        return;
    }
    const int port = m_socket.GetBoundPort();
    // The wake-up descriptor exists before anyone may cancel a wait.
    m_socket.CreateUnblockEventFD();
    if (!m_socket.Listen(m_backlog)) {
        const int error = m_socket.LastError();
        qCritical("[ServerJob] Failed to listen on port %u, %d %s", unsigned(port), error, std::strerror(error));
        m_socket.Close();
    }
    qInfo("[ServerJob] Server started on port %u", unsigned(port));
    emit sigServerStarted(m_id, port);

    while (!(m_cancellationToken && m_cancellationToken->isCanceled()) && m_socket.IsValid()) {
        const int polled = m_socket.PollRead(utils::Timeout::Create(kPollTimeoutMs), true);
        if (polled == utils::CSocket::PollError) {
            qWarning("[ServerJob] Server poll returned error %d, errno %d", polled, m_socket.LastError());
            QThread::msleep(kPollErrorPauseMs);
        } else if (polled == utils::CSocket::PollReady) {
            utils::CSocket accepted = m_socket.Accept();
            if (accepted.IsValid())
                emit sigAcceptedIncomingConnection(m_id, accepted.DetachSocketFileDescriptor(), port);
        }
    }
    qInfo("[ServerJob] Server on port %u is shutting down", unsigned(port));
    m_socket.Close();
    qInfo("[ServerJob] Server on port %u stopped", unsigned(port));
    emit sigServerStopped(m_id);
}

} // namespace websocket
