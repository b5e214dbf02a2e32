// The crash half of the restart tests: queues three guaranteed transaction events, prints their
// ids ("QUEUED id id id") and waits to be killed. Without arguments there is no CSMS to send
// them to. With a CSMS port it connects and boots first ("BOOTED"), and queues the events on a
// line of its standard input, so that the test can make the CSMS fall silent before.

#include "CsmsFixture.h"

#include "core/COcpp2Persistency.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

bool queue(ocpp2::CCentralSystemProxy& proxy)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        QString id;
        if (!proxy.Request(csmstest::transactionEvent(i), &id, true, 1, true, 5))
            return false;
        ids << id;
    }
    std::printf("QUEUED %s\n", qPrintable(ids.join(' ')));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ocpp::RegisterMetatypes();
    COcpp2Persistency store;
    if (!store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()))
        return 1;
    ocpp::CWSGateway gateway(QStringLiteral("ocpp2.0.1"));
    ocpp2::CCentralSystemProxy proxy(&gateway, &store);
    if (argc < 2)
        return queue(proxy) ? app.exec() : 1;

    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, &proxy,
                     [&](const ocpp::COcppDatagram& d) {
                         if (d.action != QLatin1String("BootNotification"))
                             return;
                         emit gateway.sigSetCSMSBootAccepted();
                         std::printf("BOOTED\n");
                         std::fflush(stdout);
                     },
                     Qt::QueuedConnection);
    QObject::connect(&gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, &proxy,
                     [&](ocpp::WebsocketGatewayConnectionStatus s) {
                         if (s != ocpp::WebsocketGatewayConnectionStatus::Connected)
                             return;
                         ocpp2::message::BootNotificationRequest boot;
                         boot.chargingStation.model = QStringLiteral("Wallbox");
                         boot.chargingStation.vendorName = QStringLiteral("Vendor");
                         boot.reason = csmstest::enumOf<ocpp2::type::BootReasonEnum>("PowerUp");
                         proxy.Request(boot, nullptr, false, 5, false);
                     });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &proxy, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0 || !queue(proxy))
            app.exit(1);
        input.setEnabled(false);
    });
    ocpp::WSGatewayInitParameters p;
    p.url = QUrl(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(QString::fromLocal8Bit(argv[1])));
    p.securityProfile = 0;
    gateway.onInitRetryBackOffRandomRange(0);
    gateway.onRetryBackOffWaitMinimumChanged(1);
    gateway.onInit(p);
    gateway.onStartBackendConnection();
    const int status = app.exec();
    gateway.RequestExit();
    return status;
}
