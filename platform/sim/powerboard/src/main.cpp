// powerboard [--interface NAME]: the power board on the CAN bus the seam reaches
// (STATION_CAN_BUS, else the kernel's), served on the private bus as "station.sim.PowerBoard".

#include "PowerBoard.h"

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>

// The board starts before the bus connection is made, so the name appears only once the CAN socket
// is open and the cyclic messages are set up. Bad arguments end with status 2, a failed start or
// registration with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString interface = QStringLiteral("can0");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A trailing --interface without a name fails the second test and so ends in the usage
        // error.
        if (args.at(i) == QLatin1String("--interface") && i + 1 < args.size()) {
            interface = args.at(++i);
        } else {
            qCritical("[powerboard] usage: powerboard [--interface NAME]");
            return 2;
        }
    }
    powerboard::PowerBoard board;
    QString error;
    if (!board.start(interface, &error)) {
        qCritical("[powerboard] %s", qPrintable(error));
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("powerboard"));
    // The object comes before the name: a client that calls as soon as the name appears finds it
    // there.
    if (!bus.registerObject(QStringLiteral("/"), &board, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("station.sim.PowerBoard"))) {
        qCritical("[powerboard] cannot serve station.sim.PowerBoard: %s", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
