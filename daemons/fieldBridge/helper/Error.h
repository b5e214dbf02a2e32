#pragma once
// Failures travel as values: a text for the log and the Modbus exception code a client gets.

#include <cstdint>
#include <string>

namespace fieldbridge {

class Error
{
public:
    // No failure.
    Error() = default;

    // The four failures of the Modbus application protocol ("illegal function" ...), code 1 to 4.
    static Error modbus(std::uint8_t exceptionCode);
    static Error illegalFunction() { return modbus(1); }
    static Error illegalDataAddress() { return modbus(2); }
    static Error illegalDataValue() { return modbus(3); }
    static Error serverDeviceFailure() { return modbus(4); }
    // Any other failure; a client sees it as exception 04.
    static Error text(std::string message);

    bool failed() const { return m_failed; }
    explicit operator bool() const { return m_failed; }
    const std::string& message() const { return m_message; }
    // 1 to 4 for the Modbus failures, 4 for every other one; 0 without a failure.
    std::uint8_t exceptionCode() const;
    // True for the Modbus failure of that code (not for other texts).
    bool isModbus(std::uint8_t exceptionCode) const { return m_failed && m_code == exceptionCode; }

    bool operator==(const Error& other) const
    {
        return m_failed == other.m_failed && m_code == other.m_code && m_message == other.m_message;
    }
    bool operator!=(const Error& other) const { return !(*this == other); }

private:
    std::string m_message;
    std::uint8_t m_code = 0; // 1 to 4 for the Modbus failures
    bool m_failed = false;
};

} // namespace fieldbridge
