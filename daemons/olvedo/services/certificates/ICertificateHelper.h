#pragma once
// What the charge point uses of the certificate helper: signing requests and stores through
// the co-processor daemon, the periodic renewal check, and the hash data of installed
// certificates. Results of the jobs come back by the helper's signals.

#include "certificates/IOcspRequestSource.h"

#include "messages/Types.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ICertificateHelper : public IOcspRequestSource
{
public:
    // The certificate a request is about; the texts are those of usageText.
    enum CertificateUsage : int {
        Undefined = -1,
        OCPP = 0,
        V2GPub = 1,
        V2GPE = 2,
        V2GRootCertificate = 3,
        MORootCertificate = 4,
        CentralSystemRootCertificate = 5,
        OCPP20 = 6,
    };

    // Starts a signing request with a new key; always true.
    virtual bool generateCSR(const QString& commonName, CertificateUsage usage) = 0;
    // Starts a store job when the first certificate of the chain is valid for more days than the
    // usage's renewal period; false when refused.
    virtual bool storeCertificate(const QString& pemChain, CertificateUsage usage) = 0;
    // The periodic renewal check; the result of the last signing request it started, else false.
    virtual bool checkCertificates() = 0;
    // The hash data of every certificate of the directory's files; `files` receives the files.
    virtual QList<ocpp::type::CertificateHashData> getInstalledCertificateHashes(const QString& directory,
                                                                                QSharedPointer<QStringList> files) = 0;
    // The file holding the certificate with the wanted hash data (hash texts ignoring case).
    virtual bool findInstalledCertificate(const QString& directory, const ocpp::type::CertificateHashData& wanted,
                                          QString& path) = 0;

protected:
    ~ICertificateHelper() = default;
};

Q_DECLARE_METATYPE(ICertificateHelper::CertificateUsage)
