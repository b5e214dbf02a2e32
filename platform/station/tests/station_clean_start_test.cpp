// A clean start of the local run, once per OCPP version, as a station starts: the co-processor
// daemon initialises beside the others. Once the station is ready for a vehicle, Faultwarden
// holds no trouble code, neither active nor stored, and none after the first vehicle. Every
// descriptor a daemon opened itself is close-on-exec, and a program the co-processor daemon or
// the SECC daemon starts holds only its standard three and what the local run gave the daemon.

#include "RoadLog.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>

namespace {

using namespace stationroad;

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A process's descriptors: number -> what it refers to ("socket:[123]", a path, ...).
std::map<int, QString> descriptors(pid_t pid)
{
    std::map<int, QString> found;
    const QDir folder(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(folder.filePath(name)).constData(), target, sizeof target - 1);
        found[name.toInt()] = QString::fromLocal8Bit(target, length > 0 ? int(length) : 0);
    }
    return found;
}

// Whether the descriptor is close-on-exec, from its "flags:" line in /proc.
bool closeOnExec(pid_t pid, int fd)
{
    const QString info = text(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    const QRegularExpressionMatch flags = QRegularExpression(QStringLiteral("^flags:\\s*([0-7]+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return flags.hasMatch() && (flags.captured(1).toUInt(nullptr, 8) & O_CLOEXEC) != 0;
}

pid_t parentOf(pid_t pid)
{
    // "pid (comm) state ppid ...": the command name may hold blanks, so count from its end.
    const QString stat = text(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).section(QLatin1Char(' '), 1, 1).toInt();
}

// What a process holds beyond its standard three and what its parent holds too (what the local
// run gave it, from the test's own runner on): "fd -> target" each.
QStringList ownDescriptors(const std::map<int, QString>& held, pid_t parent, const std::function<bool(int)>& counts)
{
    QSet<QString> given;
    for (const auto& [fd, target] : descriptors(parent))
        given.insert(target);
    QStringList own;
    for (const auto& [fd, target] : held)
        if (fd > 2 && !given.contains(target) && counts(fd))
            own << QStringLiteral("%1 -> %2").arg(fd).arg(target);
    return own;
}

pid_t pidOf(const QString& root, const QString& daemon)
{
    return text(root + QStringLiteral("/run/%1.pid").arg(daemon)).trimmed().toInt();
}

// The program at the root's path, run by the daemon, lists what it was started with into
// run/inherited/<name>.<pid> and then runs as before (a missing one still fails to run).
void standInFront(const QString& root, const QString& fixedPath)
{
    const QString program = root + fixedPath;
    const QString original = program + QStringLiteral(".original");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/run/inherited")));
    if (QFile::exists(program))
        ASSERT_TRUE(QFile::rename(program, original));
    const QString lister = QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"))
                           + QStringLiteral("/platform/station/tests/station_inherited_descriptors");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nexec '%1' '%2/run/inherited/%3.'$$ '%4' \"$@\"\n")
                     .arg(lister, root, QFileInfo(program).fileName(), original)
                     .toLocal8Bit());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The lists the programs of that name wrote since the stand-in was put in front.
QStringList inheritedLists(const QString& root, const QString& name)
{
    QStringList lists;
    const QDir folder(root + QStringLiteral("/run/inherited"));
    for (const QString& file : folder.entryList({name + QStringLiteral(".*")}, QDir::Files))
        if (!file.endsWith(QLatin1String(".part")))
            lists << folder.filePath(file);
    return lists;
}

class StationCleanStart : public ::testing::TestWithParam<const char*>
{
};

TEST_P(StationCleanStart, NoTroubleCodeAndEveryDescriptorCloseOnExec)
{
    RunningStation running(GetParam());
    ASSERT_NO_FATAL_FAILURE(running.start());
    stationtest::DaemonRunner& station = running.runner;
    const QString root = running.root;
    const QJsonArray none;

    // The first vehicle waits for the station to be ready: then, and after its session, no code.
    stationtest::DaemonRunner vehicle(QStringLiteral("bash"), plugInArguments(root, QStringLiteral("2")));
    ASSERT_TRUE(vehicle.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return vehicle.output().contains(QLatin1String("plug-in: the station is ready")); },
                                     150000))
        << vehicle.output().toStdString() << station.output().toStdString();
    QJsonObject codes = troubleCodeLists(running.bus);
    EXPECT_EQ(codes.value(QLatin1String("active_dtcs")), QJsonValue(none)) << "ready: " << compact(codes);
    EXPECT_EQ(codes.value(QLatin1String("passive_dtcs")), QJsonValue(none)) << "ready: " << compact(codes);
    ASSERT_EQ(vehicle.waitForExit(150000), 0) << vehicle.output().toStdString();
    codes = troubleCodeLists(running.bus);
    EXPECT_EQ(codes.value(QLatin1String("active_dtcs")), QJsonValue(none)) << "after a vehicle: " << compact(codes);
    EXPECT_EQ(codes.value(QLatin1String("passive_dtcs")), QJsonValue(none)) << "after a vehicle: " << compact(codes);
    const QString log = text(root + QStringLiteral("/station.log"));
    EXPECT_FALSE(log.contains(QLatin1String("Set DTC 0x"))) << log.split(QLatin1Char('\n')).filter(QStringLiteral("Set DTC 0x")).join(QLatin1Char('\n')).toStdString();

    // Every daemon, having started and charged a vehicle: what it opened itself is close-on-exec.
    QStringList checked;
    for (const auto& [daemon, names] : stationDaemonLines()) {
        const pid_t pid = pidOf(root, daemon);
        if (pid <= 0 || !QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            continue;  // not built
        checked << QStringLiteral("%1 (%2 descriptors)").arg(daemon).arg(descriptors(pid).size());
        const QStringList inherited = ownDescriptors(descriptors(pid), parentOf(pid), [pid = pid](int fd) { return !closeOnExec(pid, fd); });
        EXPECT_TRUE(inherited.isEmpty()) << daemon.toStdString() << " opened without close-on-exec:\n"
                                         << inherited.join(QLatin1Char('\n')).toStdString();
    }
    std::cout << "descriptors of " << checked.join(QStringLiteral(", ")).toStdString() << std::endl;
    EXPECT_GE(checked.size(), 10);

    // A program each daemon starts at its start, the daemon started again: the co-processor
    // daemon reads its interfaces' addresses (its CP trace socket open by then), the SECC
    // daemon the modem's V2G state.
    struct Starter
    {
        const char* daemon;
        const char* program;
    };
    for (const Starter& starter : {Starter{"Murrik", "/sbin/ifconfig"}, Starter{"Brannock", "/usr/bin/setV2GPLC.sh"}}) {
        SCOPED_TRACE(starter.daemon);
        const QString daemon = QLatin1String(starter.daemon);
        const QString name = QFileInfo(QLatin1String(starter.program)).fileName();
        ASSERT_NO_FATAL_FAILURE(standInFront(root, QLatin1String(starter.program)));
        ASSERT_NO_FATAL_FAILURE(killAndAwaitRestart(station, root, daemon));
        ASSERT_TRUE(stationtest::waitFor([&] { return !inheritedLists(root, name).isEmpty(); }, 30000))
            << daemon.toStdString() << " ran no " << starter.program;
        const pid_t pid = pidOf(root, daemon);
        ASSERT_GT(pid, 0);
        for (const QString& list : inheritedLists(root, name)) {
            std::map<int, QString> held;
            for (const QString& line : text(list).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                held[line.section(QLatin1Char(' '), 0, 0).toInt()] = line.section(QLatin1Char(' '), 1);
            std::cout << starter.program << " started by " << starter.daemon << " with " << held.size() << " descriptors"
                      << std::endl;
            const QStringList own = ownDescriptors(held, parentOf(pid), [](int) { return true; });
            EXPECT_TRUE(own.isEmpty()) << starter.program << " started by " << starter.daemon << " holds its descriptors:\n"
                                       << own.join(QLatin1Char('\n')).toStdString();
        }
    }
    station.terminate(SIGTERM, 30000);
}

INSTANTIATE_TEST_SUITE_P(Ocpp, StationCleanStart, ::testing::Values("2.0.1", "1.6"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('.')).prepend(QLatin1Char('V')).toStdString();
                         });

} // namespace
