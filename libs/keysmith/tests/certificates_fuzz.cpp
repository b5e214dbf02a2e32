// Outside bytes of the certificate parser: certificates and PKCS#7 containers in PEM or DER as
// the CSMS and the CA stores bring them, with the chain completion and the JSON view of each
// record, and the signing requests read back.

#include "keysmith/CCertificateParser.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    std::vector<CCertificateData> records;
    (void)CCertificateParser::ParseCertificates(bytes, records, true);
    for (const CCertificateData& record : records)
        (void)record.GetValue();
    std::vector<CCertificateData> further(records);
    (void)CCertificateData::CompleteChain(records, further);

    QString pem;
    (void)CCertificateParser::SerializePKCS7CertificateChainToX509Pem(bytes, pem);

    CCertificateSigningRequestData request;
    (void)CCertificateParser::ParseCertificateSigningRequest(bytes, request);
    return 0;
}
