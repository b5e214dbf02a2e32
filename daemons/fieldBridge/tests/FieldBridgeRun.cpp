#include "FieldBridgeRun.h"

#include "standin/StandinClient.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include "station/runtime.h"

#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace fieldbridgetest {

FieldBridgeRun::FieldBridgeRun(const QByteArray& config)
{
    // Each run starts as after a reboot: no limit held from an earlier run in the root.
    if (!station::root().empty())
        QFile::remove(station::qpath(QStringLiteral("/run/fieldBridge.limit")));
    if (!config.isNull()) {
        QFile f(m_dir.filePath(QStringLiteral("config.yaml")));
        if (f.open(QIODevice::WriteOnly))
            f.write(config);
    }
    // The program reads "config.yaml" from its working directory.
    const QString program = stationtest::builtProgram(QStringLiteral("daemons/fieldBridge/fieldBridge"));
    m_runner = std::make_unique<stationtest::DaemonRunner>(
        QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\""), m_dir.path(), program});
}

std::unique_ptr<FieldBridgeRun> FieldBridgeRun::serving(int* port, const QString& ownKeys, const QString& sections)
{
    *port = stationtest::freePort();
    auto run = std::make_unique<FieldBridgeRun>(
        (sections + QStringLiteral("fieldBridgeConfig:\n  url: tcp://127.0.0.1:%1\n").arg(*port) + ownKeys).toUtf8());
    run->addEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session"));
    if (!run->start() || !run->waitServing()) {
        std::fprintf(stderr, "fieldBridge did not start:\n%s\n", qPrintable(run->output()));
        return nullptr;
    }
    return run;
}

FieldBridgeRun::~FieldBridgeRun()
{
    if (m_runner->isRunning())
        m_runner->terminate();
}

namespace {
const QString kStarted = QStringLiteral("Fieldbridge started");
}

bool FieldBridgeRun::start()
{
    m_startedBefore = count(kStarted);
    return m_runner->start();
}

bool FieldBridgeRun::waitServing(int timeoutMs) const
{
    return stationtest::waitFor([&] { return count(kStarted) > m_startedBefore; }, timeoutMs);
}

bool FieldBridgeRun::waitForOutput(const QString& text, int timeoutMs) const
{
    return stationtest::waitFor([&] { return output().contains(text); }, timeoutMs);
}

ModbusClient::ModbusClient(int port, int unit) : m_ctx(modbus_new_tcp("127.0.0.1", port))
{
    if (!m_ctx)
        return;
    modbus_set_slave(m_ctx, unit);
    modbus_set_response_timeout(m_ctx, 5, 0);
    m_connected = modbus_connect(m_ctx) == 0;
}

ModbusClient::~ModbusClient()
{
    if (m_ctx) {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }
}

void ModbusClient::failed()
{
    exception = errno > MODBUS_ENOBASE && errno < MODBUS_ENOBASE + 12 ? errno - MODBUS_ENOBASE : -1;
}

std::optional<std::vector<std::uint16_t>> ModbusClient::readInput(int address, int count)
{
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    exception = 0;
    if (modbus_read_input_registers(m_ctx, address, count, values.data()) != count) {
        failed();
        return std::nullopt;
    }
    return values;
}

std::optional<std::vector<std::uint16_t>> ModbusClient::readHolding(int address, int count)
{
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    exception = 0;
    if (modbus_read_registers(m_ctx, address, count, values.data()) != count) {
        failed();
        return std::nullopt;
    }
    return values;
}

bool ModbusClient::writeRegister(int address, std::uint16_t value)
{
    exception = 0;
    if (modbus_write_register(m_ctx, address, value) != 1) {
        failed();
        return false;
    }
    return true;
}

bool ModbusClient::writeRegisters(int address, const std::vector<std::uint16_t>& values)
{
    exception = 0;
    if (modbus_write_registers(m_ctx, address, int(values.size()), values.data()) != int(values.size())) {
        failed();
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> ModbusClient::raw(const std::vector<std::uint8_t>& request)
{
    if (modbus_send_raw_request(m_ctx, request.data(), int(request.size())) < 0)
        return std::nullopt;
    std::vector<std::uint8_t> answer(MODBUS_TCP_MAX_ADU_LENGTH);
    const int n = modbus_receive_confirmation(m_ctx, answer.data());
    if (n < 0)
        return std::nullopt;
    // libmodbus gives the whole ADU: drop the MBAP header up to the unit id.
    answer.resize(std::size_t(n));
    answer.erase(answer.begin(), answer.begin() + 6);
    return answer;
}

RawClient::RawClient(int port)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        close();
}

RawClient::~RawClient()
{
    close();
}

void RawClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RawClient::shutdownWrite()
{
    ::shutdown(m_fd, SHUT_WR);
}

bool RawClient::send(const std::vector<std::uint8_t>& bytes)
{
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

std::vector<std::uint8_t> RawClient::receive(std::size_t want, int timeoutMs)
{
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[512];
    while (got.size() < want) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            break;
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

bool RawClient::closedByServer(int timeoutMs)
{
    std::uint8_t buffer[64];
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return false;
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
}

int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool frameRoundTrip(int fd, const std::vector<std::uint8_t>& frame, std::size_t answerLength)
{
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
        return false;
    std::uint8_t buffer[300];
    std::size_t got = 0;
    while (got < answerLength) {
        const ssize_t n = recv(fd, buffer + got, sizeof buffer - got, 0);
        if (n <= 0 || (got == 0 && n >= 8 && (buffer[7] & 0x80)))
            return false;
        got += std::size_t(n);
    }
    return true;
}

std::vector<std::uint8_t> mbap(std::uint16_t transaction, std::uint8_t unit, const std::vector<std::uint8_t>& pdu,
                               std::uint16_t protocol)
{
    const std::uint16_t length = std::uint16_t(pdu.size() + 1);
    std::vector<std::uint8_t> out{std::uint8_t(transaction >> 8), std::uint8_t(transaction),
                                  std::uint8_t(protocol >> 8),    std::uint8_t(protocol),
                                  std::uint8_t(length >> 8),      std::uint8_t(length),
                                  unit};
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

bool ensurePeerFakes()
{
    // Kept until the process ends, like the station itself.
    static standin::StandinClient* fakes = nullptr;
    if (fakes)
        return fakes->isRunning();
    stationtest::station();
    fakes = new standin::StandinClient({QStringLiteral("--without"), QStringLiteral("de.Velmora.fieldBridge")},
                                       QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                       QStringLiteral("station.sim.PeerFakes"));
    return fakes->start()
           && fakes->setProperty(QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("cumulativeChargingDetails"),
                                 QStringLiteral(R"({"totalEnergy":1000,"totalChargingTime":10})"));
}

ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return {-1, QStringLiteral("could not start ") + program};
    // Events keep running meanwhile: an object served from this process must answer.
    stationtest::waitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        return {-1, QString::fromUtf8(p.readAll()) + QStringLiteral("(timed out)")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

} // namespace fieldbridgetest
