/*
 * Makes certificates with the openssl command line tool, writes them into the station's
 * persistence folder and runs the persistency daemon behind Vault. Vault builds its bus
 * connection, proxy, link and client once, in its constructor; start() and stop() exchange only
 * the daemon process, so the client object outlives a restart. VaultTest keeps the daemon running
 * between tests and deletes the records instead of restarting it.
 */
#include "ShipTestSupport.h"

#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace shiptest {

namespace {

// False also when the tool cannot be started, crashes or takes longer than 30 s.
bool openssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files are read into memory because the temporary folder goes away with dir on return.
Credentials make(const QString& name)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    EXPECT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                         key, "-out", certificate, "-subj", "/CN=" + name, "-days", "2", "-addext",
                         "subjectKeyIdentifier=hash"}));
    EXPECT_TRUE(openssl({"x509", "-in", certificate, "-outform", "DER", "-out", dir.filePath("cert.der")}));
    EXPECT_TRUE(openssl({"pkey", "-in", key, "-outform", "DER", "-out", dir.filePath("key.der")}));
    Credentials out;
    out.certificatePem = readAll(certificate);
    out.keyPem = readAll(key);
    out.certificateDer = readAll(dir.filePath("cert.der"));
    out.keyDer = readAll(dir.filePath("key.der"));
    out.ski = zez_ship::skiOfCertificate(out.certificateBytes());
    // The key identifier is a SHA-1 hash of 20 bytes, so its hexadecimal text has 40 digits.
    EXPECT_EQ(out.ski.size(), 40u) << name.toStdString();
    return out;
}

void writeFile(const char* fixed, const QByteArray& content, bool secret)
{
    const QString path = station::qpath(QString::fromLatin1(fixed));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT leaves only this function: the failure is recorded, and installOwnCredentials goes on
    // with the next file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (secret)
        ::chmod(QFile::encodeName(path).constData(), 0600);
}

} // namespace

const Credentials& credentials(const QString& name)
{
    static QMap<QString, Credentials> made;
    if (!made.contains(name))
        made.insert(name, make(name));
    // References into the static map stay valid while further names are inserted; PeerSecurity
    // keeps one.
    return made[name];
}

void installOwnCredentials(const Credentials& credentials)
{
    writeFile("/media/persistence/secrets/hemsmgr.der.crt", credentials.certificateDer, false);
    writeFile("/media/persistence/secrets/hemsmgr.crt", credentials.certificatePem, false);
    writeFile("/media/persistence/secrets/hemsmgr.der.key", credentials.keyDer, true);
    writeFile("/media/persistence/secrets/hemsmgr.key", credentials.keyPem, true);
}

// Members are destroyed from the last to the first: the link before the proxy it uses, the proxy
// before the bus connection.
struct Vault::Parts
{
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    std::unique_ptr<QDBusConnection> bus;
    std::unique_ptr<PersistencyDbusInterface> proxy;
    std::unique_ptr<cBusLink> link;
};

Vault::Vault() : m_parts(std::make_unique<Parts>())
{
    stationtest::station();
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
    m_parts->bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("calderan-ship")));
    // This object's daemon is not running yet, so the proxy is made ahead of its service and
    // start() waits until it turns valid.
    m_parts->proxy = std::make_unique<PersistencyDbusInterface>(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"),
                                                                *m_parts->bus);
    m_parts->link = std::make_unique<cBusLink>(*m_parts->proxy);
    m_client = std::make_unique<PersClient::VaultClient>(*m_parts->link);
}

Vault::~Vault()
{
    // The client goes first, while the link it uses and the daemon still exist; without the reset
    // it would be destroyed after stop().
    m_client.reset();
    stop();
}

bool Vault::start()
{
    // The proxy learns the new owner from the bus's signal, in the event loop.
    return stationtest::startVaultKeeper(m_parts->daemon)
           && stationtest::waitFor([this] { return m_parts->proxy->isValid(); }, 10000)
           && m_client->registerApp(QStringLiteral("Calderan"));
}

// Without a daemon this does nothing, so the destructor may follow an explicit stop().
void Vault::stop()
{
    if (m_parts->daemon)
        m_parts->daemon->terminate();
    m_parts->daemon.reset();
}

// A D-Bus error gives -1 and an empty text; otherwise the pair is the daemon's own answer.
std::pair<int, QString> Vault::readFromOutside(const QString& key)
{
    QDBusPendingReply<int, QString> reply = m_parts->proxy->readMsgFromDB(m_client->getAppDBHash(), key);
    reply.waitForFinished();
    if (reply.isError())
        return {-1, QString()};
    return {reply.argumentAt<0>(), reply.argumentAt<1>()};
}

void Vault::storeBoth(const QString& trusted, const QString& pending)
{
    EXPECT_TRUE(m_client->storeValue(QStringLiteral("trustStore"), trusted, true, true, PersClient::SurviveFlagUnchanged));
    EXPECT_TRUE(
        m_client->storeValue(QStringLiteral("pendingTrustStore"), pending, true, true, PersClient::SurviveFlagUnchanged));
}

Vault* VaultTest::vault = nullptr;

void VaultTest::SetUpTestSuite()
{
    vault = new Vault;
    ASSERT_TRUE(vault->start());
}

void VaultTest::TearDownTestSuite()
{
    delete vault;
    vault = nullptr;
}

void VaultTest::SetUp()
{
    vault->client().deleteRecord(QStringLiteral("trustStore"));
    vault->client().deleteRecord(QStringLiteral("pendingTrustStore"));
}

} // namespace shiptest
