#pragma once
// Where the SDP and SLAC threads hand what they receive: the stack's entity, entered under its
// guard, or a stand-in in tests.

#include "halvard/MMEFrame.h"
#include "halvard/VEnvironment.h"
#include "halvard/VV2GTPEntity.h"

#include <QDebug>

#include <atomic>
#include <cstdint>

namespace V2G {

class IStackReceiver
{
public:
    virtual ~IStackReceiver() = default;
    // True when the stack accepted the message (for SDP: a discovery request).
    virtual bool receive(const VV2GRawMessage& message, ReceiveSocketType socket) = 0;
    virtual void receiveEthernet(unsigned length, const std::uint8_t* frame) = 0;
};

class EntityReceiver : public IStackReceiver
{
public:
    explicit EntityReceiver(VV2GTPEntity& entity) : m_entity(entity) {}
    bool receive(const VV2GRawMessage& message, ReceiveSocketType socket) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_entity.Guard());
        return m_entity.Receive(&message, socket);
    }
    void receiveEthernet(unsigned length, const std::uint8_t* frame) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_entity.Guard());
        m_entity.ReceiveEthernet(length, frame);
    }

private:
    VV2GTPEntity& m_entity;
};

// Hands on a vehicle's CM_SLAC_PARM.REQ only while the attempt is open for a vehicle, and every
// other frame always (the modem's answers are awaited while the station's new key settles). A
// vehicle matched before that key is confirmed would get a network the key wait then finds up,
// or the one that key replaces.
class SlacGate : public IStackReceiver
{
public:
    SlacGate(IStackReceiver& stack, const std::atomic<bool>& open) : m_stack(stack), m_open(open) {}
    bool receive(const VV2GRawMessage& message, ReceiveSocketType socket) override
    {
        return m_stack.receive(message, socket);
    }
    void receiveEthernet(unsigned length, const std::uint8_t* frame) override
    {
        const bool open = m_open;
        if (!open && length > 16 && (frame[15] | frame[16] << 8) == MMEFrame::CM_SLAC_PARM_REQ) {
            if (!m_refused.exchange(true))
                qInfo("[SCC] CM_SLAC_PARM.REQ before the station is ready for a vehicle: not answered");
            return;
        }
        if (open)
            m_refused = false;
        m_stack.receiveEthernet(length, frame);
    }

private:
    IStackReceiver& m_stack;
    const std::atomic<bool>& m_open;
    std::atomic<bool> m_refused{false};
};

} // namespace V2G
