#pragma once
// Real upload servers on loopback for upload tests: nginx (POST bodies kept in files, PUT
// through DAV, a TLS site that requires a client certificate of a test CA) and pyftpdlib
// (ftp; /readonly refuses writes with 550). Everything lives in
// a directory of the caller; the servers die with the test binary.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace uploadtest {

// Runs a program to the end; true on exit code 0 (output kept for failure messages).
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
         const QStringList& extraEnv = {});

// CA, server certificate for localhost/127.0.0.1 and a file client key+certificate.
class TestPki
{
public:
    explicit TestPki(const QString& dir);
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    // Signs a request with the CA as a client certificate.
    bool sign(const QString& csr, const QString& certificate) const;

private:
    QString m_dir;
    bool m_ok = false;
};

// A SoftHSM token holding the client key of the PKI; the engine reaches it by URI.
class TokenKey
{
public:
    TokenKey(const QString& dir, const TestPki& pki);
    bool ok() const { return m_ok; }
    // URI of the private key with the PIN, as the TLS configuration gives it.
    QString uri() const;
    QByteArray pin() const { return "1357"; }

private:
    bool m_ok = false;
};

class Nginx
{
public:
    explicit Nginx(const QString& dir, const TestPki* pki = nullptr);
    ~Nginx();
    bool ok() const { return m_pid > 0; }
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    // http://127.0.0.1:port + path
    QString url(const QString& path) const;
    QString tlsUrl(const QString& path) const;
    // What a PUT stored under /dav/ (the path below the web root).
    QByteArray stored(const QString& path) const;
    // Bodies of POST requests kept by the server, oldest first.
    QList<QByteArray> posted() const;
    QString log() const;

private:
    QString m_dir;
    int m_port = 0;
    int m_tlsPort = 0;
    pid_t m_pid = -1;
};

class FtpServer
{
public:
    explicit FtpServer(const QString& dir);
    ~FtpServer();
    bool ok() const { return m_pid > 0; }
    int port() const { return m_port; }
    // <scheme>://station:<password>@127.0.0.1:port + path
    QString url(const QString& path, const QString& scheme = QStringLiteral("ftp")) const;
    QByteArray stored(const QString& path) const;
    static QByteArray password() { return "ftp-secret-42"; }

private:
    QString m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace uploadtest
