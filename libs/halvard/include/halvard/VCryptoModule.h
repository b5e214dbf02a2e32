// The library's cryptography on Crypto++: ECDSA over P-256 with SHA-256, ECDH, AES-128-CBC
// and SHA-256. Keys are raw: a 32-byte private scalar, a 65-byte uncompressed public point;
// signatures are r || s (64 bytes). No lock: one thread per module at a time.
#pragma once

#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <cstdint>
#include <string>
#include <vector>

class VEnvironment;

class VCryptoModule : public CryptoPP::AutoSeededRandomPool
{
public:
    using SecByteBlock = CryptoPP::SecByteBlock;

    // Logs nothing and runs no self test: the function layer makes one per call.
    VCryptoModule();
    // Logs through app; the first of these in a process runs the self tests.
    explicit VCryptoModule(VEnvironment* app);
    ~VCryptoModule() override;

    // Sets up and validates the secp256r1 group, which the first module does otherwise: a
    // caller that starts a session calls it early, so the session's first answer need not wait.
    static void PrepareGroup();

    static unsigned GetAESBlockSize() { return 16; }
    static unsigned GetECDSAPrivateKeySize() { return 32; }
    static unsigned GetECDSAPublicKeySize() { return 65; }

    bool ECDSA_SetPrivateKey(const SecByteBlock& raw);
    bool ECDSA_SetPublicKey(const SecByteBlock& raw);
    bool ECDSA_SetBERPrivateKey(const SecByteBlock& der);
    bool ECDSA_SetBERPublicKey(const SecByteBlock& derCertificate);
    bool HasPrivateKey() const { return m_privateKeySet; }
    bool HasPublicKey() const { return m_publicKeySet; }

    // The private key of a DER EC private key structure; empty on failure.
    SecByteBlock BERDecodePrivateKey(const SecByteBlock& der);
    // The public key of a DER X.509 certificate; empty on failure.
    SecByteBlock BERDecodePublicKey(const SecByteBlock& derCertificate);
    // The content of the element at path, less its first skip bytes; empty on failure.
    SecByteBlock BERDecodeIPBase(const SecByteBlock& der, const uint8_t* path, unsigned pathLength, int skip,
                                 unsigned expectedLength);

    // signatureLength: the capacity on entry (at least 64), the signature's length after.
    bool ECDSA_Sign(uint8_t* signature, uint16_t* signatureLength, const uint8_t* message, uint16_t messageLength);
    bool ECDSA_Verify(const uint8_t* message, uint16_t messageLength, const uint8_t* signature,
                      uint16_t signatureLength);
    int ECDSA_GetSignatureLength() const;

    std::vector<uint8_t> Calculate_SHA256(const std::vector<uint8_t>& data);

    void GenerateDHPair(SecByteBlock& privateKey, SecByteBlock& publicKey);
    bool GenerateDHSharedSecret(SecByteBlock& secret, const SecByteBlock& privateKey,
                                const SecByteBlock& otherPublicKey);

    // The ciphertext is the random IV followed by the encrypted data; no padding, so the
    // plaintext length must be a multiple of 16.
    bool AESEncryptGeneric(const uint8_t* key, const uint8_t* plain, unsigned length,
                           CryptoPP::BufferedTransformation& sink);
    bool AESDecryptGeneric(const uint8_t* key, const uint8_t* cipher, unsigned length,
                           CryptoPP::BufferedTransformation& sink);
    // Into a fixed buffer, output stops at its capacity.
    bool AESEncrypt(const uint8_t* key, const uint8_t* plain, unsigned length, uint8_t* out, unsigned outCapacity);
    bool AESEncrypt(const uint8_t* key, const SecByteBlock& plain, SecByteBlock& out);
    // Encrypts the text with its terminating zero byte.
    bool AESEncrypt(const uint8_t* key, const std::string& plain, std::string& out);
    bool AESEncrypt(const uint8_t* key, const SecByteBlock& plain, std::string& out);
    bool AESDecrypt(const uint8_t* key, const uint8_t* cipher, unsigned length, uint8_t* out, unsigned outCapacity);
    bool AESDecrypt(const uint8_t* key, const SecByteBlock& cipher, SecByteBlock& out);
    bool AESDecrypt(const uint8_t* key, const std::string& cipher, std::string& out);

    static bool ReadFile(const std::string& fileName, std::string& contents);

    bool AES_SelfTest();
    bool ECDH_SelfTest();
    bool ECDSA_SelfTest();

    void FatalError(const char* operation, const char* detail);

private:
    void RunSelfTestsOnce();

    CryptoPP::ECDH<CryptoPP::ECP>::Domain m_dh;
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::Signer m_signer;
    CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>::Verifier m_verifier;
    bool m_privateKeySet = false;
    bool m_publicKeySet = false;
    CryptoPP::SHA256 m_sha256;
    VEnvironment* m_app = nullptr;
};
