#pragma once
// A websocket echo peer of the benchmark's own on loopback, over a plain socket or OpenSSL:
// answers one opening handshake at a time with the first subprotocol offered ("ocpp2.0.1" when
// none) and sends every message back as it came. The same peer serves the bare client and the gateway, so that its cost stands on both
// sides of a ratio; and a bare client of the same bytes, on the socket or OpenSSL alone.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace sendaltest {

class EchoPeer
{
public:
    // What goes back for a received text, called on the peer's thread; unset, the text itself.
    using Reply = std::function<QByteArray(const QByteArray& text)>;

    // TLS with the certificate and key when both are given.
    explicit EchoPeer(const QString& certificate = QString(), const QString& key = QString(), Reply reply = {});
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    bool ok() const { return m_listener >= 0; }
    unsigned short port() const { return m_port; }

private:
    void run();
    void serve(int descriptor);

    int m_listener = -1;
    unsigned short m_port = 0;
    SSL_CTX* m_context = nullptr;
    Reply m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A websocket client on the socket (or OpenSSL) alone: the opening handshake once, then the
// bytes of one masked text frame out and its unmasked echo back, as the gateway's session has
// them on the wire.
class BareClient
{
public:
    // TLS verified with the CA file when one is given.
    BareClient(unsigned short port, const QString& caFile = QString());
    ~BareClient();
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool ok() const { return m_ok; }
    // Sends the text in one frame and reads its echo; false on any failure.
    bool echo(const QByteArray& text);
    // Writes each text in a frame of its own, one after another, then reads their echoes; each
    // frame is masked as it is written.
    bool echoEach(const QByteArrayList& texts);
    // Writes each text in a frame of its own and reads the peer's answer before the next, as a
    // client with one request outstanding at a time; `read` gets each answer's text.
    bool callInTurn(const QByteArrayList& texts, const std::function<bool(const QByteArray& answer)>& read);

private:
    bool writeAll(const char* data, int size);
    int readSome(char* data, int size);
    // Fills the answer to its size from the socket.
    bool readAnswer(QByteArray& answer);
    // One unmasked text frame of any length from the socket.
    bool readText(QByteArray& text);

    int m_socket = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    bool m_ok = false;
    QByteArray m_frame;
    QByteArray m_answer;
};

} // namespace sendaltest
