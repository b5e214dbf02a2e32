/*
 * Signs byte payloads with a P-256 key made in the constructor and exports its public half as DER.
 * Both methods return an empty array when the key is missing or an OpenSSL call fails, so failure
 * shows as emptiness.
 */
#include "MeterSigner.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace standin {

namespace {

EVP_PKEY* asKey(void* key)
{
    return static_cast<EVP_PKEY*>(key);
}

} // namespace

void MeterSigner::KeyDeleter::operator()(void* key) const
{
    EVP_PKEY_free(asKey(key));
}

MeterSigner::MeterSigner() : m_key(EVP_EC_gen("P-256")) {}

MeterSigner::~MeterSigner() = default;

QByteArray MeterSigner::publicKeyDer() const
{
    if (!m_key)
        return QByteArray();
    unsigned char* der = nullptr;
    // Given a null output pointer, i2d_PUBKEY allocates the buffer itself; its bytes are copied
    // before OPENSSL_free releases it.
    const int length = i2d_PUBKEY(asKey(m_key.get()), &der);
    if (length <= 0)
        return QByteArray();
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}

QByteArray MeterSigner::sign(const QByteArray& payload) const
{
    if (!m_key)
        return QByteArray();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(payload.constData());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, asKey(m_key.get())) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, data, payload.size()) != 1)
        return QByteArray();
    QByteArray signature(static_cast<int>(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                       payload.size()) != 1)
        return QByteArray();
    // The first EVP_DigestSign, without a buffer, reported an upper bound. DER ECDSA signatures
    // vary in length, so the array is cut to what was written.
    signature.resize(static_cast<int>(length));
    return signature;
}

} // namespace standin
