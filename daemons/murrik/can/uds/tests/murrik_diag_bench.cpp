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

bool read(iCanDbusInterface& proxy)
{
    QDBusPendingReply<QString> reply = proxy.readLeafCertificate(QStringLiteral("ocpp-"));
    reply.waitForFinished();
    return !reply.isError() && !reply.value().isEmpty();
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
    bool met = false;
    {
        // The two rows' batches alternate, so a busy spell of the bus or the machine falls on both.
        const stationtest::AlternatedPair pair("read_leaf_certificate", "bare_call", [&] { return read(full); },
                                               [&] { return read(plain); });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        met = pair.report("", 1.5);
    }

    serving.unregisterService(kService);
    QMetaObject::invokeMethod(application, [&] { delete application; delete bare; }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(diagnostic, [&] { delete diagnostic; }, Qt::BlockingQueuedConnection);
    server.quit();
    server.wait();
    return met ? 0 : 1;
}

#include "murrik_diag_bench.moc"
