// Parsing a CA store of 50 PEM certificates into descriptions, against OpenSSL's own
// PEM_read_bio_X509 loop over the same file with the same digests, in the same run. The
// store parser should stay within 2 times the baseline.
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
constexpr double kBound = 2.0;

std::string g_store;

void digest(const unsigned char* data, int length, unsigned char* out)
{
    unsigned int n = 0;
    EVP_Digest(data, size_t(length), out, &n, EVP_sha256(), nullptr);
}

void BM_OpensslBaseline(benchmark::State& state)
{
    for (auto _ : state) {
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
    }
}

void BM_ParseCertificateFile(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<CKeysmith::X509Description> list;
        list.reserve(kCertificates);
        if (!CKeysmith::ParseCertificateFile(g_store.c_str(), list, EVP_sha256()) || list.size() != kCertificates) {
            state.SkipWithError("store not parsed");
            break;
        }
    }
}

void BM_ParseCertificatesFromFile(benchmark::State& state)
{
    const QString path = QString::fromStdString(g_store);
    for (auto _ : state) {
        std::vector<CCertificateData> records;
        if (!CCertificateParser::ParseCertificatesFromFile(path, records, false) || records.size() != kCertificates) {
            state.SkipWithError("store not parsed");
            break;
        }
    }
}

BENCHMARK(BM_OpensslBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCertificateFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCertificatesFromFile)->Unit(benchmark::kMicrosecond);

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

    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool ok = stationtest::reportRatio(times, "BM_ParseCertificateFile", "BM_OpensslBaseline", kBound);
    ok = stationtest::reportRatio(times, "BM_ParseCertificatesFromFile", "BM_OpensslBaseline", kBound) && ok;
    return ok ? 0 : 1;
}
