// Two ratios of alternated pairs in one run: a 1 KiB text frame echoed through the websocket
// engine against a bare TCP echo of the same bytes, and the inflate stream against zlib's own
// raw inflate of a 64 KiB message.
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

// The same bytes over a loopback connection with plain read and write, no socket class.
class BareTcpEcho
{
public:
    BareTcpEcho()
    {
        const int server = m_pair.server.GetSocketFileDescriptor();
        m_client = m_pair.client.GetSocketFileDescriptor();
        // The socket class opens them non-blocking; plain calls block.
        for (int fd : {server, m_client})
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        m_echo = std::thread([server] {
            char buffer[kEchoSize];
            while (transfer(server, buffer, kEchoSize, false) && transfer(server, buffer, kEchoSize, true)) {
            }
        });
        std::memset(m_message, 'm', sizeof m_message);
    }
    ~BareTcpEcho()
    {
        ::shutdown(m_client, SHUT_RDWR);
        m_echo.join();
    }
    bool run()
    {
        const bool ok = transfer(m_client, m_message, kEchoSize, true) && transfer(m_client, m_answer, kEchoSize, false);
        benchmark::DoNotOptimize(m_answer);
        return ok;
    }

private:
    sendaltest::Pair m_pair;
    int m_client = -1;
    std::thread m_echo;
    char m_message[kEchoSize];
    char m_answer[kEchoSize];
};

// A text frame of the same size through the websocket engine to an echoing engine.
class WebsocketEcho
{
public:
    WebsocketEcho()
    {
        m_echo = std::thread([this] {
            websocket::CWebsocket server(m_pair.server, websocket::Role::Server, 65535);
            websocket::Frame frame;
            while (server.ReceiveFrame(frame, 5000) && frame.opCode == websocket::OpCode::Text) {
                if (!server.SendFrame(frame, 5000))
                    return;
            }
        });
        m_message.opCode = websocket::OpCode::Text;
        m_message.fin = true;
        m_message.payload = QByteArray(kEchoSize, 'm');
    }
    ~WebsocketEcho()
    {
        m_pair.client.Close();
        m_echo.join();
    }
    bool run()
    {
        const bool ok = m_client.SendFrame(m_message, 5000) && m_client.ReceiveFrame(m_answer, 5000);
        benchmark::DoNotOptimize(m_answer.payload.data());
        return ok && m_answer.payload.size() == kEchoSize;
    }

private:
    sendaltest::Pair m_pair;
    std::thread m_echo;
    websocket::CWebsocket m_client{m_pair.client, websocket::Role::Client, 65535};
    websocket::Frame m_message;
    websocket::Frame m_answer;
};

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

bool zlibRawInflate()
{
    const QByteArray& in = compressedMessage();
    static QByteArray out(65536 + 1024, '\0');
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_NO_FLUSH);
    benchmark::DoNotOptimize(zs.total_out);
    const bool ok = zs.total_out == 65536;
    inflateEnd(&zs);
    return ok;
}

bool streamInflate(utils::CZlibDecompressionStream& stream)
{
    stream.WriteNext(compressedMessage(), -15);
    benchmark::DoNotOptimize(stream.output().data());
    const bool ok = stream.output().size() == 65536;
    stream.output().clear();
    stream.EndDecompression();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The echo threads and this one take turns: on one core the echo's ratio is their work, not
    // how the scheduler spread them.
    stationtest::pinToCurrentCore();
    // Each pair of rows in alternated batches, both echo connections up all along.
    BareTcpEcho bare;
    WebsocketEcho websocket;
    stationtest::AlternatedPair echo("WebsocketEcho", "BareTcpEcho", [&] { return websocket.run(); },
                                     [&] { return bare.run(); }, {501});
    utils::CZlibDecompressionStream stream;
    stationtest::AlternatedPair inflate("StreamInflate", "ZlibRawInflate", [&] { return streamInflate(stream); },
                                        zlibRawInflate);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    bool ok = echo.report({}, 2.4);
    ok = inflate.report({}, 1.15) && ok;
    return ok ? 0 : 1;
}
