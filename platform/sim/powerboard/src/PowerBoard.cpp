#include "PowerBoard.h"

#include "bus/ciCanSignalCodec.h"
#include "bus/ciCanTables.h"
#include "stationcan/Can.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/can/raw.h>

#include <cstring>
#include <utility>
#include <vector>

namespace powerboard {

namespace {

struct SignalValue
{
    quint32 signal;
    quint64 raw;
};

// Control pilot (46 state, 47 high level, 48 PWM duty %), charge state (127 EVSE state:
// 1 A2, 2 B1, 5 C2 charging; 133 car cable detected): one row per scenario, applied in order.
struct Scenario
{
    const char* name;
    std::initializer_list<SignalValue> values;
};

// A 32 A three-phase board at rest on a 50 Hz grid: system state running, its limits
// (current limits, hardware limit and power class in 0.1 A, the current selection 15 for
// 32 A), the grid frequency of every phase in 0.01 Hz, three phases detected and connected.
const SignalValue kAtRest[] = {
    {128, 1}, {49, 320}, {50, 320}, {51, 320}, {81, 320}, {82, 320}, {71, 15},
    {62, 5000}, {63, 5000}, {64, 5000}, {124, 3}, {129, 1}, {130, 1}, {131, 1},
};

const Scenario kScenarios[] = {
    {"plug-in", {{46, 2}, {47, 9}, {48, 100}, {127, 2}, {133, 1}}},
    {"charge", {{46, 3}, {47, 6}, {48, 16}, {127, 5}, {133, 1}}},
    {"unplug", {{46, 1}, {47, 12}, {48, 100}, {127, 1}, {133, 0}}},
};

// The vehicle on the cable: in state C it draws what the station's pilot allows, up to its
// own limit, on three phases of the nominal voltage.
constexpr quint64 kStateC = 3;
constexpr double kVehicleMaxA = 16.0;
constexpr double kVoltage = 230.0;
constexpr int kMeterMs = 200;
constexpr quint32 kCpState = 46;
constexpr canid_t kSetCurrentMax = 0x210;  // the station's pilot limit of L1 in 0.1 A first
// The board allows high-level communication while the station asks for it (HLC_Request,
// bit 3 of the station's HeartBeat, answered by HLC_Allowed).
constexpr canid_t kStationHeartbeat = 0x0F0;
constexpr quint32 kHlcAllowed = 72;
// The socket lock, on a board that has one (SocketLockConfigStat not 0, none at rest): it
// follows the station's ChargeLock request (1 lock, 0 unlock) and reports LockState 1 locked,
// 2 unlocked.
constexpr quint32 kChargeLock = 11;
constexpr quint32 kLockState = 77;
constexpr quint32 kLockEquipped = 78;
constexpr quint64 kLocked = 1;
constexpr quint64 kUnlocked = 2;
// Current, voltage and active power of L1..L3; active energy of L1..L3 and their sum.
constexpr quint32 kPhaseSignals[3][3] = {{52, 53, 54}, {55, 56, 57}, {58, 59, 60}};
constexpr quint32 kMeterSignals[4] = {104, 106, 108, 110};
// What a real board reports about itself from power-on: iCAN protocol generation 3 and
// version 0x10 (96, 98), software "P0105" (97, 99-102), hardware revisions 1.0 and board id 1
// (89-95), boot loader "B0102" (84-88). The station's daemon checks the protocol version before
// it uses the board's error messages.
const SignalValue kIdentification[] = {
    {96, 3}, {98, 0x10}, {97, 'P'}, {99, '0'}, {100, '1'}, {101, '0'}, {102, '5'},
    {89, 0}, {90, 1}, {91, 0}, {92, 1}, {93, 0}, {94, 1}, {95, 1},
    {84, 'B'}, {85, '0'}, {86, '1'}, {87, '0'}, {88, '2'},
};
constexpr quint32 kIdentHwSignal = 89;

bool powerBoardMessage(quint32 message)
{
    return message >= 1 && message <= quint32(kIcanMessageCount) && ciCanMessageTable[message].sender == kIcanNodePwr;
}

} // namespace

PowerBoard::PowerBoard(QObject* parent, int cycleDivisor) : QObject(parent), m_cycleDivisor(qMax(1, cycleDivisor))
{
    for (const SignalValue& value : kIdentification) {
        const ciCanSignalDef* def = ciCanSignal(value.signal);
        ciCanPackSignal(m_images[def->message].data(), def->startBit, def->length, value.raw);
    }
}

PowerBoard::~PowerBoard()
{
    if (m_fd >= 0)
        stationcan::close(m_fd);
}

bool PowerBoard::start(const QString& interface, QString* error)
{
    const stationcan::Result fd = stationcan::openSocket(stationcan::Kind::Raw);
    if (!fd.ok()) {
        *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(fd.error)));
        return false;
    }
    m_fd = fd.value;
    for (const SignalValue& value : kAtRest)
        SetSignal(value.signal, value.raw);
    const stationcan::Result index = stationcan::interfaceIndex(m_fd, interface.toLocal8Bit().constData());
    const stationcan::Result bound = index.ok() ? stationcan::bindRaw(m_fd, index.value) : index;
    if (!bound.ok()) {
        *error = QStringLiteral("%1: %2").arg(interface, QString::fromLocal8Bit(strerror(bound.error)));
        return false;
    }
    // Only the station's messages come in.
    std::vector<can_filter> filters;
    for (quint32 message = 1; message <= quint32(kIcanMessageCount); ++message) {
        if (ciCanMessageTable[message].receiver == kIcanNodePwr)
            filters.push_back({ciCanMessageTable[message].canId, CAN_SFF_MASK});
    }
    stationcan::setOption(m_fd, SOL_CAN_RAW, CAN_RAW_FILTER, filters.data(),
                          socklen_t(filters.size() * sizeof(can_filter)));
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PowerBoard::readFrames);
    for (quint32 message = 1; message <= quint32(kIcanMessageCount); ++message) {
        if (!powerBoardMessage(message) || ciCanMessageTable[message].cycle == 0)
            continue;
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, message] { sendMessage(message); });
        timer->start(ciCanMessageTable[message].cycle / m_cycleDivisor);
        m_timers.push_back(timer);
    }
    auto* meterTimer = new QTimer(this);
    connect(meterTimer, &QTimer::timeout, this, &PowerBoard::meter);
    meterTimer->start(kMeterMs);
    m_meterClock.start();
    // The on-change identification goes out once at power-on; the cyclic one with its cycle.
    sendMessage(ciCanSignal(kIdentHwSignal)->message);
    return true;
}

QByteArray PowerBoard::image(quint32 message) const
{
    if (message < 1 || message > quint32(kIcanMessageCount))
        return {};
    return QByteArray(reinterpret_cast<const char*>(m_images[message].data()), 8);
}

bool PowerBoard::SetSignal(uint number, qulonglong raw)
{
    const ciCanSignalDef* def = ciCanSignal(number);
    if (!def || !powerBoardMessage(def->message))
        return false;
    ciCanPackSignal(m_images[def->message].data(), def->startBit, def->length, raw);
    if (ciCanMessageTable[def->message].cycle == 0)
        sendMessage(def->message);
    return true;
}

bool PowerBoard::RunScenario(const QString& name)
{
    for (const Scenario& scenario : kScenarios) {
        if (name != QLatin1String(scenario.name))
            continue;
        for (const SignalValue& value : scenario.values)
            SetSignal(value.signal, value.raw);
        return true;
    }
    return false;
}

bool PowerBoard::SetHeartbeat(const QString& mode)
{
    static const std::pair<const char*, Heartbeat> kModes[] = {
        {"normal", Heartbeat::Normal}, {"stuck", Heartbeat::Stuck}, {"skip", Heartbeat::Skip},
        {"silent", Heartbeat::Silent}};
    for (const auto& entry : kModes) {
        if (mode == QLatin1String(entry.first)) {
            m_heartbeat = entry.second;
            return true;
        }
    }
    return false;
}

QByteArray PowerBoard::Received(uint canId) const
{
    return m_received.value(canId);
}

double PowerBoard::Power() const
{
    return 3 * m_currentA * kVoltage;
}

quint64 PowerBoard::signalValue(quint32 number) const
{
    return signalIn(m_images[ciCanSignal(number)->message].data(), number);
}

quint64 PowerBoard::signalIn(const quint8* data, quint32 number)
{
    const ciCanSignalDef* def = ciCanSignal(number);
    quint8 bytes[8] = {};
    const int n = ciCanExtractSignal(data, def->startBit, def->length, bytes);
    quint64 value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void PowerBoard::meter()
{
    // Real time, whatever the cycle divisor: the energy is what the current gives per hour.
    const double hours = double(m_meterClock.restart()) / 3600000.0;
    m_energyWh += Power() * hours;
    double current = 0;
    if (signalValue(kCpState) == kStateC) {
        current = kVehicleMaxA;
        const QByteArray limits = m_received.value(kSetCurrentMax);
        if (limits.size() >= 2)
            current = qMin(current, (quint8(limits[0]) | quint8(limits[1]) << 8) / 10.0);
    }
    m_currentA = current;
    for (const auto& phase : kPhaseSignals) {
        SetSignal(phase[0], quint64(qRound(current * 10)));
        SetSignal(phase[1], quint64(qRound(kVoltage * 10)));
        SetSignal(phase[2], quint64(qRound(current * kVoltage * 10)));
    }
    for (int i = 0; i < 4; ++i)
        SetSignal(kMeterSignals[i], quint64(i < 3 ? m_energyWh / 3 : m_energyWh));
}

void PowerBoard::sendMessage(quint32 message)
{
    const ciCanMessageDef& def = ciCanMessageTable[message];
    const ciCanSignalDef* heartbeat = ciCanSignal(kHeartbeatSignal);
    if (message == heartbeat->message) {
        if (m_heartbeat == Heartbeat::Silent)
            return;
        // Normal counts one per frame, skip jumps two, stuck keeps the value.
        if (m_heartbeat != Heartbeat::Stuck)
            m_counter += m_heartbeat == Heartbeat::Skip ? 2 : 1;
        ciCanPackSignal(m_images[message].data(), heartbeat->startBit, heartbeat->length, m_counter % 8);
    }
    can_frame frame{};
    frame.can_id = def.canId;
    frame.can_dlc = def.dlc;
    std::memcpy(frame.data, m_images[message].data(), def.dlc);
    // A down interface refuses the write; the next cycle tries again.
    stationcan::write(m_fd, &frame, sizeof frame);
}

void PowerBoard::readFrames()
{
    can_frame frame{};
    if (stationcan::read(m_fd, &frame, sizeof frame) != ssize_t(sizeof frame))
        return;
    const canid_t id = frame.can_id & CAN_SFF_MASK;
    m_received.insert(id, QByteArray(reinterpret_cast<const char*>(frame.data), qMin<int>(frame.can_dlc, 8)));
    if (id == kStationHeartbeat && frame.can_dlc > 0)
        SetSignal(kHlcAllowed, (frame.data[0] >> 3) & 1);
    if (id == ciCanMessageTable[ciCanSignal(kChargeLock)->message].canId && signalValue(kLockEquipped) != 0)
        SetSignal(kLockState, signalIn(frame.data, kChargeLock) != 0 ? kLocked : kUnlocked);
}

} // namespace powerboard
