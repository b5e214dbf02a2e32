// Loads the product setup the way the daemon does at start (in the first pass of the event
// loop, signal handlers installed), for the tests of the wait for the co-processor.

#include "setup/CCANBasedSetup.h"

#include "CProcess.h"
#include "station/runtime.h"

#include <QTimer>

int main(int argc, char** argv)
{
    CProcess app(argc, argv);
    app.setupSignalHandler(QStringLiteral("SetupLoader"));
    CCANBasedSetup setup(nullptr);
    QTimer::singleShot(0, &app, [&setup] {
        const bool loaded = setup.Load(station::connectPrivateBus(QStringLiteral("setup-loader")), CFileBasedSetup::DefaultPath());
        qInfo("[SetupLoader] Load gave %s", loaded ? "true" : "false");
    });
    const int code = app.exec();
    qInfo("[SetupLoader] exit code %d", code);
    return code;
}
