// Prints two ratios measured in one run: a 1 KiB text frame echoed through the websocket
// engine against a bare TCP echo of the same bytes (target 2.2), and the inflate stream against
// zlib's own raw inflate of a 64 KiB message (target 1.2).
#include "Loopback.h"

#include "sendal/Websocket.h"
#include "sendal/ZlibDecompressionStream.h"

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

using utils::CSocket;
using utils::Timeout;

namespace {

constexpr int kEchoSize = 1024;

// Exactly n bytes read or written with plain POSIX calls; false when the connection ends.
bool transfer(int fd, char* data, size_t n, bool send)
{
    for (size_t done = 0; done < n;) {
        const ssize_t r = send ? ::write(fd, data + done, n - done) : ::read(fd, data + done, n - done);
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

// The same bytes over the same loopback connection with plain read and write, no socket class.
void BareTcpEcho(benchmark::State& state)
{
    sendaltest::Pair pair;
    const int server = pair.server.GetSocketFileDescriptor();
    const int client = pair.client.GetSocketFileDescriptor();
    // The socket class opens them non-blocking; plain calls block.
    for (int fd : {server, client})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::thread echo([server] {
        char buffer[kEchoSize];
        while (transfer(server, buffer, kEchoSize, false) && transfer(server, buffer, kEchoSize, true)) {
        }
    });
    char message[kEchoSize];
    std::memset(message, 'm', sizeof message);
    char answer[kEchoSize];
    for (auto _ : state) {
        if (!transfer(client, message, kEchoSize, true) || !transfer(client, answer, kEchoSize, false)) {
            state.SkipWithError("echo failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    ::shutdown(client, SHUT_RDWR);
    echo.join();
}

void WebsocketEcho(benchmark::State& state)
{
    sendaltest::Pair pair;
    std::thread echo([&] {
        websocket::CWebsocket server(pair.server, websocket::Role::Server, 65535);
        websocket::Frame frame;
        while (server.ReceiveFrame(frame, 5000) && frame.opCode == websocket::OpCode::Text) {
            if (!server.SendFrame(frame, 5000))
                return;
        }
    });
    websocket::CWebsocket client(pair.client, websocket::Role::Client, 65535);
    websocket::Frame message;
    message.opCode = websocket::OpCode::Text;
    message.fin = true;
    message.payload = QByteArray(kEchoSize, 'm');
    websocket::Frame answer;
    for (auto _ : state) {
        client.SendFrame(message, 5000);
        client.ReceiveFrame(answer, 5000);
        benchmark::DoNotOptimize(answer.payload.data());
    }
    pair.client.Close();
    echo.join();
}

// A 64 KiB OCPP-like message compressed as a permessage-deflate payload (trailer included).
const QByteArray& compressedMessage()
{
    static const QByteArray compressed = [] {
        QByteArray plain;
        for (int i = 0; plain.size() < 65536; ++i)
            plain += "{\"seq\":" + QByteArray::number(i) + ",\"value\":" + QByteArray::number(i * 37 % 1000) + "},";
        plain.truncate(65536);
        z_stream zs{};
        deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(static_cast<int>(deflateBound(&zs, plain.size())) + 16, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(plain.data());
        zs.avail_in = static_cast<uInt>(plain.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_SYNC_FLUSH);
        out.truncate(out.size() - static_cast<int>(zs.avail_out));
        deflateEnd(&zs);
        return out;
    }();
    return compressed;
}

void ZlibRawInflate(benchmark::State& state)
{
    const QByteArray& in = compressedMessage();
    QByteArray out(65536 + 1024, '\0');
    for (auto _ : state) {
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        inflate(&zs, Z_NO_FLUSH);
        benchmark::DoNotOptimize(zs.total_out);
        inflateEnd(&zs);
    }
}

void StreamInflate(benchmark::State& state)
{
    const QByteArray& in = compressedMessage();
    utils::CZlibDecompressionStream stream;
    for (auto _ : state) {
        stream.WriteNext(in, -15);
        benchmark::DoNotOptimize(stream.output().data());
        if (stream.output().size() != 65536)
            state.SkipWithError("wrong inflated size");
        stream.output().clear();
        stream.EndDecompression();
    }
}

BENCHMARK(BareTcpEcho)->UseRealTime();
BENCHMARK(WebsocketEcho)->UseRealTime();
BENCHMARK(ZlibRawInflate);
BENCHMARK(StreamInflate);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    const bool echo = stationtest::reportRatio(times, "WebsocketEcho/real_time", "BareTcpEcho/real_time", 2.2);
    const bool inflate = stationtest::reportRatio(times, "StreamInflate", "ZlibRawInflate", 1.2);
    return echo && inflate ? 0 : 1;
}
