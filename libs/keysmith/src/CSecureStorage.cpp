/*
 * Keeps the station's private keys and certificates: generates, loads, signs with, checks and
 * removes them. A key file holds data enciphered by the security module, a plain PEM key or a JSON
 * reference to an object on a PKCS#11 token; which one applies follows from the mode and the
 * engine that configure() settles once per instance. ReadPrivateKey yields the plain content,
 * LoadPrivateKey turns it into an EVP_PKEY, and the signing, request, certificate and TLS
 * functions build on that. Garbage collection and deletion keep key files and token objects in
 * step.
 */
#include "keysmith/CSecureStorage.h"

#include "AtomicFile.h"

#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CPkcs11Helper.h"
#include "keysmith/CPkcs11Key.h"

#include "station/runtime.h"

#include "OsslOwned.h"
#include "Pkcs7Certificates.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QtGlobal>

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

using keysmith::Owned;

namespace {

// A text starting with this is read as a PKCS#7 container, anything else as a sequence of PEM
// certificates.
const char kPkcs7Header[] = "-----BEGIN PKCS7-----";

// Station paths a key must never be silently written over, as the station names them.
const char* const kProtectedPaths[] = {
    "/media/persistence/secrets/",
    "/media/persistence/secrets/caam_key_blob.bin",
    "/media/persistence/secrets/backend/backend_privatekey.encr",
    "/media/persistence/secrets/backend/backend_x509.encr",
    "/media/persistence/secrets/backend/rootcert/x509_ca_store.pem",
    "/media/persistence/secrets/V2GPE/v2g_privatekey.encr",
    "/media/persistence/secrets/V2GPE/v2g_x509.encr",
    "/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem",
    "/media/persistence/secrets/V2GPUB/v2g_privatekey.encr",
    "/media/persistence/secrets/V2GPUB/v2g_x509.encr",
    "/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem",
    "/media/persistence/secrets/ocpp/ocpp_privatekey.encr",
    "/media/persistence/secrets/ocpp/ocpp_x509.encr",
    "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem",
    "/media/persistence/secrets/ocpp-20/ocpp_20_privatekey.encr",
    "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr",
    "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem",
    "/media/persistence/secrets/V2G20/v2g20pe_privatekey.encr",
    "/media/persistence/secrets/V2G20/v2g20pe_x509.encr",
    "/media/persistence/secrets/V2G20/v2g20pub_privatekey.encr",
    "/media/persistence/secrets/V2G20/v2gpub_x509.crt",
    "/media/persistence/secrets/V2G20/v2g20_ca_store.pem",
    "/media/persistence/secrets/eebus_privatekey.encr",
    "/media/persistence/secrets/eebus_x509.encr",
};


// The engine paths are kept by pointer for the life of the process.
const char* enginePath(int which)
{
    // Static strings, because the returned pointers must outlive the call. 0 selects the PKCS#11
    // module, 1 the PKCS#11 engine and any other number the TEE engine.
    static const std::string module = station::path("/usr/lib/libckteec.so.0");
    static const std::string pkcs11So = station::path("/usr/lib/opensc-pkcs11.so");
    static const std::string teeSo = station::path("/opt/openssl/imx-optee-engine.so");
    return which == 0 ? module.c_str() : which == 1 ? pkcs11So.c_str() : teeSo.c_str();
}

// Lets optional subject fields travel as null when empty. The pointer is valid only while the
// array lives unchanged.
const char* orNull(const QByteArray& text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

QByteArray bytes(const CByteArray& buffer)
{
    return QByteArray(buffer.Chars(), int(buffer.Length()));
}

} // namespace

// The security module is built from m_blobPath.c_str(), and members are initialised in the order
// of their declaration, so m_blobPath has to be declared before m_securityModule.
CSecureStorage::CSecureStorage(Mode mode)
    : m_blobPath(station::path("/media/persistence/secrets/caam_key_blob.bin")),
      m_securityModule(m_blobPath.c_str()),
      m_mode(mode)
{
    // Automatic is replaced here for good. A kernel command line that is unreadable, empty or
    // without "useoptee" leaves HardwareKey.
    if (m_mode == Automatic) {
        m_mode = HardwareKey;
        CByteArray cmdline;
        const std::string path = station::path("/proc/cmdline");
        if (cmdline.AppendFileContent(path.c_str(), true) && !cmdline.IsEmpty()
            && bytes(cmdline).contains("useoptee"))
            m_mode = TrustedExecution;
    }
}

CSecureStorage::~CSecureStorage() = default;

// Loads the engine on first use rather than in the constructor. It is const so that reading
// functions can call it, and each function that depends on the engine state has to do so first;
// repeated calls cost next to nothing.
void CSecureStorage::configure() const
{
    std::call_once(m_configured, [this] {
        COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
        if (m_mode == TrustedExecution) {
            // The order is the preference: the PKCS#11 engine, then the TEE engine by name, then
            // the same kind by file path. The first success skips the rest.
            m_engineLoaded = init.LoadSetDefaultPkcs11Engine("pkcs11", enginePath(0), enginePath(1))
                || init.LoadSetDefaultEngine("imxoptee", false) || init.LoadSetDefaultEngine(enginePath(2), true);
        }
        // With an engine, key files are no longer enciphered blobs. Disabling the module is what
        // makes ReadPrivateKey and GenerateNewKey pass their content through as it is.
        if (m_engineLoaded)
            m_securityModule.SetEnabled(false);
    });
}

bool CSecureStorage::IsEngineLoaded() const
{
    configure();
    return m_engineLoaded;
}

// Not the same as IsEngineLoaded: that is true for the TEE engine too, whose key files hold PEM
// and not JSON.
bool CSecureStorage::isPKCS11Engine() const
{
    configure();
    return COpenSSLInitializer::GetInstance().IsPKCS11Engine();
}

bool CSecureStorage::IsProtectedPath(const char* path)
{
    if (!path)
        return false;
    // Compares text after station::path has mapped the entry, so the argument must be spelled as
    // the station spells it.
    for (const char* entry : kProtectedPaths)
        if (station::path(entry) == path)
            return true;
    return false;
}

// Gives the plain content of a key file, whichever way it is stored. The buffer is emptied first,
// so after a failure the caller's earlier content is gone.
bool CSecureStorage::ReadPrivateKey(const char* keyPath, CByteArray& out) const
{
    configure();
    if (!keyPath) {
        qCritical("[SecureStorage] Null argument");
        return false;
    }
    out.Clear();
    // Plain key files (a general engine's PEM key) are key material as much as deciphered ones.
    out.SetWipe();
    if (m_securityModule.IsEnabled())
        return m_securityModule.Decrypt(keyPath, out);
    return out.AppendFileContent(keyPath, true);
}

// The caller owns the returned key and has to free it; null stands for every kind of failure.
EVP_PKEY* CSecureStorage::LoadPrivateKey(const char* keyPath) const
{
    if (!keyPath)
        return nullptr;
    CByteArray content(true);
    if (!ReadPrivateKey(keyPath, content)) {
        // Saved at once, because logging may itself change errno.
        const int error = errno;
        qCritical("[SecureStorage] Failed to load private key from %s, %d %s", keyPath, error, std::strerror(error));
        return nullptr;
    }
    // Without the PKCS#11 engine the content is the key itself; from here on it is only a
    // reference to one.
    if (!isPKCS11Engine())
        return CKeysmith::LoadPrivateKeyFromPem(content, nullptr);

    keysmith::CPkcs11Key key;
    if (!keysmith::CPkcs11Key::LoadFromJSON(content, key)) {
        qCritical("[SecureStorage] Failed to load key from %s", keyPath);
        return nullptr;
    }
    // 3 is the private key class. A reference to a public or secret key is well-formed JSON, but
    // nothing ENGINE_load_private_key could use.
    if (key.objectclass != 3) {
        qCritical("[SecureStorage] Failed to load private key from %s, the referenced key is of class %lu and not a "
                  "private key",
                  keyPath, key.objectclass);
        return nullptr;
    }
    COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    // These calls act on the process-wide initializer, not on this instance, so loading a token
    // key also touches what other users of the singleton share.
    init.Deinitialize(false);
    init.Initialize();
    ENGINE* engine = init.LoadAndInitEngine();
    if (!engine) {
        qCritical("[SecureStorage] Failed to load and initialize pkcs11 engine.");
        return nullptr;
    }
    QList<keysmith::CPkcs11Key> objects;
    keysmith::CPkcs11Helper::GetAllKeyObjects(objects);
    QByteArray uri;
    // Token name and id select the object; slot and label are not part of the URI, so a changed
    // slot number does no harm here.
    key.ToURI_RFC7512(uri);
    EVP_PKEY* loaded = ENGINE_load_private_key(engine, uri.constData(), nullptr, nullptr);
    // The URI contains the user pin. It is overwritten as soon as the engine has used it, and the
    // log below names the id instead of the URI.
    uri.fill('\0');
    if (!loaded)
        qCritical("[SecureStorage] Failed to load key into pkcs11 engine, key id=%s", key.id.toHex().constData());
    // Gives back the functional reference first and the structural one second, whether or not a
    // key was loaded.
    ENGINE_finish(engine);
    ENGINE_free(engine);
    return loaded;
}

// The first certificate becomes the context's own and the following ones its chain, for both
// formats. Only a problem with the first one fails the call; a chain certificate that is refused
// is logged and left out.
bool CSecureStorage::LoadPemEncodedX509IntoSSLContext(SSL_CTX* context, const CByteArray& pem) const
{
    configure();
    if (!context)
        return false;
    // sizeof counts the closing zero, so this is 22 - 1 = 21. A text of 21 bytes or fewer is
    // refused, which keeps the memcmp below within the buffer.
    const int headerLength = int(sizeof kPkcs7Header) - 1;
    if (pem.Length() <= unsigned(headerLength) || !pem.Data()) {
        qCritical("[SecureStorage] Certificate too short: %.*s", int(pem.Length()), pem.Data() ? pem.Chars() : "");
        return false;
    }
    // The BIO reads straight from the caller's bytes without a copy, so pem must outlive it.
    Owned<BIO> bio(BIO_new_mem_buf(pem.Data(), int(pem.Length())));
    if (!bio)
        return false;
    if (std::memcmp(pem.Data(), kPkcs7Header, size_t(headerLength)) == 0) {
        Owned<PKCS7> p7(PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr));
        STACK_OF(X509)* certificates = keysmith::Pkcs7Certificates(p7.get());
        if (!certificates || sk_X509_num(certificates) <= 0)
            return false;
        // The container's own order decides: entry 0 has to be the certificate that matches the
        // key.
        if (SSL_CTX_use_certificate(context, sk_X509_value(certificates, 0)) != 1)
            return false;
        for (int i = 1; i < sk_X509_num(certificates); ++i) {
            X509* certificate = sk_X509_value(certificates, i);
            // The context takes over the reference on success.
            X509_up_ref(certificate);
            // On failure the extra reference still belongs to this function and has to be
            // released.
            if (SSL_CTX_add_extra_chain_cert(context, certificate) != 1) {
                X509_free(certificate);
                qWarning("[SecureStorage] Problems chaining certificate %d from pkcs7 container, err %lu", i,
                         ERR_get_error());
            }
        }
        return true;
    }
    // The AUX variant also accepts a certificate in OpenSSL's "TRUSTED CERTIFICATE" form; only the
    // first one is read this way.
    Owned<X509> first(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
    if (!first || SSL_CTX_use_certificate(context, first.get()) != 1)
        return false;
    // Counting starts at 1 because position 0 is the certificate already set. The loop ends at the
    // first read that yields no certificate.
    for (int position = 1;; ++position) {
        X509* next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!next)
            break;
        // A success hands the certificate over to the context, so it is freed in the failure
        // branch only.
        if (SSL_CTX_add_extra_chain_cert(context, next) != 1) {
            qWarning("[SecureStorage] Problems using certificate %d from chain, err %lu", position, ERR_get_error());
            X509_free(next);
        }
    }
    // The end of the text shows as a "no start line" error; it is no failure.
    ERR_clear_error();
    return true;
}

bool CSecureStorage::LoadCertificateIntoSSLContext(SSL_CTX* context, const char* certificatePath) const
{
    if (!context || !certificatePath)
        return false;
    CByteArray content(true);
    if (!content.AppendFileContent(certificatePath, true)) {
        const int error = errno;
        qCritical("[SecureStorage] Failed to load certificate from %s, %d %s", certificatePath, error,
                  std::strerror(error));
        return false;
    }
    return LoadPemEncodedX509IntoSSLContext(context, content);
}

bool CSecureStorage::LoadPrivateKeyIntoSSLContext(SSL_CTX* context, const char* keyPath) const
{
    if (!context || !keyPath)
        return false;
    // The context takes a reference of its own, so the local one may end with this function.
    Owned<EVP_PKEY> key(LoadPrivateKey(keyPath));
    if (!key)
        return false;
    if (SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
        qCritical("[SecureStorage] Failed to set private key");
        return false;
    }
    return true;
}

// Puts both files into a throwaway context, so no context in use is affected. Two tests must pass:
// OpenSSL's check of the pair, then a direct comparison of the EC public keys.
bool CSecureStorage::CheckKeyConsistency(const char* keyPath, const char* certificatePath) const
{
    configure();
    if (!keyPath || !certificatePath)
        return false;
    Owned<SSL_CTX> context(SSL_CTX_new(TLS_method()));
    if (!context) {
        qCritical("[SecureStorage] Failed to create SSL context in order to check if private key matches certificate, "
                  "err %lu",
                  ERR_get_error());
        return false;
    }
    // Read ahead of the key, so that a missing certificate file ends the check before any key is
    // loaded.
    CByteArray certificate(true);
    if (!certificate.AppendFileContent(certificatePath, true)) {
        qCritical("[SecureStorage] Failed to load certificate file %s", certificatePath);
        return false;
    }
    Owned<EVP_PKEY> key(LoadPrivateKey(keyPath));
    if (!key)
        return false;
    if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1) {
        qCritical("[SecureStorage] Failed to set private key into SSL context in order to check if private key matches "
                  "certificate");
        return false;
    }
    if (!LoadPemEncodedX509IntoSSLContext(context.get(), certificate)) {
        qCritical("[SecureStorage] Failed to load certificate from %s in order to check if private key matches "
                  "certificate",
                  certificatePath);
        return false;
    }
    if (SSL_CTX_check_private_key(context.get()) != 1) {
        // Collects the queued OpenSSL errors, which hold the reason for the mismatch.
        CByteArray errors;
        CKeysmith::PrintOpensslErrors(errors);
        qCritical("[SecureStorage] Private key and certificate don't match. %s", errors.Chars());
        return false;
    }
    Owned<EVP_PKEY> publicKey(CKeysmith::LoadPublicKeyFromX509(certificate));
    if (!publicKey) {
        qCritical("[SecureStorage] Failed to read public key of certificate %s", certificatePath);
        return false;
    }
    // Compares the loaded key with the one read from the certificate text itself, independently of
    // what the context kept.
    return CKeysmith::CheckEqualECPublicKeys(key.get(), publicKey.get());
}

bool CSecureStorage::SignData(const char* keyPath, const CByteArray& data, QByteArray& signature)
{
    configure();
    if (!keyPath)
        return false;
    // Refused before the key is loaded, so empty input never reaches the engine.
    if (data.IsEmpty()) {
        qWarning("[SecureStorage] Cannot sign empty input");
        return false;
    }
    Owned<EVP_PKEY> key(LoadPrivateKey(keyPath));
    if (!key) {
        qCritical("[SecureStorage] Cannot load %sprivate key from %s", isPKCS11Engine() ? "pkcs11 " : "", keyPath);
        return false;
    }
    return CKeysmith::CreateSignature(key.get(), data, signature);
}

// The path checks all come before the generation, so a refused call creates no key. The result
// tells whether the private key was stored; a public key that could not be written is only logged.
bool CSecureStorage::GenerateNewKey(const char* privateKeyPath, const char* publicKeyPath, bool allowOverwrite,
                                    const char* labelPrefix)
{
    configure();
    if (!privateKeyPath) {
        qCritical("[SecureStorage] Invalid path to private key argument: null");
        return false;
    }
    if (publicKeyPath) {
        // Both paths are made absolute and lower case, so a relative and an absolute spelling of
        // one file are recognised. Names that differ in case alone, such as Key.pem and key.pem,
        // are refused as well.
        const QString privateAbsolute = QFileInfo(QString::fromLocal8Bit(privateKeyPath)).absoluteFilePath().toLower();
        const QString publicAbsolute = QFileInfo(QString::fromLocal8Bit(publicKeyPath)).absoluteFilePath().toLower();
        if (privateAbsolute == publicAbsolute) {
            qCritical("[SecureStorage] Cannot generate private and public keys into the same file: the prvate key path "
                      "\"%s\" and the public key path \"%s\" point to the same location",
                      privateKeyPath, publicKeyPath);
            return false;
        }
    }
    // All three conditions are needed to refuse: a first key may be put into a protected path, and
    // an existing file elsewhere is replaced even without allowOverwrite.
    if (!allowOverwrite && QFileInfo::exists(QString::fromLocal8Bit(privateKeyPath)) && IsProtectedPath(privateKeyPath)) {
        qCritical("[SecureStorage] It is forbidden to overwrite a private key into %s. Use a different path.",
                  privateKeyPath);
        return false;
    }
    CByteArray privateKey(true);
    CByteArray publicKey;
    if (!CKeysmith::GenerateECCKeyPairEX(privateKey, &publicKey, labelPrefix)) {
        qCritical("[SecureStorage] Failed to generate new ECC key to %s. Check the openssl libs, your permissions and "
                  "the free memory.",
                  privateKeyPath);
        return false;
    }
    // Has to agree with how ReadPrivateKey reads: enciphered while the security module is enabled,
    // as it is once an engine has disabled it. Without an engine the key goes to Encrypt in any
    // case.
    if (!m_engineLoaded || m_securityModule.IsEnabled()) {
        if (!m_securityModule.Encrypt(privateKey.Data(), privateKey.Length(), privateKeyPath)) {
            qCritical("[SecureStorage] Failed to store the encrypted private key to %s. Check your permissions.",
                      privateKeyPath);
            return false;
        }
    } else if (!keysmith::ReplaceFileContent(privateKeyPath, privateKey.Data(), privateKey.Length(), station::kPrivateFileMode)) {
        // Unenciphered key material: readable by its owner only.
        qCritical("[SecureStorage] Failed to store the exported private key to %s. Check your permissions.",
                  privateKeyPath);
        return false;
    }
    if (publicKeyPath && !publicKey.SaveToFile(publicKeyPath, true))
        qWarning("[SecureStorage] Failed to store the public key to %s. Check your permissions.", publicKeyPath);
    QList<keysmith::CPkcs11Key> objects;
    if (isPKCS11Engine())
        keysmith::CPkcs11Helper::GetAllKeyObjects(objects);
    return true;
}

namespace {
// The checks both requests and certificates start with; the texts name what is made.
bool subjectAndFilesOk(const CSRFields& fields, const char* keyPath, const char* outputPath, const char* what)
{
    // Common name and country are the only compulsory subject fields. The callers therefore pass
    // these two on directly and the others through orNull.
    if (fields.CommonName.isEmpty()) {
        qCritical("[SecureStorage] No %s generated: CommonName field is empty, but required", what);
        return false;
    }
    if (fields.Country.isEmpty()) {
        qCritical("[SecureStorage] No %s generated: Country field is empty, but required", what);
        return false;
    }
    // Must precede the file test, which converts keyPath.
    if (!keyPath || !outputPath) {
        qCritical("[SecureStorage] Invalid argument: null");
        return false;
    }
    if (!QFileInfo::exists(QString::fromLocal8Bit(keyPath))) {
        qCritical("[SecureStorage] File not found: %s", keyPath);
        return false;
    }
    return true;
}

QStringList domainComponents(const CSRFields& fields)
{
    QStringList list;
    for (const QByteArray& component : fields.DomainComponents)
        list.append(QString::fromUtf8(component));
    return list;
}
} // namespace

bool CSecureStorage::CreateCSR(const CSRFields& fields, const char* keyPath, const char* csrPath)
{
    configure();
    if (!subjectAndFilesOk(fields, keyPath, csrPath, "CSR"))
        return false;
    // Stricter than GenerateNewKey: a protected path is refused even if no file exists there yet.
    if (IsProtectedPath(csrPath)) {
        qCritical("[SecureStorage] It is forbidden to generate a CSR into %s. Use a different path.", csrPath);
        return false;
    }
    Owned<EVP_PKEY> key(LoadPrivateKey(keyPath));
    if (!key) {
        qCritical("[SecureStorage] Cannot load %sprivate key from %s", isPKCS11Engine() ? "pkcs11 " : "", keyPath);
        return false;
    }
    // A named local, because its address is passed on; no components at all are passed as null.
    const QStringList dc = domainComponents(fields);
    return CKeysmith::GenerateX509CSR(csrPath, key.get(), fields.Country.constData(), orNull(fields.State),
                                      orNull(fields.Locality), orNull(fields.Organization),
                                      orNull(fields.OrganizationalUnit), fields.CommonName.constData(),
                                      dc.isEmpty() ? nullptr : &dc, orNull(fields.ExtendedKeyUsage));
}

bool CSecureStorage::CreateSelfSignedCertificate(const CSRFields& fields, const char* keyPath,
                                                 const char* certificatePath)
{
    configure();
    if (!subjectAndFilesOk(fields, keyPath, certificatePath, "certificate"))
        return false;
    Owned<EVP_PKEY> key(LoadPrivateKey(keyPath));
    if (!key) {
        qCritical("[SecureStorage] Cannot load %sprivate key from %s", isPKCS11Engine() ? "pkcs11 " : "", keyPath);
        return false;
    }
    const QStringList dc = domainComponents(fields);
    // Built in memory and saved only when complete, so a failed generation leaves an existing
    // certificate file as it was.
    CByteArray certificate;
    if (!CKeysmith::GenerateSelfSignedX509Certificate(
            certificate, key.get(), fields.Country.constData(), orNull(fields.State), orNull(fields.Locality),
            orNull(fields.Organization), orNull(fields.OrganizationalUnit), fields.CommonName.constData(),
            dc.isEmpty() ? nullptr : &dc)) {
        qCritical("[SecureStorage] Failed to generate self signed certificate %s", certificatePath);
        return false;
    }
    if (!certificate.SaveToFile(certificatePath, true)) {
        qCritical("[SecureStorage] Failed to store self signed certificate %s", certificatePath);
        return false;
    }
    return true;
}

// Matches key files and token objects by label and removes what has no partner on the other side.
// With files labelled gp01 and gp02 and objects labelled gp01 and gp03, the gp03 objects are
// destroyed, the gp02 file is removed and the gp01 pair stays.
bool CSecureStorage::CollectGarbage(const QList<QFileInfo>& keyFiles)
{
    configure();
    if (!isPKCS11Engine()) {
        qWarning("[SecureStorage] No pksc11 engine, no garbage collection");
        return false;
    }
    // Token objects are destroyed for good: with no key file, or one that cannot be read
    // (an unmounted partition, a transient error), nothing is known to be unreferenced.
    if (keyFiles.isEmpty()) {
        qWarning("[SecureStorage] No key files given, no garbage collection");
        return false;
    }
    QMap<QByteArray, QString> fileByLabel;
    // Only noted during the loop, so that each bad file gets its line in the log before the run is
    // given up.
    bool unreadable = false;
    for (const QFileInfo& file : keyFiles) {
        const QString path = file.absoluteFilePath();
        const QByteArray localPath = path.toLocal8Bit();
        CByteArray content(true);
        if (!ReadPrivateKey(localPath.constData(), content)) {
            qWarning("[SecureStorage] Failed to read private key from file: %s", localPath.constData());
            unreadable = true;
            continue;
        }
        keysmith::CPkcs11Key key;
        if (!keysmith::CPkcs11Key::LoadFromJSON(content, key)) {
            qWarning("[SecureStorage] Failed to serialize key from %s", localPath.constData());
            unreadable = true;
            continue;
        }
        // If two files carry the same label, the later one replaces the earlier in the map; the
        // earlier is then never looked at as an orphan and stays.
        fileByLabel.insert(key.label, path);
    }
    if (unreadable) {
        qWarning("[SecureStorage] Not every key file could be read, no garbage collection");
        return false;
    }
    QList<keysmith::CPkcs11Key> objects;
    // Without a listing each file would look like an orphan, so nothing is removed on either side,
    // though the result is still true.
    if (!keysmith::CPkcs11Helper::GetAllKeyObjects(objects))
        return true;
    QSet<QString> referenced;
    for (const keysmith::CPkcs11Key& object : objects) {
        // Both halves of a pair lead to the same file, which the set holds once.
        const auto file = fileByLabel.constFind(object.label);
        if (file != fileByLabel.constEnd()) {
            referenced.insert(file.value());
            continue;
        }
        // Every listed object says so, also the second one of a pair its first already took.
        qInfo("will delete object %s", object.label.constData());
        // By label, which takes both halves at once; the call for the second half then finds
        // nothing, and its false result is ignored. An object without a label stays, as
        // DeleteObjects refuses an empty match.
        keysmith::CPkcs11Helper::DeleteObjects(object.label, false);
    }
    // What remains are files whose label no listed object had. A listing that succeeds but is
    // empty makes orphans of all the files in the map.
    for (auto it = fileByLabel.constBegin(); it != fileByLabel.constEnd(); ++it) {
        if (referenced.contains(it.value()))
            continue;
        qInfo("collect orphan file %s", qUtf8Printable(it.value()));
        QFile::remove(it.value());
    }
    return true;
}

// Token objects go first, since their id is known only from the file's content. Nothing is
// reported back; problems show in the log.
void CSecureStorage::DeleteKeyAndDestroyObjects(const char* keyPath)
{
    configure();
    if (!keyPath)
        return;
    CByteArray content(true);
    if (!ReadPrivateKey(keyPath, content)) {
        const int error = errno;
        qWarning("[SecureStorage] Failed to load private key from %s, %d %s", keyPath, error, std::strerror(error));
    } else if (isPKCS11Engine()) {
        keysmith::CPkcs11Key key;
        if (!keysmith::CPkcs11Key::LoadFromJSON(content, key)) {
            qWarning("[SecureStorage] Failed to load key from %s", keyPath);
        } else {
            // Only a warning: the id is shared by the halves of a pair, so it serves for the
            // deletion whichever half the file names.
            if (key.objectclass != 3)
                qWarning("[SecureStorage] The file %s references a key of class %lu and not a private key", keyPath,
                         key.objectclass);
            // By id, which also takes a certificate stored under the same id.
            keysmith::CPkcs11Helper::DeleteObjects(key.id, true);
        }
    }
    // Reached whatever happened above, so a file that cannot be read or parsed is removed as well.
    QFile::remove(QString::fromLocal8Bit(keyPath));
}
