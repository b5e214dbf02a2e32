// Queues three guaranteed transaction events with no CSMS to send them to, prints their ids
// ("QUEUED id id id") and waits to be killed: the crash half of the restart test.

#include "CsmsFixture.h"

#include "core/COcpp2Persistency.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ocpp::RegisterMetatypes();
    COcpp2Persistency store;
    if (!store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()))
        return 1;
    ocpp::CWSGateway gateway(QStringLiteral("ocpp2.0.1"));
    ocpp2::CCentralSystemProxy proxy(&gateway, &store);
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        QString id;
        if (!proxy.Request(csmstest::transactionEvent(i), &id, true, 1, true, 5))
            return 1;
        ids << id;
    }
    std::printf("QUEUED %s\n", qPrintable(ids.join(' ')));
    std::fflush(stdout);
    return app.exec();
}
