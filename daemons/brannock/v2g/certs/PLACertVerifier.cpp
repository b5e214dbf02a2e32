/*
 * Turns the DER certificates a vehicle sends into PEM text, verifies the chain if asked, and
 * records what it finds about the leaf. init drives the work: it fills m_leafPem and m_chainPem,
 * lets verifyChainOfTrust parse m_chainPem again, then runs the key usage and basic constraints
 * checks and copies the names and signature. Results are kept as numbers in members, with 0
 * meaning no finding, and are read through the getters. init appends to m_chainPem and does not
 * clear old names, so call reset before using an object for another chain.
 */
#include "v2g/certs/PLACertVerifier.h"

#include "station/runtime.h"

#include "halvard/VEnvironment.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace opensslhelpers {

void nameEntryText(X509_NAME* name, int nid, std::string& target)
{
    if (!name)
        return;
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return;
    // The entry and its string belong to the name and are not freed here; the UTF-8 copy made
    // below is.
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = data ? ASN1_STRING_to_UTF8(&utf8, data) : -1;
    // A missing, unconvertible or empty value leaves the target alone. The free that follows is
    // harmless when no buffer was allocated.
    if (length > 0)
        target.assign(reinterpret_cast<const char*>(utf8), std::size_t(length));
    OPENSSL_free(utf8);
}

X509* readPemCertificateFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;
    const QByteArray content = file.readAll();
    // The BIO reads straight from content without copying it, so content must stay alive until
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(content.constData(), content.size());
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return certificate;
}

bool loadTrustStoreFile(X509_STORE* store, const QString& path)
{
    if (!store || path.isEmpty())
        return false;
    // The lookup belongs to the store and is released with it, so there is nothing to free here,
    // even on failure.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    return lookup && X509_LOOKUP_load_file(lookup, path.toLocal8Bit().constData(), X509_FILETYPE_PEM) == 1;
}

QString toPem(X509* certificate, bool log)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return QString();
    QString text;
    if (PEM_write_bio_X509(bio, certificate) == 1) {
        char* data = nullptr;
        // data points into the BIO's own memory, so the text has to be copied out before BIO_free.
        const long length = BIO_get_mem_data(bio, &data);
        text = QString::fromLatin1(data, int(length));
    }
    BIO_free(bio);
    if (log && !text.isEmpty()) {
        qInfo("[PLACertVerifier] EV Certificate:");
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            qInfo().noquote() << line;
    }
    return text;
}

// Prints subject and issuer through one buffer, which is logged before it is reused.
// X509_NAME_oneline cuts names that do not fit. With n of 0 the number line is left out, as for
// the failing certificate in verifyChainOfTrust.
void logCertificateNames(X509* certificate, int n)
{
    char line[1024];
    if (n > 0)
        qInfo().nospace() << "[PLACertVerifier] Certificate #" << n << ":";
    X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
    qInfo().noquote() << "[PLACertVerifier] \tSubject:" << line;
    X509_NAME_oneline(X509_get_issuer_name(certificate), line, sizeof line);
    qInfo().noquote() << "[PLACertVerifier] \tIssuer:" << line;
}

} // namespace opensslhelpers

using namespace opensslhelpers;

namespace {

// Lets unique_ptr release certificates with X509_free, so each early return in init frees what it
// decoded.
struct X509Free
{
    void operator()(X509* c) const { X509_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509* fromDer(const SccCertType& entry)
{
    if (!entry.data || entry.length == 0)
        return nullptr;
    // d2i_X509 advances the pointer it is given, so it gets a local copy and entry.data stays
    // unchanged.
    const unsigned char* p = entry.data;
    X509* certificate = d2i_X509(nullptr, &p, entry.length);
    // A failed decode is reported by the null result alone. Clearing the queue stops its errors
    // from showing up in a later, unrelated OpenSSL call.
    ERR_clear_error();
    return certificate;
}

// Every certificate of the trust-store file is an anchor.
bool readTrustAnchors(const QString& path, STACK_OF(X509)* trusted)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray content = file.readAll();
    BIO* bio = BIO_new_mem_buf(content.constData(), content.size());
    if (!bio)
        return false;
    // The loop ends at the first null, whether that is the end of the file or an entry that does
    // not parse; anchors read before it are kept. The stack takes ownership of each certificate.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        sk_X509_push(trusted, certificate);
    BIO_free(bio);
    // Reaching the end of the file leaves an OpenSSL error behind even after a good read, so it is
    // cleared here.
    ERR_clear_error();
    // A file without a single readable certificate counts as a failure, because nothing could then
    // be an anchor.
    return sk_X509_num(trusted) > 0;
}

// Leaf first, the others untrusted; false unless every block parsed.
bool setupVerificationCertificates(const QString& trustStorePath, const QString& chainPem, STACK_OF(X509)* trusted,
                                   STACK_OF(X509)* untrusted, X509** leaf)
{
    if (!readTrustAnchors(trustStorePath, trusted))
        return false;
    QStringList blocks;
    QString block;
    bool inside = false;
    // Cuts the text into one block per certificate and ignores lines outside the BEGIN and END
    // markers.
    for (const QString& line : chainPem.split(QLatin1Char('\n'))) {
        if (!inside && line.contains(QLatin1String("-----BEGIN CERTIFICATE-----"))) {
            inside = true;
            block.clear();
        }
        if (!inside)
            continue;
        block += line + QLatin1Char('\n');
        if (line.contains(QLatin1String("-----END CERTIFICATE-----"))) {
            blocks.append(block);
            inside = false;
        }
    }
    // A block with no END line is kept on purpose: it fails to parse below and makes the whole
    // setup fail, where dropping it would hide a truncated chain.
    if (inside)
        blocks.append(block);
    bool all = true;
    for (const QString& text : blocks) {
        const QByteArray bytes = text.toLatin1();
        BIO* bio = BIO_new_mem_buf(bytes.constData(), bytes.size());
        X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        if (!certificate) {
            all = false;
            continue;
        }
        // The caller must pass *leaf as null, since the first certificate that parses takes that
        // place. Leaf and stack entries belong to the caller even when the result is false, for
        // example when block 2 of 3 fails and blocks 1 and 3 were stored.
        if (!*leaf)
            *leaf = certificate;
        else
            sk_X509_push(untrusted, certificate);
    }
    ERR_clear_error();
    // An empty chain text gives no blocks, so all stays true and the leaf test is what rejects it.
    return all && *leaf;
}

} // namespace

PLACertVerifier::PLACertVerifier()
{
    // The members have no initialisers of their own, so reset is what gives them their first
    // values.
    reset();
}

PLACertVerifier::~PLACertVerifier() = default;

QString PLACertVerifier::trustStorePath()
{
    return QString::fromStdString(station::path("/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem"));
}

// Puts each finding in its failing state, so a check that never ran cannot read as passed. Usage
// bits the leaf must have start false, while those it must not have, such as keyCertSign, start
// true.
void PLACertVerifier::reset()
{
    m_keyUsageCritical = false;
    m_digitalSignature = false;
    m_nonRepudiation = false;
    m_keyEncipherment = false;
    m_dataEncipherment = true;
    m_keyAgreement = false;
    m_keyCertSign = true;
    m_cRLSign = true;
    m_encipherOnly = true;
    m_decipherOnly = true;
    m_basicConstraintsCritical = false;
    m_ca = true;
    m_pathLengthPresent = true;
    m_pathLength = 0;
    // With 1 here, chainVerificationFailed() answers true until init records a verified or skipped
    // chain.
    m_chainResult = 1;
    m_keyUsageResult = 1;
    m_basicConstraintsResult = 1;
    m_subjectNamesMissing = 1;
    m_issuerNamesMissing = 1;
    m_accepted = 0;
    m_signature.clear();
    m_issuerCN.clear();
    m_issuerO.clear();
    m_issuerOU.clear();
    m_issuerDC.clear();
    m_subjectCN.clear();
    m_subjectO.clear();
    m_subjectOU.clear();
    m_subjectDC.clear();
    m_leafPem.clear();
    m_chainPem.clear();
    m_initialized = false;
}

// Entry 0 is the leaf and the rest are its issuers. Only a missing list or an undecodable leaf
// returns false; a bad issuer entry marks the chain incomplete and the leaf is still examined.
bool PLACertVerifier::init(const SccCertType* certificates, std::uint8_t count, bool verifyChain)
{
    m_initialized = false;
    if (!certificates || count == 0) {
        qWarning("[PLACertVerifier] Could not init CertVerifier - cert not valid");
        return false;
    }
    qInfo() << "[PLACertVerifier] Handling" << count << " certificates for EV chain";
    bool incomplete = false;
    X509Ptr leaf(fromDer(certificates[0]));
    if (leaf) {
        m_leafPem = toPem(leaf.get(), true);
        if (!m_leafPem.isEmpty())
            m_chainPem += m_leafPem;
        else {
            qWarning() << "[PLACertVerifier] Could not get chain cert[" << 0 << "]";
            incomplete = true;
        }
    }
    for (int i = 1; i < count; ++i) {
        X509Ptr entry(fromDer(certificates[i]));
        if (!entry) {
            qWarning() << "[PLACertVerifier] X509 Null for chain cert[" << i << "]";
            incomplete = true;
            continue;
        }
        const QString pem = toPem(entry.get(), false);
        if (pem.isEmpty()) {
            qWarning() << "[PLACertVerifier] Could not get chain cert[" << i << "]";
            incomplete = true;
        } else {
            m_chainPem += pem;
        }
    }
    // A partial chain is discarded whole so that chainPem() never returns one with a gap. If
    // verification was requested, it then finds no leaf in the empty text and fails with error 1
    // at depth 0.
    if (incomplete) {
        qWarning("[PLACertVerifier] Could not build chain for later usage");
        m_chainPem.clear();
    }
    if (!leaf) {
        qCritical("[PLACertVerifier] ERROR: Certificate could not be decoded correctly (DER->PEM)");
        return false;
    }
    if (verifyChain) {
        const QString path = trustStorePath();
        // If the root store is missing, m_chainResult is not touched and keeps the failing 1 from
        // reset.
        if (QFileInfo(path).isFile()) {
            int error = 0;
            int depth = 0;
            if (verifyChainOfTrust(path, error, depth)) {
                qInfo("[PLACertVerifier] Chain Of Trust verification of EV's certificate chain successful");
                m_chainResult = 0;
            } else {
                qCritical("[PLACertVerifier] ERROR: Chain Of Trust verification of EV's certificate chain FAILED!");
                qCritical("[PLACertVerifier] Validation error(%d): %s at depth %d", error,
                          X509_verify_cert_error_string(error), depth);
                m_chainResult = 1;
            }
        } else {
            qCritical("[PLACertVerifier] ERROR: Root CA for EV's certificate verification not found!");
        }
    } else {
        qInfo("[PLACertVerifier] Skipped chain verification of EV's Leaf Certificate");
        qInfo("[PLACertVerifier] According to requirement ISO-001 this is normal - chain considered valid");
        // 0 covers a skipped check as well as a verified chain, so chainVerificationFailed()
        // cannot tell the two apart.
        m_chainResult = 0;
    }
    // The leaf checks run whatever the chain result was, so one call gathers all findings.
    checkKeyUsage(leaf.get());
    checkBasicConstraints(leaf.get());

    X509_NAME* issuer = X509_get_issuer_name(leaf.get());
    nameEntryText(issuer, NID_commonName, m_issuerCN);
    nameEntryText(issuer, NID_organizationName, m_issuerO);
    nameEntryText(issuer, NID_organizationalUnitName, m_issuerOU);
    nameEntryText(issuer, NID_domainComponent, m_issuerDC);
    // The signature is borrowed from the leaf and is raw binary that may contain zero bytes, so it
    // is copied by length and not as a C string.
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, leaf.get());
    if (signature)
        m_signature.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                           std::size_t(ASN1_STRING_length(signature)));
    X509_NAME* subject = X509_get_subject_name(leaf.get());
    nameEntryText(subject, NID_commonName, m_subjectCN);
    nameEntryText(subject, NID_organizationName, m_subjectO);
    nameEntryText(subject, NID_organizationalUnitName, m_subjectOU);
    nameEntryText(subject, NID_domainComponent, m_subjectDC);

    // The flag stays 1 if either CN or O is absent; OU and DC are optional and have no effect on
    // it.
    if (!m_subjectCN.empty() && !m_subjectO.empty())
        m_subjectNamesMissing = 0;
    else
        qCritical("[PLACertVerifier] WARNING: CommonName or OrganizationName not present in Subject of EV's Leaf "
                  "certificate!");
    if (!m_issuerCN.empty() && !m_issuerO.empty())
        m_issuerNamesMissing = 0;
    else
        qCritical("[PLACertVerifier] WARNING: Issuer's CN not present or Issuer' O not present in EV's Leaf "
                  "certificate!");
    if (m_chainResult || m_keyUsageResult || m_basicConstraintsResult || m_subjectNamesMissing || m_issuerNamesMissing)
        qCritical("[PLACertVerifier] WARNING: EV's Leaf certificate is not valid, however it'll be considered valid "
                  "anyway");
    // Together these make isValid() true, which means that the leaf was decoded. Callers that care
    // about the findings must read chainVerificationFailed() and the result getters.
    m_accepted = 1;
    m_initialized = true;
    return true;
}

// Stores the ten key usage facts and reduces them to one code: 0 for none failing, 1 for no
// extension, otherwise the code of the first failing check.
void PLACertVerifier::checkKeyUsage(X509* leaf)
{
    const int index = X509_get_ext_by_NID(leaf, NID_key_usage, -1);
    // This test must come first, because X509_get_key_usage returns all bits set when the
    // extension is absent, which would read as every usage being granted.
    if (index < 0) {
        m_keyUsageResult = 1;
        qCritical("[PLACertVerifier] WARNING: keyUsage extension is not present in certificate!");
        return;
    }
    m_keyUsageCritical = X509_EXTENSION_get_critical(X509_get_ext(leaf, index)) != 0;
    const std::uint32_t bits = X509_get_key_usage(leaf);
    m_digitalSignature = bits & KU_DIGITAL_SIGNATURE;
    m_nonRepudiation = bits & KU_NON_REPUDIATION;
    m_keyEncipherment = bits & KU_KEY_ENCIPHERMENT;
    m_dataEncipherment = bits & KU_DATA_ENCIPHERMENT;
    m_keyAgreement = bits & KU_KEY_AGREEMENT;
    m_keyCertSign = bits & KU_KEY_CERT_SIGN;
    m_cRLSign = bits & KU_CRL_SIGN;
    m_encipherOnly = bits & KU_ENCIPHER_ONLY;
    m_decipherOnly = bits & KU_DECIPHER_ONLY;
    struct Check
    {
        bool failing;
        int code;
        const char* text;
    };
    // The order of the rows is the priority, since the first failing one decides the result. A
    // critical extension with only digitalSignature and nonRepudiation passes three rows and gives
    // 6 for keyEncipherment; the missing keyAgreement, code 8, is not reported.
    const Check checks[] = {
        {!m_keyUsageCritical, 2, "[PLACertVerifier] WARNING: keyUsageExtension:critical is not set!"},
        {!m_digitalSignature, 3, "[PLACertVerifier] WARNING: keyUsage:digitalSignature is not 1!"},
        {!m_nonRepudiation, 4, "[PLACertVerifier] WARNING: keyUsage:nonRepudiation is not 1!"},
        {!m_keyEncipherment, 6, "[PLACertVerifier] WARNING: keyUsage:keyEncipherment is not 1!"},
        {m_dataEncipherment, 7, "[PLACertVerifier] WARNING: keyUsage:dataEncipherment is set!"},
        {!m_keyAgreement, 8, "[PLACertVerifier] WARNING: keyUsage:keyAgreement is not 1!"},
        {m_keyCertSign, 9, "[PLACertVerifier] WARNING: keyUsage:keyCertSign is set!"},
        {m_cRLSign, 10, "[PLACertVerifier] WARNING: keyUsage:cRLSign is set!"},
        {m_encipherOnly, 11, "[PLACertVerifier] WARNING: keyUsage:encipherOnly is set!"},
        {m_decipherOnly, 12, "[PLACertVerifier] WARNING: keyUsage:decipherOnly is set!"},
    };
    m_keyUsageResult = 0;
    for (const Check& check : checks)
        if (check.failing) {
            m_keyUsageResult = check.code;
            qCritical("%s", check.text);
            return;
        }
}

// Yields 0 only for a critical extension with CA false and no path length. Otherwise the first
// failing test sets the code: 1 absent, 2 not critical, 3 CA, 4 path length.
void PLACertVerifier::checkBasicConstraints(X509* leaf)
{
    int critical = 0;
    BASIC_CONSTRAINTS* constraints =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(leaf, NID_basic_constraints, &critical, nullptr));
    // OpenSSL also returns null for an extension that is repeated or cannot be decoded, so those
    // cases give 1 too.
    if (!constraints) {
        m_basicConstraintsResult = 1;
        qCritical("[PLACertVerifier] WARNING: BasicConstraints extension is not present in certificate!");
        return;
    }
    m_basicConstraintsCritical = critical == 1;
    m_ca = constraints->ca != 0;
    m_pathLengthPresent = constraints->pathlen != nullptr;
    // -1 marks an absent path length, because 0 is a legal value. A critical extension with CA
    // false and path length 0 therefore ends in code 4.
    m_pathLength = m_pathLengthPresent ? int(ASN1_INTEGER_get(constraints->pathlen)) : -1;
    // The structure is the caller's to free, and the fields needed have been copied out by now.
    BASIC_CONSTRAINTS_free(constraints);
    if (!m_basicConstraintsCritical) {
        m_basicConstraintsResult = 2;
        qCritical("[PLACertVerifier] WARNING: BasicConstraints:Critical is not set!");
    } else if (m_ca) {
        m_basicConstraintsResult = 3;
        qCritical("[PLACertVerifier] WARNING: BasicConstraints:CA is not set to FALSE!");
    } else if (m_pathLengthPresent) {
        m_basicConstraintsResult = 4;
        qCritical("[PLACertVerifier] WARNING: BasicConstraints:PathLen is set (should be empty)!");
    } else {
        m_basicConstraintsResult = 0;
    }
}

// Verifies m_chainPem, so init must have filled it. On success error is 0; on failure error and
// depth describe the certificate at fault, with depth 0 being the leaf.
bool PLACertVerifier::verifyChainOfTrust(const QString& trustStorePath, int& error, int& depth)
{
    // Stands for failures before X509_verify_cert runs, such as an unreadable store or a chain
    // that does not parse; a real verification error replaces it.
    error = 1;
    depth = 0;
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        qCritical("[PLACertVerifier] ERROR: Failed to create openssl's store to hold the collection of certificates, "
                  "(CRLs), and other verification data that is required during the certificate validation process");
        return false;
    }
    // The file is read twice: into the store that the context needs, and later into the stack of
    // anchors that the context searches.
    if (!loadTrustStoreFile(store, trustStorePath)) {
        qCritical("[PLACertVerifier] ERROR: Failed to load in openssl's store the trusted CA certificate");
        X509_STORE_free(store);
        ERR_clear_error();
        return false;
    }
    STACK_OF(X509)* trusted = sk_X509_new_null();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509* leaf = nullptr;
    X509_STORE_CTX* context = nullptr;
    bool ok = false;
    if (!trusted || !untrusted
        || !setupVerificationCertificates(trustStorePath, m_chainPem, trusted, untrusted, &leaf)) {
        qCritical("[PLACertVerifier] ERROR: Failed to setup certificates required for the validation process");
    } else if (!(context = X509_STORE_CTX_new())) {
        qCritical("[PLACertVerifier] ERROR: Failed to create store's context for verification process");
    } else if (X509_STORE_CTX_init(context, store, leaf, untrusted) == 1) {
        // Only the store's own roots are anchors; validity errors fail as everywhere else.
        X509_STORE_CTX_set0_trusted_stack(context, trusted);
        // Starts verification with an empty queue, so earlier parse errors are not mixed with its
        // own.
        ERR_clear_error();
        ok = X509_verify_cert(context) == 1;
        if (ok) {
            qInfo("[PLACertVerifier] The following EV's certificate chain was verified successfully:");
            qInfo("[PLACertVerifier] Begin Certificate Stack:");
            // The chain is borrowed from the context and has to be logged before the context is
            // freed. It starts at the leaf, which is therefore logged as #1.
            STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
            for (int i = 0; chain && i < sk_X509_num(chain); ++i)
                logCertificateNames(sk_X509_value(chain, i), i + 1);
            qInfo("[PLACertVerifier] End Certificate Stack");
            error = 0;
        } else {
            error = X509_STORE_CTX_get_error(context);
            depth = X509_STORE_CTX_get_error_depth(context);
            if (X509* current = X509_STORE_CTX_get_current_cert(context)) {
                qCritical("[PLACertVerifier] ERROR: EV's certificate chain invalid due to following certificate:");
                logCertificateNames(current, 0);
            }
        }
    }
    // All paths after the store is loaded meet here. The context goes first because it only
    // borrows the leaf, both stacks and the store; each of these calls accepts null.
    X509_STORE_CTX_free(context);
    sk_X509_pop_free(trusted, X509_free);
    sk_X509_pop_free(untrusted, X509_free);
    X509_free(leaf);
    X509_STORE_free(store);
    ERR_clear_error();
    return ok;
}
