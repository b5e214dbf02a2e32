#pragma once
// The openssl test PKI of data/make_pki.sh, made once per test binary in the scratch root, and
// the station's secret files put in place or removed.

#include "station/runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace certtest {

inline QString pkiDir()
{
    static const QString dir = [] {
        const QString out = station::qpath(QStringLiteral("/tmp/test-pki"));
        QProcess make;
        make.start(QStringLiteral("sh"), {QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"))
                                              + QStringLiteral("/daemons/tessark/chargepoint/tests/data/make_pki.sh"),
                                          out});
        make.waitForFinished(60000);
        EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
        return out;
    }();
    return dir;
}

inline QString pem(const QString& name)
{
    QFile file(pkiDir() + QLatin1Char('/') + name + QStringLiteral(".pem"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline QString csr(const QString& name)
{
    QFile file(pkiDir() + QLatin1Char('/') + name + QStringLiteral(".csr"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Writes the text to a station path (under the scratch root); an empty text removes the file.
inline void place(const QString& fixedPath, const QString& text)
{
    const QString path = station::qpath(fixedPath);
    QFile::remove(path);
    if (text.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

inline QString read(const QString& fixedPath)
{
    QFile file(station::qpath(fixedPath));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QString kOcppCertificate = QStringLiteral("/media/persistence/secrets/ocpp/ocpp_x509.encr");
const QString kV2GPeCertificate = QStringLiteral("/media/persistence/secrets/V2GPE/v2g_x509.encr");
const QString kV2GPubCertificate = QStringLiteral("/media/persistence/secrets/V2GPUB/v2g_x509.encr");
const QString kCsmsRoots = QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem");
const QString kCsmsBackup = QStringLiteral("/media/persistence/secrets/ocpp/rootcert/x509_ca_store_tmp.pem");
const QString kV2GRoots = QStringLiteral("/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem");
const QString kMoRoots = QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem");

} // namespace certtest
