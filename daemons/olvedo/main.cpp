// Olvedo, the OCPP 1.6 daemon: start-up only.

#include "process/COcppDaemon.h"
#include "process/DaemonMetatypes.h"

#include "link/Metatypes.h"
#include "link/ProcessSignals.h"
#include "logwell/DLT_Logs.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "station/LocaleCodec.h"

#include <csignal>

#include <malloc.h>

int main(int argc, char** argv)
{
    station::installLocaleCodec();
    // Its nine worker threads wait almost always: one shared heap instead of an arena each
    // (a product choice for a daemon of mostly idle threads), and Qt's own event dispatcher
    // instead of a GLib main context per thread. Both before any thread or the application.
    mallopt(M_ARENA_MAX, 1);
    qputenv("QT_NO_GLIB", "1");
    ocpp16::RegisterMetatypes();
    CEnergyMeterFacade::RegisterMetatypes();
    ocpp16::RegisterDaemonMetatypes();

    // Until the process object is published every SIGTERM ends the program at once.
    struct sigaction action = {};
    action.sa_handler = ocpp16::onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGILL, SIG_IGN);

    DLT_Logs::getInstance()->DLT_init(QStringLiteral("OCPP_App"), QStringLiteral("OCPP"));
    DLT_Logs::getInstance()->DebugChangeContext(QStringLiteral("OCPP_App"), QStringLiteral("Ocpp Charge Point"));

    auto* daemon = new COcppDaemon(argc, argv);
    ocpp16::SetProcessObject(daemon);
    const int code = daemon->exec();
    ocpp16::SetProcessObject(nullptr);
    qInfo("OCPP Charge Point exiting with code=%d", code);
    // No event loop runs after this: the shutdown's work was done by onShuttingDown.
    daemon->deleteLater();
    return code;
}
