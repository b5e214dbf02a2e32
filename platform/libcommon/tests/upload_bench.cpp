// A 20 MiB upload to the same nginx DAV site: the upload process against the curl program.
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

constexpr double kTarget = 1.2;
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

void BM_CurlProgram(benchmark::State& state)
{
    for (auto _ : state) {
        if (!uploadtest::run(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                       QStringLiteral("-T"), g_bigFile,
                                                       g_nginx->url(QStringLiteral("/dav/curl.bin"))}))
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_UploadProcess(benchmark::State& state)
{
    for (auto _ : state) {
        if (!uploadOnce(g_bigFile, QStringLiteral("/dav/process.bin")))
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}

BENCHMARK(BM_CurlProgram)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadProcess)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool speed = stationtest::reportRatio(times, "BM_UploadProcess", "BM_CurlProgram", kTarget);

    // Warm first, so that libcurl's and OpenSSL's one-time set-up is not counted.
    peakGrowthKiB(g_smallFile);
    const long small = peakGrowthKiB(g_smallFile);
    const long big = peakGrowthKiB(g_bigFile);
    // The file is streamed: 20 times the size may not add more than a few buffers.
    const bool memory = small >= 0 && big >= 0 && big - small < 4096;
    std::printf("peak memory growth: 1 MiB file %ld KiB, 20 MiB file %ld KiB (bound +4096 KiB) %s\n", small, big,
                memory ? "met" : "missed");
    return speed && memory ? 0 : 1;
}
