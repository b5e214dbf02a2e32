#pragma once
// Where the SDP and SLAC threads hand what they receive: the stack's entity, entered under its
// guard, or a stand-in in tests.

#include "halvard/VEnvironment.h"
#include "halvard/VV2GTPEntity.h"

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

} // namespace V2G
