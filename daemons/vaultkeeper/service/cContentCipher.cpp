#include "service/cContentCipher.h"

#include <QDebug>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kKeyBytes = 32;
// Fixed for every installation: a dump of one station decrypts on another.
const unsigned char kIv[16] = {0x56, 0x4b, 0x2d, 0x70, 0x6d, 0x6e, 0x67, 0x2d,
                               0x64, 0x75, 0x6d, 0x70, 0x2d, 0x69, 0x76, 0x31};

// The key buffer is cleansed when it goes out of scope.
struct Key
{
    unsigned char bytes[kKeyBytes] = {};
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool makeKey(const QString& passPhrase, Key& key)
{
    if (passPhrase.size() < cContentCipher::kMinPassPhrase || passPhrase.size() > cContentCipher::kMaxPassPhrase) {
        qCritical() << "[VaultKeeper]  - Key for encryption has wrong size";
        return false;
    }
    for (int i = 0; i < passPhrase.size(); ++i) {
        const ushort code = passPhrase.at(i).unicode();
        key.bytes[i] = code < 256 ? static_cast<unsigned char>(code) : '?';
    }
    return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

void cleanse(QByteArray& bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

DBErrorCode cContentCipher::encryptText(const QString& passPhrase, const QByteArray& plain, QByteArray& cipher) const
{
    Key key;
    if (!makeKey(passPhrase, key))
        return DBErrorCode::CipherError;
    return aesEncrypt(key.bytes, plain, cipher);
}

DBErrorCode cContentCipher::decryptText(const QString& passPhrase, const QByteArray& cipher, QByteArray& plain) const
{
    Key key;
    if (!makeKey(passPhrase, key))
        return DBErrorCode::CipherError;
    QByteArray bytes;
    const DBErrorCode code = aesDecrypt(key.bytes, cipher, bytes);
    if (code == DBErrorCode::Ok) {
        const int end = bytes.indexOf('\0');
        plain = end < 0 ? bytes : bytes.left(end);
    }
    cleanse(bytes);
    return code;
}

DBErrorCode cContentCipher::aesEncrypt(const unsigned char* key, const QByteArray& in, QByteArray& out) const
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, kIv) != 1) {
        qCritical() << "[VaultKeeper] - AES encryption init failed";
        return DBErrorCode::CipherError;
    }
    QByteArray buffer(in.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), data, &written, reinterpret_cast<const unsigned char*>(in.constData()),
                          in.size())
        != 1) {
        qCritical() << "[VaultKeeper] - AES encrypt failed";
        return DBErrorCode::CipherError;
    }
    int last = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), data + written, &last) != 1) {
        qCritical() << "[VaultKeeper] - AES final encrypt failed";
        return DBErrorCode::CipherError;
    }
    buffer.truncate(written + last);
    out = buffer;
    return DBErrorCode::Ok;
}

DBErrorCode cContentCipher::aesDecrypt(const unsigned char* key, const QByteArray& in, QByteArray& out) const
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int result = ctx ? EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, kIv) : 0;
    if (result != 1) {
        qCritical() << "[VaultKeeper] - AES decryption init failed: " << result;
        return DBErrorCode::CipherError;
    }
    QByteArray buffer(in.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    result = EVP_DecryptUpdate(ctx.get(), data, &written, reinterpret_cast<const unsigned char*>(in.constData()),
                               in.size());
    if (result != 1) {
        qCritical() << "[VaultKeeper] - AES decryption update failed: " << result;
        cleanse(buffer);
        return DBErrorCode::CipherError;
    }
    int last = 0;
    result = EVP_DecryptFinal_ex(ctx.get(), data + written, &last);
    if (result != 1) {
        qCritical() << "[VaultKeeper] - AES final decryption failed: " << result;
        cleanse(buffer);
        return DBErrorCode::CipherError;
    }
    buffer.truncate(written + last);
    out = buffer;
    return DBErrorCode::Ok;
}
