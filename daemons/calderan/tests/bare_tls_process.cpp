// The baseline of the HEMS manager's idle benchmarks: a bare Qt Core + DBus + Network process
// with one connection to the private bus (owning "station.bench.BareTls"), a TLS server on
// loopback holding the one connection the benchmark makes, and idle timers of the HEMS
// manager's periods, until SIGTERM. Arguments: port, certificate file, key file.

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

#include <csignal>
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
    // The HEMS manager's periodic timers when idle: the watchdog, the LPC tick, the discovery retry.
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int interval : {10000, 1234, 10000}) {
        timers.push_back(std::make_unique<QTimer>());
        QObject::connect(timers.back().get(), &QTimer::timeout, &app, [] {});
        timers.back()->start(interval);
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    if (!bus.registerService(QStringLiteral("station.bench.BareTls")))
        return 1;
    return app.exec();
}
