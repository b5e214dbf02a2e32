// The baseline of the idle-memory comparison: a bare Qt Core + D-Bus process that connects
// to the bus given as its argument, takes a name (the second argument) and idles.

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("bare"));
    if (!bus.isConnected() || !bus.registerService(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "bare process: no bus\n");
        return 1;
    }
    return app.exec();
}
