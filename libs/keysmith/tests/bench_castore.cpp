// Parsing a CA store of 50 PEM certificates into descriptions, against OpenSSL's own
// PEM_read_bio_X509 loop over the same file with the same digests, in alternated pairs of the
// same run.
#include "KeysmithTest.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CCertificateParser.h"
#include "keysmith/CKeysmith.h"

#include "stationtest/ScratchRoot.h"

#include <QCoreApplication>
#include <QFile>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kCertificates = 50;
constexpr double kFileTarget = 1.6;
constexpr double kRecordsTarget = 1.7;

std::string g_store;

void digest(const unsigned char* data, int length, unsigned char* out)
{
    unsigned int n = 0;
    EVP_Digest(data, size_t(length), out, &n, EVP_sha256(), nullptr);
}

// OpenSSL's own loop over the store: each certificate read, its names and itself digested.
bool opensslBaseline()
{
    BIO* bio = BIO_new_file(g_store.c_str(), "rb");
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned char* der = nullptr;
        int n = i2d_X509_NAME(X509_get_issuer_name(certificate), &der);
        digest(der, n, hash);
        OPENSSL_free(der);
        der = nullptr;
        n = i2d_X509_NAME(X509_get_subject_name(certificate), &der);
        digest(der, n, hash);
        OPENSSL_free(der);
        der = nullptr;
        n = i2d_X509(certificate, &der);
        digest(der, n, hash);
        OPENSSL_free(der);
        der = nullptr;
        n = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
        OPENSSL_free(der);
        X509_free(certificate);
        ++count;
    }
    ERR_clear_error();
    BIO_free(bio);
    benchmark::DoNotOptimize(count);
    return count == kCertificates;
}

bool parseCertificateFile()
{
    std::vector<CKeysmith::X509Description> list;
    list.reserve(kCertificates);
    return CKeysmith::ParseCertificateFile(g_store.c_str(), list, EVP_sha256()) && list.size() == kCertificates;
}

bool parseCertificatesFromFile()
{
    static const QString path = QString::fromStdString(g_store);
    std::vector<CCertificateData> records;
    return CCertificateParser::ParseCertificatesFromFile(path, records, false) && records.size() == kCertificates;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    stationtest::ScratchRoot root(false);
    QByteArray store;
    for (int i = 0; i < kCertificates; ++i) {
        CByteArray privatePem;
        CKeysmith::GenerateECCKeyPairEX(privatePem, nullptr, nullptr);
        EVP_PKEY* key = CKeysmith::LoadPrivateKeyFromPem(privatePem, nullptr);
        CByteArray certificate;
        const QByteArray name = "CA " + QByteArray::number(i);
        CKeysmith::GenerateSelfSignedX509Certificate(certificate, key, "DE", nullptr, nullptr, "Station", nullptr,
                                                     name.constData(), nullptr);
        EVP_PKEY_free(key);
        store.append(certificate.Chars(), int(certificate.Length()));
    }
    g_store = (root.path() + QStringLiteral("/x509_ca_store.pem")).toStdString();
    QFile file(QString::fromStdString(g_store));
    if (!file.open(QIODevice::WriteOnly) || file.write(store) != store.size())
        return 1;
    file.close();
    // The parser's info lines would measure the console instead.
    qInstallMessageHandler(quiet);

    // Each parser and the baseline in alternated pairs; runs of tens of milliseconds take few.
    stationtest::AlternatedPair descriptions("BM_ParseCertificateFile", "BM_OpensslBaseline", parseCertificateFile,
                                     opensslBaseline, {11});
    stationtest::AlternatedPair records("BM_ParseCertificatesFromFile", "BM_OpensslBaselineForRecords",
                                        parseCertificatesFromFile, opensslBaseline, {11});
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool ok = descriptions.report({}, kFileTarget);
    ok = records.report({}, kRecordsTarget) && ok;
    return ok ? 0 : 1;
}
