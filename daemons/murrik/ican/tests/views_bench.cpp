// A bus read of the charging-state view through the application's adaptor against a bus read
// of a constant string property served by bare QtDBus, both over the same private bus
// (target 1.45x). And an LED colour call, handed over to the co-processor link without waiting
// for it, against a bool method of the same adaptor that only answers (target 1.5x).

#include "ican/ciCanApplication.h"

#include "ciCANAdaptorInterface.h"

#include "station/runtime.h"
#include "stationtest/BareReads.h"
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

QDBusMessage methodCall(const QString& service, const QString& name, const QVariantList& arguments)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/iCanController"),
                                                    QStringLiteral("de.Velmora.RPMsg.iCan"), name);
    m.setArguments(arguments);
    return m;
}

bool answersTrue(const QDBusConnection& bus, const QDBusMessage& call)
{
    const QDBusMessage reply = bus.call(call);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool readsText(const QDBusConnection& bus, const QDBusMessage& get)
{
    const QDBusMessage reply = bus.call(get);
    return reply.type() == QDBusMessage::ReplyMessage
        && !qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString().isEmpty();
}

// Log lines are built as in the daemon but not written: the sink (DLT there, a terminal here)
// is not what is measured.
void buildOnly(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    benchmark::DoNotOptimize(qFormatLogMessage(type, context, text));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(buildOnly);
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
    const QDBusMessage view = stationtest::bareReadCall({service, QStringLiteral("/iCanController"),
                                                         QStringLiteral("de.Velmora.RPMsg.iCan"),
                                                         QStringLiteral("propjIcanStateCharging")});
    const QDBusMessage bare = stationtest::bareReadCall(
        {service, QStringLiteral("/constant"), QStringLiteral("station.bench.Constant"), QStringLiteral("text")});
    if (!readsText(client, view) || !readsText(client, bare)) {
        std::fprintf(stderr, "property reads failed\n");
        return 1;
    }
    const QDBusMessage answer = methodCall(service, QStringLiteral("methVerifyEthIpReceived"), {});
    const QDBusMessage colour = methodCall(service, QStringLiteral("methM4LEDsetColor"), {3u, 10, 20, 30});
    if (!answersTrue(client, answer) || !answersTrue(client, colour)) {
        std::fprintf(stderr, "method calls failed\n");
        return 1;
    }

    bool met = false;
    {
        // Each row's batches alternate with its baseline's, so a busy spell of the bus or the
        // machine falls on both.
        const stationtest::AlternatedPair viewPair("charging_view_read", "bare_constant_read",
                                                   [&] { return readsText(client, view); },
                                                   [&] { return readsText(client, bare); });
        const stationtest::AlternatedPair ledPair("led_set_color_call", "bool_method_call",
                                                  [&] { return answersTrue(client, colour); },
                                                  [&] { return answersTrue(client, answer); });
        stationtest::BenchTimes times(benchmark::ConsoleReporter::OO_Tabular);
        stationtest::runBenchmarks(argc, argv, times);
        met = viewPair.report("", 1.45);
        met = ledPair.report("", 1.5) && met;
    }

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
