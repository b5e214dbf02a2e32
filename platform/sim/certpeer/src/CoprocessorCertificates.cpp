/*
 * Answers certificate calls that arrive over D-Bus, making keys and CSRs with the openssl command
 * and writing certificates and root stores to the files of their type. start() moves the object to
 * a thread of its own and publishes it; bus calls then run there, while other threads set the
 * atomic switches and read the log and the CSRs under m_mutex. generateCSR leaves a pending key
 * behind, which a later call for the same type can use again and storeCertificate with an empty
 * text removes.
 */
#include "certpeer/CoprocessorCertificates.h"

#include "CertPeerICanAdaptor.h"
#include "station/runtime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace certpeer {

namespace {

const QString kService = QStringLiteral("de.Velmora.RPMessage");

// Creates missing directories first, so an empty scratch root will do. Old content is replaced; a
// failed open or a short write gives false.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString keyFile(const QString& type)
{
    return station::qpath(QStringLiteral("/tmp/certpeer/%1pending_key.pem").arg(type));
}

} // namespace

CoprocessorCertificates::CoprocessorCertificates() : m_thread(std::make_unique<QThread>())
{
    static std::atomic<int> count{0};
    // Qt hands back the existing connection when a name is already in use, so each instance counts
    // up to its own: certpeer-1, then certpeer-2.
    m_connectionName = QStringLiteral("certpeer-%1").arg(++count);
    m_adaptor = new CertPeerICanAdaptor(this);
}

CoprocessorCertificates::~CoprocessorCertificates()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(kService);
    bus.unregisterObject(QStringLiteral("/iCanController"));
    // quit() takes effect once the slot under way returns, so a generateCSR still waiting out its
    // delay holds the destructor up. After wait() no bus call can touch the members.
    m_thread->quit();
    m_thread->wait();
    // The bus follows the adaptor's end: it goes while the connection is still there.
    delete m_adaptor;
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool CoprocessorCertificates::start()
{
    m_thread->setObjectName(QStringLiteral("certpeer"));
    m_thread->start();
    // Must run in the thread the object lives in so far. It comes before the registration, so that
    // even the first call is served by the new thread.
    moveToThread(m_thread.get());
    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), m_connectionName);
    // The name is claimed last: whoever sees the service appear finds the object behind it.
    return bus.isConnected() && bus.registerObject(QStringLiteral("/iCanController"), this)
           && bus.registerService(kService);
}

void CoprocessorCertificates::setRegistered(bool registered)
{
    // Only the name goes or comes; object and connection stay, so rejoining needs no second
    // start().
    QDBusConnection bus(m_connectionName);
    if (registered)
        bus.registerService(kService);
    else
        bus.unregisterService(kService);
}

QStringList CoprocessorCertificates::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void CoprocessorCertificates::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

QString CoprocessorCertificates::lastCsr(const QString& type) const
{
    QMutexLocker lock(&m_mutex);
    return m_csrs.value(type);
}

void CoprocessorCertificates::record(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    m_calls << line;
}

QString CoprocessorCertificates::certificateFile(const QString& type)
{
    static const QMap<QString, QString> files = {
        {QStringLiteral("ocpp-"), QStringLiteral("/media/persistence/secrets/ocpp/ocpp_x509.encr")},
        {QStringLiteral("ocpp-20-"), QStringLiteral("/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr")},
        {QStringLiteral("v2g-"), QStringLiteral("/media/persistence/secrets/V2GPE/v2g_x509.encr")},
        {QStringLiteral("v2g-pub-"), QStringLiteral("/media/persistence/secrets/V2GPUB/v2g_x509.encr")},
    };
    return files.contains(type) ? station::qpath(files.value(type)) : QString();
}

QString CoprocessorCertificates::rootStoreFile(const QString& type)
{
    // "backend-" has a root store but no certificate file: roots can be stored for it, while
    // generateCSR answers empty and storeCertificate false.
    static const QMap<QString, QString> files = {
        {QStringLiteral("v2g-"), QStringLiteral("/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem")},
        {QStringLiteral("v2g-pub-"), QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem")},
        {QStringLiteral("ocpp-"), QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem")},
        {QStringLiteral("ocpp-20-"),
         QStringLiteral("/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem")},
        {QStringLiteral("backend-"), QStringLiteral("/media/persistence/secrets/backend/rootcert/x509_ca_store.pem")},
    };
    return files.contains(type) ? station::qpath(files.value(type)) : QString();
}

QString CoprocessorCertificates::generateCSR(const QString& name, const QString& type, bool newPriv)
{
    // Logged before the wait, so calls() shows the request while its answer is still pending.
    record(QStringLiteral("generateCSR %1").arg(type));
    // A slow co-processor: this thread alone waits, as the daemon's would; a test shortens the
    // wait by lowering the delay.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < m_csrDelayMs)
        QThread::msleep(5);
    if (m_emptyCsr || certificateFile(type).isEmpty())
        return QString();
    const QString key = keyFile(type);
    QDir().mkpath(QFileInfo(key).absolutePath());
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-nodes"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name)};
    // A missing key is made even without newPriv, since -key needs an existing file. Otherwise the
    // key is used again and two CSRs share it.
    if (newPriv || !QFileInfo::exists(key))
        arguments << QStringLiteral("-newkey") << QStringLiteral("ec") << QStringLiteral("-pkeyopt")
                  << QStringLiteral("ec_paramgen_curve:P-256") << QStringLiteral("-keyout") << key;
    else
        arguments << QStringLiteral("-key") << key;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        return QString();
    const QString csr = QString::fromUtf8(openssl.readAllStandardOutput());
    // Locked only now, so that calls() and lastCsr() do not block while openssl runs.
    QMutexLocker lock(&m_mutex);
    m_csrs[type] = csr;
    return csr;
}

bool CoprocessorCertificates::storeCertificate(const QString& type, const QString& x509)
{
    record(QStringLiteral("storeCertificate %1%2").arg(type, x509.isEmpty() ? QStringLiteral(" empty") : QString()));
    const QString file = certificateFile(type);
    if (file.isEmpty())
        return false;
    // Drops the pending key but keeps the stored certificate, and does not ask m_storeResult. The
    // next generateCSR for the type then makes a new key in any case.
    if (x509.isEmpty()) {
        QFile::remove(keyFile(type));
        return true;
    }
    return m_storeResult && writeFile(file, x509.toUtf8());
}

bool CoprocessorCertificates::storeRootCertificate(const QString& type, const QString& x509)
{
    record(QStringLiteral("storeRootCertificate %1").arg(type));
    const QString file = rootStoreFile(type);
    return !file.isEmpty() && m_storeResult && writeFile(file, x509.toUtf8());
}

} // namespace certpeer
