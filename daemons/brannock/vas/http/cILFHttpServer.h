#pragma once
// The request handler of the value-added services: takes the vehicle's posted data into the
// SECC store and answers its reads of the station's parameters and diagnostics. Lives in the
// request worker's thread; resetValues and setTimerCharging may come from the service thread.

#include "vas/http/ChunkedDecoder.h"

#include "libCommon/http/IHttpHandler.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>

class iDatabase;
class TLSProxyServer;
class TLSProxyClient;
class FaultwardenDbusInterface;
class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;
class cILFEVChargeParam;
class cILFEVPowerStatus;

class cILFHttpServer : public libcommon::http::IHttpHandler
{
    Q_OBJECT
public:
    using CHttpRequest = libcommon::http::CHttpRequest;

    // How long a GET route waits for a peer's answer before answering as if it were silent.
    static constexpr int kPeerTimeoutMs = 2000;

    cILFHttpServer(iDatabase* store, const QDBusConnection& busConnection, const QString& macAddress,
                   const QString& ipv6Address, TLSProxyServer* proxyServer, TLSProxyClient* proxyClient,
                   QObject* parent = nullptr);
    ~cILFHttpServer() override;

    QString getBasePath() const override { return QStringLiteral("/v2gExt"); }

    // Writes the default vehicle records when the value-added services are enabled.
    void resetValues();
    void setTimerCharging(bool state);

    // Keeps the first count codes of a trouble-code list text; "{}" for what is no object.
    static QString maxDTCListCheck(const QString& text);
    // The first line, when it is not empty and holds no right-to-left script characters.
    static bool isInventoryText(const QString& text);

public Q_SLOTS:
    bool handleRequest(libcommon::http::CHttpRequest* request) override;
    bool handleHttpData(libcommon::http::CHttpRequest* request, const QByteArray& data) override;
    bool handleConnectionClosed(libcommon::http::CHttpRequest* request) override;

Q_SIGNALS:
    void signalVASTLSProxyServerMessage(const QByteArray& messagearray);
    void signalVASTLSProxyClientMessage(const QByteArray& messagearray);

private:
    // A POST body on its way in: the decoder of a chunked body and what it gave so far.
    struct PostBody
    {
        vas::ChunkedDecoder decoder;
        QByteArray decoded;
    };

    bool handleVASPostRequest(CHttpRequest* request);
    bool handleVASPostRequestData(CHttpRequest* request, const QByteArray& data);
    void routePost(CHttpRequest* request, const QJsonObject& object);
    void finish(CHttpRequest* request);
    static void answer(CHttpRequest* request, int status, const QByteArray& body);

    void PostVINRequest(CHttpRequest* request, const QJsonObject& object);
    void PostModelRequest(CHttpRequest* request, const QJsonObject& object);
    void PostChargeParamRequest(CHttpRequest* request, const QJsonObject& object);
    void PostPowerRequest(CHttpRequest* request, const QJsonObject& object);
    void PostPowerStatus(CHttpRequest* request, QJsonObject object);
    void storePowerStatus(cILFEVPowerStatus record);
    static void logChargeParam(const cILFEVChargeParam& record);
    void logPowerStatus(const cILFEVPowerStatus& record) const;
    static void chargeParamValueRangeCheck(cILFEVChargeParam& record);
    static void powerStatusValueRangeCheck(cILFEVPowerStatus& record);

    void GetRequest(CHttpRequest* request);
    QByteArray GetVersionRequest();
    QByteArray GetChargeParamRequest();
    QByteArray GetPowerParamRequest();
    QByteArray GetDiagEventsRequest(bool active);
    QByteArray GetFreezeFrameRequest(CHttpRequest* request);
    QByteArray GetInventoryRequest();
    QString readEepromText(const char* property);

    iDatabase* store;
    QDBusConnection busConnection;
    std::unique_ptr<FaultwardenDbusInterface> troubleCodeProxy;
    std::unique_ptr<iCanDbusInterface> iCanProxy;
    std::unique_ptr<m4EEPROMControllerDbusInterface> eepromProxy;
    QString macAddress;
    QString ipv6Address;
    // The chunked bodies in progress, by request (one per connection at most).
    QHash<CHttpRequest*, std::shared_ptr<PostBody>> pendingBodies;
    std::atomic<bool> v2gTimerCharging{false};
};
