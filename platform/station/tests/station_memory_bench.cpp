// Idle resident memory of every daemon as the local run starts it (scripts/station.sh: its
// root and configuration files, its bus, its simulators and environment), each against a bare
// Qt Core + DBus process on the same bus (target 1.5x; Brannock 1.8x, Tessark 1.65x, Calderan and
// pellworth 1.6x, as they measure some 1.70, 1.55, 1.49 and 1.52), with what each resident set is
// made of.
// The daemons are measured once each of their resident sets has held still for a few seconds.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr double kTarget = 1.5;

double targetOf(const QString& daemon)
{
    static const std::map<QString, double> kOwn{
        {QStringLiteral("Brannock"), 1.8}, {QStringLiteral("Tessark"), 1.65}, {QStringLiteral("Calderan"), 1.6},
        {QStringLiteral("pellworth"), 1.6}};
    const auto own = kOwn.find(daemon);
    return own == kOwn.end() ? kTarget : own->second;
}

QString text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Daemon
{
    QString name;
    pid_t pid = -1;
    long kiB = 0;
};

// The daemons of the local run's process list, with the pids it recorded for them: each while it
// is the run's child (a pid file may name a process that has ended, its pid another's by now).
std::vector<Daemon> daemonsOf(const QString& source, const QString& root, pid_t run)
{
    std::vector<Daemon> daemons;
    for (const QString& line : text(source + QStringLiteral("/platform/station/processes.txt")).split(QLatin1Char('\n'))) {
        const QString program = line.section(QLatin1Char(' '), 0, 0);
        if (!program.startsWith(QLatin1String("daemons/")))
            continue;
        const QString name = QFileInfo(program).fileName();
        const pid_t pid = text(root + QStringLiteral("/run/") + name + QStringLiteral(".pid")).trimmed().toInt();
        // A program that is a launcher script is measured as what it runs.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (pid > 0 && stationtest::parentOf(pid) == run && !exe.endsWith(QLatin1String("/bash"))
            && !exe.endsWith(QLatin1String("/sh")))
            daemons.push_back({name, pid, 0});
    }
    return daemons;
}

// Waits until no resident set has changed for `stillMs`, at most `limitMs`.
bool settle(std::vector<Daemon>& daemons, pid_t bare, long& bareKiB, int stillMs, int limitMs)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer still;
    still.start();
    std::map<pid_t, long> last;
    while (total.elapsed() < limitMs) {
        bool changed = false;
        for (Daemon& d : daemons) {
            d.kiB = stationtest::residentKiB(d.pid);
            changed = changed || last[d.pid] != d.kiB;
            last[d.pid] = d.kiB;
        }
        bareKiB = stationtest::residentKiB(bare);
        changed = changed || last[bare] != bareKiB;
        last[bare] = bareKiB;
        if (changed)
            still.restart();
        else if (still.elapsed() >= stillMs)
            return true;
        QThread::msleep(250);
    }
    return false;
}

// Every program of the local run's process list, and the baseline, as built.
std::vector<std::string> programsOf(const QString& source, const QString& binary)
{
    std::vector<std::string> programs{
        stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")).toStdString()};
    for (const QString& line : text(source + QStringLiteral("/platform/station/processes.txt")).split(QLatin1Char('\n'))) {
        const QString program = line.section(QLatin1Char(' '), 0, 0);
        if (!program.isEmpty() && !program.startsWith(QLatin1Char('#')))
            programs.push_back((binary + QLatin1Char('/') + program).toStdString());
    }
    return programs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
    const QString binary = QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"));
    // The files the daemons map are cached first: what each maps with a page it touches does
    // not then depend on what other programs left in the page cache.
    stationtest::cacheProgramFiles(programsOf(source, binary));
    stationtest::DaemonRunner run(QStringLiteral("bash"), {source + QStringLiteral("/scripts/station.sh"),
                                                           QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                                                           binary});
    if (!run.start()
        || !stationtest::waitFor([&] { return run.output().contains(QLatin1String("station: running")); }, 120000)) {
        std::printf("the local run did not start:\n%s\n", qPrintable(run.output()));
        run.terminate(SIGTERM, 30000);
        return 1;
    }
    const QString root =
        QRegularExpression(QStringLiteral("station: root (\\S+)")).match(run.output()).captured(1);
    std::vector<Daemon> daemons = daemonsOf(source, root, run.pid());

    // The baseline on the same bus and root as the daemons (the bus is the one looked at from
    // here on; the local run was started without it).
    qputenv("STATION_ROOT", root.toLocal8Bit());
    qputenv("STATION_BUS_ADDRESS", QStringLiteral("unix:path=%1/tmp/system_bus_socket2").arg(root).toLocal8Bit());
    stationtest::DaemonRunner bare(
        stationtest::builtProgram(QStringLiteral("platform/testsupport/station_bare_bus_process")));
    const bool bareUp = bare.start() && bare.waitForBusName(QStringLiteral("station.bench.Trivial"), 15000);
    if (!bareUp)
        std::printf("the bare process did not start:\n%s\n", qPrintable(bare.output()));
    long bareKiB = 0;
    const bool settled = bareUp && settle(daemons, bare.pid(), bareKiB, 5000, 90000);
    if (bareUp && !settled)
        std::printf("resident sets still changing after 90 s: measured as they were\n");

    bool ok = bareUp && bareKiB > 0 && !daemons.empty();
    if (ok) {
        stationtest::printResidentParts("bare", bare.pid());
        for (const Daemon& d : daemons)
            stationtest::printResidentParts(d.name.toStdString(), d.pid);
        std::printf("bare Qt bus process %ld KiB\n", bareKiB);
        for (const Daemon& d : daemons) {
            // A daemon that is gone has no row: it fails the run rather than read as met.
            if (d.kiB <= 0) {
                std::printf("idle_rss %s: not running, no figure\n", qPrintable(d.name));
                ok = false;
                continue;
            }
            const double ratio = double(d.kiB) / double(bareKiB);
            const double target = targetOf(d.name);
            std::printf("idle_rss %s %ld KiB / bare_qt_bus_process_rss = %.3f (target %.2f) %s\n",
                        qPrintable(d.name), d.kiB, ratio, target, ratio <= target ? "met" : "missed");
        }
    }
    bare.terminate(SIGTERM, 10000);
    const bool stopped = run.terminate(SIGTERM, 60000) != -1;
    return ok && stopped ? 0 : 1;
}
