/*
 * Offers one request handler through either of two servers on the same port, TLS or plain
 * loopback, with a proxy pair beside them for the mirrored traffic. The constructor builds the
 * handler and ties the TLS server to this object, which fills in the SSL context on request.
 * startHTTPServer() and stopHTTPServer() work as a pair guarded by started, while resetVASValues()
 * clears the values without stopping a server.
 */
#include "vas/service/cILFServices.h"

#include "core/store/iDatabase.h"
#include "vas/http/cILFHttpServer.h"
#include "vas/proxy/TLSProxyClient.h"
#include "vas/proxy/TLSProxyServer.h"

#include "station/runtime.h"

#include <QDebug>
#include <QHostAddress>

namespace {
// Both paths go through station::path() before use and are loaded by secureStorage, not by
// OpenSSL's own file functions.
const char* const kKeyPath = "/media/persistence/secrets/V2GPE/v2g_privatekey.encr";
const char* const kCertificatePath = "/media/persistence/secrets/V2GPE/v2g_x509.encr";
} // namespace

// The 1 given to tlsServer sizes its thread reserve and listening socket. How many connections it
// serves at once is its separate connectionLimit, which stays at its default of 4 here.
cILFServices::cILFServices(iDatabase* store, const QString& macAddress, const QString& ipv6Address, QObject* parent)
    : QObject(parent), secureStorage(CSecureStorage::TrustedExecution), store(store),
      plainServer(QHostAddress(QHostAddress::LocalHost), this), tlsServer(this, 1, true),
      busConnection(station::connectPrivateBus(QStringLiteral("/"))), macAddress(macAddress),
      ipv6Address(ipv6Address), proxyServer(new TLSProxyServer(this)), proxyClient(new TLSProxyClient(this))
{
    // Built without a parent: it stays in this (the daemon's main) thread with the workers.
    handler = new cILFHttpServer(store, busConnection, macAddress, ipv6Address, proxyServer, proxyClient);
    // openPort() refuses to start without a provider, so this comes before any start.
    tlsServer.setConfigProvider(this);
    // The vehicle reaches the station over the powerline only; other networks get nothing.
    const QHostAddress powerline(ipv6Address.section(QLatin1Char('%'), 0, 0));
    // The scope was cut off above, so "fe80::1%eth0" is compared as "fe80::1". Text that is no
    // address gives a null one, and then no local address is refused.
    if (!powerline.isNull())
        tlsServer.setAllowedLocalAddress(powerline);
}

cILFServices::~cILFServices()
{
    if (handler) {
        // Deletion is left to the event loop of the handler's own thread, which may not be the one
        // running this destructor.
        handler->resetValues();
        handler->deleteLater();
    }
    // Both are also children of this object; deleting them here takes them off its child list, so
    // they are not deleted twice.
    delete proxyServer;
    delete proxyClient;
}

void cILFServices::startHTTPServer(bool enableTLS)
{
    if (started) {
        qWarning() << "[cILFServices] Already VAS server started!!!";
        return;
    }
    // Set before the port is opened and kept if that fails, so another attempt needs
    // stopHTTPServer() first.
    started = true;
    qInfo() << "[cILFServices] Start VAS Server with TLS mode" << (enableTLS ? "enabled" : "disabled");
    bool running = false;
    if (enableTLS) {
        // The worker keeps every handler it is given; once is enough.
        if (!tlsHandlerAdded)
            tlsServer.getWorker().addHandler(handler);
        tlsHandlerAdded = true;
        running = tlsServer.openPort(kServerPort);
    } else {
        if (!plainHandlerAdded)
            plainServer.addHandler(handler);
        plainHandlerAdded = true;
        running = plainServer.openPort(kServerPort);
    }
    store->setVasAvailable(true);
    if (running) {
        qInfo() << "[cILFServices] ILF VAS rest server is now running";
    } else {
        Q_EMIT signalNewError(cErrorHandler::TcpListeningPortError);
        qCritical() << "[cILFServices] ILF VAS rest server failed to start";
    }
    // The mirror starts whether or not the server port opened. The listener comes first, as the
    // client connects to that same port.
    proxyServer->listen(QHostAddress(QStringLiteral("::1")), kMirrorPort);
    proxyClient->connectToProxy(QHostAddress(QStringLiteral("::1")), kMirrorPort);
}

void cILFServices::stopHTTPServer()
{
    if (!started) {
        qWarning() << "[cILFServices] Already VAS server stopped!!!";
        return;
    }
    started = false;
    qInfo() << "[cILFServices] Stop VAS Server";
    if (handler) {
        // Both servers are stopped without asking which mode was started; stopServer() returns at
        // once if its accept loop never ran. TLS connections already open are not cut here.
        tlsServer.stopServer();
        plainServer.closePort();
    }
    proxyServer->disconnectClient();
    proxyServer->stop();
    proxyClient->disconnectFromProxy();
    proxyClient->closeConnection();
}

void cILFServices::resetVASValues()
{
    qInfo() << "[cILFServices] Reset VAS parameter values in data base";
    store->setVasAvailable(false);
    if (handler)
        handler->resetValues();
}

void cILFServices::handleV2GTimerChargingState(bool v2gTimerChargingState)
{
    if (handler)
        handler->setTimerCharging(v2gTimerChargingState);
}

bool cILFServices::ConfigureSSLContext(SSL_CTX* context)
{
    ConfigureDefaultOptions(context, false);
    ConfigureDefaultCiphersuites(context);
    // Only the station authenticates: the vehicle is asked for no certificate.
    const std::string key = station::path(kKeyPath);
    const std::string certificate = station::path(kCertificatePath);
    // Succeeds only when both load; if the key fails, the certificate is not tried.
    return secureStorage.LoadPrivateKeyIntoSSLContext(context, key.c_str())
        && secureStorage.LoadCertificateIntoSSLContext(context, certificate.c_str());
}
