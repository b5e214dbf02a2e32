#include "keysmith/CKeysmith.h"

#include "keysmith/CByteArray.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CPkcs11Helper.h"
#include "OsslOwned.h"
#include "Pkcs7Certificates.h"

#include <QtGlobal>

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

using keysmith::Owned;

namespace {
constexpr int kCurve = NID_X9_62_prime256v1;
constexpr long kValiditySeconds = 0x7FFFFFFF;
constexpr size_t kMaxPassPhrase = 2000;
constexpr size_t kFileChunk = 1024;

void initOpenSsl()
{
    COpenSSLInitializer::GetInstance();
}

BIO* readBio(const CByteArray& buffer)
{
    return BIO_new_mem_buf(buffer.Data() ? buffer.Data() : reinterpret_cast<const uint8_t*>(""),
                           int(buffer.Data() ? buffer.Length() : 0));
}

// Never fall back to OpenSSL's terminal prompt: a daemon has no one to ask.
int noPassPhrase(char*, int, int, void*)
{
    return -1;
}

// A PEM reader's pass phrase: at most 2000 characters, wiped after use.
class PassPhrase
{
public:
    explicit PassPhrase(const char* text)
    {
        if (text) {
            const size_t n = strnlen(text, kMaxPassPhrase);
            m_copy = static_cast<char*>(OPENSSL_zalloc(n + 1));
            if (m_copy)
                std::memcpy(m_copy, text, n);
        }
    }
    ~PassPhrase() { OPENSSL_clear_free(m_copy, m_copy ? std::strlen(m_copy) + 1 : 0); }
    pem_password_cb* callback() const { return m_copy ? nullptr : noPassPhrase; }
    void* userData() const { return m_copy; }

private:
    char* m_copy = nullptr;
};

EVP_PKEY* readPrivateKey(const CByteArray& pem, const char* passPhrase)
{
    Owned<BIO> bio(readBio(pem));
    if (!bio)
        return nullptr;
    PassPhrase pass(passPhrase);
    return PEM_read_bio_PrivateKey(bio.get(), nullptr, pass.callback(), pass.userData());
}

EVP_PKEY* readPublicKeyOrCertificateKey(const CByteArray& pem)
{
    {
        Owned<BIO> bio(readBio(pem));
        if (!bio)
            return nullptr;
        if (EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassPhrase, nullptr))
            return key;
    }
    Owned<BIO> bio(readBio(pem));
    Owned<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    return certificate ? X509_get_pubkey(certificate.get()) : nullptr;
}

// The text of a memory BIO into the output (cleared first); the quoted failure texts
// are those of the calling operation.
bool takeBioText(BIO* bio, CByteArray& out, bool wipe, const char* ptrError, const char* lenError)
{
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    if (!text) {
        qCritical("%s", ptrError);
        return false;
    }
    if (length <= 0) {
        qCritical("%s", lenError);
        return false;
    }
    out.Clear();
    if (wipe)
        out.SetWipe();
    out.Append(text, unsigned(length));
    return true;
}

bool writePublicKeyPem(EVP_PKEY* key, CByteArray& out, bool wipe)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        qCritical("[OpenSSL] Failed to export public key");
        return false;
    }
    if (PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
        qCritical("[OpenSSL] Failed to export public key. Error writing");
        return false;
    }
    return takeBioText(bio.get(), out, wipe, "[OpenSSL] Failed to export public key. Error ptr.",
                       "[OpenSSL] Failed to export public key. Error len.");
}

bool addSubject(X509_NAME* name, const char* C, const char* ST, const char* L, const char* O, const char* OU,
                const char* CN, const QStringList* DC)
{
    const struct {
        const char* field;
        const char* text;
    } entries[] = {{"C", C}, {"ST", ST}, {"L", L}, {"O", O}, {"OU", OU}, {"CN", CN}};
    for (const auto& entry : entries) {
        if (entry.text
            && !X509_NAME_add_entry_by_txt(name, entry.field, MBSTRING_ASC,
                                           reinterpret_cast<const unsigned char*>(entry.text), -1, -1, 0))
            return false;
    }
    if (DC) {
        for (const QString& component : *DC) {
            const QByteArray text = component.toUtf8();
            if (!X509_NAME_add_entry_by_txt(name, "DC", MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char*>(text.constData()), -1, -1, 0))
                return false;
        }
    }
    return true;
}

bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1);
}

EVP_PKEY* generateWithEngine()
{
    COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    init.Deinitialize(false);
    init.Initialize();
    ENGINE* taken = init.LoadAndInitEngine();
    // The look-up replaces its argument by the engine that provides the method (with a
    // functional reference of its own), or by none when a built-in method serves.
    ENGINE* provider = taken;
    EVP_PKEY* key = nullptr;
    const EVP_PKEY_ASN1_METHOD* method = EVP_PKEY_asn1_find_str(&provider, "EC", -1);
    int type = 0;
    if (!method) {
        qCritical("[OpenSSL] Failed to find engine key generation method");
    } else if (!EVP_PKEY_asn1_get0_info(&type, nullptr, nullptr, nullptr, nullptr, method)) {
        qCritical("[OpenSSL] Failed to find engine key");
    } else {
        Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(type, provider));
        if (!ctx)
            qCritical("[OpenSSL] Failed to create key generation context");
        else if (EVP_PKEY_keygen_init(ctx.get()) <= 0)
            qCritical("[OpenSSL] Failed to initialize engine key generation");
        else if (EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), kCurve) <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0)
            qCritical("[OpenSSL] Failed to generate key");
    }
    if (provider)
        ENGINE_finish(provider);
    if (taken) {
        ENGINE_finish(taken);
        ENGINE_free(taken);
    }
    return key;
}

EVP_PKEY* generateInSoftware()
{
    Owned<EC_KEY> ec(EC_KEY_new_by_curve_name(kCurve));
    if (!ec)
        return nullptr;
    EC_KEY_set_asn1_flag(ec.get(), OPENSSL_EC_NAMED_CURVE);
    if (EC_KEY_generate_key(ec.get()) != 1)
        return nullptr;
    Owned<EVP_PKEY> key(EVP_PKEY_new());
    if (!key || EVP_PKEY_assign_EC_KEY(key.get(), ec.get()) != 1)
        return nullptr;
    ec.release();
    return key.release();
}
} // namespace

bool CKeysmith::GenerateECCKeyPairEX(CByteArray& privateKey, CByteArray* publicKey, const char* labelPrefix)
{
    COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    if (init.HasEngine() && init.IsPKCS11Engine()) {
        keysmith::CPkcs11Helper::GenerateKeypair(privateKey, publicKey, labelPrefix);
        return !privateKey.IsEmpty();
    }
    Owned<EVP_PKEY> key(init.HasEngine() ? generateWithEngine() : generateInSoftware());
    if (!key)
        return false;
    if (publicKey && !writePublicKeyPem(key.get(), *publicKey, true))
        return false;

    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        qCritical("[OpenSSL] Failed to export private key.");
        return false;
    }
    if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        qCritical("[OpenSSL] Failed to export private key. Error writing.");
        return false;
    }
    return takeBioText(bio.get(), privateKey, true, "[OpenSSL] Failed to export private key. Error ptr.",
                       "[OpenSSL] Failed to export private key. Error len.");
}

bool CKeysmith::GetRandomInt(unsigned int a, unsigned int b, unsigned int& out)
{
    const unsigned int low = a < b ? a : b;
    const unsigned int high = a < b ? b : a;
    if (low == high)
        return false;
    initOpenSsl();
    uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1)
        return false;
    out = low + v % (high - low);
    return true;
}

bool CKeysmith::CreateSignature(EVP_PKEY* key, const CByteArray& data, QByteArray& signature)
{
    if (!key)
        return false;
    initOpenSsl();
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) <= 0)
        return false;
    if (EVP_DigestSignUpdate(ctx.get(), data.Data(), data.Data() ? data.Length() : 0) <= 0)
        return false;
    size_t length = 0;
    if (EVP_DigestSignFinal(ctx.get(), nullptr, &length) <= 0)
        return false;
    if (size_t(signature.size()) < length)
        signature.resize(int(length));
    signature.fill('\0');
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) <= 0)
        return false;
    signature.truncate(int(length));
    return true;
}

namespace {
EVP_MD_CTX* beginVerify(const CByteArray& keyPem, Owned<EVP_PKEY>& key)
{
    key.reset(readPublicKeyOrCertificateKey(keyPem));
    if (!key)
        return nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) <= 0) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

bool finishVerify(EVP_MD_CTX* ctx, const CByteArray& signature)
{
    return EVP_DigestVerifyFinal(ctx, signature.Data(), signature.Length()) == 1;
}
} // namespace

bool CKeysmith::VerifySignature(const CByteArray& keyPem, const CByteArray& data, const CByteArray& signature)
{
    if (keyPem.IsEmpty() || data.IsEmpty() || signature.IsEmpty() || !data.Data() || !signature.Data())
        return false;
    initOpenSsl();
    Owned<EVP_PKEY> key;
    Owned<EVP_MD_CTX> ctx(beginVerify(keyPem, key));
    if (!ctx || EVP_DigestVerifyUpdate(ctx.get(), data.Data(), data.Length()) <= 0)
        return false;
    return finishVerify(ctx.get(), signature);
}

bool CKeysmith::VerifySignature(const CByteArray& keyPem, const char* path, const CByteArray& signature)
{
    if (!path || keyPem.IsEmpty() || signature.IsEmpty() || !signature.Data())
        return false;
    initOpenSsl();
    FILE* file = std::fopen(path, "rbe");
    if (!file)
        return false;
    Owned<EVP_PKEY> key;
    Owned<EVP_MD_CTX> ctx(beginVerify(keyPem, key));
    if (!ctx) {
        std::fclose(file);
        return false;
    }
    unsigned char chunk[kFileChunk];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0 || EVP_DigestVerifyUpdate(ctx.get(), chunk, got) <= 0)
            break;
    }
    std::fclose(file);
    return finishVerify(ctx.get(), signature);
}

bool CKeysmith::VerifyX509Signature(const CByteArray& certificatePem, const CByteArray& issuerPem)
{
    if (certificatePem.IsEmpty() || issuerPem.IsEmpty())
        return false;
    initOpenSsl();
    Owned<BIO> issuerBio(readBio(issuerPem));
    Owned<X509> issuer(issuerBio ? PEM_read_bio_X509(issuerBio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    EVP_PKEY* issuerKey = issuer ? X509_get0_pubkey(issuer.get()) : nullptr;
    if (!issuerKey)
        return false;
    Owned<BIO> bio(readBio(certificatePem));
    Owned<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    return certificate && X509_verify(certificate.get(), issuerKey) > 0;
}

EVP_PKEY* CKeysmith::LoadPrivateKeyFromPem(const CByteArray& pem, const char* passPhrase)
{
    initOpenSsl();
    return readPrivateKey(pem, passPhrase);
}

X509* CKeysmith::ReadCertificateText(const CByteArray& text)
{
    if (text.IsEmpty() || !text.Data())
        return nullptr;
    initOpenSsl();
    {
        Owned<BIO> bio(readBio(text));
        if (!bio)
            return nullptr;
        if (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, noPassPhrase, nullptr))
            return certificate;
    }
    ERR_clear_error();
    Owned<BIO> bio(readBio(text));
    Owned<PKCS7> p7(bio ? PEM_read_bio_PKCS7(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    STACK_OF(X509)* certificates = keysmith::Pkcs7Certificates(p7.get());
    if (!certificates || sk_X509_num(certificates) <= 0)
        return nullptr;
    X509* first = sk_X509_value(certificates, 0);
    X509_up_ref(first);
    return first;
}

EVP_PKEY* CKeysmith::LoadPublicKeyFromX509(const CByteArray& certificate)
{
    Owned<X509> x509(ReadCertificateText(certificate));
    return x509 ? X509_get_pubkey(x509.get()) : nullptr;
}

bool CKeysmith::ExportPublicKey(const CByteArray& privateKeyPem, CByteArray& out)
{
    initOpenSsl();
    Owned<BIO> in(readBio(privateKeyPem));
    if (!in) {
        qCritical("[OpenSSL] Failed to export public key - cannot create bio");
        return false;
    }
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(in.get(), nullptr, noPassPhrase, nullptr));
    if (!key) {
        qCritical("[OpenSSL] Failed to export public key - ERROR reading private key");
        return false;
    }
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        qCritical("[OpenSSL] Failed to export public key - f");
        return false;
    }
    if (PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
        qCritical("[OpenSSL] Failed to export public key. Error writing");
        return false;
    }
    return takeBioText(bio.get(), out, false, "[OpenSSL] Failed to export public key. Error ptr.",
                       "[OpenSSL] Failed to export public key. Error len.");
}

bool CKeysmith::ReadPublicKeyFromX509(const CByteArray& certificate, CByteArray& out, bool der)
{
    Owned<X509> x509(ReadCertificateText(certificate));
    EVP_PKEY* key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
    if (!key)
        return false;
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        qCritical("[OpenSSL] Failed to export public key");
        return false;
    }
    if (der ? i2d_PUBKEY_bio(bio.get(), key) != 1 : PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
        qCritical(der ? "[OpenSSL] Failed to export public key to DER. Error writing"
                      : "[OpenSSL] Failed to export public key to PEM. Error writing");
        return false;
    }
    return takeBioText(bio.get(), out, false, "[OpenSSL] Failed to export public key. Error ptr.",
                       "[OpenSSL] Failed to export public key. Error len.");
}

bool CKeysmith::ReadX509SKI(const CByteArray& certificatePem, CByteArray& out)
{
    if (certificatePem.IsEmpty() || !certificatePem.Data())
        return false;
    initOpenSsl();
    Owned<BIO> bio(readBio(certificatePem));
    Owned<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    const ASN1_OCTET_STRING* ski = certificate ? X509_get0_subject_key_id(certificate.get()) : nullptr;
    if (!ski)
        return false;
    out.Release(false);
    out.SetWipe();
    out.Append(ASN1_STRING_get0_data(ski), unsigned(ASN1_STRING_length(ski)));
    return !out.IsEmpty();
}

bool CKeysmith::CheckEqualECPublicKeys(EVP_PKEY* a, EVP_PKEY* b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    if (EVP_PKEY_get_base_id(a) != EVP_PKEY_EC || EVP_PKEY_get_base_id(b) != EVP_PKEY_EC) {
        qWarning("[OpenSSL] CheckEqualECPublicKeys cannot compare non-EC keys");
        return false;
    }
    const EC_KEY* ecA = EVP_PKEY_get0_EC_KEY(a);
    const EC_KEY* ecB = EVP_PKEY_get0_EC_KEY(b);
    const EC_GROUP* groupA = ecA ? EC_KEY_get0_group(ecA) : nullptr;
    const EC_GROUP* groupB = ecB ? EC_KEY_get0_group(ecB) : nullptr;
    const EC_POINT* pointA = ecA ? EC_KEY_get0_public_key(ecA) : nullptr;
    const EC_POINT* pointB = ecB ? EC_KEY_get0_public_key(ecB) : nullptr;
    if (!groupA || !groupB || !pointA || !pointB)
        return false;
    Owned<char> hexA(EC_POINT_point2hex(groupA, pointA, POINT_CONVERSION_UNCOMPRESSED, nullptr));
    Owned<char> hexB(EC_POINT_point2hex(groupB, pointB, POINT_CONVERSION_UNCOMPRESSED, nullptr));
    if (!hexA || !hexB)
        return false;
    const int curveA = EC_GROUP_get_curve_name(groupA);
    const int curveB = EC_GROUP_get_curve_name(groupB);
    if (curveA != curveB) {
        qWarning("[OpenSSL] Elliptic curve mismatch: %d <> %d", curveA, curveB);
        return false;
    }
    if (std::strcmp(hexA.get(), hexB.get()) != 0) {
        qWarning("[OpenSSL] EC point mismatch");
        return false;
    }
    return true;
}

bool CKeysmith::CheckX509PublicKey(const CByteArray& certificate, const CByteArray& keyPem, bool isPublicKey,
                                   const char* passPhrase)
{
    if (certificate.IsEmpty())
        return false;
    Owned<EVP_PKEY> certificateKey(LoadPublicKeyFromX509(certificate));
    if (!certificateKey)
        return false;
    Owned<EVP_PKEY> key;
    if (isPublicKey) {
        Owned<BIO> bio(readBio(keyPem));
        key.reset(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    } else {
        key.reset(readPrivateKey(keyPem, passPhrase));
    }
    return key && CheckEqualECPublicKeys(certificateKey.get(), key.get());
}

bool CKeysmith::GenerateX509CSR(const char* path, EVP_PKEY* key, const char* C, const char* ST, const char* L,
                                const char* O, const char* OU, const char* CN, const QStringList* DC,
                                const char* extendedKeyUsage)
{
    if (!path || !key || !C || !CN)
        return false;
    initOpenSsl();
    Owned<X509_REQ> request(X509_REQ_new());
    if (!request || !X509_REQ_set_version(request.get(), 0))
        return false;
    if (!addSubject(X509_REQ_get_subject_name(request.get()), C, ST, L, O, OU, CN, DC))
        return false;
    if (!X509_REQ_set_pubkey(request.get(), key))
        return false;
    if (extendedKeyUsage) {
        Owned<X509_EXTENSION> usage(X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, extendedKeyUsage));
        if (!usage)
            return false;
        STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
        const bool added = extensions && sk_X509_EXTENSION_push(extensions, usage.get())
            && X509_REQ_add_extensions(request.get(), extensions);
        sk_X509_EXTENSION_free(extensions);
        if (!added)
            return false;
    }
    if (X509_REQ_sign(request.get(), key, EVP_sha256()) <= 0)
        return false;
    FILE* file = std::fopen(path, "we");
    if (!file)
        return false;
    const bool written = PEM_write_X509_REQ(file, request.get()) == 1;
    return std::fclose(file) == 0 && written;
}

bool CKeysmith::GenerateSelfSignedX509Certificate(CByteArray& out, EVP_PKEY* key, const char* C, const char* ST,
                                                  const char* L, const char* O, const char* OU, const char* CN,
                                                  const QStringList* DC)
{
    if (!key || !C || !CN)
        return false;
    initOpenSsl();
    Owned<X509> certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), 2)
        || !ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1)
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds))
        return false;
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (!addSubject(subject, C, ST, L, O, OU, CN, DC) || !X509_set_issuer_name(certificate.get(), subject)
        || !X509_set_pubkey(certificate.get(), key))
        return false;
    if (!addExtension(certificate.get(), NID_basic_constraints, "CA:TRUE")
        || !addExtension(certificate.get(), NID_subject_key_identifier, "hash")
        || !addExtension(certificate.get(), NID_authority_key_identifier, "issuer:always,keyid:always"))
        return false;
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0)
        return false;
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate.get()) != 1)
        return false;
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    if (!text || length <= 0)
        return false;
    out.Clear();
    out.Append(text, unsigned(length));
    return true;
}

bool CKeysmith::ConvertPKCS7ToX509Chain(const QByteArray& pkcs7Pem, QByteArray& out)
{
    if (pkcs7Pem.isEmpty())
        return false;
    initOpenSsl();
    Owned<BIO> in(BIO_new_mem_buf(pkcs7Pem.constData(), pkcs7Pem.size()));
    Owned<PKCS7> p7(in ? PEM_read_bio_PKCS7(in.get(), nullptr, noPassPhrase, nullptr) : nullptr);
    STACK_OF(X509)* certificates = keysmith::Pkcs7Certificates(p7.get());
    if (!certificates)
        return false;
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return false;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        if (PEM_write_bio_X509(bio.get(), sk_X509_value(certificates, i)) != 1)
            return false;
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    if (!text || length <= 0)
        return false;
    out.append(text, int(length));
    return true;
}

void CKeysmith::PrintOpensslErrors(CByteArray& out)
{
    out.Clear();
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (bio) {
        ERR_print_errors(bio.get());
        char* text = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &text);
        if (text && length > 0)
            out.Append(text, unsigned(length));
    }
    const char zero = '\0';
    out.Append(&zero, 1);
}

bool CKeysmith::Hash(const char* digestName, const QByteArray& data, QByteArray& out)
{
    out.clear();
    if (!digestName || data.isEmpty())
        return false;
    initOpenSsl();
    Owned<EVP_MD> digest(EVP_MD_fetch(nullptr, digestName, nullptr));
    if (!digest) {
        qCritical("[OpenSSL] Failed to fetch digest %s", digestName);
        return false;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), value, &length, digest.get(), nullptr) != 1)
        return false;
    out = QByteArray(reinterpret_cast<const char*>(value), int(length));
    return true;
}

bool CKeysmith::Hash(const EVP_MD* digest, const QByteArray& data, QByteArray& out)
{
    if (!digest || data.isEmpty())
        return false;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), value, &length, digest, nullptr) != 1)
        return false;
    out.append(reinterpret_cast<const char*>(value), int(length));
    return true;
}

bool CKeysmith::HashX509DN(const X509_NAME* name, QByteArray& out, const EVP_MD* digest)
{
    if (!name || !digest)
        return false;
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(name, &der);
    if (length <= 0)
        return false;
    const QByteArray encoded(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return Hash(digest, encoded, out);
}

bool CKeysmith::ToDER(const X509* certificate, QByteArray& out)
{
    out.clear();
    if (!certificate)
        return false;
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return false;
    out = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return true;
}

bool CKeysmith::ExtractPublicKeyInfo(EVP_PKEY* key, QByteArray& out)
{
    if (!key)
        return false;
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        return false;
    out = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return true;
}

bool CKeysmith::ExtractPublicKeyBitString(const X509_PUBKEY* key, QByteArray& out)
{
    const unsigned char* bits = nullptr;
    int length = 0;
    out.clear();
    if (key && X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, key) && bits && length > 0)
        out = QByteArray(reinterpret_cast<const char*>(bits), length);
    return true;
}
