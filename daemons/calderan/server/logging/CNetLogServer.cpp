#include "CNetLogServer.h"

#include <QDebug>
#include <QTime>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace {
// Writes no larger than this: each waits only for the room a poll saw.
constexpr int kWriteChunk = 65536;

constexpr char kMarker[4] = {'\x00', '\xFF', '\xDD', '\xAA'};
// Marker, number, brackets, time, the shorter direction text, separator and terminator.
constexpr int kRecordOverhead = 39;

} // namespace

CNetLogServer::CNetLogServer(QObject* parent) : QThread(parent)
{
    setObjectName(QStringLiteral("NetLog"));
}

CNetLogServer::~CNetLogServer()
{
    stopServer();
    m_clientSocket.Close();
    m_serverSocket.Close();
}

void CNetLogServer::startServer(unsigned short port)
{
    qInfo("[NetLogServer] Called startServer for port %d", int(port));
    if (isRunning())
        return;
    m_port = port;
    start(QThread::InheritPriority);
}

void CNetLogServer::stopServer()
{
    qInfo("[NetLogServer] Stop server requested. Waiting for TcpConnection thread to finish.");
    requestInterruption();
    m_wakeUp.release();
    {
        // A client that stopped reading holds a blocking write: shutting the socket down
        // ends it, so that the thread is gone before this object is.
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (m_clientSocket.isOpen())
            ::shutdown(m_clientSocket.descriptor(), SHUT_RDWR);
    }
    quit();
    wait(kStopWaitMs);
    qInfo("[NetLogServer] TcpConnection thread finished. Server stopped.");
}

void CNetLogServer::writeTraceMsg(const QTime& time, bool sent, const std::string& peer, const std::string& message)
{
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        QByteArray& fill = m_sendBuffer == &m_bufferA ? m_bufferB : m_bufferA;
        const qint64 needed = qint64(fill.size()) + qint64(peer.size()) + qint64(message.size()) + kRecordOverhead;
        // A record too large for an empty buffer is dropped as well: the buffers never grow.
        const bool fits = needed < kBufferSize - 1;
        if (fits) {
            const quint32 number = m_recordCounter;
            const char numberBytes[4] = {char(number >> 24), char(number >> 16), char(number >> 8), char(number)};
            fill.append(kMarker, 4);
            fill.append(numberBytes, 4);
            fill.append('[');
            fill.append(time.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1());
            fill.append(sent ? "] SEND to " : "] RECV from ");
            fill.append(peer.data(), int(peer.size()));
            fill.append(" MSG: ");
            fill.append(message.data(), int(message.size()));
            fill.append('\0');
        }
        ++m_recordCounter;
    }
    m_wakeUp.release();
}

int CNetLogServer::fillSize()
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    return (m_sendBuffer == &m_bufferA ? m_bufferB : m_bufferA).size();
}

void CNetLogServer::run()
{
    {
        // Writers may be filling a buffer already.
        const std::lock_guard<std::mutex> lock(m_bufferMutex);
        m_bufferA.reserve(kBufferSize);
        m_bufferB.reserve(kBufferSize);
    }
    if (!m_serverSocket.Bind(m_port, true)) {
        qCritical("[NetLogServer] Failed to bind server to port %u", unsigned(m_port));
        m_serverSocket.Close();
        return;
    }
    if (!m_serverSocket.Listen(1)) {
        qCritical("[NetLogServer] Listen on port %u failed!", unsigned(m_port));
        m_serverSocket.Close();
        return;
    }
    qInfo("[NetLogServer] Thread started and server is listening on port %d", int(m_port));
    while (!isInterruptionRequested() && m_serverSocket.isOpen()) {
        const int ready = m_serverSocket.PollRead(1000);
        if (ready < 0) {
            qWarning("Poll returned %d", ready);
            break;
        }
        if (ready == 0)
            continue;
        bool accepted;
        {
            const std::lock_guard<std::mutex> lock(m_clientMutex);
            accepted = !isInterruptionRequested() && m_serverSocket.Accept(m_clientSocket);
        }
        if (!accepted)
            continue;
        qInfo("[NetLogServer] Trace client connected");
        ProcessSendingBuffers();
        closeClient();
        qInfo("[NetLogServer] Trace client disconnected");
    }
    m_serverSocket.Close();
    qInfo("[NetLogServer] Thread finished");
}

void CNetLogServer::ProcessSendingBuffers()
{
    qInfo("[NetLogServer] Begin sending traces");
    while (!isInterruptionRequested()) {
        m_wakeUp.tryAcquire(1, 2000);
        if (isInterruptionRequested()) {
            qInfo("[NetLogServer] Trace sending interruption requested");
            break;
        }
        // Only this thread touches the send buffer between swaps.
        const QByteArray& out = *m_sendBuffer;
        if (out.isEmpty()) {
            // Nothing to send: a client that left must not keep the place from the next one.
            std::lock_guard<std::mutex> lock(m_clientMutex);
            if (!m_clientSocket.CheckConnection()) {
                qInfo("[NetLogServer] Connection to netlog client closed");
                break;
            }
        }
        int offset = 0;
        while (offset < out.size() && !isInterruptionRequested()) {
            // Room for more within the stall time, or the client is dropped (a blocking write
            // alone would wait for the whole buffer however long it takes).
            pollfd room{m_clientSocket.descriptor(), POLLOUT, 0};
            if (::poll(&room, 1, kStalledClientMs) == 0) {
                qWarning("[NetLogServer] Trace client took nothing for %d ms, closing", kStalledClientMs);
                closeClient();
                break;
            }
            const unsigned chunk = unsigned(std::min(out.size() - offset, kWriteChunk));
            const int written = m_clientSocket.Write(out.constData() + offset, chunk);
            if (written < 0) {
                std::lock_guard<std::mutex> lock(m_clientMutex);
                if (!m_clientSocket.CheckConnection()) {
                    qInfo("[NetLogServer] Connection to netlog client closed");
                    break;
                }
                continue;
            }
            offset += written;
        }
        if (isInterruptionRequested() || !m_clientSocket.isOpen())
            break;
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        m_sendBuffer->resize(0);
        m_sendBuffer = m_sendBuffer == &m_bufferA ? &m_bufferB : &m_bufferA;
    }
    qInfo("[NetLogServer] Trace sending task finished");
}

void CNetLogServer::closeClient()
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_clientSocket.Close();
}
