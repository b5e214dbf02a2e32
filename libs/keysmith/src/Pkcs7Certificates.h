#pragma once
// The certificate list of a PKCS#7 container of type signed or signed-and-enveloped (the
// only types that carry certificates for us); null for any other container.

#include <openssl/pkcs7.h>

namespace keysmith {

inline STACK_OF(X509)* Pkcs7Certificates(PKCS7* p7)
{
    if (!p7 || !p7->d.ptr)
        return nullptr;
    switch (OBJ_obj2nid(p7->type)) {
    case NID_pkcs7_signed:
        return p7->d.sign->cert;
    case NID_pkcs7_signedAndEnveloped:
        return p7->d.signed_and_enveloped->cert;
    default:
        return nullptr;
    }
}

} // namespace keysmith
