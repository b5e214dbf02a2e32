#pragma once
// Certificates, PKCS#7 containers and CSRs parsed from PEM or DER texts, files, lists of
// files and directories, identified by the hash data OCPP uses.

#include "keysmith/CKeysmith.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <memory>
#include <vector>

struct X509_req_st;
typedef struct X509_req_st X509_REQ;

class CCertificateData : public CKeysmith::X509Description
{
public:
    CCertificateData() = default;
    virtual ~CCertificateData() = default;
    CCertificateData(const CCertificateData&) = default;
    CCertificateData& operator=(const CCertificateData&) = default;

    // hashAlgorithm: "SHA256", "SHA384" or "SHA512".
    bool Read(X509* certificate, const QString& hashAlgorithm);
    bool readOCSPResponderURI(X509* certificate);
    QJsonObject GetValue() const;
    // Fills missing issuer key hashes from issuers among the records, then the further
    // records; true when none is left missing.
    static bool CompleteChain(std::vector<CCertificateData>& records, const std::vector<CCertificateData>& further);

    QString issuerKeyHashHex;
    QString issuerNameHashHex;
    QByteArray pubkeyHash;
    QString hashAlgorithm;
    QString responderUrl;
};

class CCertificateSigningRequestData
{
public:
    CCertificateSigningRequestData() = default;
    virtual ~CCertificateSigningRequestData() = default;
    CCertificateSigningRequestData(const CCertificateSigningRequestData&) = default;
    CCertificateSigningRequestData& operator=(const CCertificateSigningRequestData&) = default;

    bool Read(X509_REQ* request);

    QByteArray publicKeyInfo;
    QByteArray publicKeyHash;
    QByteArray subjectNameHash;
};

class CCertificateParser
{
public:
    enum CertificateFormat { FormatUnknown = 0, FormatX509 = 1, FormatPKCS7 = 2 };
    enum CertificateEncoding { EncodingUnknown = 0, EncodingPEM = 1, EncodingDER = 2 };

    static const char X509HEADER[];
    static const char PKCS7HEADER[];

    struct X509Deleter
    {
        void operator()(X509* certificate) const;
    };
    using X509Ptr = std::unique_ptr<X509, X509Deleter>;

    static CertificateFormat ReadPEMCertificateHeader(const QString& text);
    static CertificateFormat ReadPEMCertificateHeaderFromFile(const QString& path);

    // One object from the source, caller-owned, or null; the encoding is a hint and is
    // updated to what was read.
    static X509* TryParsingX509CertificateFromBio(BIO* source, CertificateEncoding& encoding);
    static PKCS7* TryParsingPKCS7CertificateFromBio(BIO* source, CertificateEncoding& encoding);
    static X509_REQ* TryParseCertificateSigningFromBio(BIO* source, CertificateEncoding& encoding);

    static bool ParseCertificateSigningRequest(const QByteArray& bytes, CCertificateSigningRequestData& out);
    static bool ParseX509CertificatesFromPKCS7(const QByteArray& bytes, std::vector<X509Ptr>& out);
    static bool SerializePKCS7CertificateChainToX509Pem(const QByteArray& bytes, QString& out);

    // All of these append to the vector and never clear it; records appended before a
    // failure stay.
    static bool ParseX509Certificates(const QByteArray& bytes, std::vector<CCertificateData>& out, bool completeChain);
    static bool ParsePkcs7Certificates(const QByteArray& bytes, std::vector<CCertificateData>& out, bool completeChain);
    static bool ParseCertificates(const QByteArray& bytes, std::vector<CCertificateData>& out, bool completeChain);

    static bool ReadCertificateFile(const QString& path, QByteArray& out);
    static bool ParseCertificatesFromFile(const QString& path, std::vector<CCertificateData>& out, bool completeChain);
    static bool ParseX509CertificatesFromFile(const QString& path, std::vector<CCertificateData>& out,
                                              bool completeChain);
    static bool ParsePkcs7CertificatesFromFile(const QString& path, std::vector<CCertificateData>& out,
                                               bool completeChain);
    // fileOfEach grows with out: each record appended gets the index in paths of its file.
    static bool ParseCertificatesFromFiles(const QStringList& paths, std::vector<CCertificateData>& out,
                                           bool completeChain, std::vector<int>* fileOfEach = nullptr);
    static bool ParseCertificatesFromDirectory(const QString& directory, std::vector<CCertificateData>& out,
                                               bool completeChain, QSharedPointer<QStringList> paths,
                                               std::vector<int>* fileOfEach = nullptr);
    static bool EnumerateCertificates(const char* path, std::vector<CCertificateData>& out, bool completeChain);
};
