#pragma once
// The request handler: input and holding registers looked up by address in two maps built
// once; coils and discrete inputs are not offered. Around every register request the
// keep-alives to the service manager pause and the Modbus watchdog is fed.
//
// A write is checked whole before any register changes: an address outside the map, a
// register the configured layout does not offer, or a layout version outside 100 to 108 is
// refused with exception 02 (a silent acknowledgement would let an energy manager believe
// its setting took). Reads of registers not offered answer 04.

#include "modbustcp/Frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace fieldbridge {

class SdDaemonHandler;

// What a register operation gives: `supported` false when the configured layout version does
// not offer the register; `value` otherwise; or an error.
struct RegisterResult
{
    bool supported = false;
    std::uint16_t value = 0;
    Error error;

    static RegisterResult of(std::uint16_t v) { return {true, v, {}}; }
    static RegisterResult notOffered() { return {}; }
    static RegisterResult failed(Error e) { return {false, 0, std::move(e)}; }
};

using InputOperation = std::function<RegisterResult()>;
// For a write, `written` is the value for this operation's own address.
using HoldingOperation =
    std::function<RegisterResult(const modbustcp::RegisterRequest& request, bool isWrite, std::uint16_t written)>;

class FieldBridgeTcpHandler : public modbustcp::IRequestHandler
{
public:
    // `watchdogUpdate` is the Modbus watchdog's input, called for every request first.
    FieldBridgeTcpHandler(std::int32_t registerVersion, std::shared_ptr<SdDaemonHandler> sdDaemonHandler,
                          std::function<void()> watchdogUpdate);

    Error HandleCoils(const modbustcp::BitRequest& request, std::vector<bool>& result) override;
    Error HandleDiscreteInputs(const modbustcp::BitRequest& request, std::vector<bool>& result) override;
    Error HandleHoldingRegisters(const modbustcp::RegisterRequest& request, std::vector<std::uint16_t>& result) override;
    Error HandleInputRegisters(const modbustcp::RegisterRequest& request, std::vector<std::uint16_t>& result) override;

    std::int32_t registerVersion() const { return m_registerVersion; }
    bool offersInput(std::uint16_t address) const { return m_inputRegisterMap.count(address) != 0; }
    bool offersHolding(std::uint16_t address) const { return m_holdingRegisterMap.count(address) != 0; }

private:
    void initHoldingRegisterMap();
    void initInputRegisterMap();
    // Both procedures; `holding` picks the map and what an operation is given.
    Error handleRegisters(const modbustcp::RegisterRequest& request, bool holding, std::vector<std::uint16_t>& result);

    // Each operation with the lowest layout version that offers its register, so that a write
    // can be refused before any register of its range is touched.
    template <typename Op>
    struct Entry
    {
        std::int32_t lowestVersion;
        Op operation;
    };
    void addInput(std::uint16_t first, std::uint16_t last, std::int32_t lowestVersion, InputOperation op);
    void addHolding(std::uint16_t address, std::int32_t lowestVersion, HoldingOperation op);

    std::unordered_map<std::uint16_t, Entry<HoldingOperation>> m_holdingRegisterMap;
    std::unordered_map<std::uint16_t, Entry<InputOperation>> m_inputRegisterMap;
    const std::int32_t m_registerVersion;
    const std::shared_ptr<SdDaemonHandler> m_sdDaemonHandler;
    const std::function<void()> m_watchdogUpdate;
};

std::unique_ptr<FieldBridgeTcpHandler> CreateFieldBridgeTcpHandler(std::int32_t registerVersion,
                                                                   std::shared_ptr<SdDaemonHandler> sdDaemonHandler,
                                                                   std::function<void()> watchdogUpdate);

// Register 4: the decimal digits of the version read as hexadecimal digits, in 16 bits.
std::uint16_t layoutVersionWord(std::int32_t registerVersion);

} // namespace fieldbridge
