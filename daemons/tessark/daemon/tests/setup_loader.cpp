// Loads the product setup the way the daemon does at start (in the first pass of the event
// loop, signal handlers installed), for the tests of the wait for the co-processor and of
// what reaches DLT ("--dlt": registered as the daemon registers).

#include "setup/CCANBasedSetup.h"

#include "CProcess.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QTimer>

int main(int argc, char** argv)
{
    CProcess app(argc, argv);
    app.setupSignalHandler(QStringLiteral("SetupLoader"));
    if (app.arguments().contains(QStringLiteral("--dlt"))) {
        DLT_Logs::getInstance()->DLT_init(QStringLiteral("OCPP2Daemon"), QStringLiteral("OCP2"));
        DLT_Logs::getInstance()->DebugChangeContext(QStringLiteral("OCPP2Daemon"), QStringLiteral("Ocpp2 Charge Point"));
    }
    CCANBasedSetup setup(nullptr);
    QTimer::singleShot(0, &app, [&setup] {
        const bool loaded = setup.Load(station::connectPrivateBus(QStringLiteral("setup-loader")), CFileBasedSetup::DefaultPath());
        qInfo("[SetupLoader] Load gave %s", loaded ? "true" : "false");
    });
    const int code = app.exec();
    qInfo("[SetupLoader] exit code %d", code);
    return code;
}
