// The REST daemon: the local REST API on 127.0.0.1:5003 from its in-memory store.

#include "core/cDaemon.h"

#include <logwell/DLT_Logs.h>
#include <station/LocaleCodec.h>

#include <QDebug>

#include <malloc.h>

int main(int argc, char* argv[])
{
    // Its reader threads and the stream writer wait on the bus nearly always: an allocation
    // arena for each, or a GLib main context for each, costs resident memory and buys them
    // nothing. Both before any thread or the application.
    mallopt(M_ARENA_MAX, 2);
    qputenv("QT_NO_GLIB", "1");
    // Its local 8-bit text is ASCII: no ICU converter table at idle.
    station::installLocaleCodec();
    qWarning() << "pellworth Release build, no debugs";
    cDaemon daemon(argc, argv);
    daemon.setObjectName(QStringLiteral("cDaemon"));
    // Whatever the loop returns, the daemon ended as it should.
    (void)daemon.exec();
    if (svc().isInfoEnabled())
        qCInfo(svc) << "pellworth Exits!";
    return 0;
}
