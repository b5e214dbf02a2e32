// Brannock, the SECC daemon: one instance per station.

#include "core/daemon/ProcessSettings.h"
#include "core/daemon/cDaemon.h"
#include "core/readers/TimerFactory.h"
#include "core/store/SingleInstanceGuard.h"

#include <QDebug>

int main(int argc, char** argv)
{
    applyProcessSettings();
    SingleInstanceGuard guard(SingleInstanceGuard::identifierFor(QStringLiteral("E20DB818-6EEE-4076-95ED-D97221A11287")));
    if (!guard.acquire()) {
        qWarning() << "Brannock is already running. Second instantiation aborted!";
        return 0;
    }
    V2G::TimerFactory::instance();
    cDaemon daemon(argc, argv);
    // The loop's own result is not passed on: every stop exits with 0.
    daemon.exec();
    qInfo() << "Exiting Brannock...";
    return 0;
}
