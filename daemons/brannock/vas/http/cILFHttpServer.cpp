#include "vas/http/cILFHttpServer.h"

#include "core/readers/PeerServices.h"
#include "core/store/iDatabase.h"
#include "vas/proxy/TLSProxyClient.h"
#include "vas/proxy/TLSProxyServer.h"
#include "vas/records/cILFEVChargeParam.h"
#include "vas/records/cILFEVModel.h"
#include "vas/records/cILFEVPowerReq.h"
#include "vas/records/cILFEVPowerStatus.h"
#include "vas/records/cILFEVVin.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "types/scc/VehicleRecords.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

using libcommon::http::CHttpRequest;

namespace {

const char* const kLedStates[] = {"on", "off", "blink", "pulse", "flash"};

bool isLedState(const QString& text)
{
    for (const char* word : kLedStates)
        if (text == QLatin1String(word))
            return true;
    return false;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One field of a logged record: its value, or a warning that the vehicle left it out.
template <typename T>
void logField(const char* prefix, const char* key, bool set, const T& value)
{
    if (set)
        qInfo().noquote() << QStringLiteral("%1 %2:").arg(QLatin1String(prefix), QLatin1String(key)) << value;
    else
        qWarning().noquote() << QStringLiteral("%1 No valid %2 received").arg(QLatin1String(prefix), QLatin1String(key));
}

QString timeText(const QDateTime& value)
{
    return value.toString(Qt::ISODateWithMs);
}

} // namespace

cILFHttpServer::cILFHttpServer(iDatabase* store, const QDBusConnection& busConnection, const QString& macAddress,
                               const QString& ipv6Address, TLSProxyServer* proxyServer, TLSProxyClient* proxyClient,
                               QObject* parent)
    : IHttpHandler(parent), store(store), busConnection(busConnection),
      troubleCodeProxy(std::make_unique<FaultwardenDbusInterface>(brannock::peers::faultwardenService,
                                                                  brannock::peers::faultwardenPath, busConnection)),
      iCanProxy(std::make_unique<iCanDbusInterface>(brannock::peers::coprocessorService, brannock::peers::icanPath,
                                                    busConnection)),
      eepromProxy(std::make_unique<m4EEPROMControllerDbusInterface>(brannock::peers::coprocessorService,
                                                                    brannock::peers::eepromPath, busConnection)),
      macAddress(macAddress), ipv6Address(ipv6Address)
{
    // A silent peer must not hold the vehicle's request (and the daemon's main thread) for
    // the bus's default 25 s.
    troubleCodeProxy->setTimeout(kPeerTimeoutMs);
    iCanProxy->setTimeout(kPeerTimeoutMs);
    eepromProxy->setTimeout(kPeerTimeoutMs);
    if (proxyServer)
        connect(this, &cILFHttpServer::signalVASTLSProxyServerMessage, proxyServer, &TLSProxyServer::sendMessage);
    if (proxyClient)
        connect(this, &cILFHttpServer::signalVASTLSProxyClientMessage, proxyClient, &TLSProxyClient::sendMessage);
    resetValues();
}

cILFHttpServer::~cILFHttpServer() = default;

void cILFHttpServer::setTimerCharging(bool state)
{
    qInfo() << "[VAS] V2G timer charging state:" << state;
    v2gTimerCharging = state;
}

bool cILFHttpServer::handleRequest(CHttpRequest* request)
{
    request->setResponseHeader(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
    qInfo() << "[TCPDUMP] signalVASTLSProxyClientMessage";
    Q_EMIT signalVASTLSProxyClientMessage(request->getRawRequest());
    // A request object may reuse the address of an ended one.
    pendingBodies.remove(request);
    switch (request->getMethod()) {
    case CHttpRequest::Post:
        return handleVASPostRequest(request);
    case CHttpRequest::Get:
        GetRequest(request);
        return true;
    default:
        answer(request, 400, "BadRequest");
        finish(request);
        return true;
    }
}

bool cILFHttpServer::handleHttpData(CHttpRequest* request, const QByteArray& data)
{
    qInfo().noquote() << "[VAS] [handleHttpData] Data:" << QString::fromUtf8(data);
    if (data.isEmpty()) {
        qWarning() << "[VAS] [handleHttpData] No valid data received. Wait for more data";
        return false;
    }
    qInfo() << "[TCPDUMP] signalVASTLSProxyClientMessage";
    Q_EMIT signalVASTLSProxyClientMessage(data);
    // The worker hands the request whose body is in progress, so follow-up blocks never
    // land on an older request.
    return handleVASPostRequestData(request, data);
}

bool cILFHttpServer::handleConnectionClosed(CHttpRequest* request)
{
    // Every answer is given at once: a request left unanswered only waited for its body.
    pendingBodies.remove(request);
    return true;
}

bool cILFHttpServer::handleVASPostRequest(CHttpRequest* request)
{
    const QByteArray body = request->getBody();
    qInfo().noquote() << "[VAS] Post Req:" << QString::fromUtf8(body);
    if (body.isEmpty()) {
        qWarning() << "[VAS] [handleVASPostRequest] No valid data received. Wait for more data";
        return false;
    }
    return handleVASPostRequestData(request, body);
}

bool cILFHttpServer::handleVASPostRequestData(CHttpRequest* request, const QByteArray& data)
{
    // Whether the body is complete is the request's own state, never another request's.
    bool dataComplete = false;
    QByteArray json;
    const QMap<QString, QString>& headers = request->getHeaders();
    const QString encoding = QStringLiteral("Transfer-Encoding");
    if (headers.contains(encoding)) {
        const QString value = headers.value(encoding);
        if (value == QLatin1String("chunked")) {
            std::shared_ptr<PostBody>& body = pendingBodies[request];
            if (!body)
                body = std::make_shared<PostBody>();
            body->decoder.feed(data, body->decoded);
            // The body is routed whole: a JSON text cut between two blocks reads as one.
            if (body->decoder.complete()) {
                dataComplete = true;
                json = body->decoded;
            }
        } else {
            qWarning().noquote() << "[VAS] [cILFHttpServer] Requested Transfer-Encoding header type:" << value;
        }
    } else {
        dataComplete = true;
        json = data;
    }

    if (!QString::fromUtf8(json).simplified().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError) {
            qWarning().noquote() << " [VAS] [handleVASPostRequestData] Failed to parse VAS post request. Invalid data received"
                                 << QString::fromUtf8(json);
            answer(request, 400, "ErrorJsonParsing");
        } else {
            routePost(request, document.object());
        }
    } else if (!dataComplete) {
        qWarning() << "[VAS] [handleVASPostRequestData] No valid data available. Wait for further data";
        return false;
    }
    if (!dataComplete)
        return false;
    finish(request);
    return true;
}

void cILFHttpServer::routePost(CHttpRequest* request, const QJsonObject& object)
{
    const QString path = request->getPath();
    if (path == QLatin1String("/v2gExt/ilf/vin"))
        PostVINRequest(request, object);
    else if (path == QLatin1String("/v2gExt/bap/model"))
        PostModelRequest(request, object);
    else if (path == QLatin1String("/v2gExt/ilf/chargeParam"))
        PostChargeParamRequest(request, object);
    else if (path == QLatin1String("/v2gExt/ilf/powerReq"))
        PostPowerRequest(request, object);
    else if (path == QLatin1String("/v2gExt/bap/powerStatus"))
        PostPowerStatus(request, object);
    else {
        qWarning() << "[cILFHttpServer] Post req: Bad request";
        answer(request, 400, "PostRequest: Bad request");
    }
}

void cILFHttpServer::answer(CHttpRequest* request, int status, const QByteArray& body)
{
    request->setResponseStatus(status);
    request->setResponseBody(body);
}

void cILFHttpServer::finish(CHttpRequest* request)
{
    qInfo() << "[TCPDUMP] signalVASTLSProxyServerMessage";
    Q_EMIT signalVASTLSProxyServerMessage(request->serializeResponse(true));
    pendingBodies.remove(request);
    Q_EMIT signalHandlerFinished(request);
}

void cILFHttpServer::PostVINRequest(CHttpRequest* request, const QJsonObject& object)
{
    cILFEVVin record;
    const int result = record.fromJson(compact(object));
    const int n = object.size();
    if (result == 201) {
        qWarning() << "[VAS] [cILFHttpServer] Post VIN req: Missing parameter";
        answer(request, 201, "PostVINRequest: MissingParameter");
    } else if (n >= 2) {
        qWarning() << "[VAS] [cILFHttpServer] Post VIN req: Unknown parameter, No.of input parameters:" << n;
        store->setEVVin(record);
        answer(request, 202, "PostVINRequest: UnknownParameter");
    } else {
        qInfo().noquote() << "[VAS] [cILFHttpServer] Post VIN req:" << record.getVin();
        store->setEVVin(record);
        answer(request, 200, "PostVINRequest: Success");
    }
}

void cILFHttpServer::PostModelRequest(CHttpRequest* request, const QJsonObject& object)
{
    cILFEVModel record;
    const int result = record.fromJson(compact(object));
    const int n = object.size();
    auto logModel = [&record] {
        logField("[VAS] [cILFHttpServer]", "EVBrand", record.hasEVBrand(), record.getEVBrand());
        logField("[VAS] [cILFHttpServer]", "EVModel", record.hasEVModel(), record.getEVModel());
    };
    if (result == 400) {
        qWarning() << "[VAS] [cILFHttpServer] PostModelRequest: Bad request";
        answer(request, 400, "PostModelRequest: BadRequest");
        return;
    }
    if (n > 2) {
        qWarning() << "[VAS] [cILFHttpServer] PostModelRequest: Unknown parameter, number of input parameters:" << n;
        logModel();
        answer(request, 202, "PostModelRequest: UnknownParameter");
        return;
    }
    qInfo() << "[VAS] [cILFHttpServer] PostModelRequest handling";
    logModel();
    store->setEVModel(cILFEVModel(record));
    answer(request, 200, "PostModelRequest: Success");

    scc::data::CConnectedCarDetails details;
    details.Deserialize(store->getConnectedCarDetails());
    qInfo().noquote() << "[SCC] Using brand delivered via VAS:" << record.getEVBrand();
    qInfo().noquote() << "[SCC] Using model delivered via VAS:" << record.getEVModel();
    details.brand = record.getEVBrand();
    details.model = record.getEVModel();
    store->setConnectedCarDetails(QJsonObject(details));
}

void cILFHttpServer::PostChargeParamRequest(CHttpRequest* request, const QJsonObject& object)
{
    cILFEVChargeParam record;
    const int result = record.fromJson(compact(object));
    const int n = object.size();
    auto keep = [this](const cILFEVChargeParam& stored) {
        store->setTargetSOC(stored.getEVTargetSoc());
        store->setEVChargeParam(stored);
    };
    if (result == 400) {
        qWarning() << "[VAS] [cILFHttpServer] Post ChargeParam req: Bad request";
        answer(request, 400, "PostChargeParamRequest: BadRequest");
    } else if (result == 201) {
        qWarning() << "[VAS] [cILFHttpServer] Post ChargeParam req: Missing parameter";
        logChargeParam(record);
        chargeParamValueRangeCheck(record);
        keep(record);
        answer(request, 201, "PostChargeParamRequest: MissingParameter");
    } else if (n > 9) {
        qWarning() << "[VAS] [cILFHttpServer] Post ChargeParam req: Unknown parameter, No.of input parameters:" << n;
        logChargeParam(record);
        chargeParamValueRangeCheck(record);
        keep(record);
        answer(request, 202, "PostChargeParamRequest: UnknownParameter");
    } else {
        qInfo() << "[VAS] [cILFHttpServer] Post ChargeParam req handling";
        logChargeParam(record);
        keep(record);
        answer(request, 200, "PostChargeParamRequest: Success");
    }
}

void cILFHttpServer::PostPowerRequest(CHttpRequest* request, const QJsonObject& object)
{
    cILFEVPowerReq record;
    const int result = record.fromJson(compact(object));
    const int n = object.size();
    if (result == 201) {
        qWarning() << "[VAS] [cILFHttpServer] Post power req: Missing EVOwnCurrentReq parameter";
        answer(request, 201, "PostPowerRequest: MissingParameter");
        return;
    }
    const bool unknown = n >= 2;
    if (unknown)
        qWarning() << "[VAS] [cILFHttpServer] Post power req: Unknown parameter, No.of input parameters:" << n;
    const bool wanted = record.getEVOwnCurrentReq();
    qInfo() << "[VAS] [PowerReq] PostPowerReq EVOwnCurrentReq:" << wanted;
    cILFEVChargeParam stored = store->getEVChargeParam();
    if (stored.getEVOwnCurrentReq() != wanted) {
        stored.setEVOwnCurrentReq(wanted);
        store->setEVChargeParam(stored);
    }
    if (unknown)
        answer(request, 202, "PostPowerRequest: UnknownParameter");
    else
        answer(request, 200, "PostPowerRequest: Success");
}

void cILFHttpServer::PostPowerStatus(CHttpRequest* request, QJsonObject object)
{
    // The vehicle's times are its wall-clock readings: a "Z" does not make them UTC.
    for (const char* key : {"DepartTime", "EndOfChargeTime"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            continue;
        QString text = value.toString();
        text.remove(QLatin1Char('Z'));
        QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        time = time.toOffsetFromUtc(time.offsetFromUtc());
        object.insert(QLatin1String(key), time.toString(Qt::ISODate));
    }
    cILFEVPowerStatus record;
    const int result = record.fromJson(compact(object));
    const int n = object.size();
    if (result == 400) {
        qWarning() << "[VAS] [cILFHttpServer] Post power status: Bad request";
        answer(request, 400, "PostPowerStatus: BadRequest");
    } else if (result == 201) {
        qWarning() << "[VAS] [cILFHttpServer] Post power status: Missing parameter";
        logPowerStatus(record);
        powerStatusValueRangeCheck(record);
        storePowerStatus(record);
        answer(request, 201, "PostPowerStatus: MissingParameter");
    } else if (n >= 8) {
        qWarning() << "[VAS] [cILFHttpServer] Post power status: Unknown parameter, No.of input parameters:" << n;
        logPowerStatus(record);
        powerStatusValueRangeCheck(record);
        storePowerStatus(record);
        answer(request, 202, "PostPowerStatus: UnknownParameter");
    } else {
        qInfo() << "[VAS] [cILFHttpServer] Post power status handling";
        logPowerStatus(record);
        storePowerStatus(record);
        answer(request, 200, "PostPowerStatus: Success");
    }
}

void cILFHttpServer::storePowerStatus(cILFEVPowerStatus record)
{
    if (record.hasSoc()) {
        store->setStateOfCharge(record.getSoc());
        if (store->getStartSOC() == -1)
            store->setStartSOC(record.getSoc());
    }
    if (record.hasEVLedColour())
        store->setBapLEDColour(record.getEVLedColour());
    if (record.hasEVLedState())
        store->setBapLEDState(record.getEVLedState());
    const bool timer = v2gTimerCharging;
    record.setProfileCharging(!timer && record.hasDepartTime());
    // Without a departure time in the V2G session, the vehicle's end of charge is when it
    // wants to leave.
    if (!timer && record.hasEndOfChargeTime())
        record.setDepartTime(record.getEndOfChargeTime());
    record.setTimerCharging(timer);
    store->setEVPowerStatus(record);
}

void cILFHttpServer::logChargeParam(const cILFEVChargeParam& r)
{
    const char* p = "[VAS] [ChargeParam]";
    logField(p, "EVCapaClass", r.hasEVCapaClass(), r.getEVCapaClass());
    logField(p, "EVMinPower", r.hasEVMinPower(), r.getEVMinPower());
    logField(p, "EVTargetEnergyReq", true, r.getEVTargetEnergyReq());
    logField(p, "EVMinEnergyReq", r.hasEVMinEnergyReq(), r.getEVMinEnergyReq());
    logField(p, "EVMaxEnergyReq", r.hasEVMaxEnergyReq(), r.getEVMaxEnergyReq());
    logField(p, "EVOwnCurrentReq", r.hasEVOwnCurrentReq(), r.getEVOwnCurrentReq());
    logField(p, "EVSymmCurrentsOnly", r.hasEVSymmCurrentsOnly(), r.getEVSymmCurrentsOnly());
    logField(p, "EVNumCurrentPhases", r.hasEVNumCurrentPhases(), r.getEVNumCurrentPhases());
    logField(p, "EVTargetSOC", true, r.getEVTargetSoc());
}

void cILFHttpServer::logPowerStatus(const cILFEVPowerStatus& r) const
{
    const char* p = "[VAS] [PowerStatus]";
    logField(p, "Soc", true, r.getSoc());
    logField(p, "curPowerRange", r.hasCurPowerRange(), r.getCurPowerRange());
    logField(p, "EndOfChargeTime", r.hasEndOfChargeTime(), timeText(r.getEndOfChargeTime()));
    logField(p, "DepartTime", r.hasDepartTime(), timeText(r.getDepartTime()));
    logField(p, "ChargingRate", r.hasChargingRate(), r.getChargingRate());
    logField(p, "EVLedColour", r.hasEVLedColour(), r.getEVLedColour());
    logField(p, "EVLedState", r.hasEVLedState(), r.getEVLedState());
    qInfo() << "[VAS] [PowerStatus] timerCharging:" << bool(v2gTimerCharging);
}

void cILFHttpServer::chargeParamValueRangeCheck(cILFEVChargeParam& record)
{
    if (record.hasEVCapaClass() && record.getEVCapaClass() != 1) {
        qWarning() << "[VAS] [chargeParamValueRangeCheck] EVCapaClass requested:" << record.getEVCapaClass()
                   << "Set to deafult value:" << 1;
        record.setEVCapaClass(1);
    }
    const int phases = record.getEVNumCurrentPhases();
    if (record.hasEVNumCurrentPhases() && (phases < 1 || phases > 3)) {
        qWarning() << "[VAS] [chargeParamValueRangeCheck] EVNumCurrentPhases requested:" << phases
                   << "Set to deafult value:" << 3;
        record.setEVNumCurrentPhases(3);
    }
}

void cILFHttpServer::powerStatusValueRangeCheck(cILFEVPowerStatus& record)
{
    const int colour = record.getEVLedColour();
    if (record.hasEVLedColour() && (colour < 0 || colour > 5)) {
        qWarning() << "[VAS] [powerStatusValueRangeCheck] EVLedColour requested:" << colour << "Set to deafult value:" << 0;
        record.setEVLedColour(0);
    }
    if (record.hasEVLedState() && !isLedState(record.getEVLedState())) {
        qWarning() << "[VAS] [powerStatusValueRangeCheck] EVLedState requested:" << record.getEVLedState()
                   << "Set to deafult value:" << QString();
        record.setEVLedState(QString());
    }
}

void cILFHttpServer::resetValues()
{
    if (!store || !store->checkFeature(cBranding::V2G_VAS))
        return;
    cILFEVChargeParam chargeParam;
    chargeParam.setEVCapaClass(1);
    chargeParam.setEVMinPower(0);
    chargeParam.setEVTargetEnergyReq(0);
    chargeParam.setEVMinEnergyReq(0);
    chargeParam.setEVMaxEnergyReq(0);
    chargeParam.setEVOwnCurrentReq(false);
    chargeParam.setEVSymmCurrentsOnly(true);
    chargeParam.setEVNumCurrentPhases(3);
    chargeParam.setEVTargetSoc(-1);
    store->setEVChargeParam(chargeParam);

    cILFEVPowerStatus powerStatus;
    powerStatus.setSoc(-1);
    powerStatus.setCurPowerRange(0);
    powerStatus.setEndOfChargeTime(QDateTime());
    powerStatus.setDepartTime(QDateTime());
    powerStatus.setChargingRate(0);
    powerStatus.setEVLedColour(0);
    powerStatus.setEVLedState(QString());
    powerStatus.setTimerCharging(false);
    powerStatus.setProfileCharging(false);
    store->setEVPowerStatus(powerStatus);
    store->setBapLEDColour(255);
    store->setBapLEDState(QString());
    v2gTimerCharging = false;

    cILFEVVin vin;
    vin.setVin(QString());
    store->setEVVin(vin);

    cILFEVModel model;
    model.setEVBrand(QString());
    model.setEVModel(QString());
    store->setEVModel(model);

    store->setFirstPowerParamRequest(false);
}
