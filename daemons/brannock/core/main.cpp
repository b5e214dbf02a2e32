// Brannock, the SECC daemon: one instance per station.

#include "core/daemon/cDaemon.h"
#include "core/readers/TimerFactory.h"
#include "core/store/SingleInstanceGuard.h"
#include "station/LocaleCodec.h"

#include <QDebug>

#include <malloc.h>

int main(int argc, char** argv)
{
    // About twenty threads, nearly all waiting on the bus: an allocation arena for each, or a
    // GLib main context for each, costs resident memory and buys them nothing.
    mallopt(M_ARENA_MAX, 2);
    qputenv("QT_NO_GLIB", "1");
    station::installLocaleCodec();
    SingleInstanceGuard guard(SingleInstanceGuard::identifierFor(QStringLiteral("Brannock")));
    if (!guard.acquire()) {
        qWarning() << "Brannock is already running. Second instantiation aborted!";
        return 0;
    }
    V2G::TimerFactory::instance();
    cDaemon daemon(argc, argv);
    const int result = daemon.exec();
    qInfo() << "Exiting Brannock...";
    return result;
}
