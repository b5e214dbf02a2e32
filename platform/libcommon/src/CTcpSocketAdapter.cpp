#include "libCommon/CTcpSocketAdapter.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>

namespace libcommon {

CTcpSocketAdapter::CTcpSocketAdapter(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
    attach();
}

CTcpSocketAdapter::CTcpSocketAdapter(const QString& host, quint16 port, QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_host(host)
    , m_port(port)
{
    attach();
    m_socket->connectToHost(host, port);
}

bool CTcpSocketAdapter::Reconnect()
{
    if (m_host.isEmpty())
        return false;
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return true;
    m_socket->connectToHost(m_host, m_port);
    return true;
}

CTcpSocketAdapter::~CTcpSocketAdapter()
{
    // No signals towards owners that are being torn down with us.
    m_socket->disconnect(this);
}

void CTcpSocketAdapter::attach()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_wasUp = m_socket->state() != QAbstractSocket::UnconnectedState;
    connect(m_socket, &QTcpSocket::readyRead, this, &CTcpSocketAdapter::onReadyRead);
    connect(m_socket, &QTcpSocket::connected, this, &CTcpSocketAdapter::SigConnected);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { onStateChanged(state); });
}

bool CTcpSocketAdapter::IsConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool CTcpSocketAdapter::SendLine(const QByteArray& line)
{
    if (!IsConnected())
        return false;
    // Both parts go to the socket's buffer: no framed copy of the line.
    if (m_socket->write(line) != line.size() || m_socket->write("\n", 1) != 1)
        return false;
    // Every line is a whole message: hand it to the kernel now rather than on the next
    // turn of the event loop.
    m_socket->flush();
    return true;
}

void CTcpSocketAdapter::Close()
{
    m_socket->disconnectFromHost();
}

void CTcpSocketAdapter::Abort()
{
    m_socket->abort();
}

qint64 CTcpSocketAdapter::PendingOutputBytes() const
{
    return m_socket->bytesToWrite();
}

void CTcpSocketAdapter::onStateChanged(int state)
{
    if (state != QAbstractSocket::UnconnectedState) {
        m_wasUp = true;
        return;
    }
    if (!m_wasUp)
        return;
    m_wasUp = false;
    Q_EMIT SigDisconnected();
}

namespace {
// Only white space, checked without the copy trimmed() makes.
bool isBlank(const QByteArray& line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}
} // namespace

void CTcpSocketAdapter::onReadyRead()
{
    const QPointer<CTcpSocketAdapter> alive(this);
    if (m_buffer.isEmpty())
        m_buffer = m_socket->readAll();
    else
        m_buffer.append(m_socket->readAll());
    int start = 0;
    for (int newline = m_buffer.indexOf('\n'); newline >= 0; newline = m_buffer.indexOf('\n', start)) {
        QByteArray line = m_buffer.mid(start, newline - start);
        start = newline + 1;
        if (m_discarding || line.size() > m_maxLineLength) {
            // A line that was too long, or its tail.
            if (!m_discarding)
                qWarning() << "[TcpSocketAdapter] Dropping a line longer than" << m_maxLineLength << "bytes";
            m_discarding = false;
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (isBlank(line))
            continue;
        // A receiver may run a nested event loop that reads again: hand over a clean buffer.
        m_buffer.remove(0, start);
        start = 0;
        Q_EMIT SigLineReceived(line);
        if (!alive)
            return;
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > m_maxLineLength) {
        qWarning() << "[TcpSocketAdapter] Dropping a line longer than" << m_maxLineLength << "bytes";
        m_buffer.clear();
        m_discarding = true;
    }
}

} // namespace libcommon

// The meta-object code of this socket class compiles here rather than in the shared moc unit:
// a program that uses no socket class then pulls in none, nor Qt Network.
#include "libCommon/moc_CTcpSocketAdapter.cpp"
