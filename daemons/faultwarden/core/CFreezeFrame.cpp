#include "CFreezeFrame.h"
#include "CFreezeFrameJson.h"

#include "types/JsonChecks.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>

#include <cstring>

namespace {

const QString kTimestampFormat = QStringLiteral("dd.MM.yyyy-hh:mm:ss");

// A stored number as integer: a fraction truncated toward zero, and a number beyond 64 bits
// held at the limit before the field takes its low bits (the plain cast is undefined there,
// and a stored text can hold anything).
int64_t integerValue(const nlohmann::json& value)
{
    if (value.is_number_float())
        return quorra::json::truncateClamped<int64_t>(value.get<double>());
    if (value.is_number_unsigned())
        return static_cast<int64_t>(value.get<uint64_t>());
    return value.get<int64_t>();
}

// A stored member as integer; a missing member or one that is no number gives the fallback.
int64_t integerOf(const nlohmann::json& object, const char* key, int64_t fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    return integerValue(*it);
}

double realOf(const nlohmann::json& object, const char* key, double fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

} // namespace

CFreezeFrame::CFreezeFrame()
    : timestampMs(QDateTime::currentMSecsSinceEpoch())
{
}

QString CFreezeFrame::boundedUserData(const QString& text, int code)
{
    // Three bytes at most per UTF-16 unit: shorter texts need no encoding.
    if (text.size() * 3 <= kMaxUserDataBytes)
        return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxUserDataBytes)
        return text;
    int end = kMaxUserDataBytes;
    while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    qWarning("[CFreezeFrame] User freeze-frame data of DTC 0x%X cut from %d to %d bytes", uint(code),
             int(utf8.size()), end);
    return QString::fromUtf8(utf8.constData(), end);
}

QString CFreezeFrame::timestampText() const
{
    return QDateTime::fromMSecsSinceEpoch(timestampMs).toString(kTimestampFormat);
}

nlohmann::json freezeFrameJson(const CFreezeFrame& f, bool withUserData)
{
    nlohmann::json mac = nlohmann::json::array();
    for (int i = 0; i < f.macLength; ++i)
        mac.push_back(int(f.mac[i]));
    nlohmann::json j = {
        {"acCurrentL1", f.acCurrentL1},
        {"acCurrentL2", f.acCurrentL2},
        {"acCurrentL3", f.acCurrentL3},
        {"acVoltageL1", f.acVoltageL1},
        {"acVoltageL2", f.acVoltageL2},
        {"acVoltageL3", f.acVoltageL3},
        {"chargingState", int(f.chargingState)},
        {"connMgrStatus", f.connMgrStatus},
        {"cpHigh", quorra::json::truncateClamped<int64_t>(f.cpHigh)},
        {"cpLow", quorra::json::truncateClamped<int64_t>(f.cpLow)},
        {"cpPlcModemStatus", f.cpPlcModemStatus},
        {"cpPwm", f.cpPwm},
        {"cpuLoad", int(f.cpuLoad)},
        {"derating", f.derating},
        {"ethernetStatus", int(f.ethernetStatus)},
        {"linuxRamFree", f.linuxRamFree},
        {"lteModemStatus", int(f.lteModemStatus)},
        {"m4coreStatus", int(f.m4coreStatus)},
        {"mac", std::move(mac)},
        {"operationTime", int(f.operationTime)},
        {"rootPart1FreeMem", f.rootPart1FreeMem},
        {"rootPart2FreeMem", f.rootPart2FreeMem},
        {"tempCable", int(f.tempCable)},
        {"tempEMMC", f.tempEMMC},
        {"tempInput", f.tempInput},
        {"tempOutput", f.tempOutput},
        {"tempRelay", f.tempRelay},
        {"tempUC", int(f.tempUC)},
        {"timestamp", f.timestampText().toStdString()},
        {"upTime", f.upTime},
        {"userdataPart1FreeMem", f.userdataPart1FreeMem},
        {"userdataPart2FreeMem", f.userdataPart2FreeMem},
        {"wifiStatus", int(f.wifiStatus)},
    };
    if (withUserData)
        j["userData"] = f.userData.toStdString();
    return j;
}

QString CFreezeFrame::toPersistencyJson() const
{
    return QString::fromStdString(freezeFrameJson(*this, true).dump());
}

bool CFreezeFrame::fromPersistencyJson(const QString& text)
{
    if (text.isEmpty())
        return false;
    const nlohmann::json j = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!j.is_object())
        return false;

    // Missing members take the defaults of a new record.
    CFreezeFrame f;
    f.acVoltageL1 = int32_t(integerOf(j, "acVoltageL1", f.acVoltageL1));
    f.acVoltageL2 = int32_t(integerOf(j, "acVoltageL2", f.acVoltageL2));
    f.acVoltageL3 = int32_t(integerOf(j, "acVoltageL3", f.acVoltageL3));
    f.acCurrentL1 = int32_t(integerOf(j, "acCurrentL1", f.acCurrentL1));
    f.acCurrentL2 = int32_t(integerOf(j, "acCurrentL2", f.acCurrentL2));
    f.acCurrentL3 = int32_t(integerOf(j, "acCurrentL3", f.acCurrentL3));
    f.operationTime = uint16_t(integerOf(j, "operationTime", 0));
    f.chargingState = uint8_t(integerOf(j, "chargingState", 0));
    f.connMgrStatus = int32_t(uint8_t(integerOf(j, "connMgrStatus", 0)));
    f.cpuLoad = uint8_t(integerOf(j, "cpuLoad", 0));
    f.rootPart1FreeMem = int32_t(integerOf(j, "rootPart1FreeMem", f.rootPart1FreeMem));
    f.rootPart2FreeMem = int32_t(integerOf(j, "rootPart2FreeMem", f.rootPart2FreeMem));
    f.userdataPart1FreeMem = int32_t(integerOf(j, "userdataPart1FreeMem", 0));
    f.userdataPart2FreeMem = int32_t(integerOf(j, "userdataPart2FreeMem", 0));
    f.cpLow = realOf(j, "cpLow", 0);
    f.cpHigh = realOf(j, "cpHigh", 0);
    f.cpPwm = int32_t(integerOf(j, "cpPwm", 0));
    f.cpPlcModemStatus = int32_t(uint8_t(integerOf(j, "cpPlcModemStatus", 0)));
    f.linuxRamFree = int32_t(integerOf(j, "linuxRamFree", 0));
    f.m4coreStatus = uint16_t(integerOf(j, "m4coreStatus", 0));
    f.wifiStatus = uint8_t(integerOf(j, "wifiStatus", 0));
    f.lteModemStatus = uint8_t(integerOf(j, "lteModemStatus", 0));
    f.ethernetStatus = uint8_t(integerOf(j, "ethernetStatus", 0));
    f.tempInput = int32_t(integerOf(j, "tempInput", 0));
    f.tempOutput = int32_t(integerOf(j, "tempOutput", 0));
    f.tempEMMC = int32_t(integerOf(j, "tempEMMC", 0));
    f.tempRelay = int32_t(integerOf(j, "tempRelay", 0));
    f.tempUC = int8_t(integerOf(j, "tempUC", 0));
    f.tempCable = int8_t(integerOf(j, "tempCable", 0));
    f.derating = int32_t(integerOf(j, "derating", 0));
    f.upTime = uint32_t(integerOf(j, "upTime", 0));

    const auto mac = j.find("mac");
    if (mac != j.end() && mac->is_array()) {
        for (const auto& byte : *mac) {
            if (f.macLength == sizeof(f.mac))
                break;
            f.mac[f.macLength++] = byte.is_number() ? uint8_t(integerValue(byte)) : 0;
        }
    }
    const auto stamp = j.find("timestamp");
    if (stamp != j.end() && stamp->is_string()) {
        const QDateTime parsed =
            QDateTime::fromString(QString::fromStdString(stamp->get<std::string>()), kTimestampFormat);
        if (parsed.isValid())
            f.timestampMs = parsed.toMSecsSinceEpoch();
    }
    const auto user = j.find("userData");
    if (user != j.end() && user->is_string())
        f.userData = QString::fromStdString(user->get<std::string>());

    *this = f;
    return true;
}

bool operator==(const CFreezeFrame& a, const CFreezeFrame& b)
{
    return freezeFrameJson(a, true) == freezeFrameJson(b, true) && a.cpLow == b.cpLow && a.cpHigh == b.cpHigh;
}
