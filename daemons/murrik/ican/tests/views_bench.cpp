// A bus read of the charging-state view through the application's adaptor against a bus read
// of a constant string property served by bare QtDBus, both over the same private bus
// (target 3x; fails only beyond 12x, as bus round trips on a loaded machine vary).

#include "ican/ciCanApplication.h"

#include "ciCANAdaptorInterface.h"

#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The bare side: one constant text as a property, nothing computed.
class ConstantText : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.bench.Constant")
    Q_PROPERTY(QString text READ text)
public:
    QString text() const { return m_text; }

private:
    const QString m_text = QStringLiteral("{\n    \"State_EVSE\": 2\n}\n");
};

QDBusMessage propertyGet(const QString& service, const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << interface << name;
    return m;
}

bool readsText(const QDBusConnection& bus, const QDBusMessage& get)
{
    const QDBusMessage reply = bus.call(get);
    return reply.type() == QDBusMessage::ReplyMessage
        && !qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString().isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDBusConnection server = station::connectPrivateBus(QStringLiteral("bench-server"));
    QDBusConnection client = station::connectPrivateBus(QStringLiteral("bench-client"));

    // The served objects answer from their own thread while this one waits for the replies.
    QThread serving;
    auto* application = new ciCanApplication(nullptr, nullptr, nullptr);
    new ciCANAdaptorInterface(application);
    for (quint32 signal : {127u, 128u, 129u, 133u, 62u, 123u}) {
        QByteArray raw = uintToLe4(signal == 62 ? 5000 : 1);
        application->onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), raw);
    }
    auto* constant = new ConstantText;
    application->moveToThread(&serving);
    constant->moveToThread(&serving);
    serving.start();
    if (!server.registerObject(QStringLiteral("/iCanController"), application, QDBusConnection::ExportAdaptors)
        || !server.registerObject(QStringLiteral("/constant"), constant, QDBusConnection::ExportAllProperties)) {
        std::fprintf(stderr, "objects not registered\n");
        return 1;
    }
    const QString service = server.baseService();
    const QDBusMessage view = propertyGet(service, QStringLiteral("/iCanController"), QStringLiteral("de.Velmora.RPMsg.iCan"),
                                          QStringLiteral("propjIcanStateCharging"));
    const QDBusMessage bare =
        propertyGet(service, QStringLiteral("/constant"), QStringLiteral("station.bench.Constant"), QStringLiteral("text"));
    if (!readsText(client, view) || !readsText(client, bare)) {
        std::fprintf(stderr, "property reads failed\n");
        return 1;
    }

    benchmark::RegisterBenchmark("bare_constant_read", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(client.call(bare));
    });
    benchmark::RegisterBenchmark("charging_view_read", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(client.call(view));
    });
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool met = stationtest::reportRatio(times, "charging_view_read", "bare_constant_read", 3.0, 12.0);

    server.unregisterObject(QStringLiteral("/iCanController"));
    server.unregisterObject(QStringLiteral("/constant"));
    QMetaObject::invokeMethod(application, [application, constant] {
        delete application;
        delete constant;
    }, Qt::BlockingQueuedConnection);
    serving.quit();
    serving.wait();
    return met ? 0 : 1;
}

#include "views_bench.moc"
