// The CSMS link of the daemon in a process of its own, for the restart tests: the persistency
// client on the private bus, the configuration, the gateway in its thread, the proxy and a stub.
//   olvedo_csms_queuer queue            queues a transaction while the CSMS cannot be reached
//   olvedo_csms_queuer deliver <port>   boots at the CSMS on loopback and delivers what is queued
// Prints "READY" once the stored queue was read and "QUEUED" after queueing.
#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "csms/CGatewayLink.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "config/CChargePointConfiguration.h"
#include "link/CWSGateway.h"
#include "link/Metatypes.h"
#include "station/runtime.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>

#include <cstdio>

namespace {

// Acts on nothing: answers end in the empty default handlers and errors in the empty body below.
class ChargePoint : public ocpp16::CChargePointStub
{
public:
    void OnCallError(ocpp16::ICentralSystemProxy&, const quint64&, const QString&, const ocpp16::COcppDatagram&,
                     const QString&, const QString&, const QJsonObject&) override
    {
    }
};

// Flushes after each line because stdout is usually block-buffered on a pipe; otherwise a test
// waiting for "READY" might not see it until the process ends.
void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

ocpp::type::MeterValue sample(const char* value)
{
    ocpp::type::MeterValue meter;
    meter.timestamp = ocpp::type::DateTime();
    ocpp::type::SampledValue sampled;
    sampled.value = QString::fromLatin1(value);
    meter.sampledValue = {sampled};
    return meter;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value(1) gives an empty string when the argument is absent, so anything but "deliver", even
    // no argument, means queueing.
    const bool deliver = args.value(1) == QLatin1String("deliver");
    // Has to precede the first queued signal, since Qt can carry only registered types from one
    // thread to another.
    ocpp16::RegisterMetatypes();

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("olvedo-queuer"));
    PersistencyDbusInterface persistency(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus);
    cBusLink busLink(persistency);
    PersClient::VaultClient vault(busLink);
    // Registration comes before the configuration and the proxy use the vault; if it fails, the
    // process ends with code 2 and never prints "READY".
    if (!vault.registerApp(QStringLiteral("OCPP")))
        return 2;

    ocpp::CChargePointConfiguration config(&vault);
    // Created without a parent because Qt refuses to move an object with a parent to another
    // thread; it is deleted by hand at the end.
    auto* gateway = new ocpp16::CWSGateway;
    ocpp16::CGatewayLink link(*gateway);
    ocpp16::CCentralSystemProxy proxy(link, config, &vault);
    ChargePoint stub;
    // Queued, so frames received in the gateway's thread are processed in the main thread, where
    // the proxy lives.
    QObject::connect(gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, &proxy,
                     &ocpp16::CCentralSystemProxy::onWebsocketGatewayDataReceived, Qt::QueuedConnection);
    QObject::connect(&proxy, &ocpp16::CCentralSystemProxy::sigReceivedResponse, &proxy,
                     [&](qulonglong reqId, const QString& action, bool, const ocpp16::COcppDatagram& dgram) {
                         stub.ChargePointStub_ProcessDatagram(reqId, dgram, action, proxy);
                     });
    QThread thread;
    gateway->moveToThread(&thread);
    // Queue mode takes port 1, where normally nothing listens, and only the deliver branch below
    // starts the backend connection.
    const int port = deliver ? args.value(2).toInt() : 1;
    gateway->ConnectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/CP1").arg(port)), QString(), QString(), QString());
    thread.start();
    // Loads the stored queue before anything new is sent, so "READY" also means that older entries
    // have been read.
    proxy.onPersistencyInitialized();
    say("READY");

    if (deliver) {
        // With the proxy as context the lambda runs in the main thread, though the signal comes
        // from the gateway's. A boot is sent on each connect, because held transaction frames wait
        // for its acceptance.
        QObject::connect(gateway, &ocpp16::CWSGateway::sigWebsocketGatewayConnectionStatus, &proxy,
                         [&](ocpp::WebsocketGatewayConnectionStatus status) {
                             if (status != ocpp::WebsocketGatewayConnectionStatus::Connected)
                                 return;
                             ocpp::BootNotification_Req boot;
                             boot.chargePointModel = "M";
                             boot.chargePointVendor = "V";
                             proxy.BootNotification(boot, 30);
                         });
        // Both calls are posted to the gateway's thread and run in this order once its event loop
        // turns.
        QMetaObject::invokeMethod(gateway, "onStartBackendConnection", Qt::QueuedConnection);
        QMetaObject::invokeMethod(gateway, "onTimer", Qt::QueuedConnection);
    } else {
        // Queues one whole transaction of four requests: start at meter value 0, samples 10 and
        // 20, stop at 30. The growing values let the order be recognised on delivery.
        ocpp::StartTransaction_Req start;
        start.connectorId = ocpp::type::OptionalInt::of(1);
        start.idTag = "TAG";
        start.meterStart = ocpp::type::OptionalInt::of(0);
        start.timestamp = ocpp::type::DateTime();
        proxy.StartTransaction(start, 30);
        for (const char* value : {"10", "20"}) {
            ocpp::MeterValues_Req values;
            values.connectorId = ocpp::type::OptionalInt::of(1);
            values.transactionId = ocpp::type::OptionalInt::of(-1); // the local id until the CSMS gives one
            values.meterValue = {sample(value)};
            proxy.MeterValues(values, 30);
        }
        ocpp::StopTransaction_Req stop;
        stop.meterStop = ocpp::type::OptionalInt::of(30);
        stop.timestamp = ocpp::type::DateTime();
        // The same local id as in the samples, so that start, samples and stop belong to one
        // transaction.
        stop.transactionId = ocpp::type::OptionalInt::of(-1);
        proxy.StopTransaction(stop, 30);
        say("QUEUED");
    }
    const int status = app.exec();
    // The order matters: the gateway is told to finish, its event loop ends, and wait() returns
    // once the thread is done. Only then may the main thread delete an object that lived there.
    gateway->RequestExit();
    thread.quit();
    thread.wait();
    delete gateway;
    return status;
}
