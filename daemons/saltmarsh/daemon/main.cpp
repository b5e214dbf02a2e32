// The provider-backend daemon: charge statistics on "de.tolvik.Saltmarsh" and the MQTT
// client service of the station's processes.

#include "AllocatorSettings.h"
#include "CDaemon.h"

#include "logwell/DLT_Logs.h"
#include "station/LocaleCodec.h"

#include <QDebug>
#include <QList>
#include <QSslError>

#include <string>

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    // A GLib main context for each of its mostly waiting threads would buy them nothing. Both
    // before any thread or the application.
    saltmarsh::applyAllocatorSettings();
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
