// Request to response of the AC messages that do not wait, through the stack and the message
// handlers over one TCP loopback connection, against a bare echo of the same frames over that
// connection; and an Ongoing authorization, whose one-second wait the handler asks for (checked)
// but the benchmark does not sleep: sleeping it in both rows made them equal whatever the work.

#include "MessageHost.h"
#include "SessionSupport.h"
#include "SilentEnvironment.h"

#include "core/tests/ManualTimers.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using halvardtest::Bytes;

namespace {

constexpr std::uint64_t kCapturedSession = 0x0899A6647929A1B0ull;

bool readAll(int fd, std::uint8_t* into, size_t count)
{
    for (size_t got = 0; got < count;) {
        const ssize_t n = ::read(fd, into + got, count - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// One V2GTP frame from the connection; empty when it closed.
Bytes readFrame(int fd)
{
    Bytes frame(8);
    if (!readAll(fd, frame.data(), 8))
        return {};
    const std::uint32_t length = std::uint32_t(frame[4]) << 24 | std::uint32_t(frame[5]) << 16 |
                                 std::uint32_t(frame[6]) << 8 | frame[7];
    frame.resize(8 + length);
    return readAll(fd, frame.data() + 8, length) ? frame : Bytes();
}

// The station's end: the stack and the handlers, answering on the connection.
class Station : public v2gtest::Dispatching<SilentEnvironment>
{
public:
    Station()
    {
        host.persistedNext = kCapturedSession;
        host.db.setICanEVSEState(5);
    }
    int SendV2GMessage(VV2GRawMessage* message, bool) override
    {
        return int(::write(fd, message->data, message->count));
    }
    int fd = -1;
};

struct Connection
{
    int vehicle = -1;
    int station = -1;
    std::atomic<bool> echo{false};
    std::thread loop;
    Station* app = nullptr;

    bool open()
    {
        const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof at;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return false;
        vehicle = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (::connect(vehicle, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return false;
        station = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int one = 1;
        ::setsockopt(vehicle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(station, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        app->fd = station;
        loop = std::thread([this] {
            for (;;) {
                const Bytes frame = readFrame(station);
                if (frame.empty())
                    return;
                if (echo) {
                    if (::write(station, frame.data(), frame.size()) != ssize_t(frame.size()))
                        return;
                    continue;
                }
                const VV2GRawMessage raw = halvardtest::raw(frame);
                VV2GTPLock lock(app->entity);
                app->entity.Receive(&raw, ReceiveSocketV2GTP);
            }
        });
        return true;
    }
    void close()
    {
        ::shutdown(vehicle, SHUT_RDWR);
        if (loop.joinable())
            loop.join();
        ::close(vehicle);
        ::close(station);
    }
    bool exchange(const Bytes& frame) { return !ask(frame).empty(); }
    Bytes ask(const Bytes& frame)
    {
        if (::write(vehicle, frame.data(), frame.size()) != ssize_t(frame.size()))
            return {};
        return readFrame(vehicle);
    }
};

Bytes captured(const std::string& message, int occurrence = 1)
{
    for (const auto& v : halvardtest::vectors()["vectors"])
        if (v["capture"] == "ISO-2_AC_DS5366" && v["direction"] == "EV->EVSE" && v["message"] == message &&
            v["occurrence"] == occurrence)
            return halvardtest::frame(halvardtest::fromHex(v["exi_hex"].get<std::string>()));
    return {};
}

// Handshake through charge parameters: the requests answered without a wait when the vehicle
// is authorized and the tariff sheriff has no source.
const char* const kSetUp[] = {"supportedAppProtocolReq",    "SessionSetupReq",  "ServiceDiscoveryReq",
                              "PaymentServiceSelectionReq", "AuthorizationReq", "ChargeParameterDiscoveryReq"};

// The set-up, then power delivery in C2: the stack takes ChargingStatus over and over.
bool toCharging(Connection& c)
{
    for (const char* message : kSetUp)
        if (!c.exchange(captured(message)))
            return false;
    return c.exchange(captured("PowerDeliveryReq"));
}

// The handshake through payment selection with the vehicle not yet authorized: each
// AuthorizationReq is answered Ongoing after the protocol's one-second wait. The wait is asked,
// not slept, and the clock stands still over it, so that request after request stays within the
// authorization window.
bool toAuthorization(Connection& c, Station& app)
{
    app.host.db.setChargingAllowed(false);
    app.host.onSleep = [&app](qint64) { app.host.now -= app.host.sleeps.back(); };
    for (const char* message : kSetUp)
        if (std::string(message) == "AuthorizationReq")
            return true;
        else if (!c.exchange(captured(message)))
            return false;
    return false;
}

constexpr int kOngoing = 2;

// 0 the set-up (six requests), 1 ChargingStatus, 2 an Ongoing authorization (kOngoing).
std::vector<Bytes> requestsOf(int kind)
{
    std::vector<Bytes> out;
    if (kind == 0)
        for (const char* message : kSetUp)
            out.push_back(captured(message));
    else
        out.push_back(captured(kind == kOngoing ? "AuthorizationReq" : "ChargingStatusReq"));
    return out;
}

// One kind's connection: its requests answered by the stack, or echoed by the same loop thread
// (how long a wake takes depends on where the scheduler keeps the thread).
struct Row
{
    // An error text; empty when the row is ready.
    std::string open(int rowKind)
    {
        kind = rowKind;
        c.app = &app;
        if (!c.open())
            return "no loopback connection";
        if (kind == kOngoing ? !toAuthorization(c, app) : kind != 0 && !toCharging(c))
            return "the session did not reach its state";
        requests = requestsOf(kind);
        if (kind == 0) {
            // A whole set-up answered for real; the session is stopped for the next one.
            std::string codes;
            for (const Bytes& request : requests)
                codes += halvardtest::responseCode(halvardtest::decodeSent(c.ask(request))) + " ";
            if (codes.find("FAILED") != std::string::npos || codes.find("  ") != std::string::npos)
                return "answered " + codes;
            stop();
        } else {
            // The request is answered for real, not refused as out of sequence, and Ongoing when
            // it has to wait, after asking for the one-second wait.
            const size_t sleepsBefore = app.host.sleeps.size();
            const nlohmann::json answer = halvardtest::decodeSent(c.ask(requests.front()));
            const std::string code = halvardtest::responseCode(answer);
            const nlohmann::json* processing = halvardtest::findKey(answer, "EVSEProcessing");
            const bool waited = app.host.sleeps.size() == sleepsBefore + 1 && app.host.sleeps.back() == 1000;
            if (code != "OK" || (kind == kOngoing && !(processing && processing->is_number() && *processing != 0 && waited)))
                return "answered " + answer.dump();
        }
        ready = true;
        return {};
    }
    void stop()
    {
        VV2GTPLock lock(app.entity);
        app.entity.StopSession(app.host.id, false);
        app.host.persistedNext = kCapturedSession;
    }
    // A few rounds: one round trip to the loop thread and back swings with the scheduler.
    bool run(bool echo)
    {
        if (!ready)
            return false;
        c.echo = echo;
        for (int round = 0; round < kRounds; ++round) {
            for (const Bytes& request : requests)
                if (!c.exchange(request))
                    return false;
            // The next set-up starts a new session on the same connection.
            if (kind == 0 && !echo)
                stop();
        }
        return true;
    }
    static constexpr int kRounds = 4;
    ~Row() { c.close(); }

    int kind = 0;
    bool ready = false;
    Station app;
    Connection c;
    std::vector<Bytes> requests;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    // Quiet: the handlers log every request.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    bool ok = true;
    {
        // range: 0 the set-up (six requests and the session's stop), 1 ChargingStatus, 2 an
        // Ongoing authorization. Each row's batches alternate with its echo's, so a busy spell of
        // the machine falls on both.
        Row rows[3];
        std::vector<std::unique_ptr<stationtest::AlternatedPair>> pairs;
        for (int kind = 0; kind < 3; ++kind) {
            const std::string error = rows[kind].open(kind);
            if (!error.empty())
                std::fprintf(stderr, "kind %d: %s\n", kind, error.c_str());
            const std::string arg = "/" + std::to_string(kind);
            pairs.push_back(std::make_unique<stationtest::AlternatedPair>(
                "BM_HandlersAnswer" + arg, "BM_BareEcho" + arg, [row = &rows[kind]] { return row->run(false); },
                [row = &rows[kind]] { return row->run(true); }));
        }
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        qInstallMessageHandler(nullptr);
        const double targets[] = {2.0, 1.9, 1.5};
        for (int kind = 0; kind < 3; ++kind)
            ok = pairs[size_t(kind)]->report("", targets[kind]) && ok;
    }
    return ok ? 0 : 1;
}
