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

// Control pilot (46 state, 47 high level, 48 PWM duty %), charge state (127 EVSE state,
// 133 car cable detected): one row per scenario, applied in order.
struct Scenario
{
    const char* name;
    std::initializer_list<SignalValue> values;
};

const Scenario kScenarios[] = {
    {"plug-in", {{46, 2}, {47, 9}, {48, 100}, {127, 2}, {133, 1}}},
    {"charge", {{46, 3}, {47, 6}, {48, 16}, {127, 3}, {133, 1}}},
    {"unplug", {{46, 1}, {47, 12}, {48, 100}, {127, 1}, {133, 0}}},
};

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
    m_received.insert(frame.can_id & CAN_SFF_MASK,
                      QByteArray(reinterpret_cast<const char*>(frame.data), qMin<int>(frame.can_dlc, 8)));
}

} // namespace powerboard
