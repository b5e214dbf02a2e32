#pragma once
// The certificate side of the charge point under test: recorded certificate jobs, a test CA made
// with openssl, and a charge point in NormalOp against the strict CSMS.

#include "certificates/CCertificateHelper.h"

#include "ChargePointHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace certtest {

using Usage = ::ICertificateHelper::CertificateUsage;

// The certificate jobs as the charge point sees them: what it starts is recorded, a store
// starts or is refused as the test says.
class RecordingJobs : public ::ICertificateHelper
{
public:
    bool generateCSR(const QString& commonName, CertificateUsage usage) override
    {
        csrs.append(commonName + QLatin1Char(' ') + QString::number(usage));
        return true;
    }
    bool storeCertificate(const QString& pemChain, CertificateUsage usage) override
    {
        stores.append({usage, pemChain});
        return storeStarts;
    }
    bool checkCertificates() override { return false; }
    // The directory lookups are the helper's own.
    QList<ocpp::type::CertificateHashData> getInstalledCertificateHashes(const QString& directory,
                                                                        QSharedPointer<QStringList> files) override
    {
        std::vector<CCertificateHelper::Installed> installed;
        QList<ocpp::type::CertificateHashData> out;
        if (CCertificateHelper::InstalledCertificates(directory, files, installed))
            for (const auto& entry : installed)
                out.append(entry.hash);
        return out;
    }
    bool findInstalledCertificate(const QString& directory, const ocpp::type::CertificateHashData& wanted,
                                  QString& path) override
    {
        return CCertificateHelper::FindInstalled(directory, wanted, path);
    }
    QList<ocpp::type::OCSPRequestData> getOcspRequestData(const QByteArray&, const QString&) override { return {}; }

    bool storeStarts = true;
    QStringList csrs;
    QList<QPair<int, QString>> stores;
};

class CountingChecks : public cp16::ICertificateHelper
{
public:
    explicit CountingChecks(int& checks) : m_checks(checks) {}
    void checkCertificates() override { ++m_checks; }

private:
    int& m_checks;
};

inline bool openssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A self-signed certificate as PEM and as a DER PKCS#7 bundle, made once per binary.
struct Pki
{
    QByteArray pem;
    QByteArray pkcs7;

    static const Pki& get()
    {
        static const Pki* pki = [] {
            auto* p = new Pki;
            const QTemporaryDir dir; // only while the files are made
            const QString key = dir.filePath(QStringLiteral("k.pem"));
            const QString cert = dir.filePath(QStringLiteral("c.pem"));
            const QString bundle = dir.filePath(QStringLiteral("c.p7b"));
            EXPECT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                 "-keyout", key, "-subj", "/CN=Station Test", "-days", "30", "-out", cert}));
            EXPECT_TRUE(openssl({"crl2pkcs7", "-nocrl", "-certfile", cert, "-outform", "DER", "-out", bundle}));
            p->pem = readAll(cert);
            p->pkcs7 = readAll(bundle);
            return p;
        }();
        return *pki;
    }
};

inline QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A charge point in NormalOp with recorded certificate jobs.
struct Station
{
    // `prepare` sets further parts of the host before it starts.
    explicit Station(const QString& identity, const std::function<void(cptest::Host&)>& prepare = {}) : host(identity)
    {
        host.certificateJobs = &jobs;
        if (prepare)
            prepare(host);
        host.start();
        EXPECT_TRUE(host.waitState(cp16::NormalOp)) << qPrintable(host.log.dump());
    }
    QString event(int number, bool notify) const
    {
        return QStringLiteral("%1 %2 ").arg(number).arg(int(notify));
    }
    bool hasEvent(int number, bool notify) const
    {
        for (const QString& e : host.securityEvents)
            if (e.startsWith(event(number, notify)))
                return true;
        return false;
    }

    RecordingJobs jobs;
    cptest::Host host;
};


} // namespace certtest
