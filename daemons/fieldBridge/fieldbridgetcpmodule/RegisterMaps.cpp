// The two register maps: every address, the lowest layout version that offers it and its
// operation.

#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"

#include "logging/Logging.h"

namespace fieldbridge {

void FieldBridgeTcpHandler::initInputRegisterMap()
{
    const std::int32_t version = m_registerVersion;
    const auto from = [version](std::int32_t lowest) { return version >= lowest; };

    addInput(4, 4, 0, [version] {
        Logger().Debugf("Result from calling modbus register layouts version: %v", version);
        Logger().Info("0x", std::to_string(version));
        return RegisterResult::of(layoutVersionWord(version));
    });
    addInput(102, 133, 104, [from] { return from(104) ? RegisterResult::of(0) : RegisterResult::notOffered(); });
}

void FieldBridgeTcpHandler::initHoldingRegisterMap()
{
    const std::int32_t version = m_registerVersion;
    const auto from = [version](std::int32_t lowest) { return version >= lowest; };

    addHolding(259, 104, [from](const modbustcp::RegisterRequest&, bool isWrite, std::uint16_t written) {
        if (!from(104))
            return RegisterResult::notOffered();
        if (isWrite) {
            Logger().Debugf("Written value: %v in Register 259", written);
            return RegisterResult::failed(Error::illegalDataValue());
        }
        return RegisterResult::of(1);
    });
}

} // namespace fieldbridge
