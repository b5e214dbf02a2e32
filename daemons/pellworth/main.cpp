// The REST daemon: the local REST API on 127.0.0.1:5003 from its in-memory store.

#include "core/cDaemon.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>

int main(int argc, char* argv[])
{
    qWarning() << "pellworth Release build, no debugs";
    cDaemon daemon(argc, argv);
    daemon.setObjectName(QStringLiteral("cDaemon"));
    // Whatever the loop returns, the daemon ended as it should.
    (void)daemon.exec();
    if (svc().isInfoEnabled())
        qCInfo(svc) << "pellworth Exits!";
    return 0;
}
