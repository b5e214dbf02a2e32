// A leaf certificate read over the iCAN interface (adaptor, application, data source, store)
// against a bare exported slot answering a text of the same size through the same proxy.
#include "ican/ciCanApplication.h"
#include "uds/cICanDiagnostic.h"

#include "ciCANAdaptorInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"

#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("de.Velmora.RPMessage");

class BareLeaf : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.Velmora.RPMsg.iCan")
public:
    explicit BareLeaf(QString text) : m_text(std::move(text)) {}
public Q_SLOTS:
    QString readLeafCertificate(const QString&) { return m_text; }

private:
    QString m_text;
};

iCanDbusInterface* s_full = nullptr;
iCanDbusInterface* s_bare = nullptr;

void read(benchmark::State& state, iCanDbusInterface* proxy)
{
    for (auto _ : state) {
        QDBusPendingReply<QString> reply = proxy->readLeafCertificate(QStringLiteral("ocpp-"));
        reply.waitForFinished();
        if (reply.isError() || reply.value().isEmpty())
            state.SkipWithError("no certificate");
        benchmark::DoNotOptimize(reply.value().size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QString pem = QStringLiteral("-----BEGIN CERTIFICATE-----\n");
    for (int i = 0; i < 20; ++i)
        pem += QString(64, QLatin1Char('A')) + QLatin1Char('\n');
    pem += QStringLiteral("-----END CERTIFICATE-----\n");
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/secrets/ocpp")));
    QFile leaf(station::qpath(QStringLiteral("/media/persistence/secrets/ocpp/ocpp_x509.encr")));
    if (!leaf.open(QIODevice::WriteOnly) || leaf.write(pem.toUtf8()) != pem.size())
        return 1;
    leaf.close();

    QThread server;
    cICanDiagnostic::Timings idle;
    idle.startMs = 3600000;
    auto* diagnostic = new cICanDiagnostic(nullptr, nullptr, idle);
    auto* application = new ciCanApplication(nullptr, nullptr, nullptr);
    new ciCANAdaptorInterface(application);
    application->setDiagnostic(diagnostic);
    auto* bare = new BareLeaf(pem);
    for (QObject* object : std::initializer_list<QObject*>{diagnostic, application, bare})
        object->moveToThread(&server);
    server.start();
    QDBusConnection serving = station::connectPrivateBus(QStringLiteral("bench-server"));
    serving.registerObject(QStringLiteral("/iCanController"), application, QDBusConnection::ExportAdaptors);
    serving.registerObject(QStringLiteral("/bare"), bare, QDBusConnection::ExportAllSlots);
    serving.registerService(kService);
    QDBusConnection calling = station::connectPrivateBus(QStringLiteral("bench-client"));
    iCanDbusInterface full(kService, QStringLiteral("/iCanController"), calling);
    iCanDbusInterface plain(kService, QStringLiteral("/bare"), calling);
    s_full = &full;
    s_bare = &plain;

    benchmark::RegisterBenchmark("bare_call", [](benchmark::State& s) { read(s, s_bare); })->UseRealTime();
    benchmark::RegisterBenchmark("read_leaf_certificate", [](benchmark::State& s) { read(s, s_full); })->UseRealTime();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool met = stationtest::reportRatio(times, "read_leaf_certificate", "bare_call", 1.8);

    serving.unregisterService(kService);
    QMetaObject::invokeMethod(application, [&] { delete application; delete bare; }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(diagnostic, [&] { delete diagnostic; }, Qt::BlockingQueuedConnection);
    server.quit();
    server.wait();
    return met ? 0 : 1;
}

#include "murrik_diag_bench.moc"
