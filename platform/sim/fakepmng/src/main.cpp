// The fake persistency service as a program of its own, so tests can stop and restart it.

#include "FakePersistency.h"

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("fakepmng"));
    CFakePersistency fake;
    // Declared after fake, so it is destroyed first and its reference stays valid.
    CFakePersistencyControl control(fake);
    const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                     | QDBusConnection::ExportAllProperties;
    // The name comes last: a client that waits for it finds both objects in place. The chain stops
    // at the first failure, which ends the process with code 1.
    if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/"), &fake, all)
        || !bus.registerObject(QStringLiteral("/sim"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("de.tolvik.PMNG"))) {
        qCritical("[FakePmng] cannot serve on the private bus: %s", qPrintable(bus.lastError().message()));
        return 1;
    }
    qInfo("[FakePmng] serving de.tolvik.PMNG");
    return app.exec();
}
