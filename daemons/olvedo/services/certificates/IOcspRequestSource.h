#pragma once
// The OCSP request data of a certificate chain, as the authorization's Plug and Charge
// attempts and the periodic OCSP status request take it from the certificate helper.

#include <QByteArray>
#include <QList>
#include <QString>

namespace ocpp::type {

// One certificate of a chain as an OCSP responder is asked about it.
struct OCSPRequestData
{
    int hashAlgorithm = -1; // 0 SHA256, 1 SHA384, 2 SHA512, -1 none of them
    QString issuerNameHash;
    QString issuerKeyHash;
    QString serialNumber;
    QString responderURL; // may be empty
};

} // namespace ocpp::type

class IOcspRequestSource
{
public:
    // One record per certificate of the PEM chain, issuer key hashes completed from the CA
    // store file when one is named; empty when the chain cannot be read.
    virtual QList<ocpp::type::OCSPRequestData> getOcspRequestData(const QByteArray& pemChain,
                                                                  const QString& caStorePath) = 0;

protected:
    ~IOcspRequestSource() = default;
};
