// The baseline of the daemons' idle-memory benchmarks: a bare Qt Core + DBus process with one
// connection to the private bus, serving one trivial property as "station.bench.Trivial",
// until SIGTERM.

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_termPipe[2] = {-1, -1};

void onTerm(int)
{
    const char byte = 1;
    ssize_t ignored = ::write(g_termPipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

class CTrivial : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.bench.Trivial")
    Q_PROPERTY(bool propValue READ propValue)
public:
    bool propValue() const { return true; }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_termPipe) != 0)
        return 2;
    std::signal(SIGTERM, onTerm);
    QSocketNotifier term(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(&term, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    CTrivial trivial;
    if (!bus.registerObject(QStringLiteral("/"), &trivial, QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("station.bench.Trivial")))
        return 1;
    return app.exec();
}

#include "bare_bus_process.moc"
