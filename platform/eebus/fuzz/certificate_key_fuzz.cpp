// Any bytes into the own certificate's key identifier reader: only a certificate that reads has
// an identifier, and an identifier is 40 lower-case hex digits.
#include "CertificateKey.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zez_ship::wire::CertificateKey key = zez_ship::wire::readCertificateKey(data, size);
    const std::string ski = zez_ship::wire::subjectKeyIdentifier(data, size);
    if (!key.valid && (!ski.empty() || key.named))
        std::abort();
    if (!ski.empty() && (ski.size() != 40 || ski.find_first_not_of("0123456789abcdef") != std::string::npos))
        std::abort();
    return 0;
}
