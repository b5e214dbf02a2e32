// The HEMS manager Calderan: the station as an EEBus device on "de.tolvik.HEMS_Mgr".

#include "CDaemon.h"

#include "station/LocaleCodec.h"

#include <QDebug>

#include <malloc.h>

int main(int argc, char* argv[])
{
    // Its threads (the readers of the co-processor and the SECC, persistency, error handling,
    // SHIP control, the stack's link and server, DLT) wait on the bus or a socket nearly always:
    // an allocation arena and a GLib main context for each cost resident memory and buy them
    // nothing. Both, and the locale codec that keeps ICU out, before any thread or the
    // application.
    mallopt(M_ARENA_MAX, 2);
    qputenv("QT_NO_GLIB", "1");
    station::installLocaleCodec();
    CDaemon daemon(argc, argv);
    // The loop's code is not passed on: an orderly stop is a success.
    (void)daemon.exec();
    qInfo().noquote() << "HEMS Manager exit!";
    return 0;
}
