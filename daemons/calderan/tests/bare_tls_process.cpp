// The baseline of the HEMS manager's idle benchmarks: a bare Qt Core + DBus + Network process
// with one connection to the private bus (owning "station.bench.BareTls"), a TLS server on
// loopback holding the one connection the benchmark makes, idle timers of the HEMS manager's
// periods, a thread waiting for a client on a listening socket as its trace server waits, and
// an application registered with libdlt, whose own thread wakes as it does in the manager,
// until SIGTERM. Arguments: port, certificate file, key file.

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <dlt.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

int g_termPipe[2] = {-1, -1};

void onTerm(int)
{
    const char byte = 1;
    ssize_t ignored = ::write(g_termPipe[1], &byte, 1);
    (void)ignored;
}

QByteArray readAll(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TlsServer : public QTcpServer
{
public:
    TlsServer(QSslCertificate certificate, QSslKey key) : m_certificate(std::move(certificate)), m_key(std::move(key)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_termPipe) != 0)
        return 2;
    std::signal(SIGTERM, onTerm);
    QSocketNotifier term(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(&term, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    TlsServer server(QSslCertificate(readAll(argv[2]), QSsl::Pem), QSslKey(readAll(argv[3]), QSsl::Ec, QSsl::Pem));
    if (!server.listen(QHostAddress::LocalHost, quint16(QByteArray(argv[1]).toUShort())))
        return 1;
    dlt_register_app("BTLS", "bare TLS process");
    DltContext context;
    dlt_register_context(&context, "BTLS", "bare context");
    // The trace server's wait for a client: a poll of a second at a time.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || ::listen(listener, 1) != 0)
        return 1;
    std::atomic<bool> stop{false};
    std::thread waiting([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            ::poll(&p, 1, 1000);
        }
    });
    // The HEMS manager's periodic timers when idle: the watchdog, the LPC tick, the discovery
    // retry, the heartbeat check.
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int interval : {10000, 1234, 10000, 1000}) {
        timers.push_back(std::make_unique<QTimer>());
        QObject::connect(timers.back().get(), &QTimer::timeout, &app, [] {});
        timers.back()->start(interval);
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    const int exit = bus.registerService(QStringLiteral("station.bench.BareTls")) ? app.exec() : 1;
    stop = true;
    waiting.join();
    ::close(listener);
    dlt_unregister_context(&context);
    dlt_unregister_app();
    return exit;
}
