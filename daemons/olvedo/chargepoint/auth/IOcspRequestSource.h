#pragma once
// The OCSP request data of a contract certificate chain, as the certificate helper of the
// daemon's services computes it: one entry per certificate of the chain (PEM text, UTF-8),
// the chain completed with the issuers found in the CA store file; empty when the chain
// cannot be parsed.

#include "auth/AuthorizationTypes.h"

#include <QByteArray>
#include <QList>

class IOcspRequestSource
{
public:
    virtual ~IOcspRequestSource() = default;
    virtual QList<ocpp::type::OCSPRequestData> GetOcspRequestData(const QByteArray& chain,
                                                                  const QString& caStoreFile) = 0;
};
