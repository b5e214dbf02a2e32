// Outside bytes of the certificate helper: PEM bundles as the CSMS and the installed files
// bring them, through the hash-data lookups and the OCSP data of a chain; brand texts through
// the renewal-period reader.

#include "certificates/CCertificateHelper.h"

#include "ocpp/CertRenewal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    (void)certrenewal::ParseRenewalPeriods(QString::fromUtf8(bytes));

    const QList<ocpp::type::OCSPRequestData> chain = CCertificateHelper::OcspRequestDataOf(bytes, QString());
    QFile file(dir.filePath(QStringLiteral("bundle.pem")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.close();
    }
    ocpp::type::CertificateHashData wanted;
    if (!chain.isEmpty()) {
        wanted.hashAlgorithm = chain.first().hashAlgorithm;
        wanted.issuerNameHash = chain.first().issuerNameHash;
        wanted.issuerKeyHash = chain.first().issuerKeyHash;
        wanted.serialNumber = chain.first().serialNumber;
    }
    QString path;
    (void)CCertificateHelper::FindInstalled(dir.path(), wanted, path);
    (void)CCertificateHelper::OcspRequestDataOf(bytes, file.fileName());
    return 0;
}
