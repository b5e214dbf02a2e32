#pragma once
// A test PKI, a SoftHSM token whose key has a client certificate of the test CA, and
// mosquitto with a TLS, a plain and a password listener on the fixed ports of a test's
// network namespace. The engine's module path resolves to SoftHSM under the scratch root.

#include "KeysmithTest.h"
#include "MqttTestBed.h"

#include "keysmith/CSecureStorage.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/TimeoutScale.h"

#include <QFile>
#include <QProcess>

namespace saltmarshtest {

constexpr int kTlsPort = 8883;
constexpr int kPlainPort = 1883;
constexpr int kPasswordPort = 1884;

struct MqttWorld
{
    keysmithtest::SoftHsmToken token;
    std::unique_ptr<CSecureStorage> storage;
    mqtttest::TestPki pki;
    mqtttest::Broker broker;
    mqtttest::BrokerListeners listeners;
    bool ok = false;

    MqttWorld()
    {
        stationtest::ScratchRoot& root = token.root();
        root.makeDir(QStringLiteral("/usr/lib"));
        root.makeDir(QStringLiteral("/proc"));
        QFile::link(keysmithtest::softHsmModule(), root.file(QStringLiteral("/usr/lib/libckteec.so.0")));
        root.writeFile(QStringLiteral("/proc/cmdline"), "console=ttymxc0 useoptee rootwait\n");
        storage = std::make_unique<CSecureStorage>(CSecureStorage::Automatic);
        listeners.tlsAddress = QStringLiteral("0.0.0.0");
        listeners.plainPort = kPlainPort;
        listeners.passwordPort = kPasswordPort;
        ok = token.ok() && pki.ok() && makeTokenKey() && broker.start(pki, kTlsPort, listeners);
    }

    QString file(const char* name) const { return pki.path(QString::fromLatin1(name)); }

    // token-key.json (the reference, objectclass 3) and token.pem signed by the test CA.
    bool makeTokenKey()
    {
        const QByteArray keyFile = file("token-key.json").toLocal8Bit();
        const QByteArray csr = file("token.csr").toLocal8Bit();
        CSRFields fields;
        fields.Country = "DE";
        fields.Organization = "Station";
        fields.CommonName = "CP-TOKEN";
        return storage->GenerateNewKey(keyFile.constData(), file("token-pub.pem").toLocal8Bit().constData(), false,
                                       "mqtt") &&
               storage->CreateCSR(fields, keyFile.constData(), csr.constData()) &&
               pki.sign(QString::fromLocal8Bit(csr), file("token.pem"));
    }

    // mosquitto_pub to the plain listener.
    bool publish(const QString& topic, const QString& message) const
    {
        QProcess tool;
        tool.start(QStringLiteral("mosquitto_pub"),
                   {"-h", "127.0.0.1", "-p", QString::number(kPlainPort), "-t", topic, "-m", message});
        return tool.waitForFinished(stationtest::scaled(10000)) && tool.exitCode() == 0;
    }
};

} // namespace saltmarshtest
