// A daemon of the local run that leaves a child behind: it takes the bus name it is given, then
// forks a child that never runs a program and keeps the connection it inherited (as a child
// held between fork and exec does), so the name stays taken while that child lives. Without the
// name (another connection has it) it ends with status 1.

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUS-NAME\n", argv[0]);
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("leftover"));
    if (!bus.isConnected() || !bus.interface()->registerService(name).value()) {
        std::printf("leftover: %s is taken\n", argv[1]);
        return 1;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only what is safe after fork: the child waits, holding every descriptor.
        for (;;)
            ::pause();
    }
    std::printf("leftover: %s taken, child %d holds the connection\n", argv[1], int(child));
    std::fflush(stdout);
    return app.exec();
}
