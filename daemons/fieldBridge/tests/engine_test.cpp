// The frame engine and the request handler, bytes in and bytes out: framing by MBAP length,
// the function codes, protocol limits, exceptions, and the handler's gates in their order.

#include "CaptureLogger.h"

#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"
#include "modbustcp/Frame.h"
#include "modbusregisters/ModbusRegisters.h"
#include "sdDaemon/SdDaemonHandler.h"

#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace fieldbridge;
using namespace fieldbridge::modbustcp;
using Bytes = std::vector<std::uint8_t>;

Bytes adu(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu, std::uint16_t protocol = 0)
{
    const std::uint16_t length = std::uint16_t(pdu.size() + 1);
    Bytes out{std::uint8_t(transaction >> 8), std::uint8_t(transaction), std::uint8_t(protocol >> 8),
              std::uint8_t(protocol),         std::uint8_t(length >> 8),  std::uint8_t(length), unit};
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

Bytes toBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A handler that records what reaches it and answers as told.
class Recorder : public IRequestHandler
{
public:
    std::vector<RegisterRequest> registers;
    std::vector<BitRequest> bits;
    Error answer;
    int shortBy = 0;

    Error HandleCoils(const BitRequest& r, std::vector<bool>& out) override { return bit(r, out); }
    Error HandleDiscreteInputs(const BitRequest& r, std::vector<bool>& out) override { return bit(r, out); }
    Error HandleHoldingRegisters(const RegisterRequest& r, std::vector<std::uint16_t>& out) override
    {
        return word(r, out);
    }
    Error HandleInputRegisters(const RegisterRequest& r, std::vector<std::uint16_t>& out) override
    {
        return word(r, out);
    }

private:
    Error bit(const BitRequest& r, std::vector<bool>& out)
    {
        bits.push_back(r);
        if (!answer && !r.isWrite)
            for (int i = 0; i < r.quantity - shortBy; ++i)
                out.push_back(i % 3 == 0);
        return answer;
    }
    Error word(const RegisterRequest& r, std::vector<std::uint16_t>& out)
    {
        registers.push_back(r);
        if (!answer && !r.isWrite)
            for (int i = 0; i < r.quantity - shortBy; ++i)
                out.push_back(std::uint16_t(r.address + i));
        return answer;
    }
};

struct Exchange
{
    bool open;
    Bytes answer;
};

Exchange converse(IRequestHandler& handler, const Bytes& bytes)
{
    Session session(handler, "127.0.0.1:5000");
    std::string out;
    const bool open = session.receive(bytes.data(), bytes.size(), out);
    return {open, toBytes(out)};
}

TEST(FrameEngine, AnswersEachFunctionAsTheProtocolPrescribes)
{
    struct Case
    {
        const char* name;
        Bytes pdu;
        Bytes answer;
    };
    const Case cases[] = {
        {"read holding", {3, 0x01, 0x01, 0, 2}, {3, 4, 0x01, 0x01, 0x01, 0x02}},
        {"read input", {4, 0, 4, 0, 1}, {4, 2, 0, 4}},
        {"read coils packs bits from the low end", {1, 0, 0, 0, 10}, {1, 2, 0b01001001, 0b10}},
        {"read discrete inputs", {2, 0, 0, 0, 1}, {2, 1, 1}},
        {"write single register echoes", {6, 0x01, 0x05, 0x00, 0xa0}, {6, 0x01, 0x05, 0x00, 0xa0}},
        {"write single coil echoes", {5, 0, 7, 0xff, 0}, {5, 0, 7, 0xff, 0}},
        {"write multiple registers repeats address and quantity",
         {16, 0x01, 0x05, 0, 2, 4, 0, 160, 0, 60},
         {16, 0x01, 0x05, 0, 2}},
        {"write multiple coils", {15, 0, 1, 0, 9, 2, 0xff, 1}, {15, 0, 1, 0, 9}},
        {"unknown function", {0x2b, 0x0e, 1, 0}, {0xab, 1}},
        {"function 0", {0}, {0x80, 1}},
        {"range past 65535", {3, 0xff, 0xff, 0, 2}, {0x83, 2}},
        {"write range past 65535", {16, 0xff, 0xff, 0, 2, 4, 0, 1, 0, 2}, {0x90, 2}},
        {"largest register read", {4, 0xff, 0x83, 0, 125}, {}},
    };
    for (const Case& c : cases) {
        Recorder handler;
        const Exchange e = converse(handler, adu(0x1234, 1, c.pdu));
        ASSERT_TRUE(e.open) << c.name;
        ASSERT_GE(e.answer.size(), 7u) << c.name;
        const Bytes header(e.answer.begin(), e.answer.begin() + 7);
        const Bytes pdu(e.answer.begin() + 7, e.answer.end());
        EXPECT_EQ(header, (Bytes{0x12, 0x34, 0, 0, std::uint8_t((pdu.size() + 1) >> 8), std::uint8_t(pdu.size() + 1), 1}))
            << c.name;
        if (!c.answer.empty())
            EXPECT_EQ(pdu, c.answer) << c.name;
        else
            EXPECT_EQ(pdu.size(), 2u + 250u) << c.name;
    }
}

TEST(FrameEngine, HandsTheHandlerWhatTheRequestCarries)
{
    Recorder handler;
    converse(handler, adu(1, 7, {16, 0x01, 0x05, 0, 2, 4, 0, 160, 0, 60}));
    converse(handler, adu(2, 1, {6, 0x01, 0x01, 0x07, 0xd0}));
    converse(handler, adu(3, 1, {4, 0, 15, 0, 4}));
    ASSERT_EQ(handler.registers.size(), 3u);
    EXPECT_EQ(handler.registers[0].unitId, 7);
    EXPECT_EQ(handler.registers[0].address, 261);
    EXPECT_EQ(handler.registers[0].quantity, 2);
    EXPECT_TRUE(handler.registers[0].isWrite);
    EXPECT_EQ(handler.registers[0].values, (std::vector<std::uint16_t>{160, 60}));
    EXPECT_EQ(handler.registers[0].clientAddress, "127.0.0.1:5000");
    EXPECT_EQ(handler.registers[1].values, (std::vector<std::uint16_t>{2000}));
    EXPECT_EQ(handler.registers[1].quantity, 1);
    EXPECT_FALSE(handler.registers[2].isWrite);
    EXPECT_TRUE(handler.registers[2].values.empty());

    converse(handler, adu(4, 1, {15, 0, 1, 0, 9, 2, 0b10000001, 1}));
    ASSERT_EQ(handler.bits.size(), 1u);
    EXPECT_EQ(handler.bits[0].values, (std::vector<bool>{1, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(FrameEngine, HandlerFailuresBecomeExceptions)
{
    struct Case
    {
        Error error;
        int shortBy;
        std::uint8_t code;
    };
    const Case cases[] = {
        {Error::illegalFunction(), 0, 1},     {Error::illegalDataAddress(), 0, 2},
        {Error::illegalDataValue(), 0, 3},    {Error::serverDeviceFailure(), 0, 4},
        {Error::text("failed to call method: gone"), 0, 4},
        {Error(), 1, 4}, // fewer values than asked
    };
    for (const Case& c : cases) {
        Recorder handler;
        handler.answer = c.error;
        handler.shortBy = c.shortBy;
        const Exchange read = converse(handler, adu(9, 1, {4, 0, 6, 0, 3}));
        ASSERT_TRUE(read.open);
        EXPECT_EQ(Bytes(read.answer.begin() + 7, read.answer.end()), (Bytes{0x84, c.code})) << c.error.message();
        const Exchange coils = converse(handler, adu(9, 1, {1, 0, 6, 0, 3}));
        EXPECT_EQ(Bytes(coils.answer.begin() + 7, coils.answer.end()), (Bytes{0x81, c.code})) << c.error.message();
    }
}

TEST(FrameEngine, ProtocolErrorsCloseWithoutCallingTheHandler)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"protocol id 1", adu(1, 1, {4, 0, 4, 0, 1}, 1)},
        {"length 1", {0, 1, 0, 0, 0, 1, 1}},
        {"length 255", {0, 1, 0, 0, 0, 255, 1}},
        {"read of 126 registers", adu(1, 1, {4, 0, 0, 0, 126})},
        {"read of 0 registers", adu(1, 1, {3, 0, 0, 0, 0})},
        {"write of 124 registers", [] {
             Bytes pdu{16, 0, 0, 0, 124, 248};
             pdu.resize(pdu.size() + 248);
             return adu(1, 1, pdu);
         }()},
        {"read of 2001 coils", adu(1, 1, {1, 0, 0, 0x07, 0xd1})},
        {"write of 1969 coils", [] {
             Bytes pdu{15, 0, 0, 0x07, 0xb1, 247};
             pdu.resize(pdu.size() + 247);
             return adu(1, 1, pdu);
         }()},
        {"byte count not matching", adu(1, 1, {16, 0, 0, 0, 2, 3, 0, 1, 0})},
        {"read with a byte too many", adu(1, 1, {3, 0, 0, 0, 1, 0})},
    };
    for (const Case& c : cases) {
        Recorder handler;
        const Exchange e = converse(handler, c.bytes);
        EXPECT_FALSE(e.open) << c.name;
        EXPECT_TRUE(e.answer.empty()) << c.name;
        EXPECT_TRUE(handler.registers.empty() && handler.bits.empty()) << c.name;
    }
}

TEST(FrameEngine, FramesCutAnywhereAndBackToBackComeOutTheSame)
{
    Bytes stream = adu(1, 1, {0x2b, 0x0e, 1, 0, 0xaa, 0xbb}); // unknown code with payload
    const Bytes second = adu(2, 1, {4, 0, 4, 0, 2});
    stream.insert(stream.end(), second.begin(), second.end());
    Recorder whole;
    const Exchange once = converse(whole, stream);
    ASSERT_TRUE(once.open);
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        Recorder handler;
        Session session(handler, "c");
        std::string out;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(session.receive(stream.data() + at, std::min(chunk, stream.size() - at), out));
        EXPECT_EQ(toBytes(out), once.answer) << "chunk " << chunk;
        EXPECT_FALSE(session.midFrame());
    }
    // 01 for the unknown code, then the read answered.
    EXPECT_EQ(Bytes(once.answer.begin() + 7, once.answer.begin() + 9), (Bytes{0xab, 1}));
    EXPECT_EQ(Bytes(once.answer.end() - 6, once.answer.end()), (Bytes{4, 4, 0, 4, 0, 5}));
}

// The handler ----------------------------------------------------------------------------

struct Served
{
    std::int32_t version;
    std::uint8_t unit;
    Bytes pdu;
    Bytes answer;
};

class HandlerTest : public ::testing::Test
{
protected:
    Bytes serve(std::int32_t version, std::uint8_t unit, const Bytes& pdu)
    {
        FieldBridgeTcpHandler handler(version, keepAlives, [this] {
            ++updates;
            inFlightAtUpdate = !keepAlives->notifying();
        });
        const Exchange e = converse(handler, adu(5, unit, pdu));
        EXPECT_TRUE(e.open);
        return Bytes(e.answer.begin() + 7, e.answer.end());
    }

    fieldbridgetest::CaptureLogger log;
    std::shared_ptr<SdDaemonHandler> keepAlives = std::make_shared<SdDaemonHandler>(std::chrono::microseconds(0));
    int updates = 0;
    bool inFlightAtUpdate = false;
};

TEST_F(HandlerTest, GatesInTheirOrder)
{
    const Served cases[] = {
        {108, 1, {4, 0, 4, 0, 1}, {4, 2, 0x01, 0x08}},
        {100, 1, {4, 0, 4, 0, 1}, {4, 2, 0x01, 0x00}},
        {104, 1, {4, 0, 102, 0, 2}, {4, 4, 0, 0, 0, 0}},
        {108, 1, {3, 1, 3, 0, 1}, {3, 2, 0, 1}},        // 259 reads 1
        {108, 2, {4, 0, 4, 0, 1}, {0x84, 1}},           // unit id 2
        {109, 2, {4, 0, 4, 0, 1}, {0x84, 4}},           // version before unit id
        {99, 1, {4, 0, 4, 0, 1}, {0x84, 4}},            // unsupported version: no values
        {109, 1, {6, 1, 3, 0, 1}, {0x86, 2}},           // write while unsupported: refused
        {108, 1, {4, 0, 18, 0, 3}, {0x84, 2}},          // an address outside the map
        {103, 1, {4, 0, 102, 0, 1}, {0x84, 4}},         // read of a register not offered
        {103, 1, {6, 1, 3, 0, 1}, {0x86, 2}},           // write of a register not offered
        {108, 1, {6, 1, 3, 0, 1}, {0x86, 3}},           // 259 refuses every write
        {103, 1, {16, 1, 1, 0, 2, 4, 0, 9, 0, 4}, {0x90, 2}}, // 258 not offered by 103: 257 keeps its value
        {108, 1, {1, 0, 0, 0, 1}, {0x81, 1}},           // coils
        {108, 1, {2, 0, 0, 0, 1}, {0x82, 1}},           // discrete inputs
    };
    VarModbusReg257ModbusWatchdogTimeout().timeoutValue = 0;
    for (const Served& c : cases) {
        updates = 0;
        log.clear();
        EXPECT_EQ(serve(c.version, c.unit, c.pdu), c.answer) << c.version << " fc " << int(c.pdu[0]);
        EXPECT_EQ(updates, 1) << "the watchdog is fed by every request";
        EXPECT_TRUE(keepAlives->notifying()) << "keep-alives back on after every request";
    }
    EXPECT_EQ(VarModbusReg257ModbusWatchdogTimeout().timeoutValue, 0) << "a refused write touched a register";
}

TEST_F(HandlerTest, LogsWhatThePartsOfARequestDid)
{
    serve(109, 1, {4, 0, 4, 0, 1});
    EXPECT_EQ(log.messages(LogLevel::Info), std::vector<std::string>{"Register version 109 is not supported"});

    log.clear();
    serve(108, 1, {4, 0, 4, 0, 1});
    EXPECT_EQ(log.count("Value of Register 4 is 264  "), 1);
    EXPECT_EQ(log.count("Result from calling modbus register layouts version: 108"), 1);
    EXPECT_EQ(log.count("0x108"), 1);

    log.clear();
    serve(108, 1, {4, 0, 3, 0, 2});
    EXPECT_EQ(log.messages(LogLevel::Error), std::vector<std::string>{"illegal data address: 3"});

    log.clear();
    serve(108, 1, {6, 1, 3, 0, 9});
    EXPECT_EQ(log.count("Written value: 9 in Register 259"), 1);
    EXPECT_EQ(log.messages(LogLevel::Error), std::vector<std::string>{"error: illegal data value"});

    log.clear();
    serve(103, 1, {4, 0, 102, 0, 1});
    EXPECT_EQ(log.messages(LogLevel::Warning),
              std::vector<std::string>{"Register version in config.yaml file does not support the required register"});
}

TEST_F(HandlerTest, KeepAlivesPauseWhileAnyRequestIsInFlight)
{
    serve(108, 1, {4, 0, 4, 0, 1});
    EXPECT_TRUE(inFlightAtUpdate);
    // Two overlapping requests: the first to finish must not switch them back on.
    keepAlives->DisableWatchogNotify();
    serve(108, 1, {4, 0, 4, 0, 1});
    EXPECT_FALSE(keepAlives->notifying());
    keepAlives->EnableWatchDogNotify();
    EXPECT_TRUE(keepAlives->notifying());
}

// What the service manager hands over at start: the interval is taken once, a bad one is
// logged and read as none, and neither variable is left for a child to inherit.
TEST(SdDaemonInit, TakesTheIntervalOnceAndLogsOnlyWhatFails)
{
    const std::string self = std::to_string(::getpid());
    const std::string other = std::to_string(::getpid() + 1);
    struct Case
    {
        const char* usec; // nullptr: not set
        std::string pid;  // empty: not set
        const char* notifySocket;
        std::chrono::microseconds interval;
        bool intervalError;
        bool notifyError;
    } cases[] = {
        {nullptr, "", nullptr, std::chrono::microseconds(0), false, false},
        {"30000000", "", nullptr, std::chrono::seconds(30), false, false},
        {"30000000", self, nullptr, std::chrono::seconds(30), false, false},
        {"30000000", other, nullptr, std::chrono::microseconds(0), false, false},
        {"0", "", nullptr, std::chrono::microseconds(0), true, false},
        {"text", "", nullptr, std::chrono::microseconds(0), true, false},
        {"4000000", "", "/nonexistent/notify", std::chrono::seconds(4), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.usec ? c.usec : "unset") + " pid " + c.pid);
        fieldbridgetest::CaptureLogger log;
        c.usec ? ::setenv("WATCHDOG_USEC", c.usec, 1) : ::unsetenv("WATCHDOG_USEC");
        c.pid.empty() ? ::unsetenv("WATCHDOG_PID") : ::setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        c.notifySocket ? ::setenv("NOTIFY_SOCKET", c.notifySocket, 1) : ::unsetenv("NOTIFY_SOCKET");
        const std::shared_ptr<SdDaemonHandler> handler = SdDaemonHandler::Init();
        ::unsetenv("NOTIFY_SOCKET");
        ASSERT_TRUE(handler);
        EXPECT_EQ(handler->timeDuration(), c.interval);
        EXPECT_TRUE(handler->notifying());
        EXPECT_EQ(::getenv("WATCHDOG_USEC"), nullptr);
        EXPECT_EQ(::getenv("WATCHDOG_PID"), nullptr);
        int intervalErrors = 0, notifyErrors = 0;
        for (const std::string& line : log.messages(LogLevel::Error)) {
            intervalErrors += line.rfind("Failed to get watchdog time duration:", 0) == 0;
            notifyErrors += line.rfind("Failed to notify systemd:", 0) == 0;
        }
        EXPECT_EQ(intervalErrors, c.intervalError ? 1 : 0);
        EXPECT_EQ(notifyErrors, c.notifyError ? 1 : 0);
        EXPECT_EQ(log.messages(LogLevel::Error).size(), std::size_t(intervalErrors + notifyErrors));
    }
}

TEST(SdDaemonKeepAlives, EveryPassIsLoggedAndAFailedSendToo)
{
    fieldbridgetest::CaptureLogger log;
    ::setenv("NOTIFY_SOCKET", "/nonexistent/notify", 1);
    auto handler = std::make_shared<SdDaemonHandler>(std::chrono::microseconds(0));
    handler->WatchDogNotifyRoutine();
    const auto failures = [&log] {
        int n = 0;
        for (const std::string& line : log.messages(LogLevel::Error))
            n += line.rfind("Failed to notify systemd watchdog:", 0) == 0;
        return n;
    };
    // No interval: a pass once a second, each with its line, each failure with its own.
    EXPECT_TRUE(stationtest::waitFor([&] { return failures() >= 2; }, 5000));
    handler.reset(); // the task ends before the logger and the variable go
    ::unsetenv("NOTIFY_SOCKET");
    const std::vector<std::string> debug = log.messages(LogLevel::Debug);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "Notifying systemd watchdog"), failures());
    EXPECT_EQ(log.messages(LogLevel::Error).size(), std::size_t(failures()));
}

TEST(LayoutVersion, DecimalDigitsReadAsHex)
{
    const std::pair<std::int32_t, std::uint16_t> cases[] = {{108, 0x108}, {104, 0x104}, {100, 0x100}, {0, 0},
                                                            {12345, 0x2345}};
    for (const auto& [version, word] : cases)
        EXPECT_EQ(layoutVersionWord(version), word) << version;
}

} // namespace
