// m4sim --root DIR [--eeprom FILE]: the co-processor stand-in on the private bus as
// "station.sim.M4", its ttys linked at DIR/dev/ttyRPMSG0 and ttyRPMSG1. Without --root the
// station root (STATION_ROOT) is taken; with neither it refuses, so that the real devices
// of a board are never replaced.

#include "M4Sim.h"

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString root;
    QString eeprom;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--root") && i + 1 < args.size())
            root = args.at(++i);
        else if (args.at(i) == QLatin1String("--eeprom") && i + 1 < args.size())
            eeprom = args.at(++i);
        else {
            qCritical("[m4sim] usage: m4sim --root DIR [--eeprom FILE]");
            return 2;
        }
    }
    if (root.isEmpty())
        root = QString::fromStdString(station::root());
    if (root.isEmpty()) {
        qCritical("[m4sim] usage: m4sim --root DIR [--eeprom FILE]");
        return 2;
    }
    m4sim::M4Sim sim;
    QString error;
    if (!sim.start(root, eeprom, &error)) {
        qCritical("[m4sim] %s", qPrintable(error));
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("m4sim"));
    if (!bus.registerObject(QStringLiteral("/"), &sim, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("station.sim.M4"))) {
        qCritical("[m4sim] cannot serve station.sim.M4: %s", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
