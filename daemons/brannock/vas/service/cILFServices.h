#pragma once
// Runs the value-added services server for the V2G session: starts and stops it (over TLS
// with the station's V2G key, or plain on loopback), mirrors its traffic to loopback and
// resets the vehicle's values. Lives in a thread of its own; the handler stays in the
// thread that built this object.

#include "core/errors/cErrorHandler.h"
#include "vas/server/CRestServerEx.h"

#include "keysmith/CSecureStorage.h"
#include "keysmith/CTLSSocket.h"
#include "libCommon/http/CRestServer.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class iDatabase;
class cILFHttpServer;
class TLSProxyServer;
class TLSProxyClient;

class cILFServices : public QObject, public ISSLCtxConfigProvider
{
    Q_OBJECT
public:
    static constexpr int kServerPort = 60918;
    static constexpr int kMirrorPort = 60916;

    // ipv6Address: the powerline interface's address; when it is one, only connections
    // arriving at it are served over TLS.
    cILFServices(iDatabase* store, const QString& macAddress, const QString& ipv6Address, QObject* parent = nullptr);
    ~cILFServices() override;

    bool ConfigureSSLContext(SSL_CTX* context) override;

    cILFHttpServer* getHandler() const { return handler; }
    // How long the TLS server's loops wait before looking at their stop flags (1000 ms).
    void setPollInterval(int milliseconds) { tlsServer.setPollInterval(milliseconds); }

Q_SIGNALS:
    void signalNewError(cErrorHandler::eErrorId id);

public Q_SLOTS:
    void startHTTPServer(bool enableTLS);
    void stopHTTPServer();
    void resetVASValues();
    void handleV2GTimerChargingState(bool v2gTimerChargingState);

private:
    CSecureStorage secureStorage;
    iDatabase* store;
    libcommon::http::CRestServer plainServer;
    restex::CRestServerEx tlsServer;
    QDBusConnection busConnection;
    cILFHttpServer* handler = nullptr;
    QString macAddress;
    QString ipv6Address;
    bool started = false;
    TLSProxyServer* proxyServer = nullptr;
    TLSProxyClient* proxyClient = nullptr;
    bool tlsHandlerAdded = false;
    bool plainHandlerAdded = false;
};
