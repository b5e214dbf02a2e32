#pragma once
// What the tests that cross a real broker run: a test PKI, Debian's mosquitto with a TLS
// listener on loopback, mqttservicesim, and the npm mqtt backend (backend.js).

#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <vector>

namespace mqtttest {

// CA, broker and client certificates made by the openssl command line.
class TestPki
{
public:
    TestPki();
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }
    // Signs a certificate request with the test CA as a client certificate.
    bool sign(const QString& csr, const QString& certificate) const;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Listeners besides the TLS one (0: none).
struct BrokerListeners
{
    QString tlsAddress = QStringLiteral("127.0.0.1");
    int plainPort = 0;    // plain TCP, anonymous
    int passwordPort = 0; // plain TCP, only the user and password below
    QString user = QStringLiteral("station");
    QString password = QStringLiteral("station-secret");
};

class Broker
{
public:
    ~Broker() { stop(); }
    // mosquitto with a TLS listener on 127.0.0.1:port that wants client certificates of the CA.
    bool start(const TestPki& pki, int port);
    bool start(const TestPki& pki, int port, const BrokerListeners& listeners);
    void stop();
    int port() const { return m_port; }
    QString log() const;
    // Stops (SIGSTOP) or resumes the broker: its sockets stay open, nothing is answered.
    void pause(bool paused);

private:
    pid_t m_pid = -1;
    int m_port = 0;
    QString m_log;
};

class ServiceSim
{
public:
    ~ServiceSim() { stop(); }
    // mqttservicesim with the options (or the program STATION_MQTT_SERVICE names, relative to
    // the build tree), serving once this returns true.
    bool start(const QStringList& options = {});
    void stop();
    // Lines of its output that start with the prefix.
    int count(const QString& prefix) const;
    QString output() const;

private:
    pid_t m_pid = -1;
    QString m_log;
};

struct Message
{
    QString topic;
    QString data;
    QJsonValue uuid;  // uuid-validate's verdict on the CorrelationId, null without one
};

class Backend
{
public:
    ~Backend();
    // Connected and subscribed to "wallbox/#" once this returns true.
    bool start(const TestPki& pki, int brokerPort);
    void publish(const QString& topic, const QString& data);
    // Every settings message answered with the status; an empty status stops that.
    void autoAck(const QString& status);
    void ping(const QString& text);
    // Messages received so far, reading what arrived (Qt events keep running meanwhile).
    const std::vector<Message>& messages();
    // Messages on exactly this topic.
    std::vector<Message> on(const QString& topic);
    bool waitFor(const QString& topic, size_t count, int timeoutMs = 5000);

private:
    void send(const QByteArray& line);

    QProcess m_process;
    std::vector<Message> m_messages;
};

// The brand's feature list value that sends the station's client to the broker with the PKI.
QString brokerFeature(const TestPki& pki, int brokerPort);

} // namespace mqtttest
