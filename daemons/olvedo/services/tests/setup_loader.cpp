// Assembles the product setup as the daemon does at start (in the first pass of the event
// loop, signal handlers installed), for the test of SIGTERM during the wait for the peers.

#include "setup/CSystemBasedSetup.h"

#include "CProcess.h"
#include "station/runtime.h"

#include <QTimer>

int main(int argc, char** argv)
{
    CProcess app(argc, argv);
    app.setupSignalHandler(QStringLiteral("SetupLoader"));
    CSystemBasedSetup setup(nullptr);
    setup.setBrand(nullptr);
    QTimer::singleShot(0, &app, [&setup] {
        const bool done = setup.initialize(station::connectPrivateBus(QStringLiteral("setup-loader")),
                                           CSystemBasedSetup::DefaultPath());
        qInfo("[SetupLoader] initialize gave %s", done ? "true" : "false");
    });
    const int code = app.exec();
    qInfo("[SetupLoader] exit code %d", code);
    return code;
}
