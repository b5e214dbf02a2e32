#include "ReaderTexts.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "jsonkeys/jsonkeys_WebServer.h"
#include "types/auth/CAuthInfo.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace readertexts {

namespace {
namespace device = jsonkeys_HEMS_Mgr::json_connectedDeviceInfo;
} // namespace

double meterEnergyKWh(const QString& meter)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(meter.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning().noquote() << "[cDBICanSync] Failed to parse the energy json from iCAN" << meter;
    if (!document.isObject()) {
        qWarning().noquote() << "[cDBICanSync] Could not get power meter value from ican";
        return 0;
    }
    const QJsonObject phases = document.object();
    const QLatin1String energy("Energy active [Wh]");
    double kWh = 0;
    for (const char* phase : {"L1", "L2", "L3"}) {
        const QJsonObject entry = phases.value(QLatin1String(phase)).toObject();
        if (entry.contains(energy))
            kWh += entry.value(energy).toDouble() / 1000;
    }
    return kWh;
}

std::optional<bool> externalMetering(const QString& identification)
{
    const QJsonValue major = QJsonDocument::fromJson(identification.toUtf8()).object().value(QLatin1String("HwFvkMajor"));
    if (!major.isDouble())
        return std::nullopt;
    const int generation = major.toInt();
    return generation == 2 || generation == 3;
}

std::optional<bool> evChargingUseCase(const QString& useCaseInfo)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(useCaseInfo.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "[cDBHEMSSync] JsonHemsUseCaseInfo:" << useCaseInfo << "parse error:" << error.error;
        return std::nullopt;
    }
    if (!document.isObject()) {
        qWarning().noquote() << "[cDBHEMSSync] JsonHemsUseCaseInfo is not a valid json object";
        return std::nullopt;
    }
    const QJsonValue offered = document.object().value(jsonkeys_HEMS_Mgr::json_useCaseInfo::useCaseNameFinalEVCharging);
    if (!offered.isBool())
        return std::nullopt;
    return offered.toBool();
}

std::optional<bool> hemsAvailable(const QString& connectedDevice)
{
    const QJsonDocument document = QJsonDocument::fromJson(connectedDevice.toUtf8());
    const QJsonValue ski = document.object().value(device::jsonkey_SKI);
    if (!document.isObject() || ski.isNull() || ski.isUndefined())
        return std::nullopt;
    return ski.isString() && !ski.toString().isEmpty();
}

QString emsDeviceName(const QString& deviceInfo)
{
    const QJsonValue name = QJsonDocument::fromJson(deviceInfo.toUtf8()).object().value(device::jsonkey_DeviceName);
    return name.isString() ? name.toString() : QStringLiteral("NONE");
}

QString causeText(int cause)
{
    switch (cause) {
    case 1: return QStringLiteral("FreeCharging");
    case 2: return QStringLiteral("RFID");
    case 3: return QStringLiteral("Backend");
    case 4: return QStringLiteral("VehicleCertificate");
    case 5: return QStringLiteral("AutomaticCharging");
    default: return {};
    }
}

std::optional<QJsonObject> authRecord(const QString& authInfo)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(authInfo.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "[cDBChargeAuthSync] parse error:" << error.error;
        return std::nullopt;
    }
    chargeAuth::auth::data::CAuthInfo info;
    if (!info.Deserialize(document.object())) {
        qInfo().noquote() << "[cDBChargeAuthSync] could not deserialize authInfo";
        return std::nullopt;
    }
    const QString cause = causeText(info.Cause);
    if (cause.isEmpty())
        return std::nullopt;
    namespace keys = jsonkeys_WebServer::jsonkeys_chargingHistory;
    return QJsonObject{{keys::authCause, cause}, {keys::vehicleUri, info.PicUri}, {keys::authToken, info.Token}};
}

std::optional<double> importedEnergy(const QString& energyImported)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(energyImported.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "[cDBEnergyMeterSync] energy meter import parse error:" << error.errorString();
        return std::nullopt;
    }
    return document.array().at(0).toObject().value(QLatin1String("sample")).toDouble();
}

} // namespace readertexts
