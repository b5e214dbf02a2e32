#pragma once
// The fieldBridge program in a working directory of its own (where it reads "config.yaml"),
// with a Modbus client on libmodbus and a raw TCP client for what libmodbus cannot send.

#include "stationtest/DaemonRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <modbus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace fieldbridgetest {

class FieldBridgeRun
{
public:
    // `config` null: no "config.yaml" at all.
    explicit FieldBridgeRun(const QByteArray& config = QByteArray());
    // A program listening on a free port of 127.0.0.1 (set into `port`), with more keys of
    // `fieldBridgeConfig` and more sections; null when it did not come up (a test failure).
    static std::unique_ptr<FieldBridgeRun> serving(int* port, const QString& ownKeys = QString(),
                                                   const QString& sections = QString());
    ~FieldBridgeRun();

    void addEnvironment(const QString& assignment) { m_runner->addEnvironment(assignment); }
    bool start();
    // Waits for a line of its output that holds the text.
    bool waitForOutput(const QString& text, int timeoutMs = 10000) const;
    // Until the latest start listens ("Fieldbridge started"). The output goes on across
    // starts, and a restarted program serves its bus object before it listens.
    bool waitServing(int timeoutMs = 20000) const;
    QString output() const { return m_runner->output(); }
    int count(const QString& text) const { return output().count(text); }
    stationtest::DaemonRunner& runner() { return *m_runner; }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<stationtest::DaemonRunner> m_runner;
    int m_startedBefore = 0; // the lines of earlier starts
};

// libmodbus as the client. Reads give the values, or nothing with `exception` set (the
// exception code, or -1 for another failure).
class ModbusClient
{
public:
    explicit ModbusClient(int port, int unit = 1);
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool connected() const { return m_connected; }
    std::optional<std::vector<std::uint16_t>> readInput(int address, int count);
    std::optional<std::vector<std::uint16_t>> readHolding(int address, int count);
    bool writeRegister(int address, std::uint16_t value);
    bool writeRegisters(int address, const std::vector<std::uint16_t>& values);
    // A raw request (unit id, then the PDU); the answer PDU with the unit id in front.
    std::optional<std::vector<std::uint8_t>> raw(const std::vector<std::uint8_t>& request);
    int exception = 0;

private:
    void failed();
    modbus_t* m_ctx;
    bool m_connected = false;
};

// A plain TCP connection for bytes libmodbus will not send.
class RawClient
{
public:
    explicit RawClient(int port);
    ~RawClient();
    bool connected() const { return m_fd >= 0; }
    bool send(const std::vector<std::uint8_t>& bytes);
    // Reads what comes within the time; stops early once `want` bytes are there.
    std::vector<std::uint8_t> receive(std::size_t want, int timeoutMs);
    // True once the server closed the connection (within the time).
    bool closedByServer(int timeoutMs);
    void close();
    // The client stops sending; the connection stays open for reading.
    void shutdownWrite();

private:
    int m_fd = -1;
};

// A TCP connection to 127.0.0.1 without send delay, for benchmarks; -1 when refused.
int connectLoopback(int port);
// Sends the frame and reads an answer of that length; false on an exception answer or a
// closed connection.
bool frameRoundTrip(int fd, const std::vector<std::uint8_t>& frame, std::size_t answerLength);

// An MBAP frame around a PDU.
std::vector<std::uint8_t> mbap(std::uint16_t transaction, std::uint8_t unit, const std::vector<std::uint8_t>& pdu,
                               std::uint16_t protocol = 0);

// The peer fakes on the test's bus with what the program needs to finish its start-up (the
// provider backend's energy total), started once per test binary.
bool ensurePeerFakes();

// Runs a program to its end; its standard output and error together, and its exit status.
struct ToolResult
{
    int status;
    QString output;
};
ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs = 15000);

} // namespace fieldbridgetest
