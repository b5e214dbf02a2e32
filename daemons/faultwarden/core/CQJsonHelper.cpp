#include "CQJsonHelper.h"

#include "CCurrentValues.h"
#include "ServiceTable.h"
#include "SystemFiles.h"

#include "jsonkeys.h"
#include "types/JsonChecks.h"
#include "types/frostline/CThermoTemperatures.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include "station/runtime.h"

#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/connman/GlobalNetworkStatusDbusInterface.h"
#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include <cstdint>

using namespace FaultwardenPeers;

namespace {

QJsonObject objectOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Truncates toward zero; beyond the 64-bit range (or NaN) saturates instead of being undefined.
int64_t truncated(double value)
{
    return quorra::json::truncateClamped<int64_t>(value);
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
// threads on one connection race inside Qt D-Bus (its last-error record is shared). The
// proxies are made once per thread; a read that fails gives the empty value of its type.
class OwnConnection
{
public:
    OwnConnection()
        : m_name(QStringLiteral("faultwarden-collect-%1").arg(quintptr(QThread::currentThreadId())))
        , connection(station::connectPrivateBus(m_name))
    {
    }
    ~OwnConnection()
    {
        connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_name);
    }

private:
    QString m_name;

public:
    QDBusConnection connection;
};

// Members go in reverse order: the proxies before their connection.
struct ThreadPeers
{
    template <class Proxy>
    std::unique_ptr<Proxy> make()
    {
        return proxyOf<Proxy>(own.connection, CQJsonHelper::kReadTimeoutMs);
    }

    OwnConnection own;
    std::unique_ptr<iCanDbusInterface> ican = make<iCanDbusInterface>();
    std::unique_ptr<SccDbusInterface> scc = make<SccDbusInterface>();
    std::unique_ptr<frostLineDbusInterface> frostLine = make<frostLineDbusInterface>();
    std::unique_ptr<CSaltmarshDBusInf> saltmarsh = make<CSaltmarshDBusInf>();
    std::unique_ptr<CPowerControllerDBusInterface> power = make<CPowerControllerDBusInterface>();
    std::unique_ptr<NetworkControllerDbusInterface> network = make<NetworkControllerDbusInterface>();
    std::unique_ptr<WifiNetworkStatusDbusInterface> wifi = make<WifiNetworkStatusDbusInterface>();
    std::unique_ptr<GlobalNetworkStatusDbusInterface> global = make<GlobalNetworkStatusDbusInterface>();
    std::unique_ptr<ModemNetworkStatusDbusInterface> modem = make<ModemNetworkStatusDbusInterface>();
    std::unique_ptr<EthernetNetworkStatusDbusInterface> ethernet = make<EthernetNetworkStatusDbusInterface>();
};

std::unique_ptr<ThreadPeers>& threadPeers()
{
    thread_local std::unique_ptr<ThreadPeers> own;
    return own;
}

ThreadPeers& peers()
{
    std::unique_ptr<ThreadPeers>& own = threadPeers();
    if (!own)
        own = std::make_unique<ThreadPeers>();
    return *own;
}

} // namespace

void CQJsonHelper::readInitialValues(CCurrentValues& current)
{
    ThreadPeers& peer = peers();
    current.setWifiStatus(peer.wifi->wifi_connection_state());
    CFreezeFrame frame;
    if (parseMac(peer.network->wifi_mac_address(), frame))
        current.setMac(frame.mac, frame.macLength);
}

void CQJsonHelper::clearPowerBoardCodes()
{
    peers().ican->setPropKomErrClearAllPowerBoardDTCs(true);
}

void CQJsonHelper::releaseThreadPeers()
{
    threadPeers().reset();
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
    ThreadPeers& peer = peers();

    const QJsonObject details = objectOf(peer.saltmarsh->cumulativeChargingDetails());
    if (!details.isEmpty())
        f.operationTime = uint16_t(uint32_t(wholeOf(details, QStringLiteral("totalChargingTime"))));

    const QJsonObject device = objectOf(peer.power->currentDeviceState());
    if (!device.isEmpty()) {
        f.upTime = uint32_t(wholeOf(device, QStringLiteral("elapsedTimeSinceStart")));
        f.userdataPart1FreeMem = int32_t(wholeOf(device, QStringLiteral("part1AvailableRom")));
        f.userdataPart2FreeMem = int32_t(wholeOf(device, QStringLiteral("part2AvailableRom")));
    }

    {
        const QByteArray text = peer.frostLine->getTemperatures().toUtf8();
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

    f.m4coreStatus = uint16_t(peer.ican->propM4CoreState());
    f.cpPlcModemStatus = peer.scc->propQCALinkState();
    f.connMgrStatus = peer.global->global_connection_state();
    f.timestampMs = QDateTime::currentMSecsSinceEpoch();
    f.wifiStatus = uint8_t(peer.wifi->wifi_connection_state());
    f.lteModemStatus = uint8_t(peer.modem->modem_state());
    f.ethernetStatus = peer.ethernet->eth_connected() ? 1 : 0;
    parseMac(peer.network->wifi_mac_address(), f);
    f.chargingState = uint8_t(peer.scc->ChargeState());

    const QJsonObject energy = objectOf(peer.ican->propjIcanEnergy());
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

    const QJsonObject cp = objectOf(peer.ican->propjIcanCP());
    if (cp.value(QStringLiteral("LevelLow")).isDouble())
        f.cpLow = cp.value(QStringLiteral("LevelLow")).toDouble();
    if (cp.value(QStringLiteral("LevelHigh")).isDouble())
        f.cpHigh = cp.value(QStringLiteral("LevelHigh")).toDouble();
    if (cp.value(QStringLiteral("PwmDuty")).isDouble())
        f.cpPwm = int32_t(truncated(cp.value(QStringLiteral("PwmDuty")).toDouble()));
    return f;
}
