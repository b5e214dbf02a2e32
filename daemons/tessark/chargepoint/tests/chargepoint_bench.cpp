// The charge point against the bare libraries doing the same work, measured in one run:
//   idle CPU time of the initialised charge point over 20 seconds                      vs
//       a bare QCoreApplication running the same three timers (1382, 1000, 1000 ms),
//       at the same time in a child process, so both see the same machine load, every
//       thread of both on one core                                                       (2.5x)
//   NextSequenceNumber  vs  a bare SQLite REPLACE of the setting on the same file          (1.3x)
//   one hub notice of new EVSE measurements (Power, three ACPower, three ACVoltage, monitors
//       evaluated)  vs  the same seven SetValue calls made directly: an overhead over the
//       device model itself                                                              (1.6x)

#include "CChargePointImpl.h"

#include "BenchStation.h"
#include "TransactionDoubles.h"

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/IErrorHandler.h"
#include "core/SettingKey.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kIdleMs = 20000;
constexpr int kSettleMs = 1000;
// The benchmark runs itself with this flag as the bare-timer process.
constexpr char kBareTimersFlag[] = "--bare-timers-child";

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the process while the event loop runs for the idle period, once what the start
// left queued has settled.
double idleCpu()
{
    runFor(kSettleMs);
    QEventLoop loop;
    QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
    const double start = cpuSeconds();
    loop.exec();
    return cpuSeconds() - start;
}

// Each round moves every value, so every call is a change the monitors see.
MeterValues valuesOfRound(long round)
{
    const double step = double(round % 50);
    MeterValues m;
    m.powerL1 = 3600.4 + step;
    m.powerL2 = 3500.6 + step;
    m.powerL3 = 3400.2 + step;
    m.voltageL1 = 229.1 + step / 10;
    m.voltageL2 = 230.2 + step / 10;
    m.voltageL3 = 231.3 + step / 10;
    return m;
}

// The baseline process: the three timers alone, its idle CPU seconds printed on stdout.
int runBareTimers(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer a, b, c;
    a.start(1382);
    b.start(1000);
    c.start(1000);
    std::printf("%.9f\n", idleCpu());
    return 0;
}

// Every thread of this process on the core the calling one runs on, and back to where each was
// when this ends; a child started meanwhile inherits the core. Idle, the charge point's timers
// and the bare ones wake on one core alike: on cores of their own, a wake-up costs what each
// core's neighbours on the host make of it, and the ratio swung by a third between runs.
class CIdleOnOneCore
{
public:
    CIdleOnOneCore()
    {
        cpu_set_t core;
        CPU_ZERO(&core);
        CPU_SET(sched_getcpu(), &core);
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t tid = pid_t(name.toInt());
            cpu_set_t before;
            if (tid > 0 && sched_getaffinity(tid, sizeof before, &before) == 0
                && sched_setaffinity(tid, sizeof core, &core) == 0)
                m_before.push_back({tid, before});
        }
    }
    ~CIdleOnOneCore()
    {
        for (const auto& [tid, before] : m_before)
            sched_setaffinity(tid, sizeof before, &before);
    }
    CIdleOnOneCore(const CIdleOnOneCore&) = delete;
    CIdleOnOneCore& operator=(const CIdleOnOneCore&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> m_before;
};

// The bare timers in a child process, started beside the charge point's idle period. Nothing
// of it reaches this process's event loop: its answer is read once both periods are over.
class CBareTimersChild
{
public:
    ~CBareTimersChild()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }

    bool Start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        std::string flag = kBareTimersFlag;
        char* args[] = {const_cast<char*>(program.constData()), flag.data(), nullptr};
        const int failed = posix_spawn(&m_pid, program.constData(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fds[0];
        if (failed != 0)
            m_pid = -1;
        return failed == 0;
    }

    // The child's idle CPU seconds; nothing when it fails or overruns its period by far.
    std::optional<double> Finish()
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs + kIdleMs + 30000);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[64];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        int status = 0;
        const pid_t pid = m_pid;
        m_pid = -1;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || seconds <= 0)
            return std::nullopt;
        return seconds;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kBareTimersFlag) == 0)
        return runBareTimers(argc, argv);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    cpbench::Files files;
    if (!files.open())
        return 1;
    COcpp2Persistency& store = files.store;
    sqlite3* settings = files.settings;

    txtest::TestSetup setup;
    CDatabase hub(setup);
    cpbench::useCsms(hub, QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"));
    cpbench::NoErrors errors;
    ocpp::CWSGateway gateway(QStringLiteral("ocpp2.0.1"));
    auto cp = std::make_unique<CChargePointImpl>(gateway, hub, QDBusConnection(QString()), errors, store);
    if (!cp->Initialize(nullptr, setup))
        return 1;

    // Both take turns, one round at a time, so load swings hit both alike; the row is the median
    // of the rounds' ratios.
    double directSeconds = 0;
    long noticeRounds = 0;
    std::vector<double> noticeRatios;
    benchmark::RegisterBenchmark("MeasurementNotice", [&](benchmark::State& state) {
        auto& evse = cp->Model().EVSE;
        for (auto _ : state) {
            hub.SetMeterValues(valuesOfRound(2 * noticeRounds));
            const double own = stationtest::secondsOf([&] { cp->onDatabaseDataUpdated(IdMeterValuesPower); });
            const MeterValues m = valuesOfRound(2 * noticeRounds + 1);
            const double direct = stationtest::secondsOf([&] {
                evse.Power.SetValue(m.powerL1 + m.powerL2 + m.powerL3, true);
                evse.ACPowerL1.SetValue(int(m.powerL1), true);
                evse.ACPowerL2.SetValue(int(m.powerL2), true);
                evse.ACPowerL3.SetValue(int(m.powerL3), true);
                evse.ACVoltageL1.SetValue(m.voltageL1, true);
                evse.ACVoltageL2.SetValue(m.voltageL2, true);
                evse.ACVoltageL3.SetValue(m.voltageL3, true);
            });
            directSeconds += direct;
            noticeRatios.push_back(own / direct);
            ++noticeRounds;
            state.SetIterationTime(own);
        }
    })->UseManualTime()->Iterations(2000);
    stationtest::registerMeanBaseline("SevenSetValues", directSeconds, noticeRounds);

    // Its timers stop before the sequence numbers are measured.
    auto stopChargePoint = [&] {
        if (!cp)
            return;
        cp->Shutdown(0);
        cp.reset();
        gateway.RequestExit();
    };
    std::optional<double> bareSeconds;
    benchmark::RegisterBenchmark("IdleChargePoint", [&](benchmark::State& state) {
        for (auto _ : state) {
            const CIdleOnOneCore core;
            CBareTimersChild bare;
            if (!bare.Start()) {
                state.SkipWithError("the bare-timer process did not start");
                break;
            }
            state.SetIterationTime(idleCpu());
            bareSeconds = bare.Finish();
        }
        stopChargePoint();
    })->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleBareTimers", [&](benchmark::State& state) {
        for (auto _ : state) {
            // Run alone when the charge point's period was filtered out.
            if (!bareSeconds) {
                CBareTimersChild bare;
                if (bare.Start())
                    bareSeconds = bare.Finish();
            }
            if (!bareSeconds) {
                state.SkipWithError("the bare-timer process gave no CPU time");
                break;
            }
            state.SetIterationTime(*bareSeconds);
        }
    })->UseManualTime()->Iterations(1);

    // Writes wait for the disk, whose latency swings: both take turns, one number at a time.
    CChargePointImpl* sequenceSource = nullptr;
    std::unique_ptr<CChargePointImpl> sequenceOwner;
    double baselineSeconds = 0;
    long rounds = 0;
    benchmark::RegisterBenchmark("NextSequenceNumber", [&](benchmark::State& state) {
        stopChargePoint();
        ocpp::CWSGateway quiet(QStringLiteral("ocpp2.0.1"));
        sequenceOwner = std::make_unique<CChargePointImpl>(quiet, hub, QDBusConnection(QString()), errors, store);
        sequenceSource = sequenceOwner.get();
        const int key = static_cast<int>(ocpp2::SettingKey::SequenceNumber);
        static const char sql[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, NULL, ?3);";
        int sink = 0;
        for (auto _ : state) {
            const double own = stationtest::secondsOf([&] { sink += sequenceSource->NextSequenceNumber(); });
            baselineSeconds += stationtest::secondsOf([&] {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(settings, sql, sizeof sql, &s, nullptr);
                sqlite3_bind_int(s, 1, key);
                sqlite3_bind_text(s, 2, "SequenceNumber", -1, SQLITE_STATIC);
                sqlite3_bind_int64(s, 3, rounds + 1);
                sqlite3_step(s);
                sqlite3_finalize(s);
            });
            ++rounds;
            state.SetIterationTime(own);
        }
        benchmark::DoNotOptimize(sink);
        sequenceOwner.reset();
    })->UseManualTime()->Iterations(100);
    stationtest::registerMeanBaseline("SqliteReplace", baselineSeconds, rounds);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "IdleChargePoint", "IdleBareTimers", 2.5);
    ok = stationtest::reportRatio(times, "NextSequenceNumber", "SqliteReplace", 1.3) && ok;
    std::sort(noticeRatios.begin(), noticeRatios.end());
    ok = stationtest::reportRatioOf("overhead MeasurementNotice",
                                    noticeRatios.empty() ? 0 : noticeRatios[noticeRatios.size() / 2], "SevenSetValues",
                                    1.0, 1.6, "(median of " + std::to_string(noticeRatios.size()) + " rounds)")
         && ok;
    return ok ? 0 : 1;
}
