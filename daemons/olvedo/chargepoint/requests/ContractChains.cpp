// The certificate helper's chain reader behind the authorization's OCSP seam. Apart from the
// unity build: the helper's interface shares its name with the charge point's part.

#include "requests/AuthorizationLinks.h"

#include "certificates/CCertificateHelper.h"

QList<ocpp::type::OCSPRequestData> CContractChainReader::getOcspRequestData(const QByteArray& pemChain,
                                                                           const QString& caStorePath)
{
    return CCertificateHelper::OcspRequestDataOf(pemChain, caStorePath);
}
