// The station's answers to the vehicle's reads: interface version, current parameters,
// trouble codes, freeze frames and the inventory.
#include "vas/http/cILFHttpServer.h"

#include "core/store/iDatabase.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "types/JsonChecks.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using libcommon::http::CHttpRequest;

namespace {

constexpr int kMaxDtcs = 10;

QByteArray compactBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Tenths of an ampere, cut toward zero.
qint64 tenths(double ampere)
{
    const double value = std::trunc(ampere * 10.0);
    if (!std::isfinite(value))
        return 0;
    return qint64(qBound(double(std::numeric_limits<int>::min()), value, double(std::numeric_limits<int>::max())));
}

// A D-Bus text reply, or the empty text when the peer failed or stayed silent.
QString replyText(QDBusPendingReply<QString> reply)
{
    reply.waitForFinished();
    return reply.isError() ? QString() : reply.value();
}

const char* const kFreezeFrameKeys[] = {
    "operationTime", "cpuLoad", "tempLcd", "tempRelay1", "tempRelay2", "rootPart1FreeMem", "rootPart2FreeMem",
    "userdataPart1FreeMem", "userdataPart2FreeMem", "linuxRamFree", "m4coreStatus", "cpPlcModemStatus",
    "wifiModemStatus", "zigbeeModemStatus", "connMgrStatus", "chargingState", "tempUC", "tempCable", "cpLow",
    "cpHigh", "cpPwm", "acVoltageL1", "acVoltageL2", "acVoltageL3", "acCurrentL1", "acCurrentL2", "acCurrentL3",
};

} // namespace

void cILFHttpServer::GetRequest(CHttpRequest* request)
{
    const QString path = request->getPath();
    QByteArray body;
    if (path == QLatin1String("/v2gExt/ilf/version"))
        body = GetVersionRequest();
    else if (path == QLatin1String("/v2gExt/ilf/chargeParam"))
        body = GetChargeParamRequest();
    else if (path == QLatin1String("/v2gExt/ilf/powerParam"))
        body = GetPowerParamRequest();
    else if (path == QLatin1String("/v2gExt/diag/events/active"))
        body = GetDiagEventsRequest(true);
    else if (path == QLatin1String("/v2gExt/diag/events/inactive"))
        body = GetDiagEventsRequest(false);
    else if (path == QLatin1String("/v2gExt/diag/inventory"))
        body = GetInventoryRequest();
    else if (path.contains(QLatin1String("/v2gExt/diag/freezeFrames/"))) {
        GetFreezeFrameRequest(request);
        finish(request);
        return;
    } else {
        qWarning() << "[cILFHttpServer] Get req: Bad request";
        answer(request, 400, "GetRequest: Bad request");
        finish(request);
        return;
    }
    answer(request, 200, body);
    finish(request);
}

QByteArray cILFHttpServer::GetVersionRequest()
{
    const QByteArray text = compactBytes(QJsonObject{{QStringLiteral("EVSEversion"), QStringLiteral("1.3.0")}});
    qInfo().noquote() << "[VAS] [cILFHttpServer] Get version info:" << QString::fromUtf8(text);
    return text;
}

QByteArray cILFHttpServer::GetChargeParamRequest()
{
    qInfo() << "[VAS] [cILFHttpServer] Get ChargeParam req handling";
    int value = 0;
    if (store->getEvseOwnCurrentAvail()) {
        const cILFEVSEPowerParam p = store->getEVSEPowerParam();
        const double own1 = p.getHasEVSEOwnCurrentL1() ? p.getEVSEOwnCurrentL1() : 0.0;
        const double own2 = p.getHasEVSEOwnCurrentL2() ? p.getEVSEOwnCurrentL2() : 0.0;
        const double own3 = p.getHasEVSEOwnCurrentL3() ? p.getEVSEOwnCurrentL3() : 0.0;
        value = (own1 > 0 || own2 > 0 || own3 > 0) ? 2 : 1;
    }
    qInfo() << "[VAS] [cILFHttpServer] Get chargeParam req EvseOwnCurrentAvail:" << value;
    return compactBytes(QJsonObject{{QStringLiteral("EVSEOwnCurrentAvail"), value}});
}

QByteArray cILFHttpServer::GetPowerParamRequest()
{
    qInfo() << "[VAS] [cILFHttpServer] Get PowerParam req handling";
    const double maximum = store->getConsolidatedMaxCurrentLimit();
    const cILFEVSEPowerParam p = store->getEVSEPowerParam();
    const bool l2 = store->getIcanPhaseDetectedL2();
    const bool l3 = store->getIcanPhaseDetectedL3();
    double max1 = 0, max2 = 0, max3 = 0;
    if (store->getFirstPowerParamRequest()) {
        max1 = maximum;
        max2 = l2 ? maximum : 0.0;
        max3 = l3 ? maximum : 0.0;
        store->setFirstPowerParamRequest(false);
        qInfo() << "[VAS] [cILFHttpServer] GetPowerParamRequest called the first time after ChargeParameterDiscovery. "
                   "maxCurrentLimit L1:"
                << max1 << "L2:" << max2 << "L3:" << max3;
    } else {
        max1 = p.getEVSEMaxCurrentL1();
        max2 = l2 ? p.getEVSEMaxCurrentL2() : 0.0;
        max3 = l3 ? p.getEVSEMaxCurrentL3() : 0.0;
    }
    const double own1 = p.getHasEVSEOwnCurrentL1() ? p.getEVSEOwnCurrentL1() : 0.0;
    const double own2 = p.getHasEVSEOwnCurrentL2() ? p.getEVSEOwnCurrentL2() : 0.0;
    const double own3 = p.getHasEVSEOwnCurrentL3() ? p.getEVSEOwnCurrentL3() : 0.0;
    qInfo() << "[VAS] [PowerParam] EVSEMaxCurrent L1:" << max1 << "L2:" << max2 << "L3:" << max3
            << "[VAS] [PowerParam] EVSEOwnCurrent L1:" << own1 << "L2:" << own2 << "L3:" << own3;
    return compactBytes(QJsonObject{
        {QStringLiteral("EVSEMaxCurrentL1"), tenths(max1)},
        {QStringLiteral("EVSEMaxCurrentL2"), tenths(max2)},
        {QStringLiteral("EVSEMaxCurrentL3"), tenths(max3)},
        {QStringLiteral("EVSEOwnCurrentL1"), tenths(own1)},
        {QStringLiteral("EVSEOwnCurrentL2"), tenths(own2)},
        {QStringLiteral("EVSEOwnCurrentL3"), tenths(own3)},
    });
}

QByteArray cILFHttpServer::GetDiagEventsRequest(bool active)
{
    qInfo() << (active ? "[VAS] [cILFHttpServer] Get Diag Event DTCState:Active"
                       : "[VAS] [cILFHttpServer] Get Diag Event DTCState:Passive");
    return maxDTCListCheck(replyText(troubleCodeProxy->GetDTCsV2G(active))).toUtf8();
}

QString cILFHttpServer::maxDTCListCheck(const QString& text)
{
    QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const int available = object.value(QStringLiteral("numDtc")).toInt(0);
    if (available > kMaxDtcs) {
        QJsonArray codes = object.value(QStringLiteral("dtcId")).toArray();
        for (int i = kMaxDtcs; i < available && codes.size() > kMaxDtcs; ++i)
            codes.removeAt(kMaxDtcs);
        object.insert(QStringLiteral("numDtc"), kMaxDtcs);
        object.insert(QStringLiteral("dtcId"), codes);
    }
    const QJsonArray codes = object.value(QStringLiteral("dtcId")).toArray();
    qInfo() << "[VAS] [maxDTCListCheck] Available numDTCs:" << available
            << "Returned numDTCs:" << object.value(QStringLiteral("numDtc")).toInt(0);
    qInfo().noquote() << "[VAS] [maxDTCListCheck] dtcId:" << QString::fromUtf8(QJsonDocument(codes).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(compactBytes(object));
}

QByteArray cILFHttpServer::GetFreezeFrameRequest(CHttpRequest* request)
{
    bool isNumber = false;
    int code = request->getPath().split(QLatin1Char('/')).last().toInt(&isNumber, 10);
    if (!isNumber)
        code = 0;
    const QString reply = replyText(troubleCodeProxy->GetDTCV2G(code));
    qInfo() << "[VAS] [cILFHttpServer] Get Diag Freeze Frames with DTCCode:" << code;

    const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
    QByteArray body = " ";
    int status = 200;
    if (!object.contains(QStringLiteral("dtccode"))) {
        qWarning() << "[VAS] [FreezeFrame] DTC handler returned invalid data for DTC code:" << code;
        status = 400;
    } else if (object.value(QStringLiteral("dtccode")).toInt(0) == -1) {
        qWarning() << "[VAS] [FreezeFrame]: Invalid DTC code requested";
        status = 400;
    } else if (!object.contains(QStringLiteral("freezeframe"))) {
        qWarning() << "[VAS] [FreezeFrame]: No freezeFrame data available";
    } else {
        const QJsonObject frame = object.value(QStringLiteral("freezeframe")).toObject();
        body = compactBytes(frame);
        for (const char* key : kFreezeFrameKeys) {
            const QJsonValue value = frame.value(QLatin1String(key));
            if (!value.isUndefined())
                qInfo().noquote() << QStringLiteral("[VAS] [FreezeFrame] %1: %2").arg(QLatin1String(key)).arg(quorra::json::truncateClamped<qint64>(value.toDouble()));
        }
    }
    qInfo().noquote() << "[VAS] [cILFHttpServer] Diag Freeze Frame response:" << QString::fromUtf8(body);
    answer(request, status, body);
    return body;
}

bool cILFHttpServer::isInventoryText(const QString& text)
{
    if (text.isEmpty())
        return false;
    // By code point: a character beyond the basic plane is outside both ranges, though its
    // surrogate halves lie inside the second.
    for (const uint u : text.toUcs4()) {
        if (!(u < 0x0590 || (u >= 0x1100 && u <= 0xFB0F)))
            return false;
    }
    return true;
}

QByteArray cILFHttpServer::GetInventoryRequest()
{
    qInfo() << "[VAS] [cILFHttpServer] Get Diag Inventory req handling";
    // A read that fails gives the empty text, answered as such.
    auto fromEeprom = [this](QString (m4EEPROMControllerDbusInterface::*getter)() const) {
        return (eepromProxy.get()->*getter)();
    };
    const QString software = iCanProxy->oemSWVersion().section(QLatin1Char('\n'), 0, 0);
    const QList<QPair<const char*, QString>> read = {
        {"serialNo", fromEeprom(&m4EEPROMControllerDbusInterface::propEepSysSerialNumber)},
        {"hwVersion", fromEeprom(&m4EEPROMControllerDbusInterface::propEepSysEcuHardwareVersionNumber)},
        {"swVersion", software},
        {"partNoBrand", fromEeprom(&m4EEPROMControllerDbusInterface::propEepSysEcuHardwareNumber)},
        {"partNoHw", fromEeprom(&m4EEPROMControllerDbusInterface::propEepSysPartNumber)},
        {"KORAM", fromEeprom(&m4EEPROMControllerDbusInterface::propEepSysKoramIdentification)},
    };
    QJsonObject object;
    for (const auto& [key, value] : read) {
        const QString label = QStringLiteral("[VAS] [DiagInventory] %1:").arg(QLatin1String(key));
        if (isInventoryText(value)) {
            qInfo().noquote() << label << value;
            object.insert(QLatin1String(key), value);
        } else {
            qInfo().noquote() << label;
            object.insert(QLatin1String(key), QString());
        }
    }
    const QList<QPair<const char*, QString>> given = {{"macAddr", macAddress}, {"ipAddr", ipv6Address}};
    for (const auto& [key, value] : given) {
        const QString label = QStringLiteral("[VAS] [DiagInventory] %1:").arg(QLatin1String(key));
        if (value.isEmpty())
            qInfo().noquote() << label;
        else
            qInfo().noquote() << label << value;
        object.insert(QLatin1String(key), value);
    }
    return compactBytes(object);
}
