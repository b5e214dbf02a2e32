// mqttservicesim: the MQTT client service of the provider-backend daemon for local runs and
// tests, bridged to a real broker. Options:
//   --listen HOST:PORT     loopback address to serve (default 127.0.0.1:8899)
//   --refuse METHOD        answer every METHOD request with an error
//   --late METHOD=MS       answer METHOD requests MS milliseconds late
//   --silent METHOD        never answer METHOD requests
// First output line once serving: "[MqttServiceSim] Listening on HOST:PORT". It holds no
// state worth saving: SIGTERM ends it at once, and the kernel closes its connections.

#include "MqttServiceSim.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>

#include <cstdio>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: mqttservicesim [--listen HOST:PORT] [--refuse METHOD] [--late METHOD=MS] "
                         "[--silent METHOD]...\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    mqttsim::CMqttServiceSim sim;
    QString listen = QStringLiteral("127.0.0.1:8899");
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            return usage();
        const QString& option = args.at(i);
        const QString value = args.at(++i);
        mqttsim::MethodScript script;
        if (option == QLatin1String("--listen")) {
            listen = value;
            continue;
        } else if (option == QLatin1String("--refuse")) {
            script.refuse = true;
            sim.script(value, script);
        } else if (option == QLatin1String("--silent")) {
            script.silent = true;
            sim.script(value, script);
        } else if (option == QLatin1String("--late") && value.contains(QLatin1Char('='))) {
            bool number = false;
            script.delayMs = value.section(QLatin1Char('='), 1).toInt(&number);
            if (!number)
                return usage();
            sim.script(value.section(QLatin1Char('='), 0, 0), script);
        } else {
            return usage();
        }
    }
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool number = false;
    const int port = listen.mid(colon + 1).toInt(&number);
    const QHostAddress address(listen.left(colon));
    if (colon <= 0 || !number || port < 0 || port > 65535 || address.isNull())
        return usage();
    if (!sim.listen(address, quint16(port))) {
        std::fprintf(stderr, "[MqttServiceSim] Cannot listen on %s\n", qPrintable(listen));
        return 1;
    }
    std::printf("[MqttServiceSim] Listening on %s:%u\n", qPrintable(address.toString()), unsigned(sim.port()));
    std::fflush(stdout);
    return app.exec();
}
