#pragma once
// The benchmarks' two ends: the HTTPS server with a handler in a thread of its own, and a
// blocking OpenSSL client on one kept-alive connection to ::1.

#include "vas/server/CRestServerEx.h"

#include "TestIdentity.h"

#include "libCommon/http/IHttpHandler.h"

#include <QByteArray>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

namespace vastest {

class TlsClient
{
public:
    explicit TlsClient(int port)
    {
        m_context = SSL_CTX_new(TLS_client_method());
        m_socket = ::socket(AF_INET6, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(uint16_t(port));
        ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_socket);
        m_ok = SSL_connect(m_ssl) == 1;
    }
    ~TlsClient()
    {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        ::close(m_socket);
        SSL_CTX_free(m_context);
    }
    // Sends the request and reads until the reply is complete: an HTTP response by its
    // Content-Length, else as many bytes as were sent.
    bool exchange(const QByteArray& request, bool http)
    {
        if (!m_ok || SSL_write(m_ssl, request.constData(), request.size()) != request.size())
            return false;
        QByteArray reply;
        char chunk[4096];
        for (;;) {
            const int got = SSL_read(m_ssl, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            reply.append(chunk, got);
            if (!http && reply.size() >= request.size())
                return true;
            const int end = reply.indexOf("\r\n\r\n");
            if (http && end >= 0) {
                const int at = reply.indexOf("Content-Length: ");
                const int length = reply.mid(at + 16, reply.indexOf("\r\n", at) - at - 16).toInt();
                if (reply.size() >= end + 4 + length)
                    return true;
            }
        }
    }

private:
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    int m_socket = -1;
    bool m_ok = false;
};

// The server, its worker and the handler live in a thread with its own event loop; the
// handler (and what it needs) is made there, as children of the given owner.
class ServingThread
{
public:
    using MakeHandler = std::function<libcommon::http::IHttpHandler*(QObject* owner)>;

    explicit ServingThread(MakeHandler make)
    {
        m_thread = QThread::create([this, make] {
            FileProvider provider;
            QObject owner;
            restex::CRestServerEx server(nullptr, 1, true);
            server.getWorker().addHandler(make(&owner));
            server.setConfigProvider(&provider);
            server.setPollInterval(100);
            server.openPort(0);
            QEventLoop running;
            m_loop = &running;
            m_port = server.boundPort();
            running.exec();
        });
        m_thread->start();
        while (m_port == 0)
            QThread::msleep(1);
    }
    ~ServingThread()
    {
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        m_thread->wait();
        delete m_thread;
    }
    int port() const { return m_port; }

private:
    std::atomic<int> m_port{0};
    QEventLoop* m_loop = nullptr;
    QThread* m_thread = nullptr;
};

} // namespace vastest
