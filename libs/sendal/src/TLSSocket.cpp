/*
 * Adds TLS on top of CSocket with OpenSSL. TLSFactory::CreateContext() builds a context with
 * protocol limits, peer verification and a server name check; the context then loads the key, the
 * certificate chain and the CA locations, and must have them before a handshake that needs them.
 * CTLSSocket runs a session over the descriptor of its carrier socket. Handshake, Receive(),
 * Send() and Shutdown() share one pattern: clear the OpenSSL error queue, try the operation, and
 * let processError() wait for the socket until the deadline or a cancel. CTLSConfigurationData
 * records which files and which kind of key a connection uses.
 */
#include "sendal/TLSSocket.h"

#include "keysmith/CByteArray.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CSecureStorage.h"
#include "logwell/DLT_Logs.h"
#include "sendal/Timeout.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace utils {

namespace {

constexpr unsigned long kPrivateKeyClass = 3; // CKO_PRIVATE_KEY
constexpr int kMaxVerifyDepth = 100;
constexpr int kReadChunk = 512;
constexpr int kMinCertificateSize = 22;

// Stops at the first zero byte or at length, whichever comes first, so the text need not be
// terminated.
QString latin1Until0(const char* text, size_t length)
{
    return QString::fromLatin1(text, static_cast<int>(strnlen(text, length)));
}

bool fileExists(const std::string& path)
{
    return QFileInfo::exists(QString::fromStdString(path));
}

// An enciphered key file is refused at once: without a callback OpenSSL asks the terminal,
// or standard input, for a pass phrase that nobody in a daemon types.
int noPassPhrase(char*, int, int, void*)
{
    return -1;
}

bool readKeyFile(const QString& path, CByteArray& out)
{
    return out.AppendFileContent(QFile::encodeName(path).constData(), true);
}

const char* roleText(const SSL* session)
{
    if (SSL_in_connect_init(const_cast<SSL*>(session)))
        return "SSL_connect";
    if (SSL_in_accept_init(const_cast<SSL*>(session)))
        return "SSL_accept";
    return SSL_is_server(const_cast<SSL*>(session)) ? "SSL_accept" : "SSL_connect";
}

// OpenSSL calls this at each step of a handshake. The role comes from the flags in where if they
// name one; otherwise the state of the session decides.
void infoCallback(const SSL* session, int where, int result)
{
    const char* role = (where & SSL_ST_CONNECT) ? "SSL_connect" : (where & SSL_ST_ACCEPT) ? "SSL_accept" : "undefined";
    if (!(where & (SSL_ST_CONNECT | SSL_ST_ACCEPT)))
        role = session ? roleText(session) : "undefined";
    if (where & SSL_CB_LOOP) {
        qCInfo(svc).noquote() << "[SSL] : " << role << SSL_state_string_long(session);
    } else if (where & SSL_CB_ALERT) {
        qCCritical(svc).noquote() << "[SSL] SSL3 alert " << ((where & SSL_CB_READ) ? "read" : "write") << ":"
                                  << SSL_alert_type_string_long(result) << ":" << SSL_alert_desc_string_long(result);
    } else if (where & SSL_CB_EXIT) {
        if (result == 0)
            qCCritical(svc).noquote() << "[SSL]" << role << "failed in " << SSL_state_string_long(session);
        else if (result < 0)
            qCCritical(svc).noquote() << "[SSL]" << role << "error in " << SSL_state_string_long(session);
    }
}

// Called for each certificate of the peer's chain. Returning 0 stops the verification and with it
// the handshake, 1 lets it go on, and no error is overridden here.
int verifyCallback(int preverified, X509_STORE_CTX* store)
{
    const int depth = X509_STORE_CTX_get_error_depth(store);
    // A chain that reaches depth 101 is refused here with a clear error code. The context allows
    // kMaxVerifyDepth + 1, so that OpenSSL gets as far as this test instead of cutting the chain
    // off first.
    if (depth > kMaxVerifyDepth) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_CHAIN_TOO_LONG);
        return 0;
    }
    if (preverified)
        return 1;
    const int error = X509_STORE_CTX_get_error(store);
    char subject[256] = {0};
    if (X509* certificate = X509_STORE_CTX_get_current_cert(store))
        X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof(subject));
    qCCritical(svc).noquote() << "[SSL] Peer certificate verification error:num=" << error << ":"
                              << X509_verify_cert_error_string(error) << "depth=" << depth << ":" << subject;
    return 0;
}

// Accepts the name also when it is written as fully qualified, with one dot at its end: "host."
// matches an expected "host". The expected name is taken as it is, so the reverse does not match.
bool sameHost(const char* name, const QByteArray& expected)
{
    QByteArray given(name);
    if (given == expected)
        return true;
    if (given.endsWith('.')) {
        given.chop(1);
        return given == expected;
    }
    return false;
}

// Server side check of the name the client asked for. The argument is the host name registered by
// CreateContext(). A name that differs, or none at all, does not end the handshake:
// SSL_TLSEXT_ERR_NOACK lets it go on without confirming the name.
int serverNameCallbackServer(SSL* session, int* alert, void* argument)
{
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    if (!session || !argument)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    const QByteArray& expected = *static_cast<QByteArray*>(argument);
    const char* name = SSL_get_servername(session, TLSEXT_NAMETYPE_host_name);
    if (!expected.isEmpty() && name && sameHost(name, expected))
        return SSL_TLSEXT_ERR_OK;
    return SSL_TLSEXT_ERR_NOACK;
}

// Client side counterpart, and stricter: a missing or different name ends the handshake with the
// alert set in *alert. That value is used only together with SSL_TLSEXT_ERR_ALERT_FATAL.
int serverNameCallbackClient(SSL* session, int* alert, void* argument)
{
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    if (!session || !argument)
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    const QByteArray& expected = *static_cast<QByteArray*>(argument);
    if (expected.isEmpty()) {
        qCCritical(svc).noquote() << "[SSL] Skipped peer SNI check, because an empty hostname is set!";
        return SSL_TLSEXT_ERR_OK;
    }
    if (SSL_get_servername_type(session) != TLSEXT_NAMETYPE_host_name) {
        qCCritical(svc).noquote()
            << "[SSL] Can't use SSL_get_servername to check SNI. Use SSL_set_tlsext_host_name to set it.";
        *alert = SSL_AD_UNSUPPORTED_EXTENSION;
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    // A resumed session is accepted before the name is looked at.
    if (SSL_session_reused(session)) {
        qInfo("Session reused");
        return SSL_TLSEXT_ERR_OK;
    }
    const char* name = SSL_get_servername(session, TLSEXT_NAMETYPE_host_name);
    if (!name) {
        qCCritical(svc).noquote() << "[SSL] ERROR: No Server name.";
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    return sameHost(name, expected) ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_ALERT_FATAL;
}

// OpenSSL's own error text goes to the default category; only our failure lines go to the
// service log.
void logBio(BIO* bio, const char* prefix)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, which has no terminating zero, so the length
    // has to go along and the text is copied before the caller frees the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    if (length <= 0 || !data)
        return;
    const QString text = latin1Until0(data, static_cast<size_t>(length));
    if (*prefix)
        qCritical().noquote() << prefix << text;
    else
        qCritical().noquote() << text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CTLSConfigurationData

bool CTLSConfigurationData::init(const std::string& certificatePath, const std::string& privateKeyPath,
                                 const std::string& caPath)
{
    // Has to be set before loadPrivKeyInPKCS11(), which reads the file named by m_privateKey.
    m_privateKey = privateKeyPath;
    m_certificate = certificatePath;
    if (!fileExists(certificatePath) || !fileExists(privateKeyPath))
        return false;
    // The key file holds either a JSON description of a token key or something else, such as a PEM
    // key. In the second case parsing fails, m_privateKey stays a path and the engine is not used.
    // In the first case m_privateKey is replaced by the PKCS#11 URI, so from then on it no longer
    // names a file.
    if (!loadPrivKeyInPKCS11()) {
        m_useEngine = false;
    } else if (m_keyDescription.objectclass == kPrivateKeyClass) {
        QByteArray uri;
        m_keyDescription.ToURI_RFC7512(uri);
        m_privateKey.assign(uri.constData(), static_cast<size_t>(uri.size()));
        uri.fill('\0');
        m_useEngine = true;
    }
    m_caPath = caPath;
    m_valid = true;
    return true;
}

// Resets only the two flags. The paths stay, but with m_valid false the object no longer equals
// any other.
void CTLSConfigurationData::clear()
{
    m_valid = false;
    m_useEngine = false;
}

bool CTLSConfigurationData::operator==(const CTLSConfigurationData& other) const
{
    // An object that is not valid equals nothing, not even itself, so a comparison with a
    // configuration that was never loaded cannot look like "unchanged".
    return m_valid && m_privateKey == other.m_privateKey && m_certificate == other.m_certificate
           && m_caPath == other.m_caPath && m_useEngine == other.m_useEngine;
}

bool CTLSConfigurationData::loadPrivKeyInPKCS11()
{
    CByteArray content(true);
    if (!content.AppendFileContent(m_privateKey.c_str(), true))
        return false;
    return keysmith::CPkcs11Key::LoadFromJSON(content, m_keyDescription);
}

// ---------------------------------------------------------------------------------------------
// CTLSContext

// An empty context holds no OpenSSL object: the library is set up by the factory that makes
// a real one, so a plain connection never loads the TLS tables.
CTLSContext::CTLSContext() = default;

// Takes its own reference on the SSL_CTX; the caller keeps and must free the one it has. The host
// name sits behind a shared pointer because the SSL_CTX stores its raw address: copies and moves
// of this object leave the address as it is.
CTLSContext::CTLSContext(ssl_ctx_st* context, const QByteArray& hostName)
    : m_hostName(std::make_shared<QByteArray>(hostName))
{
    if (context && SSL_CTX_up_ref(context) == 1)
        m_context = context;
}

// Copies share one SSL_CTX, so a key or certificate loaded through one copy is seen by the others.
// If the reference cannot be taken, the copy is empty.
CTLSContext::CTLSContext(const CTLSContext& other) : m_hostName(other.m_hostName)
{
    if (other.m_context && SSL_CTX_up_ref(other.m_context) == 1)
        m_context = other.m_context;
}

CTLSContext::CTLSContext(CTLSContext&& other) noexcept
    : m_context(other.m_context), m_hostName(std::move(other.m_hostName))
{
    other.m_context = nullptr;
}

CTLSContext& CTLSContext::operator=(const CTLSContext& other)
{
    if (this != &other) {
        // The new reference is taken before the old one is dropped.
        CTLSContext copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CTLSContext& CTLSContext::operator=(CTLSContext&& other) noexcept
{
    if (this != &other) {
        Release();
        m_context = other.m_context;
        other.m_context = nullptr;
        m_hostName = std::move(other.m_hostName);
    }
    return *this;
}

CTLSContext::~CTLSContext()
{
    Release();
}

// Gives back one reference; OpenSSL destroys the context when the last holder, which may be a
// running session, has let go. A second call does nothing.
void CTLSContext::Release()
{
    if (m_context) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
}

// Installs the private key from a file that holds either a JSON reference to a token key or a PEM
// key. The JSON form is tried first, and content that does not parse as a private key reference
// goes to the PEM reader.
bool CTLSContext::loadPrivateKey(const QString& path)
{
    if (!m_context)
        return false;
    CByteArray content(true);
    if (!readKeyFile(path, content)) {
        qCCritical(svc).noquote() << "[TLS-CTX] Failed to read private key file";
        return false;
    }
    EVP_PKEY* key = nullptr;
    keysmith::CPkcs11Key reference;
    if (keysmith::CPkcs11Key::LoadFromJSON(content, reference) && reference.objectclass == kPrivateKeyClass) {
        // The token's engine is set up by the first secure storage of the process; the OCPP
        // daemons use none before their first TLS attempt, so one is made for it here.
        if (!COpenSSLInitializer::GetInstance().HasEngine())
            CSecureStorage(CSecureStorage::TrustedExecution).IsEngineLoaded();
        ENGINE* engine = COpenSSLInitializer::GetInstance().LoadAndInitEngine();
        if (!engine) {
            qCCritical(svc).noquote() << "[TLS-CTX] Failed to load and initialize pkcs11 engine.";
            return false;
        }
        QByteArray uri;
        reference.ToURI_RFC7512(uri);
        // The engine finds the key by its URI and returns a handle, so the key itself need not be
        // in the file.
        key = ENGINE_load_private_key(engine, uri.constData(), nullptr, nullptr);
        uri.fill('\0');
        if (key)
            qInfo("[TLS-CTX] Loaded pkcs11 key");
        else
            qCCritical(svc).noquote() << "[TLS-CTX] Failed to load key into pkcs11 engine, key id="
                                      << reference.id.toHex();
        // ENGINE_finish() gives back the functional reference and ENGINE_free() the structural
        // one. Both run before the key is tested, so a failed load does not keep the engine.
        ENGINE_finish(engine);
        ENGINE_free(engine);
        if (!key)
            return false;
    } else {
        // The BIO reads straight from content without copying it, so content must live until
        // BIO_free().
        BIO* bio = BIO_new_mem_buf(content.Data(), static_cast<int>(content.Length()));
        if (!bio) {
            qCCritical(svc).noquote() << "[TLS-CTX] Failed to create BIO " << path;
            return false;
        }
        key = PEM_read_bio_PrivateKey(bio, nullptr, noPassPhrase, nullptr);
        BIO_free(bio);
        if (!key) {
            qCCritical(svc).noquote() << "[TLS-CTX] Failed to parse private key file " << path;
            return false;
        }
        qInfo("[TLS-CTX] Loaded plaintext key");
    }
    const bool used = SSL_CTX_use_PrivateKey(m_context, key) == 1;
    // The context holds its own reference after a successful use, so ours is freed in both cases.
    EVP_PKEY_free(key);
    return used;
}

// Installs the certificate of this side and the chain behind it, from a PKCS#7 container or from a
// list of PEM certificates. In both forms the first certificate must be the one that belongs to
// the private key; the rest are sent along as its chain.
bool CTLSContext::loadCertificate(const QString& path)
{
    if (!m_context)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(svc).noquote() << "[TLS-CTX] Failed to open " << path;
        return false;
    }
    const QByteArray content = file.readAll();
    // A file of 21 bytes is refused here, one of 22 goes on to the parser.
    if (content.size() < kMinCertificateSize) {
        qCCritical(svc).noquote() << "[TLS-CTX] Certificate too short:";
        return false;
    }
    BIO* bio = BIO_new_mem_buf(content.constData(), content.size());
    if (content.startsWith("-----BEGIN PKCS7-----")) {
        if (!bio) {
            qCCritical(svc).noquote() << "[TLS-CTX] Failed to create BIO." << path;
            return false;
        }
        PKCS7* container = PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!container) {
            qCCritical(svc).noquote() << "[TLS-CTX] Failed to parse PKCS7 file" << path;
            return false;
        }
        STACK_OF(X509)* certificates = nullptr;
        // Only the signed kinds of PKCS#7 carry certificates in these fields. The type must be
        // known before the union d is read, as each kind uses another member of it.
        const int type = OBJ_obj2nid(container->type);
        if (type == NID_pkcs7_signed && container->d.sign)
            certificates = container->d.sign->cert;
        else if (type == NID_pkcs7_signedAndEnveloped && container->d.signed_and_enveloped)
            certificates = container->d.signed_and_enveloped->cert;
        if (!certificates) {
            qCCritical(svc).noquote() << "[TLS-CTX] No certificate inside PKCS7 container " << path;
            PKCS7_free(container);
            return false;
        }
        X509* first = sk_X509_num(certificates) > 0 ? sk_X509_value(certificates, 0) : nullptr;
        if (!first || SSL_CTX_use_certificate(m_context, first) != 1) {
            // The certificates belong to the container, so freeing it frees them too. The context
            // keeps what it installed through references of its own.
            PKCS7_free(container);
            return false;
        }
        for (int i = 1; i < sk_X509_num(certificates); ++i) {
            X509* next = sk_X509_value(certificates, i);
            // add1 takes an extra reference, which the container needs because it frees its own
            // later. A chain certificate that cannot be added is logged and left out, and the load
            // still succeeds.
            if (!next || SSL_CTX_add1_chain_cert(m_context, next) != 1)
                qCCritical(svc).noquote() << "[TLS-CTX] Problems chaining certificate from pkcs7 containers Nr:" << i
                                          << " in " << path;
        }
        PKCS7_free(container);
        return true;
    }
    if (!bio)
        return false;
    // Each read consumes one PEM block from the BIO, so the order of the file decides the roles.
    // With three certificates the first is installed here, and the loop below adds the other two
    // with index 1 and 2.
    X509* first = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
    const bool installed = first && SSL_CTX_use_certificate(m_context, first) == 1;
    // SSL_CTX_use_certificate() took its own reference, and X509_free() accepts null, so this line
    // serves success and failure alike.
    X509_free(first);
    if (installed) {
        for (int index = 1; !BIO_eof(bio); ++index) {
            X509* next = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            if (!next)
                break;
            // add0 takes the reference on success.
            if (SSL_CTX_add0_chain_cert(m_context, next) != 1) {
                X509_free(next);
                qCCritical(svc).noquote() << "[TLS-CTX] Problems using certificate from chain Nr:" << index << " in "
                                          << path;
            }
        }
        // The read that found no further certificate leaves "no start line" behind.
        ERR_clear_error();
    }
    BIO_free(bio);
    return installed;
}

// Sets where trusted CA certificates are found: a file, a directory or both. Either pointer may be
// null, but not both.
bool CTLSContext::loadVerifyLocations(const QFileInfo* file, const QDir* directory)
{
    if (!m_context || (!file && !directory))
        return false;
    // The encoded paths need named variables, because the pointers passed to OpenSSL lead into
    // them.
    const QByteArray filePath = file ? QFile::encodeName(file->absoluteFilePath()) : QByteArray();
    const QByteArray dirPath = directory ? QFile::encodeName(directory->absolutePath()) : QByteArray();
    // Empties the queue first, so that the error peeked at below comes from this call and not from
    // an earlier one.
    ERR_clear_error();
    if (SSL_CTX_load_verify_locations(m_context, file ? filePath.constData() : nullptr,
                                      directory ? dirPath.constData() : nullptr)
        == 1)
        return true;
    char text[512] = {0};
    ERR_error_string_n(ERR_peek_error(), text, sizeof(text));
    ERR_clear_error();
    qCCritical(svc).noquote() << "[TLS-CTX] Failed to load root CA certificates with SSL_CTX_load_verify_locations"
                              << text;
    return false;
}

// ---------------------------------------------------------------------------------------------
// TLSFactory

CTLSContext TLSFactory::CreateContext(bool server, const QByteArray& hostName, const char* configFile,
                                      const char* appName, const char* section)
{
    COpenSSLInitializer::GetInstance();
    const SSL_METHOD* method = server ? TLS_server_method() : TLS_client_method();
    if (configFile && CONF_modules_load_file(configFile, appName, 0) <= 0) {
        qCCritical(svc).noquote() << "[SSL] Failed to load openssl configuration from " << configFile;
        ERR_clear_error();
        return CTLSContext();
    }
    BIO* errors = BIO_new(BIO_s_mem());
    if (!errors) {
        qCCritical(svc).noquote() << "[SSL] Failed to create BIO";
        return CTLSContext();
    }
    CTLSContext result;
    SSL_CTX* context = SSL_CTX_new(method);
    bool ok = context != nullptr;
    if (ok) {
        // Without this mode a read returns after a record that carries no application data,
        // instead of going on to wait inside OpenSSL. The loops of CTLSSocket then get control
        // back and can check the deadline and the cancel flag.
        SSL_CTX_clear_mode(context, SSL_MODE_AUTO_RETRY);
        if (configFile && section && SSL_CTX_config(context, section) != 1) {
            qCCritical(svc).noquote() << "[SSL] Failed to set ssl context to configuration section " << configFile;
            ok = false;
        }
    }
    // The version limits come after the configuration section, so they win over limits set there:
    // TLS 1.2 at least, TLS 1.3 at most.
    if (ok && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        qCCritical(svc).noquote() << "Failed to set minimum TLS protocol version";
        ok = false;
    }
    if (ok && SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1) {
        qCCritical(svc).noquote() << "[SSL] Failed to set maximum TLS protocol version";
        ok = false;
    }
    if (ok) {
        SSL_CTX_set_info_callback(context, infoCallback);
        // On a server these flags request a client certificate and end the handshake if none
        // comes, so both sides have to identify themselves. The second flag has no effect on a
        // client.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyCallback);
        SSL_CTX_set_verify_depth(context, kMaxVerifyDepth + 1);
        X509_VERIFY_PARAM* parameters = X509_VERIFY_PARAM_new();
        if (!parameters) {
            qCCritical(svc).noquote() << "[SSL] Failed to allocate verification parameters.";
            ok = false;
        } else {
            // X509_V_FLAG_PARTIAL_CHAIN lets a chain end at any certificate in the trust store, so
            // an intermediate CA is enough and its root need not be installed.
            // X509_V_FLAG_CHECK_SS_SIGNATURE also checks the signature of a self-signed root.
            X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_CHECK_SS_SIGNATURE | X509_V_FLAG_PARTIAL_CHAIN);
            if (SSL_CTX_set1_param(context, parameters) != 1) {
                qCCritical(svc).noquote() << "[SSL] Failed to set verification parameters.";
                ok = false;
            }
            // set1 copied the values into the context, so our object is freed whether or not that
            // worked.
            X509_VERIFY_PARAM_free(parameters);
        }
    }
    if (ok) {
        if (server)
            SSL_CTX_set_tlsext_servername_callback(context, serverNameCallbackServer);
        else
            SSL_CTX_set_tlsext_servername_callback(context, serverNameCallbackClient);
        result = CTLSContext(context, hostName);
        // The callback gets the address of the shared host name, not of the parameter, which may
        // be gone by the time of a handshake. Some CTLSContext copy must therefore live as long as
        // sessions use this SSL_CTX; CTLSSocket keeps one in m_context.
        SSL_CTX_set_tlsext_servername_arg(context, result.hostName());
    }
    ERR_print_errors(errors);
    logBio(errors, "");
    BIO_free(errors);
    // Drops the reference from SSL_CTX_new(). On success result holds its own, and on failure this
    // normally destroys the context; null is accepted.
    SSL_CTX_free(context);
    return ok ? result : CTLSContext();
}

// ---------------------------------------------------------------------------------------------
// CTLSSocket

CTLSSocket::CTLSSocket(CSocket&& carrier) : m_carrier(std::move(carrier)) {}

CTLSSocket::CTLSSocket(CTLSSocket&& other) noexcept
    : m_carrier(std::move(other.m_carrier)),
      m_session(other.m_session),
      m_context(std::move(other.m_context)),
      m_cancelRequested(other.m_cancelRequested.load()),
      m_lastTLSError(other.m_lastTLSError)
{
    // The session was given the descriptor by number, and the moved carrier keeps that number, so
    // the session goes on working. Clearing the pointer keeps the source's destructor from
    // shutting down and freeing it.
    other.m_session = nullptr;
}

CTLSSocket& CTLSSocket::operator=(CTLSSocket&& other) noexcept
{
    if (this != &other) {
        // Drops the present connection without telling its peer; only Shutdown() sends a
        // close_notify.
        Release();
        m_carrier = std::move(other.m_carrier);
        m_session = other.m_session;
        other.m_session = nullptr;
        m_context = std::move(other.m_context);
        m_cancelRequested = other.m_cancelRequested.load();
        m_lastTLSError = other.m_lastTLSError;
    }
    return *this;
}

CTLSSocket::~CTLSSocket()
{
    // Says goodbye to the peer too, but with a smaller limit than Close(), so a destructor may
    // still wait for a moment.
    Shutdown(Timeout::Create(1000));
}

void CTLSSocket::freeSession()
{
    if (m_session) {
        SSL_free(m_session);
        m_session = nullptr;
    }
}

bool CTLSSocket::IsValid() const
{
    // Both parts are needed: after a failed handshake the carrier can still be open while there is
    // no session.
    return m_session != nullptr && m_carrier.IsValid();
}

// Opens the TCP connection and runs the handshake under one deadline, so time spent on connecting
// is missing for the handshake. The socket comes back in any case; IsValid() tells whether it can
// be used.
CTLSSocket CTLSSocket::Connect(const CTLSContext& context, unsigned short port, const char* host,
                               const Timeout& deadline)
{
    if (context.isEmpty())
        qCritical("[TLSSocket] Invalid context. Cannot connect to any host.");
    CTLSSocket socket(CSocket::Connect(port, host, deadline));
    if (socket.m_carrier.IsValid() && !socket.DoTLSHandshake(context, true, host, deadline))
        qCritical("[TLSSocket] Failed to establish secure transport to %s:%u.", host, unsigned(port));
    return socket;
}

// Takes the context by value, so the SSL_CTX and the host name stay alive during the handshake
// even if the caller drops its copy. The session stays in a local variable until the handshake is
// complete, so IsValid() does not report a half-made one.
bool CTLSSocket::DoTLSHandshake(CTLSContext context, bool client, const char* hostName, const Timeout& deadline)
{
    if (context.isEmpty() || !m_carrier.IsValid())
        return false;
    if (client && (!hostName || !*hostName)) {
        qCCritical(svc).noquote() << "[TLSSocket] TLS Connection attempt rejected, no hostname provided. Please "
                                     "provide the hostname argument.";
        return false;
    }
    ERR_clear_error();
    // Only a cancel that arrives after this line can stop the handshake.
    m_cancelRequested = false;
    SSL* session = SSL_new(context.get());
    if (!session) {
        qCCritical(svc).noquote() << "[TLSSocket] Failed to allocate SSL structure.";
        printSSLErrorStack();
        return false;
    }
    if (client) {
        // Sends the name to the server, which may serve several hosts and choose its certificate
        // by it.
        if (SSL_set_tlsext_host_name(session, hostName) != 1)
            qCCritical(svc).noquote() << "[TLSSocket] Failed to set hostname " << hostName;
        X509_VERIFY_PARAM* parameters = SSL_get0_param(session);
        // Sets what the peer certificate must be issued for. A literal address parses here and is
        // compared with the addresses in the certificate. Anything else fails to parse, which
        // leaves an error to clear, and is then checked as a host name.
        if (X509_VERIFY_PARAM_set1_ip_asc(parameters, hostName) != 1) {
            ERR_clear_error();
            SSL_set1_host(session, hostName);
        }
    }
    // The session only borrows the descriptor: SSL_free() does not close it, the carrier does.
    SSL_set_fd(session, m_carrier.GetSocketFileDescriptor());
    for (;;) {
        if (m_cancelRequested) {
            SSL_free(session);
            return false;
        }
        ERR_clear_error();
        const int result = client ? SSL_connect(session) : SSL_accept(session);
        // A result of 0 means the handshake was ended in a controlled way by the protocol, so
        // trying again is useless and the carrier is closed as well. Negative results go to
        // processError(), which decides whether to go on.
        if (result == 0) {
            qCCritical(svc).noquote() << "[TLSSocket] SSL_connect failed - connection shut down.";
            m_lastTLSError = SSL_get_error(session, result);
            printSSLErrorStack();
            SSL_free(session);
            m_carrier.Close();
            return false;
        }
        if (result > 0) {
            // A session from an earlier handshake is freed only now that its successor works.
            freeSession();
            m_session = session;
            m_context = context;
            return true;
        }
        if (!processError(session, result, deadline, false)) {
            SSL_free(session);
            return false;
        }
        if (deadline.hasExpired()) {
            qCritical("[TLSSocket] SSL_connect timeout");
            SSL_free(session);
            return false;
        }
    }
}

// Decides what follows an operation that did not complete: true means try again, false means give
// up. SSL_get_error() looks at the error queue of the thread as well as at result, which is why
// the callers clear the queue before each operation.
bool CTLSSocket::processError(ssl_st* session, int result, const Timeout& deadline, bool quiet)
{
    m_lastTLSError = SSL_get_error(session, result);
    int polled;
    switch (m_lastTLSError) {
    case SSL_ERROR_NONE:
        return true;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_ACCEPT:
        // What OpenSSL waits for need not match the caller's operation: a write can need incoming
        // data first, for example during a key update or handshake. Both waits watch the wake-up
        // descriptor, so CancelWait() can end them.
        polled = m_carrier.PollRead(deadline, true);
        break;
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_CONNECT:
        polled = m_carrier.PollWrite(deadline, true);
        break;
    case SSL_ERROR_WANT_ASYNC:
    case SSL_ERROR_WANT_ASYNC_JOB:
        qCritical("[TLSSocket] SSL_MODE_ASYNC is not implemented.");
        if (!quiet)
            printSSLErrorStack();
        return false;
    default:
        if (!quiet)
            printSSLErrorStack();
        return false;
    }
    if (polled == CSocket::PollReady)
        return true;
    // An interrupted wait is worth another try. A timeout, a hang-up and a wake-up fall through to
    // false, so a cancel ends the operation here even before its loop looks at the flag.
    if (polled == CSocket::PollError)
        return m_carrier.LastError() == EAGAIN || m_carrier.LastError() == EINTR;
    return false;
}

// Printing also empties the error queue, so the same errors are not reported again by a later
// call.
void CTLSSocket::printSSLErrorStack()
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) {
        qCritical("[TLSSocket] Failed to create BIO for printing errors.");
        return;
    }
    ERR_print_errors(bio);
    logBio(bio, "[TLSSocket]");
    BIO_free(bio);
}

// Appends what one round of reading delivers and returns true if that was at least one byte. Bytes
// already in the buffer are kept.
bool CTLSSocket::Receive(QByteArray& buffer, const Timeout& deadline)
{
    if (!IsValid())
        return false;
    m_cancelRequested = false;
    char chunk[kReadChunk];
    bool appended = false;
    do {
        ERR_clear_error();
        size_t read = 0;
        const int result = SSL_read_ex(m_session, chunk, sizeof(chunk), &read);
        if (result == 1) {
            if (read > 0) {
                buffer.append(chunk, static_cast<int>(read));
                appended = true;
            }
            // Goes on while OpenSSL still holds decrypted bytes, because a poll on the descriptor
            // would not show them. A record of 1300 bytes is read as 512, 512 and 276; then
            // nothing is pending and the loop ends, without waiting for another record.
            if (SSL_pending(m_session) <= 0)
                break;
        } else if (appended || !processError(m_session, result, deadline, false)) {
            break;
        }
    } while (!deadline.hasExpired() && !m_cancelRequested);
    return appended;
}

// Sends the buffer as a whole. OpenSSL by default reports success only when everything is written,
// so sent is either 0 or the full size after a write attempt.
bool CTLSSocket::Send(const QByteArray& buffer, const Timeout& deadline, unsigned int& sent)
{
    if (!IsValid())
        return false;
    if (buffer.isEmpty())
        return true;
    m_cancelRequested = false;
    do {
        ERR_clear_error();
        size_t written = 0;
        // A repeated write must pass the same data and length as the one that was interrupted. The
        // loop keeps to that, as buffer does not change between the rounds.
        const int result = SSL_write_ex(m_session, buffer.constData(), static_cast<size_t>(buffer.size()), &written);
        sent = static_cast<unsigned int>(written);
        if (result == 1)
            return written == static_cast<size_t>(buffer.size());
        if (!processError(m_session, result, deadline, false))
            return false;
    } while (!deadline.hasExpired() && !m_cancelRequested);
    return false;
}

// Tries to tell the peer that the connection ends, within the deadline, and then frees everything
// however that went. Without a session only the release is left.
void CTLSSocket::Shutdown(const Timeout& deadline)
{
    if (m_session) {
        m_cancelRequested = false;
        do {
            ERR_clear_error();
            const int result = SSL_shutdown(m_session);
            if (result != 0)
                break;
            if (!processError(m_session, result, deadline, false))
                break;
        } while (!deadline.hasExpired() && !m_cancelRequested);
    }
    Release();
}

void CTLSSocket::Release()
{
    // The session goes before the carrier and the context, as it still uses the descriptor and the
    // host name address stored in the SSL_CTX.
    freeSession();
    m_carrier.Close();
    m_cancelRequested = false;
    m_context.Release();
}

// Sets the flag before the wake-up, so that a loop brought back from its wait already finds it.
// The flag also covers a loop that is between two waits, where Poll() may drop the wake-up as
// stale.
void CTLSSocket::CancelWait()
{
    m_cancelRequested = true;
    m_carrier.CancelWait();
}

void CTLSSocket::Close()
{
    Shutdown(Timeout::Create(8000));
}

// Tells whether the connection still stands, and gives it up if not. It takes no data from the
// session or the socket.
bool CTLSSocket::CheckConnection()
{
    if (!IsValid()) {
        Shutdown(Timeout::Create(2000));
        return false;
    }
    // Decrypted bytes held by OpenSSL prove nothing is lost yet, and they are invisible to the
    // recv() below.
    if (SSL_pending(m_session) > 0)
        return true;
    char peek[4];
    // Peeks at the raw encrypted stream below OpenSSL. The bytes must stay in the queue, since
    // taking even one would break the record the session reads next.
    const ssize_t received =
        ::recv(m_carrier.GetSocketFileDescriptor(), peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT);
    if (received > 0 || (received < 0 && (errno == EINTR || errno == EAGAIN)))
        return true;
    // The peer has closed its side, so the goodbye is skipped and everything is released directly.
    // Other errors take the path through Shutdown().
    if (received == 0) {
        Release();
        return false;
    }
    Shutdown(Timeout::Create(2000));
    return false;
}

// Appends the subject key identifier of the peer certificate to out. The identifier is appended
// whatever its length, but only one of 20 bytes gives true; a certificate without the extension
// leaves out alone and gives false.
bool CTLSSocket::ReadPeerCertificateSKI(QByteArray& out)
{
    if (!IsValid())
        return false;
    X509* peer = SSL_get1_peer_certificate(m_session);
    if (!peer)
        return false;
    const ASN1_OCTET_STRING* identifier = X509_get0_subject_key_id(peer);
    int length = 0;
    if (identifier) {
        length = ASN1_STRING_length(identifier);
        out.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(identifier)), length);
    }
    // get1 returned a reference of our own. The identifier points into the certificate, so it is
    // not used after this line.
    X509_free(peer);
    return length == 20;
}

// A caller that polls the descriptor should ask this first: bytes already decrypted do not make
// the descriptor readable, and the wait could last although data is there.
bool CTLSSocket::HasPendingData() const
{
    return m_session && SSL_pending(m_session) > 0;
}

bool CTLSSocket::ReadPeerCertificate(QByteArray& der)
{
    if (!IsValid())
        return false;
    X509* peer = SSL_get1_peer_certificate(m_session);
    if (!peer)
        return false;
    unsigned char* encoded = nullptr;
    // With a null pointer passed in, i2d_X509() allocates the buffer itself, and OPENSSL_free()
    // has to release it. The bytes are copied into der before that, and der is left untouched on
    // failure.
    const int length = i2d_X509(peer, &encoded);
    X509_free(peer);
    if (length <= 0)
        return false;
    der = QByteArray(reinterpret_cast<const char*>(encoded), length);
    OPENSSL_free(encoded);
    return true;
}

} // namespace utils
