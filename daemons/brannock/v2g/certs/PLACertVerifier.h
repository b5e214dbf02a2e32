#pragma once
// Examines the certificate chain a vehicle presents: decodes it, verifies it against the
// station's root store, checks the leaf's key usage, basic constraints and names, and keeps
// the names and signature for the connected-car details. Only an undecodable leaf fails;
// every other finding is recorded and the leaf is accepted.

#include <QString>

#include <openssl/types.h>

#include <string>

struct SccCertType;

class PLACertVerifier
{
public:
    PLACertVerifier();
    virtual ~PLACertVerifier();

    void reset();
    bool init(const SccCertType* certificates, std::uint8_t count, bool verifyChain);
    bool isInitialized() const { return m_initialized; }
    bool isValid() const { return m_initialized && m_accepted == 1; }
    bool chainVerificationFailed() const { return m_chainResult == 1; }
    bool verifyChainOfTrust(const QString& trustStorePath, int& error, int& depth);

    int keyUsageResult() const { return m_keyUsageResult; }
    int basicConstraintsResult() const { return m_basicConstraintsResult; }
    int subjectNamesMissing() const { return m_subjectNamesMissing; }
    int issuerNamesMissing() const { return m_issuerNamesMissing; }

    std::string issuerCN() const { return m_issuerCN; }
    std::string issuerO() const { return m_issuerO; }
    std::string issuerOU() const { return m_issuerOU; }
    std::string issuerDC() const { return m_issuerDC; }
    std::string subjectCN() const { return m_subjectCN; }
    std::string subjectO() const { return m_subjectO; }
    std::string subjectOU() const { return m_subjectOU; }
    std::string subjectDC() const { return m_subjectDC; }
    std::string signature() const { return m_signature; }
    QString leafPem() const { return m_leafPem; }
    QString chainPem() const { return m_chainPem; }

    // The station's root store of vehicle chains (under the runtime root).
    static QString trustStorePath();

private:
    void checkKeyUsage(X509* leaf);
    void checkBasicConstraints(X509* leaf);

    bool m_keyUsageCritical;
    bool m_digitalSignature, m_nonRepudiation, m_keyEncipherment, m_dataEncipherment, m_keyAgreement, m_keyCertSign,
        m_cRLSign, m_encipherOnly, m_decipherOnly;
    bool m_basicConstraintsCritical;
    bool m_ca;
    bool m_pathLengthPresent;
    int m_pathLength;
    int m_chainResult;
    int m_keyUsageResult;
    int m_basicConstraintsResult;
    int m_subjectNamesMissing;
    int m_issuerNamesMissing;
    int m_accepted;
    std::string m_signature;
    std::string m_issuerCN, m_issuerO, m_issuerOU, m_issuerDC;
    std::string m_subjectCN, m_subjectO, m_subjectOU, m_subjectDC;
    QString m_leafPem;
    QString m_chainPem;
    bool m_initialized;
};

namespace opensslhelpers {

// First entry of the attribute in UTF-8; the target stays as it is when there is none.
void nameEntryText(X509_NAME* name, int nid, std::string& target);
// The first PEM certificate of the file; null on any failure. Owned by the caller.
X509* readPemCertificateFile(const QString& path);
bool loadTrustStoreFile(X509_STORE* store, const QString& path);
QString toPem(X509* certificate, bool log);
// n > 0 numbers the certificate in the log.
void logCertificateNames(X509* certificate, int n);

} // namespace opensslhelpers
