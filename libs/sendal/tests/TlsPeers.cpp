/*
 * Builds the certificates of the TLS tests by running the openssl program, and runs its s_server
 * as the other end of a connection. TestPki makes the CA first, because the later signing steps
 * read its key and certificate, and keeps one flag for the whole sequence. The files land in the
 * directory given, which is also the working directory of the commands, so bare file names work as
 * arguments. SServer takes such a directory for its own process and collects the output for the
 * test to inspect.
 */
#include "TlsPeers.h"

#include "sendal/Timeout.h"
#include "stationtest/Process.h"

#include <QFile>

#include <gtest/gtest.h>

namespace sendaltest {

bool openssl(const QStringList& arguments, const QString& workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    // Error text comes on standard error; merged, it is part of what readAll gives the failure
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A program that could not be started, ran past 30 seconds, crashed or returned another code
    // than 0 all end here.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // Comparing the counts also accepts empty content: 0 bytes written equals a size of 0, as for
    // index.txt below.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QStringList newKeyAndRequest(const QString& key, const QString& csr, const QString& subject)
{
    // "-nodes" leaves the private key unencrypted; otherwise openssl would ask for a passphrase
    // and the run would hang until its timeout.
    return {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr, QStringLiteral("-subj"), subject};
}

QStringList selfSigned(const QString& key, const QString& certificate, const QString& subject, bool ca)
{
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                          QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                          certificate, QStringLiteral("-subj"), subject, QStringLiteral("-days"),
                          QStringLiteral("30")};
    // A CA needs the CA flag and the right to sign certificates, or verification rejects what it
    // issues. The other kind is a server's own certificate and carries the names a client checks.
    if (ca)
        arguments << QStringLiteral("-addext") << QStringLiteral("basicConstraints=critical,CA:TRUE")
                  << QStringLiteral("-addext") << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign");
    else
        arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");
    return arguments;
}

} // namespace

TestPki::TestPki(const QString& dir) : m_dir(dir)
{
    const QString caConfig = path(QStringLiteral("ca.cnf"));
    // The chain stops at the first step that fails, so m_ok is true only when all of them passed.
    // The order matters: ca.pem and ca.key come before the first sign(), and server.csr before the
    // certificates made from it. server.pem, wronghost.pem, noski.pem and expired.pem all come
    // from that one request, so they share server.key and differ in what the CA put into them.
    m_ok = openssl(selfSigned(QStringLiteral("ca.key"), QStringLiteral("ca.pem"), QStringLiteral("/CN=Sendal Test CA"), true), dir)
           && openssl(selfSigned(QStringLiteral("other-ca.key"), QStringLiteral("other-ca.pem"),
                                 QStringLiteral("/CN=Other CA"), true),
                      dir)
           && openssl(selfSigned(QStringLiteral("selfsigned.key"), QStringLiteral("selfsigned.pem"),
                                 QStringLiteral("/CN=localhost"), false),
                      dir)
           && openssl(newKeyAndRequest(QStringLiteral("server.key"), QStringLiteral("server.csr"),
                                       QStringLiteral("/CN=localhost")),
                      dir)
           && sign(QStringLiteral("server.csr"), QStringLiteral("server.pem"),
                   QStringLiteral("DNS:localhost,IP:127.0.0.1"))
           && openssl(newKeyAndRequest(QStringLiteral("client.key"), QStringLiteral("client.csr"),
                                       QStringLiteral("/CN=CP-1")),
                      dir)
           && sign(QStringLiteral("client.csr"), QStringLiteral("client.pem"))
           && sign(QStringLiteral("server.csr"), QStringLiteral("wronghost.pem"), QStringLiteral("DNS:csms.example"))
           && sign(QStringLiteral("server.csr"), QStringLiteral("noski.pem"), QStringLiteral("DNS:localhost"),
                   "subjectKeyIdentifier=none\nauthorityKeyIdentifier=none\n");
    // An expired server certificate needs explicit dates, which only "openssl ca" takes.
    m_ok = m_ok
           && writeFile(caConfig, "[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\n"
                                  "serial=serial\ndefault_md=sha256\npolicy=any\ncopy_extensions=copy\n"
                                  "[any]\ncommonName=supplied\n")
           && writeFile(path(QStringLiteral("index.txt")), QByteArray())
           && writeFile(path(QStringLiteral("serial")), "1000\n")
           && openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"), caConfig,
                       QStringLiteral("-keyfile"), QStringLiteral("ca.key"), QStringLiteral("-cert"),
                       QStringLiteral("ca.pem"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                       QStringLiteral("-out"), QStringLiteral("expired.pem"), QStringLiteral("-notext"),
                       QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"),
                       QStringLiteral("20210101000000Z")},
                      dir);
}

// The further extension lines are used only together with a subjectAltName; without one no
// extension file is written and they are left out.
bool TestPki::sign(const QString& csr, const QString& certificate, const QString& subjectAltName,
                   const QByteArray& moreExtensions) const
{
    QStringList arguments{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                          QStringLiteral("-CA"), path(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"),
                          path(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                          certificate, QStringLiteral("-days"), QStringLiteral("30")};
    if (!subjectAltName.isEmpty()) {
        // For "server.pem" this is "server.pem.ext" in the same directory, so certificates with
        // different names do not overwrite each other's extensions.
        const QString ext = path(certificate + QStringLiteral(".ext"));
        if (!writeFile(ext, "subjectAltName=" + subjectAltName.toLatin1() + "\n" + moreExtensions))
            return false;
        arguments << QStringLiteral("-extfile") << ext;
    }
    return openssl(arguments, m_dir);
}

SServer::~SServer()
{
    // s_server keeps listening until it is stopped, so it is killed here and then waited for, at
    // most 3 seconds.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool SServer::start(const QStringList& options, const QString& workDir)
{
    // The port is chosen before the process exists, because s_server gets it on its command line
    // and the test reads it from port().
    m_port = static_cast<unsigned short>(stationtest::freePort());
    m_process.setWorkingDirectory(workDir);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("openssl"),
                    QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                QStringLiteral("127.0.0.1:%1").arg(m_port)}
                        + options);
    // Waits in slices of 100 ms, so that both the deadline and an early exit of s_server, such as
    // on a bad option, are noticed soon.
    const utils::Timeout deadline = utils::Timeout::Create(10000);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll();
        // Searched in all the output so far and not in the last piece, since the word may arrive
        // split over two reads.
        if (m_output.contains("ACCEPT"))
            return true;
    }
    ADD_FAILURE() << "s_server did not start: " << m_output.toStdString();
    return false;
}

// Gives up to 200 ms for new output, then returns everything collected, including what start()
// read. Silence in that time is no error; the earlier text comes back unchanged.
QString SServer::output()
{
    m_process.waitForReadyRead(200);
    m_output += m_process.readAll();
    return QString::fromLatin1(m_output);
}

} // namespace sendaltest
