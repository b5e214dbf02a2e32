#pragma once
// The own certificate's key identifier (SKI) without OpenSSL: a walk over the DER certificate's
// outer structure to its subject public key and its key identifier extension, then the SHA-1 of
// the key. The station announces it at idle, when nothing else of OpenSSL is needed; the TLS
// context built at the first connection checks it against OpenSSL's reading of the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zez_ship::wire {

struct CertificateKey
{
    bool valid = false;
    // The subject public key's bits (after the unused-bits octet, those bits cleared).
    std::string publicKey;
    // The key identifier extension's value, when the certificate has exactly one that reads.
    bool named = false;
    std::string namedIdentifier;
};

// The certificate must be one DER element taking all the bytes.
CertificateKey readCertificateKey(const uint8_t* der, size_t size);

// 40 lower-case hex digits, or empty when the certificate does not read or its extension names
// another key.
std::string subjectKeyIdentifier(const uint8_t* der, size_t size);

} // namespace zez_ship::wire
