#pragma once
// A TCP socket as a stream of text lines: each received line (without its newline, a
// trailing carriage return removed, empty lines skipped) is one signal, each sent line gets
// a newline. Lines longer than kMaxLineLength are dropped whole.

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace libcommon {

class CTcpSocketAdapter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxLineLength = 4 * 1024 * 1024;

    // Takes over a socket (connected, or still connecting) as its child.
    explicit CTcpSocketAdapter(QTcpSocket* socket, QObject* parent = nullptr);
    // Starts connecting to host:port.
    CTcpSocketAdapter(const QString& host, quint16 port, QObject* parent = nullptr);
    ~CTcpSocketAdapter() override;

    bool IsConnected() const;
    // Queues the line and a newline for sending; dropped while not connected.
    bool SendLine(const QByteArray& line);
    void Close();
    // Connects again to the host and port it was made for; false for a taken-over socket.
    bool Reconnect();
    // Ends the connection at once, dropping what is still to be sent (a peer that reads
    // nothing must not hold the socket).
    void Abort();
    // Lines longer than this are dropped (default kMaxLineLength).
    void SetMaxLineLength(int bytes) { m_maxLineLength = bytes; }
    // Bytes of a line not yet ended, and bytes still to be sent.
    int PendingInputBytes() const { return m_buffer.size(); }
    qint64 PendingOutputBytes() const;

Q_SIGNALS:
    void SigConnected();
    // The socket is down: closed by either side, or the connection attempt failed.
    void SigDisconnected();
    void SigLineReceived(const QByteArray& line);

private:
    void attach();
    void onReadyRead();
    void onStateChanged(int state);

    QTcpSocket* m_socket;
    QString m_host;
    quint16 m_port = 0;
    QByteArray m_buffer;
    bool m_discarding = false;
    bool m_wasUp = false;
    int m_maxLineLength = kMaxLineLength;
};

} // namespace libcommon
