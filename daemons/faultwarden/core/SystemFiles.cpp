/*
 * Samples processor time, memory, free disk space and the boot device for a freeze frame. Each
 * reader opens its source anew and reports failure through its return value, not an error. The
 * processor load takes two samples, which the caller keeps, because the kernel's counters only
 * have meaning as a difference.
 */
#include "SystemFiles.h"

#include "station/runtime.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sys/statvfs.h>

namespace SystemFiles {

CpuSample readCpuSample()
{
    CpuSample sample{};
    QFile file(station::qpath(QStringLiteral("/proc/stat")));
    if (!file.open(QIODevice::ReadOnly))
        return sample;
    static const QRegularExpression kAggregate(
        QStringLiteral("cpu\\d?\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+"));
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine(256)).trimmed();
        if (!kAggregate.match(line).hasMatch())
            continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The label takes index 0, so eight counters need nine parts. A line with seven numbers
        // passes the pattern but not this test and leaves the sample at zero.
        if (parts.size() > 8) {
            for (std::size_t i = 0; i < sample.size(); ++i)
                sample[i] = parts.at(int(i) + 1).toULongLong();
        }
        break;
    }
    return sample;
}

uint8_t cpuLoad(const CpuSample& previous, const CpuSample& now)
{
    auto total = [](const CpuSample& s) {
        uint64_t sum = 0;
        for (uint64_t v : s)
            sum += v;
        return sum;
    };
    const uint64_t totalNow = total(now);
    const uint64_t totalBefore = total(previous);
    // Indexes 3 and 4 are idle and iowait; everything else counts as busy.
    const uint64_t busyNow = totalNow - now[3] - now[4];
    const uint64_t busyBefore = totalBefore - previous[3] - previous[4];
    // Guards the division below, also when both samples are all zero.
    if (totalNow == totalBefore)
        return 0;
    // Multiplying before dividing keeps the percentage in integers: busy time up by 50 while the
    // total rises by 200 gives 5000 / 200 = 25.
    const int64_t load = int64_t(100 * (int64_t(busyNow) - int64_t(busyBefore))) /
                         (int64_t(totalNow) - int64_t(totalBefore));
    return uint8_t(load);
}

QString rootDevice(const QByteArray& cmdline)
{
    const int start = cmdline.indexOf("root=");
    // For "quiet root=/dev/sda2 rw" start is 6, from is 11 and space is 20, which yields
    // "/dev/sda2".
    if (start > 0) {
        const int from = start + 5;
        const int space = cmdline.indexOf(' ', from);
        if (space >= 0)
            return QString::fromLatin1(cmdline.mid(from, space - from));
    }
    return QStringLiteral("/dev/root");
}

QString bootedRootDevice()
{
    QFile file(station::qpath(QStringLiteral("/proc/cmdline")));
    QByteArray cmdline;
    if (file.open(QIODevice::ReadOnly))
        cmdline = file.read(4096);
    return rootDevice(cmdline);
}

int32_t rootFreeMiB()
{
    struct statvfs fs = {};
    if (::statvfs(station::path("/").c_str(), &fs) != 0)
        return -1;
    // Widening both factors first keeps the product from overflowing 32 bits; the shift turns
    // bytes into MiB, so 262144 blocks of 4096 bytes give 1024.
    return int32_t((uint64_t(fs.f_bavail) * uint64_t(fs.f_bsize)) >> 20);
}

int32_t memFreeMiB()
{
    QFile file(station::qpath(QStringLiteral("/proc/meminfo")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(255);
    int at = head.indexOf("MemFree:");
    if (at < 0)
        return 0;
    // Skips the eight characters of the label, then the padding before the number. The value is in
    // kB, so 204800 becomes 200 MiB.
    at += 8;
    while (at < head.size() && (head[at] < '0' || head[at] > '9'))
        ++at;
    uint64_t kib = 0;
    while (at < head.size() && head[at] >= '0' && head[at] <= '9')
        kib = kib * 10 + uint64_t(head[at++] - '0');
    return int32_t(kib >> 10);
}

} // namespace SystemFiles
