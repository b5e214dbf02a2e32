#include "CQJsonHelper.h"

#include "CCurrentValues.h"
#include "ServiceTable.h"
#include "SystemFiles.h"

#include "jsonkeys.h"
#include "types/frostline/CThermoTemperatures.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include "station/runtime.h"

#include <cstdint>

using namespace FaultwardenPeers;

namespace {

QJsonObject objectOf(const QVariant& value)
{
    return QJsonDocument::fromJson(value.toString().toUtf8()).object();
}

// Truncates toward zero; beyond the 64-bit range (or NaN) saturates instead of being undefined.
int64_t truncated(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// Whole number of a JSON member, truncated; 0 when missing.
int64_t wholeOf(const QJsonObject& object, const QString& key)
{
    return truncated(object.value(key).toDouble(0));
}

} // namespace

void CCurrentValues::setWifiStatus(int64_t state)
{
    m_wifiStatus.store(state < 0 || state >= 255 ? 255 : uint8_t(state), std::memory_order_relaxed);
}

void CCurrentValues::setMac(const uint8_t* bytes, uint8_t length)
{
    uint64_t packed = uint64_t(length) << 48;
    for (uint8_t i = 0; i < length && i < 6; ++i)
        packed |= uint64_t(bytes[i]) << (8 * i);
    m_mac.store(packed, std::memory_order_relaxed);
}

CFreezeFrame CCurrentValues::snapshot() const
{
    CFreezeFrame frame;
    frame.cpuLoad = m_cpuLoad.load(std::memory_order_relaxed);
    frame.wifiStatus = m_wifiStatus.load(std::memory_order_relaxed);
    const uint64_t mac = m_mac.load(std::memory_order_relaxed);
    frame.macLength = uint8_t(std::min<uint64_t>((mac >> 48) & 0xFF, 6));
    for (int i = 0; i < frame.macLength; ++i)
        frame.mac[i] = uint8_t(mac >> (8 * i));
    return frame;
}

CQJsonHelper::CQJsonHelper(const CCurrentValues& current)
    : m_current(current)
{
}

namespace {

// Each pool thread reads over a bus connection of its own: blocking calls from several
// threads on one connection race inside Qt D-Bus (its last-error record is shared).
class ThreadConnection
{
public:
    ThreadConnection()
        : m_name(QStringLiteral("faultwarden-collect-%1").arg(quintptr(QThread::currentThreadId())))
        , m_connection(station::connectPrivateBus(m_name))
    {
    }
    ~ThreadConnection()
    {
        m_connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_name);
    }
    QDBusConnection& connection() { return m_connection; }

private:
    QString m_name;
    QDBusConnection m_connection;
};

} // namespace

QVariant CQJsonHelper::readProperty(const Address& peer, const char* property) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(peer.service), QLatin1String(peer.path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    call << QLatin1String(peer.interface) << QLatin1String(property);
    thread_local ThreadConnection own;
    const QDBusMessage reply = own.connection().call(call, QDBus::Block, kReadTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool CQJsonHelper::parseMac(const QString& text, CFreezeFrame& frame)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok, 16);
        frame.mac[i] = ok ? uint8_t(value) : 0;
    }
    frame.macLength = 6;
    return true;
}

CFreezeFrame CQJsonHelper::collect() const
{
    CFreezeFrame f = m_current.snapshot();

    const QJsonObject details = objectOf(readProperty(kSaltmarsh, Property::chargingDetails));
    if (!details.isEmpty())
        f.operationTime = uint16_t(uint32_t(wholeOf(details, QStringLiteral("totalChargingTime"))));

    const QJsonObject device = objectOf(readProperty(kPowerController, Property::deviceState));
    if (!device.isEmpty()) {
        f.upTime = uint32_t(wholeOf(device, QStringLiteral("elapsedTimeSinceStart")));
        f.userdataPart1FreeMem = int32_t(wholeOf(device, QStringLiteral("part1AvailableRom")));
        f.userdataPart2FreeMem = int32_t(wholeOf(device, QStringLiteral("part2AvailableRom")));
    }

    {
        const QByteArray text = readProperty(kFrostLine, Property::temperatures).toString().toUtf8();
        QJsonParseError error{};
        QJsonObject object = QJsonDocument::fromJson(text, &error).object();
        if (error.error != QJsonParseError::NoError) {
            qWarning("[CQJsonHelper] Invalid JSON string! Returning empty object.");
            object = QJsonObject();
        }
        FrostLine::Data::CThermoTemperatures temperatures;
        temperatures.Deserialize(object);
        f.tempInput = int8_t(truncated(temperatures.InputPath));
        f.tempOutput = int8_t(truncated(temperatures.OutputPath));
        f.tempEMMC = int8_t(truncated(temperatures.EMMC));
        f.tempRelay = int8_t(truncated(temperatures.Relais));
        f.tempUC = int8_t(truncated(temperatures.PwrMCU));
        f.derating = int8_t(temperatures.ReductionPercentage);
    }

    const int32_t rootFree = SystemFiles::rootFreeMiB();
    if (SystemFiles::bootedRootDevice().contains(QLatin1String("/dev/mmcblk3p5")))
        f.rootPart2FreeMem = rootFree;
    else
        f.rootPart1FreeMem = rootFree;
    f.linuxRamFree = SystemFiles::memFreeMiB();

    f.m4coreStatus = uint16_t(readProperty(kICan, Property::m4CoreState).toUInt());
    f.cpPlcModemStatus = readProperty(kScc, Property::qcaLinkState).toInt();
    f.connMgrStatus = readProperty(kGlobalStatus, Property::globalState).toInt();
    f.timestampMs = QDateTime::currentMSecsSinceEpoch();
    f.wifiStatus = uint8_t(readProperty(kWifiStatus, Property::wifiState).toInt());
    f.lteModemStatus = uint8_t(readProperty(kModemStatus, Property::modemState).toInt());
    f.ethernetStatus = readProperty(kEthernetStatus, Property::ethConnected).toBool() ? 1 : 0;
    parseMac(readProperty(kNetworkController, Property::wifiMac).toString(), f);
    f.chargingState = uint8_t(readProperty(kScc, Property::chargeState).toInt());

    const QJsonObject energy = objectOf(readProperty(kICan, Property::icanEnergy));
    {
        namespace keys = jsonkeys_iCAN::json_currentChanged;
        const QString* phases[] = {&keys::phaseL1, &keys::phaseL2, &keys::phaseL3};
        int32_t* volts[] = {&f.acVoltageL1, &f.acVoltageL2, &f.acVoltageL3};
        int32_t* amperes[] = {&f.acCurrentL1, &f.acCurrentL2, &f.acCurrentL3};
        for (int i = 0; i < 3; ++i) {
            const QJsonValue phase = energy.value(*phases[i]);
            if (!phase.isObject())
                continue;
            const QJsonValue v = phase.toObject().value(keys::volts);
            const QJsonValue a = phase.toObject().value(keys::ampere);
            if (v.isDouble())
                *volts[i] = int32_t(truncated(v.toDouble()));
            if (a.isDouble())
                *amperes[i] = int32_t(truncated(a.toDouble()));
        }
    }

    const QJsonObject cp = objectOf(readProperty(kICan, Property::icanCP));
    if (cp.value(QStringLiteral("LevelLow")).isDouble())
        f.cpLow = cp.value(QStringLiteral("LevelLow")).toDouble();
    if (cp.value(QStringLiteral("LevelHigh")).isDouble())
        f.cpHigh = cp.value(QStringLiteral("LevelHigh")).toDouble();
    if (cp.value(QStringLiteral("PwmDuty")).isDouble())
        f.cpPwm = int32_t(truncated(cp.value(QStringLiteral("PwmDuty")).toDouble()));
    return f;
}
