#pragma once
// A test PKI made with the openssl command line, and `openssl s_server` as a TLS peer.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace sendaltest {

// Runs openssl; false (with a test failure) when it does not exit with 0.
bool openssl(const QStringList& arguments, const QString& workDir);

// In a directory: "ca.pem"/"ca.key" (a test CA), "server.pem"/"server.key" (localhost and
// 127.0.0.1), "expired.pem", "selfsigned.pem"/"selfsigned.key", "other-ca.pem",
// "client.pem"/"client.key" (client certificate from the CA), "wronghost.pem" (server key,
// named csms.example only), "noski.pem" (server key, localhost, no subject key identifier).
class TestPki
{
public:
    explicit TestPki(const QString& dir);
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    // Signs a certificate request with the CA; further extension lines go with the name.
    bool sign(const QString& csr, const QString& certificate, const QString& subjectAltName = QString(),
              const QByteArray& moreExtensions = QByteArray()) const;

private:
    QString m_dir;
    bool m_ok = false;
};

class SServer
{
public:
    ~SServer();
    // Starts s_server on a free port of loopback with the extra options; waits for ACCEPT.
    bool start(const QStringList& options, const QString& workDir);
    unsigned short port() const { return m_port; }
    QString output();

private:
    QProcess m_process;
    QByteArray m_output;
    unsigned short m_port = 0;
};

} // namespace sendaltest
