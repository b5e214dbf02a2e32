// GetInstalledCertificateIds over a root directory of 20 certificates (their hash data read
// and the answer's data written) must stay within 2.4 times what reading and parsing the same
// files with OpenSSL alone costs, the two taking turns.

#include "BenchTurns.h"
#include "certificates/CCertificateHelper.h"

#include "messages/Iso15118Ext.h"
#include "stationtest/BenchTimes.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kCertificates = 20;

// A self-signed P-256 root of its own name, written as PEM to the file.
bool writeRoot(const QString& path, int serial)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    bool written = false;
    if (key && certificate) {
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1000 + serial);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3650L * 86400);
        X509_NAME* name = X509_get_subject_name(certificate);
        const QByteArray common = QStringLiteral("V2G Root %1").arg(serial).toUtf8();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common.constData()), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_set_pubkey(certificate, key);
        if (X509_sign(certificate, key, EVP_sha256()) > 0) {
            if (FILE* file = std::fopen(path.toLocal8Bit().constData(), "w")) {
                written = PEM_write_X509(file, certificate) == 1;
                std::fclose(file);
            }
        }
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return written;
}

const QString& rootDirectory()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        for (int i = 0; i < kCertificates; ++i)
            if (!writeRoot(dir.filePath(QStringLiteral("root-%1.pem").arg(i)), i))
                std::fprintf(stderr, "could not write certificate %d\n", i);
        return dir.path();
    }();
    return path;
}

// The baseline: every file of the directory read and its certificates parsed by OpenSSL.
bool parseFilesWithOpenSsl()
{
    static const QDir dir(rootDirectory());
    int parsed = 0;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        BIO* bio = BIO_new_file(dir.filePath(name).toLocal8Bit().constData(), "r");
        while (X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
            ++parsed;
            X509_free(certificate);
        }
        BIO_free(bio);
    }
    return parsed == kCertificates;
}

// What the charge point does for the request: the directory's hash data into the answer's data.
bool getInstalledCertificateIds()
{
    std::vector<CCertificateHelper::Installed> installed;
    CCertificateHelper::InstalledCertificates(rootDirectory(), QSharedPointer<QStringList>::create(), installed);
    ocpp::type::iso15118ext::GetInstalledCertificateIds_Conf conf;
    for (const CCertificateHelper::Installed& entry : installed)
        conf.certificateHashData.append(entry.hash);
    conf.status = conf.certificateHashData.isEmpty() ? 1 : 0;
    benchmark::DoNotOptimize(QJsonDocument(conf.toJson()).toJson(QJsonDocument::Compact));
    return conf.certificateHashData.size() == kCertificates;
}

} // namespace

int main(int argc, char** argv)
{
    // The parser's log lines go to the journal on the station, not to this terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    olvtest::BenchTurns turns("GetInstalledCertificateIds", "ParseFilesWithOpenSsl", 21, getInstalledCertificateIds,
                              parseFilesWithOpenSsl);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return turns.report("", 2.4) ? 0 : 1;
}
