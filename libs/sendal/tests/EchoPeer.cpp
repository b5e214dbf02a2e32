/*
 * Two loopback test ends for WebSocket traffic, each plain or over TLS. EchoPeer listens on a port
 * of the system's choosing and, on its own thread, serves one connection at a time, sending frames
 * back or, for text, what the reply function returns. BareClient does its handshake in the
 * constructor and then exchanges text frames with blocking calls, checking the echoes. EchoPeer
 * uses readFrame and writeFrame, while BareClient puts its frames together by hand and so does not
 * depend on them.
 */
#include "EchoPeer.h"

#include "sendal/WebsocketFrame.h"

#include <QCryptographicHash>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace sendaltest {

namespace {

const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// One connection's bytes, plain or through OpenSSL.
struct Stream
{
    int fd;
    SSL* ssl;

    // Returns the bytes read, which may be fewer than asked for; 0 or less means the end or an
    // error.
    int read(char* data, int size) const
    {
        return ssl ? SSL_read(ssl, data, size) : static_cast<int>(::recv(fd, data, static_cast<size_t>(size), 0));
    }
    bool write(const QByteArray& bytes) const
    {
        // One call may take only part of the bytes, so it goes on from where the last one stopped.
        // MSG_NOSIGNAL turns a closed connection into an error result instead of a signal that
        // would end the test process.
        int done = 0;
        while (done < bytes.size()) {
            const int n = ssl ? SSL_write(ssl, bytes.constData() + done, bytes.size() - done)
                              : static_cast<int>(::send(fd, bytes.constData() + done,
                                                        static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
};

// Reads up to the end of an HTTP header; what follows it stays in rest.
bool readHeader(const Stream& stream, QByteArray& header, QByteArray& rest)
{
    char chunk[4096];
    QByteArray bytes;
    int end;
    while ((end = bytes.indexOf("\r\n\r\n")) < 0) {
        const int n = stream.read(chunk, sizeof(chunk));
        // The size is tested before the new piece is added, so the header may pass 16384 bytes by
        // up to one chunk before reading stops.
        if (n <= 0 || bytes.size() > 16384)
            return false;
        bytes.append(chunk, n);
    }
    header = bytes.left(end);
    rest = bytes.mid(end + 4);
    return true;
}

} // namespace

// TLS is used only if both certificate and key are given. If anything fails here, the thread is
// not started and m_port is not set.
EchoPeer::EchoPeer(const QString& certificate, const QString& key, Reply reply) : m_reply(std::move(reply))
{
    if (!certificate.isEmpty() && !key.isEmpty()) {
        m_context = SSL_CTX_new(TLS_server_method());
        if (!m_context || SSL_CTX_use_certificate_chain_file(m_context, certificate.toLocal8Bit().constData()) != 1
            || SSL_CTX_use_PrivateKey_file(m_context, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
            return;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname then reads back which
    // it was. Tests running side by side thus do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        // Keeps the destructor from closing the descriptor a second time.
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, because run uses the listener and the context at once.
    m_thread = std::thread([this] { run(); });
}

// The order matters. The flag and the shutdown get run out of accept, and only after the join are
// the descriptor and the context released, since the thread still uses them. The join also waits
// for a connection being served, which ends when its client closes or sends a close frame.
EchoPeer::~EchoPeer()
{
    m_stop = true;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_context)
        SSL_CTX_free(m_context);
}

void EchoPeer::run()
{
    while (!m_stop) {
        // Further clients wait in the listen queue until the current one is done. A failing
        // accept, as after the shutdown in the destructor, ends the thread.
        const int descriptor = ::accept(m_listener, nullptr, nullptr);
        if (descriptor < 0)
            return;
        serve(descriptor);
        ::close(descriptor);
    }
}

// Handles one connection from the TLS and HTTP handshakes to its end. The descriptor is closed by
// run, also after an early return.
void EchoPeer::serve(int descriptor)
{
    SSL* ssl = nullptr;
    if (m_context) {
        ssl = SSL_new(m_context);
        SSL_set_fd(ssl, descriptor);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return;
        }
    }
    const Stream stream{descriptor, ssl};
    QByteArray header;
    QByteArray buffer;
    if (readHeader(stream, header, buffer)) {
        QByteArray key;
        QByteArray protocol = "ocpp2.0.1";
        // Splitting at the line feed leaves a carriage return on each line, which trimmed removes.
        // The 18 and 23 below are the lengths of the two field names with their colons.
        for (const QByteArray& line : header.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(18).trimmed();
            // The first subprotocol offered, so that clients of either OCPP version connect.
            if (line.toLower().startsWith("sec-websocket-protocol:"))
                protocol = line.mid(23).split(',').first().trimmed();
        }
        const QByteArray accept = QCryptographicHash::hash(key + kGuid, QCryptographicHash::Sha1).toBase64();
        bool open = stream.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: "
                                 + accept + "\r\nSec-WebSocket-Protocol: " + protocol + "\r\n\r\n");
        char chunk[65536];
        // Decodes before reading, since the first frame may have come together with the HTTP
        // header and already be in buffer.
        while (open) {
            // Every whole frame of what has arrived, answered in one write.
            QByteArray answers;
            // Moves over the frames already handled, so the buffer is shifted once per round and
            // not once per frame.
            qint64 offset = 0;
            for (;;) {
                websocket::Frame frame;
                qint64 consumed = 0;
                if (websocket::readFrame(buffer.constData() + offset, buffer.size() - offset, websocket::Role::Server,
                                         1u << 24, frame, consumed)
                    != websocket::FrameReadResult::Complete)
                    break;
                offset += consumed;
                if (frame.opCode == websocket::OpCode::Ping)
                    frame.opCode = websocket::OpCode::Pong;
                else if (frame.opCode == websocket::OpCode::Pong)
                    continue;
                else if (frame.opCode == websocket::OpCode::ConnectionClose)
                    open = false;
                else if (frame.opCode == websocket::OpCode::Text && m_reply)
                    frame.payload = m_reply(frame.payload);
                // Key 0 leaves the answer unmasked, as a client requires. A close frame also gets
                // here and is echoed, but nothing behind it is answered.
                answers += websocket::writeFrame(frame, 0);
                if (!open)
                    break;
            }
            buffer.remove(0, static_cast<int>(offset));
            // Comes before the test of open, so that the echoed close frame still goes out.
            if (!answers.isEmpty() && !stream.write(answers))
                break;
            if (!open)
                break;
            const int n = stream.read(chunk, sizeof(chunk));
            if (n <= 0)
                break;
            buffer.append(chunk, n);
        }
    }
    if (ssl) {
        // Sends the closing alert while the descriptor is still open; it does not wait for the
        // client's.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

// Connects and performs the handshakes. m_ok is set only in the last line, after a 101 answer; an
// early return leaves the cleaning up to the destructor.
BareClient::BareClient(unsigned short port, const QString& caFile)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return;
    if (!caFile.isEmpty()) {
        m_context = SSL_CTX_new(TLS_client_method());
        // With this, SSL_connect fails if the certificate does not lead back to caFile. The names
        // set further down must come before the connect too: one is sent to the server, the other
        // is compared with the certificate, which therefore has to be issued for localhost.
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(m_context, caFile.toLocal8Bit().constData(), nullptr) != 1)
            return;
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_socket);
        SSL_set_tlsext_host_name(m_ssl, "localhost");
        SSL_set1_host(m_ssl, "localhost");
        if (SSL_connect(m_ssl) != 1)
            return;
    }
    const QByteArray request = "GET /ocpp/CP-1 HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: ocpp2.0.1\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n";
    if (!writeAll(request.constData(), request.size()))
        return;
    QByteArray answer;
    char chunk[1024];
    // What follows the header in answer is dropped. That loses nothing with EchoPeer, which sends
    // no frame before it has received one.
    while (!answer.contains("\r\n\r\n")) {
        const int n = readSome(chunk, sizeof(chunk));
        if (n <= 0)
            return;
        answer.append(chunk, n);
    }
    m_ok = answer.startsWith("HTTP/1.1 101");
}

// The SSL object goes before its context. SSL_free does not close a descriptor set with
// SSL_set_fd, hence the separate close.
BareClient::~BareClient()
{
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
    if (m_socket >= 0)
        ::close(m_socket);
}

bool BareClient::writeAll(const char* data, int size)
{
    int done = 0;
    while (done < size) {
        const int n = m_ssl ? SSL_write(m_ssl, data + done, size - done)
                            : static_cast<int>(::send(m_socket, data + done, static_cast<size_t>(size - done), MSG_NOSIGNAL));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Like recv, may return fewer bytes than asked for; 0 or less means the end or an error.
int BareClient::readSome(char* data, int size)
{
    return m_ssl ? SSL_read(m_ssl, data, size) : static_cast<int>(::recv(m_socket, data, static_cast<size_t>(size), 0));
}

namespace {

// Header, key and masked payload as a client writes them.
QByteArray maskedFrame(const QByteArray& text)
{
    const int n = text.size();
    const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
    QByteArray frame;
    frame.reserve(8 + n);
    frame.append(static_cast<char>(0x81));
    if (n <= 125) {
        frame.append(static_cast<char>(0x80 | n));
    } else {
        frame.append(static_cast<char>(0x80 | 126));
        frame.append(static_cast<char>(n >> 8));
        frame.append(static_cast<char>(n & 0xFF));
    }
    frame.append(key, 4);
    for (int i = 0; i < n; ++i)
        frame.append(static_cast<char>(text[i] ^ key[i & 3]));
    return frame;
}

// Size of the unmasked answer, which lacks the 4 key bytes: 125 bytes of text make 127, 300 make
// 304. The same limit of 65535 applies.
int echoSize(const QByteArray& text)
{
    return (text.size() <= 125 ? 2 : 4) + text.size();
}

} // namespace

// The frame of the first call is sent again in later ones, so each call on one object has to pass
// the same text.
bool BareClient::echo(const QByteArray& text)
{
    if (m_frame.isEmpty()) {
        // Built once: the bytes are the same every time.
        m_frame = maskedFrame(text);
        m_answer.resize(echoSize(text));
    }
    if (!writeAll(m_frame.constData(), m_frame.size()))
        return false;
    // m_answer already has the exact size of one echo, so the read stops at the end of the frame.
    // Comparing the end checks the payload and passes over the header.
    return readAnswer(m_answer) && m_answer.endsWith(text);
}

// Writes all frames before reading any answer, so that several are under way at once. Together
// they must be small enough for the socket buffers, or both ends could block in writing. The
// answers are expected in the order sent.
bool BareClient::echoEach(const QByteArrayList& texts)
{
    for (const QByteArray& text : texts) {
        const QByteArray frame = maskedFrame(text);
        if (!writeAll(frame.constData(), frame.size()))
            return false;
    }
    QByteArray answer;
    for (const QByteArray& text : texts) {
        answer.resize(echoSize(text));
        if (!readAnswer(answer) || !answer.endsWith(text))
            return false;
    }
    return true;
}

// Sends the next text only after the answer to the last one has been read and accepted by the
// callback. Unlike echo, it lets the answer differ from the text in content and length.
bool BareClient::callInTurn(const QByteArrayList& texts, const std::function<bool(const QByteArray&)>& read)
{
    QByteArray answer;
    for (const QByteArray& text : texts) {
        const QByteArray frame = maskedFrame(text);
        if (!writeAll(frame.constData(), frame.size()) || !readText(answer) || !read(answer))
            return false;
    }
    return true;
}

// Reads header, length and payload in separate steps of exact size, so nothing of a following
// frame is swallowed. Only unmasked text frames with a payload of at most 65535 bytes are
// accepted.
bool BareClient::readText(QByteArray& text)
{
    QByteArray header(2, '\0');
    if (!readAnswer(header) || (header[0] & 0x0F) != 0x1 || (header[1] & 0x80))
        return false;
    int size = header[1] & 0x7F;
    if (size == 127)
        return false;
    if (size == 126) {
        QByteArray length(2, '\0');
        if (!readAnswer(length))
            return false;
        // The casts keep bytes from 0x80 up from turning negative: 01 2C gives 300, 00 C8 gives
        // 200.
        size = (static_cast<unsigned char>(length[0]) << 8) | static_cast<unsigned char>(length[1]);
    }
    text.resize(size);
    return readAnswer(text);
}

// Fills answer to the size it already has, over as many reads as that takes. An empty array
// succeeds at once without reading, which covers a frame with no payload.
bool BareClient::readAnswer(QByteArray& answer)
{
    for (int got = 0; got < answer.size();) {
        const int r = readSome(answer.data() + got, answer.size() - got);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

} // namespace sendaltest
