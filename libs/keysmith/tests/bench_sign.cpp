// Signing 1 KiB through keysmith against bare OpenSSL signing the same bytes with the same key
// (EVP_DigestSign, SHA-256), in alternated pairs of the same run: with a key on the SoftHSM
// token through the PKCS#11 engine, and with a key read from a PEM file.
#include "KeysmithTest.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CPkcs11Key.h"

#include <QCoreApplication>

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <openssl/engine.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kFileTarget = 1.3;
constexpr double kTokenTarget = 1.3;

EVP_PKEY* g_tokenKey = nullptr;
EVP_PKEY* g_fileKey = nullptr;
CByteArray g_data;

bool sign(EVP_PKEY* key)
{
    static QByteArray signature;
    return CKeysmith::CreateSignature(key, g_data, signature);
}

// The same signature with bare OpenSSL: one digest-sign context per signature, as keysmith makes.
bool bareSign(EVP_PKEY* key)
{
    unsigned char signature[256];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = sizeof signature;
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) > 0 &&
                    EVP_DigestSignUpdate(ctx, g_data.Data(), g_data.Length()) > 0 &&
                    EVP_DigestSignFinal(ctx, signature, &length) > 0;
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(signature);
    return ok;
}

// Module and engine texts are kept by pointer.
const QByteArray kModule = keysmithtest::softHsmModule().toLocal8Bit();
const QByteArray kEngineSo = keysmithtest::pkcs11EngineSo().toLocal8Bit();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    keysmithtest::SoftHsmToken token;
    if (!token.ok()
        || !COpenSSLInitializer::GetInstance().LoadSetDefaultPkcs11Engine("pkcs11", kModule.constData(),
                                                                           kEngineSo.constData())) {
        std::fprintf(stderr, "no SoftHSM token or PKCS#11 engine\n");
        return 1;
    }
    CByteArray json;
    keysmith::CPkcs11Key key;
    if (!CKeysmith::GenerateECCKeyPairEX(json, nullptr, nullptr) || !keysmith::CPkcs11Key::LoadFromJSON(json, key))
        return 1;
    QByteArray uri;
    key.ToURI_RFC7512(uri);
    ENGINE* engine = COpenSSLInitializer::GetInstance().LoadAndInitEngine();
    g_tokenKey = engine ? ENGINE_load_private_key(engine, uri.constData(), nullptr, nullptr) : nullptr;
    if (engine) {
        ENGINE_finish(engine);
        ENGINE_free(engine);
    }
    // A software key written and read back as a PEM file, as daemons keep them.
    EVP_PKEY* generated = EVP_EC_gen("prime256v1");
    CByteArray pem(true);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, generated, nullptr, nullptr, 0, nullptr, nullptr);
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    pem.Append(text, unsigned(length));
    BIO_free(bio);
    EVP_PKEY_free(generated);
    const QByteArray path = (token.dir() + QStringLiteral("/file-key.pem")).toLocal8Bit();
    CByteArray fromFile(true);
    if (!pem.SaveToFile(path.constData(), true) || !fromFile.AppendFileContent(path.constData(), true))
        return 1;
    g_fileKey = CKeysmith::LoadPrivateKeyFromPem(fromFile, nullptr);
    if (!g_tokenKey || !g_fileKey) {
        std::fprintf(stderr, "keys not loaded\n");
        return 1;
    }
    const QByteArray data(1024, 's');
    g_data.Append(data.constData(), unsigned(data.size()));

    // Each signature and its bare one in alternated pairs.
    stationtest::AlternatedPair fileSign("BM_SignWithFileKey", "BM_BareSignWithFileKey", [] { return sign(g_fileKey); },
                                     [] { return bareSign(g_fileKey); }, {201});
    stationtest::AlternatedPair tokenSign("BM_SignWithTokenKey", "BM_BareSignWithTokenKey",
                                      [] { return sign(g_tokenKey); }, [] { return bareSign(g_tokenKey); }, {201});
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool fileOk = fileSign.report({}, kFileTarget);
    const bool tokenOk = tokenSign.report({}, kTokenTarget);
    EVP_PKEY_free(g_tokenKey);
    EVP_PKEY_free(g_fileKey);
    return fileOk && tokenOk ? 0 : 1;
}
