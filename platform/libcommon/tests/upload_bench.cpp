// A 20 MiB upload to the same nginx DAV site: the upload process against the curl program, in
// alternated pairs.
// The process's peak memory must not follow the file size.
#include "UploadPeers.h"

#include "libCommon/CRawCurlUploadProcess.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr double kTarget = 1.1;
constexpr qint64 kBig = 20 * 1024 * 1024;

uploadtest::Nginx* g_nginx = nullptr;
QString g_bigFile;
QString g_smallFile;

bool uploadOnce(const QString& file, const QString& target)
{
    libCommon::CRawCurlUploadProcess process(QUrl(g_nginx->url(target)), file, {}, true);
    bool done = false;
    bool ok = false;
    QObject::connect(&process, &libCommon::CRawCurlUploadProcess::sigCurlRequestFinished,
                     [&](const QString&, const libCommon::CRawCurlUploadProcess::ProcessResult& r) {
                         done = true;
                         ok = r.status == 0 && r.kind == libCommon::CRawCurlUploadProcess::Success;
                     });
    process.StartUploading();
    stationtest::waitFor([&] { return done; }, 60000);
    return ok;
}

bool curlProgram()
{
    return uploadtest::run(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                    QStringLiteral("-T"), g_bigFile,
                                                    g_nginx->url(QStringLiteral("/dav/curl.bin"))});
}

bool writeFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1024 * 1024, 'l');
    for (qint64 written = 0; written < size; written += block.size())
        f.write(block);
    return true;
}

// Peak resident set since the last reset, in KiB.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

long peakGrowthKiB(const QString& file)
{
    // Without the reset the peak of earlier work would hide any growth.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1 || !reset.flush())
        return -1;
    reset.close();
    const long before = peakKiB();
    uploadOnce(file, QStringLiteral("/dav/memory.bin"));
    return peakKiB() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    stationtest::ScratchRoot root(false);
    g_bigFile = root.path() + QStringLiteral("/big.bin");
    g_smallFile = root.path() + QStringLiteral("/small.bin");
    uploadtest::Nginx nginx(root.path() + QStringLiteral("/nginx"));
    g_nginx = &nginx;
    if (!nginx.ok() || !writeFile(g_bigFile, kBig) || !writeFile(g_smallFile, 1024 * 1024)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    // Uploads of tens of milliseconds, each with the curl program's beside it: few pairs.
    stationtest::AlternatedPair pair("BM_UploadProcess", "BM_CurlProgram",
                                     [] { return uploadOnce(g_bigFile, QStringLiteral("/dav/process.bin")); },
                                     curlProgram, {9});
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool speed = pair.report({}, kTarget);

    // Warm first, so that libcurl's and OpenSSL's one-time set-up is not counted.
    peakGrowthKiB(g_smallFile);
    const long small = peakGrowthKiB(g_smallFile);
    const long big = peakGrowthKiB(g_bigFile);
    // The file is streamed: 20 times the size adds nothing, and one more of libcurl's 64 KiB
    // upload buffers would show; holding the file would add 19 MiB.
    constexpr long kAllowanceKiB = 64;
    const bool memory = small >= 0 && big >= 0 && big - small <= kAllowanceKiB;
    std::printf("peak memory growth: 1 MiB file %ld KiB -> 20 MiB file %ld KiB (allowance +%ld KiB) %s\n", small, big,
                kAllowanceKiB, memory ? "met" : "missed");
    return speed && memory ? 0 : 1;
}
