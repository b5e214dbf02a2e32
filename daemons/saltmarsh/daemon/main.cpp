// The provider-backend daemon: charge statistics on "de.tolvik.Saltmarsh" and the MQTT
// client service of the station's processes.

#include "CDaemon.h"

#include "logwell/DLT_Logs.h"
#include "station/LocaleCodec.h"

#include <QDebug>
#include <QList>
#include <QSslError>

#include <string>

#include <malloc.h>

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    // Its threads (the readers, the persistency link, the statistics, the client service) wait
    // on the bus or a socket nearly always: an allocation arena and a GLib main context for each
    // cost resident memory and buy them nothing. Both before any thread or the application.
    mallopt(M_ARENA_MAX, 2);
    qputenv("QT_NO_GLIB", "1");
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("SMX"), QStringLiteral("Saltmarsh"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("SMX"), QStringLiteral("Saltmarsh application"));
    qWarning().noquote() << "Saltmarsh Release build, no debugs";

    CDaemon daemon(argc, argv);
    daemon.setObjectName(QStringLiteral("CDaemon"));
    qRegisterMetaType<QList<QSslError>>();
    qRegisterMetaType<std::string>("std::string");
    // SIGTERM ends the event loop; the destructor joins every thread, the exit is 0.
    daemon.setupSignalHandler(QStringLiteral("SMX"));
    return daemon.exec();
}
