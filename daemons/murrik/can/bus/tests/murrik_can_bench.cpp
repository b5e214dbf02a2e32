// Reception speed: control-pilot frames with one signal changing per frame, read from a socket
// in batches of 100 and decoded into forwarded values, against reading and discarding the same
// frames (target 1.4x). Also checks that an unchanged frame allocates nothing.

#include "bus/cCanFrameDecoder.h"
#include "bus/ciCanDatabase.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <linux/can.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kFrames = 10000;
constexpr int kBatch = 100;

struct Forwarder : IiCanSignalSink
{
    long count = 0;
    void onReceivediCanMessage(ICAN_SIGNAME_TYP, QByteArray& value) override
    {
        benchmark::DoNotOptimize(value.constData());
        ++count;
    }
};

struct Pair
{
    int fds[2] = {-1, -1};
    Pair() { ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds); }
    ~Pair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

// One batch of frames written to the socket and read back, each read frame consumed.
struct Frames
{
    Frames()
    {
        frame.can_id = 0x170;
        frame.can_dlc = 3;
        frame.data[0] = 0x10;
        frame.data[1] = 0x20;
    }
    template <typename Consume>
    bool run(Consume consume)
    {
        for (int k = 0; k < kBatch; ++k) {
            frame.data[2] = quint8(++duty % 101);
            if (::write(pair.fds[0], &frame, sizeof(frame)) != ssize_t(sizeof(frame)))
                return false;
        }
        for (int k = 0; k < kBatch; ++k) {
            can_frame got;
            if (::read(pair.fds[1], &got, sizeof(got)) != ssize_t(sizeof(got)))
                return false;
            consume(got);
        }
        return true;
    }
    Pair pair;
    can_frame frame{};
    int duty = 0;
};

// Allocations made while decoding 10,000 unchanged frames.
long unchangedFrameAllocations()
{
    cCanFrameDecoder decoder;
    Forwarder sink;
    const quint8 data[8] = {0x10, 0x20, 0x30};
    decoder.decode(0x170, 3, data, sink);
    const long before = stationtest::allocationCount();
    for (int i = 0; i < kFrames; ++i)
        decoder.decode(0x170, 3, data, sink);
    return stationtest::allocationCount() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ciCanDatabase::instance().build();
    bool speed = false;
    {
        cCanFrameDecoder decoder;
        Forwarder sink;
        Frames decoded, discarded;
        // The two rows' batches alternate, so a busy spell of the machine falls on both.
        const stationtest::AlternatedPair pair(
            "read_and_decode", "read_and_discard",
            [&] { return decoded.run([&](const can_frame& f) { decoder.decode(f.can_id, f.can_dlc, f.data, sink); }); },
            [&] { return discarded.run([](const can_frame& f) { benchmark::DoNotOptimize(f.data[2]); }); });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        benchmark::DoNotOptimize(sink.count);
        speed = pair.report("", 1.4);
    }
    const long probe = stationtest::allocationCount();
    benchmark::DoNotOptimize(QByteArray(64, 'x').data());
    if (stationtest::allocationCount() == probe) {
        std::printf("allocation counter not active\n");
        return 1;
    }
    const long allocations = unchangedFrameAllocations();
    std::printf("allocations for %d unchanged frames: %ld (target 0) %s\n", kFrames, allocations,
                allocations == 0 ? "met" : "missed");
    return speed && allocations == 0 ? 0 : 1;
}
