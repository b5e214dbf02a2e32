#pragma once
// What the modem supervision needs of the ISO 15118-2 stack: the link state and the key.

#include <cstdint>
#include <vector>

class VV2GTPEntity;

namespace V2G::Plc {

class IModemStack
{
public:
    virtual ~IModemStack() = default;
    virtual std::uint8_t linkState() = 0;
    // Derives the NID from the NMK and sends the set-key request to the local modem.
    virtual bool setKey(std::vector<std::uint8_t> nmk) = 0;
};

// The stack's entity, entered under its guard.
class EntityModemStack : public IModemStack
{
public:
    explicit EntityModemStack(VV2GTPEntity& entity) : m_entity(entity) {}
    std::uint8_t linkState() override;
    bool setKey(std::vector<std::uint8_t> nmk) override;

private:
    VV2GTPEntity& m_entity;
};

} // namespace V2G::Plc
