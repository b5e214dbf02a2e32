// Answer times over ISO-TP on the user-space CAN bus. A request answered from local state
// (an unknown identifier, 0x7F 0x22 0x13) against a bare ISO-TP echo of the same three bytes
// through the same bus (target 1.7x); and the first answer (0x78) of an EEPROM read, whose
// 99th percentile must stay within the 50 ms a tester waits (ISO 14229 P2server).

#include "UdsRig.h"

#include "stationcan/Can.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/CanBus.h"
#include "stationtest/ScratchRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const QByteArray kLocalRequest = QByteArray::fromHex("221234");

// One request out and its answer back; false on a lost or wrong-sized answer.
bool roundTrip(int fd, const QByteArray& request, int expectedSize)
{
    if (stationcan::write(fd, request.constData(), size_t(request.size())) != request.size())
        return false;
    char answer[4096];
    return stationtest::readRecord(fd, answer, sizeof(answer), 2000) == expectedSize;
}

// A bare ISO-TP echo on a thread of its own and its tester's socket.
struct BareEcho
{
    BareEcho()
    {
        echoer = std::thread([this] {
            char buffer[4096];
            while (!stop) {
                const ssize_t n = stationtest::readRecord(echo, buffer, sizeof(buffer), 50);
                if (n > 0)
                    stationcan::write(echo, buffer, size_t(n));
            }
        });
    }
    ~BareEcho()
    {
        stop = true;
        echoer.join();
        stationcan::close(echo);
        stationcan::close(tester);
    }
    const int echo = stationtest::openIsoTpSocket(0x350, 0x351);
    const int tester = stationtest::openIsoTpSocket(0x351, 0x350);
    std::atomic<bool> stop{false};
    std::thread echoer;
};

// The UDS path lives on its own threads; the benchmark thread plays the tester.
struct UdsPath
{
    UdsRig rig{1000};
    int tester = stationtest::openIsoTpSocket(0x251, 0x250);
    ~UdsPath() { stationcan::close(tester); }
};

// Milliseconds to the first answer of each of n EEPROM reads; each is then completed.
std::vector<double> firstAnswerTimes(UdsPath& path, int n)
{
    std::vector<double> times;
    const QByteArray read = QByteArray::fromHex("221184");
    path.rig.eeprom->setMemMapValue(EEP_DEV_SYS_HOST_NAME, "bench-host");
    for (int i = 0; i < n; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!roundTrip(path.tester, read, 3))
            return {};
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        QMetaObject::invokeMethod(path.rig.app.get(), [&path] { path.rig.app->onMemReadConf(EEP_DEV_SYS_HOST_NAME); });
        char answer[64];
        if (stationtest::readRecord(path.tester, answer, sizeof(answer), 2000) != 13)
            return {};
    }
    return times;
}

// Thousands of requests: their log lines would drown the report.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    qInstallMessageHandler(quiet);
    stationtest::ScratchRoot root;
    stationtest::CanBus bus(root);
    if (!bus.started()) {
        std::printf("canbus did not start\n");
        return 1;
    }
    // The application's thread runs the event loop of this process on a thread of its own.
    QThread appThread;
    auto path = std::make_unique<UdsPath>();
    if (!path->rig.start() || path->tester < 0) {
        std::printf("UDS path did not start\n");
        return 1;
    }
    path->rig.app->moveToThread(&appThread);
    appThread.start();

    bool ok = false;
    {
        BareEcho bare;
        // The two rows' batches alternate, so a busy spell of the bus or the machine falls on both.
        const stationtest::AlternatedPair pair("uds_local_answer", "bare_isotp_echo",
                                               [&] { return roundTrip(path->tester, kLocalRequest, 3); },
                                               [&] { return roundTrip(bare.tester, kLocalRequest, 3); });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("", 1.7);
    }

    std::vector<double> first = firstAnswerTimes(*path, 200);
    if (first.empty()) {
        std::printf("first answers: lost\n");
        ok = false;
    } else {
        std::sort(first.begin(), first.end());
        const double p99 = first[size_t(double(first.size() - 1) * 0.99)];
        std::printf("first answer p99 %.2f ms over %zu reads (target 50 ms, bound: the answer time a tester waits, "
                    "P2server) %s\n",
                    p99, first.size(), p99 <= 50.0 ? "met" : "missed");
    }
    QMetaObject::invokeMethod(path->rig.app.get(), [&] { path->rig.app->moveToThread(qapp.thread()); },
                              Qt::BlockingQueuedConnection);
    appThread.quit();
    appThread.wait();
    path.reset();
    return ok ? 0 : 1;
}
