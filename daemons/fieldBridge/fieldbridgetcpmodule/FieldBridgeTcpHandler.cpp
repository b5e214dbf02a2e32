/*
 * Answers Modbus requests by running the operation registered for each address in one of two maps,
 * which the constructor fills. Both register kinds go through handleRegisters, which feeds the
 * watchdog, checks layout version and unit, vets the whole address range, and then runs the
 * operations in ascending order, collecting their values. Coil and discrete-input requests feed
 * the watchdog too, but are then refused.
 */
#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"

#include "logging/Logging.h"
#include "sdDaemon/SdDaemonHandler.h"

namespace fieldbridge {

namespace {
constexpr std::int32_t kLowestVersion = 100;
constexpr std::int32_t kHighestVersion = 108;

// Keep-alives off for the life of one register request, back on at every way out.
class KeepAlivesPaused
{
public:
    explicit KeepAlivesPaused(SdDaemonHandler* handler) : m_handler(handler)
    {
        if (m_handler)
            m_handler->DisableWatchogNotify();
    }
    ~KeepAlivesPaused()
    {
        if (m_handler)
            m_handler->EnableWatchDogNotify();
    }
    // A copy's destructor would switch the keep-alives back on while the first guard is still in
    // use.
    KeepAlivesPaused(const KeepAlivesPaused&) = delete;
    KeepAlivesPaused& operator=(const KeepAlivesPaused&) = delete;

private:
    SdDaemonHandler* m_handler;
};
} // namespace

std::uint16_t layoutVersionWord(std::int32_t registerVersion)
{
    // 108 is served as 0x0108: each decimal digit becomes a hexadecimal one.
    std::uint32_t word = 0;
    std::uint32_t shift = 0;
    // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
    // counterpart in 32 bits. The sign is lost: -108 gives the same word as 108.
    std::uint32_t rest = registerVersion < 0 ? std::uint32_t(-std::int64_t(registerVersion)) : std::uint32_t(registerVersion);
    // Shifting a 32-bit word by 32 or more is undefined, so at most eight digits go in.
    while (rest && shift < 32) {
        word |= (rest % 10) << shift;
        rest /= 10;
        shift += 4;
    }
    // Four digits survive the cut: 12345 builds 0x12345 and gives 0x2345.
    return std::uint16_t(word & 0xffff);
}

FieldBridgeTcpHandler::FieldBridgeTcpHandler(std::int32_t registerVersion,
                                             std::shared_ptr<SdDaemonHandler> sdDaemonHandler,
                                             std::function<void()> watchdogUpdate)
    : m_registerVersion(registerVersion), m_sdDaemonHandler(std::move(sdDaemonHandler)),
      m_watchdogUpdate(std::move(watchdogUpdate))
{
    // Both functions copy m_registerVersion into the operations, so they must run after the
    // initialiser list has set it.
    initHoldingRegisterMap();
    initInputRegisterMap();
}

std::unique_ptr<FieldBridgeTcpHandler> CreateFieldBridgeTcpHandler(std::int32_t registerVersion,
                                                                   std::shared_ptr<SdDaemonHandler> sdDaemonHandler,
                                                                   std::function<void()> watchdogUpdate)
{
    return std::make_unique<FieldBridgeTcpHandler>(registerVersion, std::move(sdDaemonHandler),
                                                   std::move(watchdogUpdate));
}

Error FieldBridgeTcpHandler::HandleCoils(const modbustcp::BitRequest&, std::vector<bool>&)
{
    if (m_watchdogUpdate)
        m_watchdogUpdate();
    return Error::illegalFunction();
}

Error FieldBridgeTcpHandler::HandleDiscreteInputs(const modbustcp::BitRequest&, std::vector<bool>&)
{
    if (m_watchdogUpdate)
        m_watchdogUpdate();
    return Error::illegalFunction();
}

Error FieldBridgeTcpHandler::HandleHoldingRegisters(const modbustcp::RegisterRequest& request,
                                                    std::vector<std::uint16_t>& result)
{
    return handleRegisters(request, true, result);
}

Error FieldBridgeTcpHandler::HandleInputRegisters(const modbustcp::RegisterRequest& request,
                                                  std::vector<std::uint16_t>& result)
{
    return handleRegisters(request, false, result);
}

void FieldBridgeTcpHandler::addInput(std::uint16_t first, std::uint16_t last, std::int32_t lowestVersion,
                                    InputOperation op)
{
    // The counter is wider than an address: a 16-bit one would wrap from 65535 to 0 and never end
    // the loop if last were 65535. emplace keeps the existing entry when an address is registered
    // twice.
    for (std::uint32_t a = first; a <= last; ++a)
        m_inputRegisterMap.emplace(std::uint16_t(a), Entry<InputOperation>{lowestVersion, op});
}

void FieldBridgeTcpHandler::addHolding(std::uint16_t address, std::int32_t lowestVersion, HoldingOperation op)
{
    m_holdingRegisterMap.emplace(address, Entry<HoldingOperation>{lowestVersion, std::move(op)});
}

Error FieldBridgeTcpHandler::handleRegisters(const modbustcp::RegisterRequest& request, bool holding,
                                             std::vector<std::uint16_t>& result)
{
    // Must stay a named local: a temporary would be destroyed at the end of this statement and
    // resume the keep-alives before any register is handled.
    const KeepAlivesPaused paused(m_sdDaemonHandler.get());
    if (m_watchdogUpdate)
        m_watchdogUpdate();
    const bool write = holding && request.isWrite;
    // With an unsupported layout a read returns no error and an empty result, while a write is
    // refused.
    if (m_registerVersion < kLowestVersion || m_registerVersion > kHighestVersion) {
        Logger().Info("Register version ", m_registerVersion, " is not supported");
        return write ? Error::illegalDataAddress() : Error();
    }
    if (request.unitId != 1)
        return Error::illegalFunction();
    // The whole range first: nothing runs for a request that is refused.
    for (std::uint32_t i = 0; i < request.quantity; ++i) {
        // A range running past 65535 wraps to address 0, which neither map holds, so the lookup
        // below refuses it.
        const std::uint16_t address = std::uint16_t(request.address + i);
        std::int32_t lowest = 0;
        bool known = false;
        if (holding) {
            const auto entry = m_holdingRegisterMap.find(address);
            if ((known = entry != m_holdingRegisterMap.end()))
                lowest = entry->second.lowestVersion;
        } else {
            const auto entry = m_inputRegisterMap.find(address);
            if ((known = entry != m_inputRegisterMap.end()))
                lowest = entry->second.lowestVersion;
        }
        if (!known) {
            Logger().Errorf("%v: %v", Error::illegalDataAddress(), address);
            return Error::illegalDataAddress();
        }
        // Reads pass here, since their operations report an unoffered register themselves. For a
        // write of 257 to 259 under layout 103, register 258 needs 104, so the request is refused
        // before 257 changes.
        if (write && m_registerVersion < lowest) {
            Logger().Warn("Register version in config.yaml file does not support the required register");
            return Error::illegalDataAddress();
        }
    }
    for (std::uint32_t i = 0; i < request.quantity; ++i) {
        const std::uint16_t address = std::uint16_t(request.address + i);
        // at() finds its entry because the first loop has looked up the same addresses. A write
        // carrying fewer values than its quantity gets 0 for the rest.
        const RegisterResult r = holding ? m_holdingRegisterMap.at(address).operation(
                                               request, write, write && i < request.values.size() ? request.values[i] : 0)
                                         : m_inputRegisterMap.at(address).operation();
        if (r.error) {
            Logger().Errorf("error: %v", r.error);
            return r.error;
        }
        // An unoffered register adds nothing, so the result can be shorter than the quantity:
        // reading 14 to 16 under layout 103 gives one value.
        if (!r.supported) {
            Logger().Warn("Register version in config.yaml file does not support the required register");
            continue;
        }
        Logger().Debugf("Value of Register %v is %v  ", address, r.value);
        result.push_back(r.value);
    }
    return {};
}

} // namespace fieldbridge
