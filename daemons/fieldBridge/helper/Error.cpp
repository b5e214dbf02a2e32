/*
 * Builds failure values and gives each failure a Modbus exception code, with 4 for those that have
 * none of their own.
 */
#include "helper/Error.h"

namespace fieldbridge {

Error Error::modbus(std::uint8_t exceptionCode)
{
    static const char* const texts[] = {"illegal function", "illegal data address", "illegal data value",
                                        "server device failure"};
    Error e;
    e.m_failed = true;
    // Code 2 takes texts[1]; 0 or 9 would miss the table and becomes 4.
    if (exceptionCode >= 1 && exceptionCode <= 4) {
        e.m_code = exceptionCode;
        e.m_message = texts[exceptionCode - 1];
    } else {
        e.m_code = 4;
        e.m_message = texts[3];
    }
    return e;
}

Error Error::text(std::string message)
{
    Error e;
    e.m_failed = true;
    e.m_message = std::move(message);
    return e;
}

std::uint8_t Error::exceptionCode() const
{
    if (!m_failed)
        return 0;
    // Text failures keep m_code 0, so isModbus(4) stays false for them.
    return m_code != 0 ? m_code : 4;
}

} // namespace fieldbridge
