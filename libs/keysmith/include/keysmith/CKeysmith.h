#pragma once
// OpenSSL operations on keys, signatures, certificate requests, certificates and digests.
// Keys and certificates travel as PEM texts in byte buffers or as OpenSSL objects; an
// operation that returns an object or fills an output hands ownership to the caller.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <openssl/types.h>

struct pkcs7_st;
typedef struct pkcs7_st PKCS7;

#include <vector>

class CByteArray;

class CKeysmith
{
public:
    // A certificate reduced to what matches it to its issuer; all digests of one
    // description are made with the digest given to Read.
    struct X509Description
    {
        bool selfSigned = false;
        QString serialNumber; // OpenSSL's upper-case hexadecimal form
        QDateTime notBefore;
        QDateTime notAfter;
        QByteArray publicKeyInfo; // DER SubjectPublicKeyInfo
        QByteArray subjectNameHash;
        QByteArray issuerNameHash;
        QByteArray certificateHash;

        // Fills a fresh description; the digests are appended.
        bool Read(X509* certificate, const EVP_MD* digest);
        int GetValidityDays() const;
        bool IsValid(const QDateTime& time) const;
        // The issuer in the list (valid at the time, when one is given), this description
        // when it is self-signed, or null.
        const X509Description* FindIssuer(const std::vector<X509Description>& list, const QDateTime* time) const;
    };

    CKeysmith() = default;
    ~CKeysmith() = default;

    // With the PKCS#11 engine the private-key output receives (appended) the token key's
    // JSON reference; otherwise it is replaced by an unencrypted PEM key and made wiping.
    static bool GenerateECCKeyPairEX(CByteArray& privateKey, CByteArray* publicKey, const char* labelPrefix);
    // A value in [min(a, b), max(a, b)).
    static bool GetRandomInt(unsigned int a, unsigned int b, unsigned int& out);

    static bool CreateSignature(EVP_PKEY* key, const CByteArray& data, QByteArray& signature);
    static bool VerifySignature(const CByteArray& keyOrCertificatePem, const CByteArray& data,
                                const CByteArray& signature);
    static bool VerifySignature(const CByteArray& keyOrCertificatePem, const char* path, const CByteArray& signature);
    static bool VerifyX509Signature(const CByteArray& certificatePem, const CByteArray& issuerPem);

    static EVP_PKEY* LoadPrivateKeyFromPem(const CByteArray& pem, const char* passPhrase);
    static EVP_PKEY* LoadPublicKeyFromX509(const CByteArray& certificate);
    static bool ExportPublicKey(const CByteArray& privateKeyPem, CByteArray& out);
    static bool ReadPublicKeyFromX509(const CByteArray& certificate, CByteArray& out, bool der);
    static bool ReadX509SKI(const CByteArray& certificatePem, CByteArray& out);
    static bool CheckEqualECPublicKeys(EVP_PKEY* a, EVP_PKEY* b);
    static bool CheckX509PublicKey(const CByteArray& certificate, const CByteArray& keyPem, bool isPublicKey,
                                   const char* passPhrase);

    static bool GenerateX509CSR(const char* path, EVP_PKEY* key, const char* C, const char* ST, const char* L,
                                const char* O, const char* OU, const char* CN, const QStringList* DC,
                                const char* extendedKeyUsage);
    static bool GenerateSelfSignedX509Certificate(CByteArray& out, EVP_PKEY* key, const char* C, const char* ST,
                                                  const char* L, const char* O, const char* OU, const char* CN,
                                                  const QStringList* DC);
    static bool ConvertPKCS7ToX509Chain(const QByteArray& pkcs7Pem, QByteArray& out);

    // The pending OpenSSL errors as a zero-terminated text; empties OpenSSL's queue.
    static void PrintOpensslErrors(CByteArray& out);

    static bool Hash(const char* digestName, const QByteArray& data, QByteArray& out);
    static bool Hash(const EVP_MD* digest, const QByteArray& data, QByteArray& out);
    static bool HashX509DN(const X509_NAME* name, QByteArray& out, const EVP_MD* digest);
    static bool ToDER(const X509* certificate, QByteArray& out);
    static bool ExtractPublicKeyInfo(EVP_PKEY* key, QByteArray& out);
    static bool ExtractPublicKeyBitString(const X509_PUBKEY* key, QByteArray& out);

    // Certificates of a PEM file or PKCS#7 container, appended in file order.
    static bool ParseCertificateFile(const char* path, std::vector<X509Description>& out, const EVP_MD* digest);
    // A file, or every readable file of a directory; failing files are skipped.
    static void EnumerateCertificates(const char* path, std::vector<X509Description>& out, const EVP_MD* digest);
    // The digest of the root of the certificate's chain in the CA store; depth is the number
    // of intermediate certificates allowed between them.
    static bool CalcROOTCertificateHash(const char* certificatePath, const char* caStorePath, QByteArray& out,
                                        const char* digestName, int depth, const QDateTime* time);
    static void ParseX509SubjectDistinguishedNames(const QByteArray& certificate, QMap<QString, QStringList>& subject,
                                                   QDateTime* notBefore, QDateTime* notAfter,
                                                   unsigned int* extensionFlags, unsigned int* keyUsage,
                                                   unsigned int* extendedKeyUsage);
    static void fromASN1string(const ASN1_STRING* string, QString& out);
    // No time-zone conversion: the digits are taken as they stand.
    static void Asn1TimeToQt(const ASN1_STRING* time, QDateTime& out);
    static PKCS7* AllocPkcs7CertificateFromFile(const char* path);
    static PKCS7* AllocPkcs7CertificateFromPem(const QString& pem);

    // A PEM X.509 certificate, else the first certificate of a PEM PKCS#7 container
    // (signed or signed-and-enveloped); null when neither.
    static X509* ReadCertificateText(const CByteArray& text);
};
