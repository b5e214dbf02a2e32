#include "service/cContentCipher.h"

#include <QDebug>

#include <openssl/evp.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

// The cipher library is loaded on the first dump or fill, not at start: its relocated
// tables would otherwise stay resident through the daemon's idle life. Null functions
// when it cannot be loaded.
struct Crypto
{
    Crypto()
    {
        handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCritical() << "[VaultKeeper] - cipher library not loaded:" << ::dlerror();
            return;
        }
        resolve(ctxNew, "EVP_CIPHER_CTX_new");
        resolve(ctxFree, "EVP_CIPHER_CTX_free");
        resolve(aes256Cbc, "EVP_aes_256_cbc");
        resolve(encryptInit, "EVP_EncryptInit_ex");
        resolve(encryptUpdate, "EVP_EncryptUpdate");
        resolve(encryptFinal, "EVP_EncryptFinal_ex");
        resolve(decryptInit, "EVP_DecryptInit_ex");
        resolve(decryptUpdate, "EVP_DecryptUpdate");
        resolve(decryptFinal, "EVP_DecryptFinal_ex");
    }
    template <typename F>
    void resolve(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(handle, name));
        complete = complete && function;
    }

    void* handle = nullptr;
    bool complete = true;
    decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&EVP_aes_256_cbc) aes256Cbc = nullptr;
    decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
};

const Crypto* crypto()
{
    static const Crypto loaded;
    return loaded.handle && loaded.complete ? &loaded : nullptr;
}

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { crypto()->ctxFree(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// A context of the loaded library; null when there is none.
CipherContext newContext()
{
    const Crypto* c = crypto();
    return CipherContext(c ? c->ctxNew() : nullptr);
}

constexpr int kKeyBytes = 32;
// Fixed for every installation: a dump of one station decrypts on another.
const unsigned char kIv[16] = {0x56, 0x4b, 0x2d, 0x70, 0x6d, 0x6e, 0x67, 0x2d,
                               0x64, 0x75, 0x6d, 0x70, 0x2d, 0x69, 0x76, 0x31};

// The key buffer is cleansed when it goes out of scope.
struct Key
{
    unsigned char bytes[kKeyBytes] = {};
    ~Key() { ::explicit_bzero(bytes, sizeof bytes); }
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

} // namespace

void cleanse(QByteArray& bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach();
    if (!bytes.isEmpty())
        ::explicit_bzero(bytes.data(), std::size_t(bytes.size()));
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
    const CipherContext ctx = newContext();
    if (!ctx || crypto()->encryptInit(ctx.get(), crypto()->aes256Cbc(), nullptr, key, kIv) != 1) {
        qCritical() << "[VaultKeeper] - AES encryption init failed";
        return DBErrorCode::CipherError;
    }
    QByteArray buffer(in.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    if (crypto()->encryptUpdate(ctx.get(), data, &written, reinterpret_cast<const unsigned char*>(in.constData()),
                                in.size())
        != 1) {
        qCritical() << "[VaultKeeper] - AES encrypt failed";
        return DBErrorCode::CipherError;
    }
    int last = 0;
    if (crypto()->encryptFinal(ctx.get(), data + written, &last) != 1) {
        qCritical() << "[VaultKeeper] - AES final encrypt failed";
        return DBErrorCode::CipherError;
    }
    buffer.truncate(written + last);
    out = buffer;
    return DBErrorCode::Ok;
}

DBErrorCode cContentCipher::aesDecrypt(const unsigned char* key, const QByteArray& in, QByteArray& out) const
{
    const CipherContext ctx = newContext();
    int result = ctx ? crypto()->decryptInit(ctx.get(), crypto()->aes256Cbc(), nullptr, key, kIv) : 0;
    if (result != 1) {
        qCritical() << "[VaultKeeper] - AES decryption init failed: " << result;
        return DBErrorCode::CipherError;
    }
    QByteArray buffer(in.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    result = crypto()->decryptUpdate(ctx.get(), data, &written,
                                     reinterpret_cast<const unsigned char*>(in.constData()), in.size());
    if (result != 1) {
        qCritical() << "[VaultKeeper] - AES decryption update failed: " << result;
        cleanse(buffer);
        return DBErrorCode::CipherError;
    }
    int last = 0;
    result = crypto()->decryptFinal(ctx.get(), data + written, &last);
    if (result != 1) {
        qCritical() << "[VaultKeeper] - AES final decryption failed: " << result;
        cleanse(buffer);
        return DBErrorCode::CipherError;
    }
    buffer.truncate(written + last);
    out = buffer;
    return DBErrorCode::Ok;
}
