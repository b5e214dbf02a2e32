// A stand-in process object under the daemon's SIGTERM handler, for the signal tests.
//   olvedo_signal_child run|slow|early|late
// run: the first signal stops the loop in order (exit 0); slow: the orderly stop never ends, so
// a second signal is needed; early: a signal before the process object exists; late: a signal
// after the loop returned. Prints READY when the signal may come.
#include "link/ProcessSignals.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

class StandInDaemon : public QObject
{
    Q_OBJECT
signals:
    void sigShutdown(int retCode, bool shutdownFromWebConfig);
};

static void ready()
{
    std::printf("READY\n");
    std::fflush(stdout);
}

static void waitForSignal()
{
    for (int i = 0; i < 200; ++i)
        ::usleep(50000);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "run";
    ocpp16::InstallSignalHandler(SIGTERM);
    if (std::strcmp(mode, "early") == 0) {
        ready();
        waitForSignal();
        return 3;
    }
    StandInDaemon daemon;
    const bool slow = std::strcmp(mode, "slow") == 0;
    QObject::connect(&daemon, &StandInDaemon::sigShutdown, &app, [&app, slow](int retCode, bool fromWebConfig) {
        std::printf("SHUTDOWN %d %s\n", retCode, fromWebConfig ? "true" : "false");
        std::fflush(stdout);
        if (!slow)
            QTimer::singleShot(0, &app, [&app, retCode] { app.exit(retCode); });
    });
    ocpp16::SetProcessObject(&daemon);
    if (std::strcmp(mode, "late") == 0)
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
    else
        QTimer::singleShot(0, &app, ready);
    const int status = app.exec();
    ocpp16::SetProcessObject(nullptr);
    if (std::strcmp(mode, "late") == 0) {
        ready();
        waitForSignal();
        return 3;
    }
    return status;
}

#include "signal_child.moc"
