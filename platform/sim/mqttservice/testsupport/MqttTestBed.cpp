/*
 * Runs the outside programs that the MQTT tests need and hides their start, readiness and end
 * behind small classes. The PKI comes first, since broker and backend take their certificates from
 * its directory, and it must outlive them. A start call returns true only after the program has
 * shown that it serves, by an accepting port or an output line, so tests need no sleeps of their
 * own. Broker and service write to log files that are read afresh on request, while the backend
 * talks over its standard input and output, one message a line.
 */
#include "MqttTestBed.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace mqtttest {

namespace {

// A file that can't be opened reads as empty, so a log that doesn't exist yet simply has no lines.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Probes with a real connection, which is dropped again when the socket goes out of scope.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(200);
}

} // namespace

TestPki::TestPki()
{
    QProcess script;
    script.start(QStringLiteral("sh"), {QStringLiteral(MQTT_TESTBED_DIR "/make-pki.sh"), m_dir.path()});
    // The exit code counts only after the script has finished; a shell that didn't start or ran
    // over 20 seconds also leaves m_ok false.
    m_ok = m_dir.isValid() && script.waitForFinished(20000) && script.exitCode() == 0;
    // A constructor can't use the ASSERT macros, which return, so the failure is recorded here and
    // callers ask ok().
    EXPECT_TRUE(m_ok) << script.readAllStandardError().toStdString();
}

bool TestPki::sign(const QString& csr, const QString& certificate) const
{
    QProcess openssl;
    // The extensions come from client.ext because openssl doesn't take them over from the request
    // by default. The serial number file is created if there is none.
    openssl.start(QStringLiteral("openssl"),
                  {"x509", "-req", "-in", csr, "-CA", path("ca.pem"), "-CAkey", path("ca.key"), "-CAcreateserial",
                   "-days", "2", "-extfile", path("client.ext"), "-out", certificate});
    const bool ok = openssl.waitForFinished(20000) && openssl.exitCode() == 0;
    EXPECT_TRUE(ok) << openssl.readAllStandardError().toStdString();
    return ok;
}

bool Broker::start(const TestPki& pki, int port) { return start(pki, port, BrokerListeners{}); }

bool Broker::start(const TestPki& pki, int port, const BrokerListeners& listeners)
{
    // Ends an earlier run first, so the same object can be started again on the same port.
    stop();
    m_port = port;
    const QString config = pki.path(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // With a second listener, anonymous access must be set per listener; otherwise the password
    // listener's refusal of anonymous clients would clash with the TLS listener's permission. With
    // both ports 0 the line is left out.
    const bool more = listeners.plainPort > 0 || listeners.passwordPort > 0;
    // mosquitto changes user only when started as root; in a test's user namespace no other
    // user is mapped, so it stays root there.
    QString text = QStringLiteral("%1user root\npersistence false\nlog_dest stdout\n"
                                  "listener %2 %3\ncafile %4\ncertfile %5\nkeyfile %6\n"
                                  "require_certificate true\nallow_anonymous true\nset_tcp_nodelay true\n")
                       .arg(more ? QStringLiteral("per_listener_settings true\n") : QString())
                       .arg(port)
                       .arg(listeners.tlsAddress, pki.path("ca.pem"), pki.path("server.pem"), pki.path("server.key"));
    // Options after a listener line belong to that listener, so each block has to stay together
    // and in this order.
    if (listeners.plainPort > 0)
        text += QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nset_tcp_nodelay true\n").arg(listeners.plainPort);
    if (listeners.passwordPort > 0) {
        const QString passwords = pki.path(QStringLiteral("passwords"));
        // A password file from an earlier start goes away, and -c creates a new one. The -b option
        // takes the password as an argument, so the tool doesn't prompt for it.
        QFile::remove(passwords);
        QProcess tool;
        tool.start(QStringLiteral("mosquitto_passwd"), {"-c", "-b", passwords, listeners.user, listeners.password});
        if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
            ADD_FAILURE() << "mosquitto_passwd: " << tool.readAllStandardError().toStdString();
            return false;
        }
        text += QStringLiteral("listener %1 127.0.0.1\nallow_anonymous false\npassword_file %2\n")
                    .arg(listeners.passwordPort)
                    .arg(passwords);
    }
    file.write(text.toUtf8());
    // Closing writes out the buffered text, which must be on disk before mosquitto reads it.
    file.close();
    m_log = pki.path(QStringLiteral("mosquitto.log"));
    m_pid = stationtest::spawn({"/usr/sbin/mosquitto", "-c", config.toStdString()}, m_log.toStdString());
    // Ready means that all configured ports accept; a port of 0 counts as ready because it has no
    // listener.
    const bool up = m_pid > 0 && stationtest::waitFor([&] {
        return accepts(port) && (listeners.plainPort <= 0 || accepts(listeners.plainPort)) &&
               (listeners.passwordPort <= 0 || accepts(listeners.passwordPort));
    }, 10000);
    EXPECT_TRUE(up) << readAll(m_log).toStdString();
    return up;
}

QString Broker::log() const { return readAll(m_log); }

void Broker::pause(bool paused)
{
    if (m_pid > 0)
        stationtest::signalChild(m_pid, paused ? SIGSTOP : SIGCONT);
}

void Broker::stop()
{
    if (m_pid > 0)
        stationtest::stop(m_pid, SIGTERM, 5000);
    // Forgetting the pid makes a repeated stop do nothing, as when the destructor follows an
    // explicit call.
    m_pid = -1;
}

bool ServiceSim::start(const QStringList& options)
{
    stop();
    static int runs = 0;
    // Process id and run counter give each start its own log, so count() doesn't see lines of
    // earlier runs: the second start in process 4711 writes mqttservicesim-4711-2.log.
    m_log = QDir::temp().filePath(QStringLiteral("mqttservicesim-%1-%2.log").arg(getpid()).arg(++runs));
    // STATION_MQTT_SERVICE names another program serving the port (the real service), ready
    // once the port accepts; it takes no options.
    const QString other = qEnvironmentVariable("STATION_MQTT_SERVICE");
    std::vector<std::string> argv{
        stationtest::builtProgram(other.isEmpty() ? QStringLiteral("platform/sim/mqttservice/mqttservicesim") : other).toStdString()};
    for (const QString& option : options)
        argv.push_back(option.toStdString());
    m_pid = stationtest::spawn(argv, m_log.toStdString());
    // The sim prints its line after listening has succeeded, so the line is proof enough. Another
    // program has no such line and is probed on the port instead.
    const bool up = m_pid > 0 && stationtest::waitFor([&] {
        return other.isEmpty() ? count("[MqttServiceSim] Listening on") == 1 : accepts(8899);
    }, 10000);
    EXPECT_TRUE(up) << output().toStdString();
    return up;
}

void ServiceSim::stop()
{
    if (m_pid > 0)
        stationtest::stop(m_pid, SIGTERM, 5000);
    m_pid = -1;
}

QString ServiceSim::output() const { return readAll(m_log); }

// Reads the whole log again on each call, so polling it sees new lines.
int ServiceSim::count(const QString& prefix) const
{
    int n = 0;
    for (const QString& line : output().split(QLatin1Char('\n')))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

Backend::~Backend()
{
    if (m_process.state() != QProcess::NotRunning) {
        // End of input gives the script the chance to leave by itself; it is killed after two
        // seconds. The last wait collects the process before QProcess is destroyed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool Backend::start(const TestPki& pki, int brokerPort)
{
    const QString source = qEnvironmentVariable("STATION_SOURCE_DIR");
    const QString modules = source + QStringLiteral("/platform/npm/node_modules");
    // Checked up front so that a missing package is named, instead of showing up as a timeout
    // while waiting for READY.
    if (!QDir(modules + QStringLiteral("/mqtt")).exists()) {
        ADD_FAILURE() << "npm test peers missing in " << modules.toStdString() << " (scripts/deps.sh installs them)";
        return false;
    }
    // Starts from the system environment so that node is still found through PATH; NODE_PATH adds
    // the place where it looks for the mqtt package.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), modules);
    m_process.setProcessEnvironment(env);
    // Errors of the script go to the test's own error stream, which keeps standard output for the
    // READY and MSG lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("node"), {QStringLiteral(MQTT_TESTBED_DIR "/backend.js"), QString::number(brokerPort),
                                            pki.path("ca.pem"), pki.path("client.pem"), pki.path("client.key")});
    // Each poll takes at most one line, and a line other than READY is consumed and dropped.
    const bool ready = m_process.waitForStarted(5000) && stationtest::waitFor([&] {
        m_process.waitForReadyRead(0);
        return m_process.canReadLine() && m_process.readLine().trimmed() == "READY";
    }, 10000);
    EXPECT_TRUE(ready) << "backend not subscribed";
    return ready;
}

// The newline ends the message, so the line itself must hold none; compact JSON escapes those
// inside strings.
void Backend::send(const QByteArray& line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(1000);
}

void Backend::publish(const QString& topic, const QString& data)
{
    send(QJsonDocument(QJsonObject{{"topic", topic}, {"data", data}}).toJson(QJsonDocument::Compact));
}

void Backend::autoAck(const QString& status)
{
    // An empty status is sent as null: {"autoAck":null} against {"autoAck":"Done"} for the status
    // Done.
    send(QJsonDocument(QJsonObject{{"autoAck", status.isEmpty() ? QJsonValue() : QJsonValue(status)}})
             .toJson(QJsonDocument::Compact));
}

void Backend::ping(const QString& text) { send(QJsonDocument(QJsonObject{{"ping", text}}).toJson(QJsonDocument::Compact)); }

// The list only grows, and the returned reference shows later arrivals too; a later call may move
// the elements, so don't keep references to them.
const std::vector<Message>& Backend::messages()
{
    m_process.waitForReadyRead(0);
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("MSG "))
            continue;
        // Skips the four characters of the prefix: MSG {"topic":"t"} leaves {"topic":"t"}.
        const QJsonObject o = QJsonDocument::fromJson(line.mid(4)).object();
        m_messages.push_back({o.value("topic").toString(), o.value("data").toString(), o.value("uuid")});
    }
    return m_messages;
}

// Returns copies, which stay valid when further messages are read.
std::vector<Message> Backend::on(const QString& topic)
{
    std::vector<Message> found;
    for (const Message& m : messages())
        if (m.topic == topic)
            found.push_back(m);
    return found;
}

bool Backend::waitFor(const QString& topic, size_t count, int timeoutMs)
{
    // Counts from the start of the backend and accepts more than asked for: to wait for a second
    // message on a topic, pass 2, not 1.
    return stationtest::waitFor([&] { return on(topic).size() >= count; }, timeoutMs);
}

QString brokerFeature(const TestPki& pki, int brokerPort)
{
    // The port is a string and the ping interval a number. User and password equal the defaults of
    // BrokerListeners, so the same value also fits a password listener.
    const QJsonObject config{{"MQTT_BrokerHost", "localhost"},
                             {"MQTT_BrokerPort", QString::number(brokerPort)},
                             {"MQTT_CAFilePath", pki.path("ca.pem")},
                             {"MQTT_CAFolderPath", ""},
                             {"MQTT_CertificateFilePath", pki.path("client.pem")},
                             {"MQTT_PrivateKey", pki.path("client.key")},
                             {"MQTT_UserName", "station"},
                             {"MQTT_Password", "station-secret"},
                             {"MQTT_PingIntervalInSeconds", 30}};
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
}

} // namespace mqtttest
