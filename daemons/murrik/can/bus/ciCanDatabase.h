#pragma once
// Lookups over the iCAN tables, filled once before any CAN thread runs. Every read is a
// find on a const map (an absent key is never inserted), so the reader threads need no lock.

#include "bus/ciCanTables.h"

#include <map>
#include <vector>

class CanSender;
class CanReceiver;

class ciCanDatabase
{
public:
    static ciCanDatabase& instance();

    // Fills the CAN id, signal and node maps from the tables; a second call changes nothing.
    void build();
    void addSender(quint32 message, CanSender* sender);
    void setReceiver(CanReceiver* receiver);
    // At daemon shutdown.
    void clear();

    quint32 messageForCanId(quint32 canId) const;          // 0: no message
    quint32 messageForSignal(quint32 signal) const;        // 0: no message
    const std::vector<quint32>& signalsOfMessage(quint32 message) const;
    const std::vector<quint32>& canIdsForNode(quint32 receiverNode) const;
    CanSender* sender(quint32 message) const;
    CanReceiver* receiver() const;
    const std::map<quint32, CanSender*>& senderMap() const { return m_senderMap; }

private:
    ciCanDatabase() = default;

    std::map<quint32, std::vector<quint32>> m_nodeCanIdMap;
    std::map<quint32, CanSender*> m_senderMap;
    std::map<quint32, CanReceiver*> m_receiverMap;
    std::map<quint32, quint32> m_signalMessageMap;
    std::map<quint32, std::vector<quint32>> m_messageSignalMap;
    std::map<quint32, quint32> m_canIdMessageMap;
};
