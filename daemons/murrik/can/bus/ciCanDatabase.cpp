#include "bus/ciCanDatabase.h"

namespace {
const std::vector<quint32> kNoEntries;

template <typename Map>
typename Map::mapped_type lookup(const Map& map, quint32 key, typename Map::mapped_type none)
{
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}
} // namespace

ciCanDatabase& ciCanDatabase::instance()
{
    static ciCanDatabase database;
    return database;
}

void ciCanDatabase::build()
{
    if (!m_canIdMessageMap.empty())
        return;
    for (int i = 1; i <= kIcanMessageCount; ++i)
        m_canIdMessageMap[ciCanMessageTable[i].canId] = quint32(i);
    for (const ciCanSignalDef& row : ciCanSignalTable) {
        m_signalMessageMap[row.signal] = row.message;
        m_messageSignalMap[row.message].push_back(row.signal);
    }
    for (int i = 1; i <= kIcanMessageCount; ++i)
        m_nodeCanIdMap[ciCanMessageTable[i].receiver].push_back(ciCanMessageTable[i].canId);
}

void ciCanDatabase::addSender(quint32 message, CanSender* sender)
{
    m_senderMap[message] = sender;
}

void ciCanDatabase::setReceiver(CanReceiver* receiver)
{
    m_receiverMap[0] = receiver;
}

void ciCanDatabase::clear()
{
    m_nodeCanIdMap.clear();
    m_senderMap.clear();
    m_receiverMap.clear();
    m_signalMessageMap.clear();
    m_messageSignalMap.clear();
    m_canIdMessageMap.clear();
}

quint32 ciCanDatabase::messageForCanId(quint32 canId) const
{
    return lookup(m_canIdMessageMap, canId, 0u);
}

quint32 ciCanDatabase::messageForSignal(quint32 signal) const
{
    return lookup(m_signalMessageMap, signal, 0u);
}

const std::vector<quint32>& ciCanDatabase::signalsOfMessage(quint32 message) const
{
    const auto it = m_messageSignalMap.find(message);
    return it == m_messageSignalMap.end() ? kNoEntries : it->second;
}

const std::vector<quint32>& ciCanDatabase::canIdsForNode(quint32 receiverNode) const
{
    const auto it = m_nodeCanIdMap.find(receiverNode);
    return it == m_nodeCanIdMap.end() ? kNoEntries : it->second;
}

CanSender* ciCanDatabase::sender(quint32 message) const
{
    return lookup(m_senderMap, message, static_cast<CanSender*>(nullptr));
}

CanReceiver* ciCanDatabase::receiver() const
{
    return lookup(m_receiverMap, 0, static_cast<CanReceiver*>(nullptr));
}
