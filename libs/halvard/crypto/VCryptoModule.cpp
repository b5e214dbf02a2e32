/*
 * Wraps Crypto++ for ECDSA and Diffie-Hellman on the P-256 curve, SHA-256 and AES-128 in CBC mode.
 * A key must be set before signing or verifying: the setters check its size, validate it and raise
 * a flag that the operations test. The module passes itself to Crypto++ as the random generator.
 * Exceptions from the library are caught in the methods that call it, logged through FatalError
 * and turned into a false or empty result.
 */
#include "halvard/VCryptoModule.h"

#include "halvard/IpBase.h"
#include "halvard/VEnvironment.h"

#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/modes.h>
#include <cryptopp/oids.h>

#include <atomic>
#include <cstdio>
#include <iterator>

using CryptoPP::SecByteBlock;

namespace {

using GroupParameters = CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP>;
using Ecdsa = CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>;

constexpr unsigned kPrivateKeySize = 32;
constexpr unsigned kPublicKeySize = 65;
constexpr unsigned kCoordinateSize = 32;
constexpr unsigned kAesKeySize = 16;
constexpr unsigned kAesBlockSize = 16;
constexpr unsigned kSignatureSize = 64;
// The strongest validation Crypto++ knows.
constexpr unsigned kValidationLevel = 3;
// Matches the longest path used here, the four steps to a certificate's public key.
constexpr uint8_t kBerDepth = 4;

// Validated once: copies keep the validation level, so a module per call skips the
// expensive group checks (the primality of the order) and only checks its key.
GroupParameters makeGroupParameters()
{
    GroupParameters params(CryptoPP::ASN1::secp256r1());
    CryptoPP::AutoSeededRandomPool rng;
    params.Validate(rng, kValidationLevel);
    return params;
}

const GroupParameters& sGroupParams()
{
    // A function-local static is initialised once even when several threads arrive together; later
    // calls only read it.
    static const GroupParameters params = makeGroupParameters();
    return params;
}

std::atomic<bool> sSelfTestsRun{false};

} // namespace

// Does the costly group validation ahead of time, so that the first module built does not have to
// wait for it.
void VCryptoModule::PrepareGroup()
{
    sGroupParams();
}

VCryptoModule::VCryptoModule() : m_dh(sGroupParams())
{
}

VCryptoModule::VCryptoModule(VEnvironment* app) : m_dh(sGroupParams()), m_app(app)
{
    // Runs last because the tests use the module's own signer, verifier and Diffie-Hellman
    // members.
    RunSelfTestsOnce();
}

VCryptoModule::~VCryptoModule() = default;

// Only logs, despite the name: control returns to the caller, which must report the failure
// itself. A module built without an environment stays silent.
void VCryptoModule::FatalError(const char* operation, const char* detail)
{
    if (m_app != nullptr)
        m_app->LogMessage2(1, "Fatal error during '%s': %s. Check your certificate and key configuration.",
                           operation, detail);
}

void VCryptoModule::RunSelfTestsOnce()
{
    // Flagged before the run: a failed test is not repeated, and the module stays in use.
    if (sSelfTestsRun.exchange(true))
        return;
    // A test that returns false is logged and the next one still runs; an exception that escapes a
    // test skips the remaining ones.
    try {
        if (!ECDSA_SelfTest() && m_app != nullptr)
            m_app->LogMessage(1, "ECDSA self test failed!", 0);
        if (!ECDH_SelfTest() && m_app != nullptr)
            m_app->LogMessage(1, "ECDH self test failed!", 0);
        if (!AES_SelfTest() && m_app != nullptr)
            m_app->LogMessage(1, "AES self test failed!", 0);
    } catch (const std::exception& e) {
        FatalError("cryptography self test", e.what());
    }
}

bool VCryptoModule::ECDSA_SetPrivateKey(const SecByteBlock& raw)
{
    // This also turns away the empty block that a failed BER decoding returns.
    if (raw.size() != kPrivateKeySize)
        return false;
    try {
        Ecdsa::PrivateKey key;
        // The bytes are read as an unsigned big-endian number. The group parameters bring their
        // validation level along, so the check below is spent on the key.
        key.Initialize(sGroupParams(), CryptoPP::Integer(raw.data(), raw.size()));
        // Rejects a scalar outside the group's range, such as zero or one not below the order.
        if (!key.Validate(*this, kValidationLevel))
            return false;
        // Reached only by a valid key: a refused one leaves a key set earlier in place and usable.
        m_signer.AccessKey() = key;
        m_privateKeySet = true;
        return true;
    } catch (const std::exception& e) {
        FatalError("ECDSA private key initialization", e.what());
        return false;
    }
}

bool VCryptoModule::ECDSA_SetPublicKey(const SecByteBlock& raw)
{
    if (raw.size() != kPublicKeySize)
        return false;
    try {
        // Of the 65 bytes, the first is the point format, x is bytes 1 to 32 and y is bytes 33 to
        // 64.
        const CryptoPP::ECP::Point point(CryptoPP::Integer(raw.data() + 1, kCoordinateSize),
                                         CryptoPP::Integer(raw.data() + 1 + kCoordinateSize, kCoordinateSize));
        Ecdsa::PublicKey key;
        key.Initialize(sGroupParams(), point);
        // Any two coordinates can be put together as a point; this check refuses those that do not
        // lie on the curve.
        if (!key.Validate(*this, kValidationLevel))
            return false;
        m_verifier.AccessKey() = key;
        m_publicKeySet = true;
        return true;
    } catch (const std::exception& e) {
        FatalError("ECDSA private key initialization", e.what());
        return false;
    }
}

bool VCryptoModule::ECDSA_SetBERPrivateKey(const SecByteBlock& der)
{
    // A decoding failure needs no check here: it yields an empty block, which the size test in
    // ECDSA_SetPrivateKey refuses.
    return ECDSA_SetPrivateKey(BERDecodePrivateKey(der));
}

bool VCryptoModule::ECDSA_SetBERPublicKey(const SecByteBlock& derCertificate)
{
    return ECDSA_SetPublicKey(BERDecodePublicKey(derCertificate));
}

SecByteBlock VCryptoModule::BERDecodePrivateKey(const SecByteBlock& der)
{
    // Path steps count from 1: the outer sequence, then its second member, which in an EC private
    // key follows the version and holds the raw key octets.
    static const uint8_t kPath[] = {1, 2};
    return BERDecodeIPBase(der, kPath, sizeof(kPath), 0, kPrivateKeySize);
}

SecByteBlock VCryptoModule::BERDecodePublicKey(const SecByteBlock& derCertificate)
{
    // certificate / tbsCertificate / subjectPublicKeyInfo / the key's bit string, whose
    // first content byte counts the unused bits.
    static const uint8_t kPath[] = {1, 1, 7, 2};
    // The 7 in the path relies on the certificate stating its version; without that optional field
    // the key info would be the sixth member. Skipping one byte turns 66 content bytes into the 65
    // of the key.
    return BERDecodeIPBase(derCertificate, kPath, sizeof(kPath), 1, kPublicKeySize);
}

// Finds the element at the path and returns a copy of its content without the first skip bytes.
// The expected length is not looked at; the key setters do the size check. An empty block means
// failure, already logged.
SecByteBlock VCryptoModule::BERDecodeIPBase(const SecByteBlock& der, const uint8_t* path, unsigned pathLength,
                                            int skip, unsigned /*expectedLength*/)
{
    IpBase_BerStackElementType stack[kBerDepth];
    IpBase_BerWorkspaceType workspace;
    IpBase_BerElementType element{};
    IpBase_BerInitWorkspace(&workspace, stack, kBerDepth);
    // The decoder takes the path length as one byte. A longer path is refused here, since 256
    // would be narrowed to 0.
    const uint8_t result = pathLength > 0xFF
                               ? uint8_t(IPBASE_BER_E_DEPTH)
                               : IpBase_BerGetElement(&workspace, &element, path, uint8_t(pathLength), der.data(),
                                                      uint32_t(der.size()));
    if (result != IPBASE_BER_E_OK) {
        FatalError("BER decoding", result == IPBASE_BER_E_NOT_FOUND ? "element not found" : "general error");
        return SecByteBlock();
    }
    // Both positions are offsets from the start of der, with the end exclusive.
    const uint32_t length = element.ContentEnd - element.ContentStart;
    // Tested before the subtraction below, which is unsigned: a length of 0 with a skip of 1 would
    // wrap to 4294967295.
    if (skip < 0 || uint32_t(skip) > length) {
        FatalError("BER decoding", "general error");
        return SecByteBlock();
    }
    return SecByteBlock(der.data() + element.ContentStart + skip, length - uint32_t(skip));
}

bool VCryptoModule::ECDSA_Sign(uint8_t* signature, uint16_t* signatureLength, const uint8_t* message,
                               uint16_t messageLength)
{
    // signatureLength is read as the room available before it is overwritten with the size
    // produced. Less than 64 bytes is refused, as the signer is given no limit of its own.
    if (!m_privateKeySet || signature == nullptr || signatureLength == nullptr || *signatureLength < kSignatureSize ||
        (message == nullptr && messageLength != 0))
        return false;
    try {
        // Hashes the message with SHA-256 and writes r and s as 32 bytes each, not as DER. The
        // module supplies the random input.
        const size_t length = m_signer.SignMessage(*this, message, messageLength, signature);
        *signatureLength = uint16_t(length);
        return true;
    } catch (const std::exception& e) {
        FatalError("ECDSA signature generation", e.what());
        return false;
    }
}

bool VCryptoModule::ECDSA_Verify(const uint8_t* message, uint16_t messageLength, const uint8_t* signature,
                                 uint16_t signatureLength)
{
    // The scheme reads a whole r || s: a shorter signature would be read past its end.
    if (!m_publicKeySet || signature == nullptr || signatureLength != m_verifier.SignatureLength() ||
        (message == nullptr && messageLength != 0))
        return false;
    try {
        // A signature that does not match gives false without a log entry; only an exception is
        // logged.
        return m_verifier.VerifyMessage(message, messageLength, signature, signatureLength);
    } catch (const std::exception& e) {
        FatalError("ECDSA signature validation", e.what());
        return false;
    }
}

int VCryptoModule::ECDSA_GetSignatureLength() const
{
    return m_privateKeySet ? int(m_signer.SignatureLength()) : 0;
}

std::vector<uint8_t> VCryptoModule::Calculate_SHA256(const std::vector<uint8_t>& data)
{
    try {
        std::vector<uint8_t> digest(CryptoPP::SHA256::DIGESTSIZE);
        // Leaves the shared hash object reset for the next call. As it is a member, two threads
        // must not hash through the same module.
        m_sha256.CalculateDigest(digest.data(), data.data(), data.size());
        return digest;
    } catch (const std::exception& e) {
        FatalError("SHA-256 calculation", e.what());
        return {};
    }
}

void VCryptoModule::GenerateDHPair(SecByteBlock& privateKey, SecByteBlock& publicKey)
{
    try {
        // Sized up front because the generator writes through bare pointers.
        privateKey.CleanNew(m_dh.PrivateKeyLength());
        publicKey.CleanNew(m_dh.PublicKeyLength());
        m_dh.GenerateKeyPair(*this, privateKey, publicKey);
    } catch (const std::exception& e) {
        FatalError("Diffie-Hellman key generation", e.what());
    }
}

bool VCryptoModule::GenerateDHSharedSecret(SecByteBlock& secret, const SecByteBlock& privateKey,
                                           const SecByteBlock& otherPublicKey)
{
    try {
        // The secret is resized and zeroed before the checks, so a refused call leaves zeros and
        // no older secret.
        secret.CleanNew(m_dh.AgreedValueLength());
        // Agree is given no lengths, so a short key would be read past its end.
        if (privateKey.size() != m_dh.PrivateKeyLength() || otherPublicKey.size() != m_dh.PublicKeyLength())
            return false;
        // The last argument asks for validation of the other side's public key; an invalid one
        // makes the call return false.
        return m_dh.Agree(secret, privateKey, otherPublicKey, true);
    } catch (const std::exception& e) {
        FatalError("Diffie-Hellman key agreement", e.what());
        return false;
    }
}

// Writes a fresh random IV followed by the ciphertext. There is no padding, so length must be a
// multiple of 16: 48 bytes give 64, while 50 make the filter throw and the call return false.
bool VCryptoModule::AESEncryptGeneric(const uint8_t* key, const uint8_t* plain, unsigned length,
                                      CryptoPP::BufferedTransformation& sink)
{
    try {
        SecByteBlock iv(kAesBlockSize);
        GenerateBlock(iv, iv.size());
        // The IV goes out before anything is encrypted, so a failed call can leave it in the sink.
        sink.Put(iv, iv.size());
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(key, kAesKeySize, iv);
        // The filter deletes the Redirector, which only refers to the sink; the caller's sink
        // outlives both.
        CryptoPP::StreamTransformationFilter filter(cipher, new CryptoPP::Redirector(sink),
                                                    CryptoPP::StreamTransformationFilter::NO_PADDING);
        filter.Put(plain, length);
        filter.MessageEnd();
        return true;
    } catch (const std::exception& e) {
        FatalError("AES encryption", e.what());
        return false;
    }
}

bool VCryptoModule::AESDecryptGeneric(const uint8_t* key, const uint8_t* cipher, unsigned length,
                                      CryptoPP::BufferedTransformation& sink)
{
    try {
        // Thrown to land in the catch below, so that a short input is logged like the other
        // failures. Exactly 16 bytes pass and decrypt to nothing.
        if (length < kAesBlockSize)
            throw CryptoPP::InvalidArgument("ciphertext shorter than its IV");
        // The first block of the input is the IV that AESEncryptGeneric put there.
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decipher(key, kAesKeySize, cipher);
        CryptoPP::StreamTransformationFilter filter(decipher, new CryptoPP::Redirector(sink),
                                                    CryptoPP::StreamTransformationFilter::NO_PADDING);
        filter.Put(cipher + kAesBlockSize, length - kAesBlockSize);
        filter.MessageEnd();
        return true;
    } catch (const std::exception& e) {
        FatalError("AES decryption", e.what());
        return false;
    }
}

bool VCryptoModule::AESEncrypt(const uint8_t* key, const uint8_t* plain, unsigned length, uint8_t* out,
                               unsigned outCapacity)
{
    // The sink stores no more than outCapacity bytes and raises no error beyond that, so out needs
    // length + 16 bytes to hold the whole result.
    CryptoPP::ArraySink sink(out, outCapacity);
    return AESEncryptGeneric(key, plain, length, sink);
}

bool VCryptoModule::AESEncrypt(const uint8_t* key, const SecByteBlock& plain, SecByteBlock& out)
{
    // The size of out is taken as its capacity and is not changed; the caller sizes it beforehand.
    return AESEncrypt(key, plain.data(), unsigned(plain.size()), out.data(), unsigned(out.size()));
}

bool VCryptoModule::AESEncrypt(const uint8_t* key, const std::string& plain, std::string& out)
{
    CryptoPP::StringSink sink(out);
    // The terminating zero is encrypted too, so the text length plus one must be a multiple of 16:
    // 15 characters become 16 bytes and 32 with the IV. The sink appends to whatever out already
    // holds.
    return AESEncryptGeneric(key, reinterpret_cast<const uint8_t*>(plain.c_str()), unsigned(plain.size() + 1), sink);
}

bool VCryptoModule::AESEncrypt(const uint8_t* key, const SecByteBlock& plain, std::string& out)
{
    CryptoPP::StringSink sink(out);
    return AESEncryptGeneric(key, plain.data(), unsigned(plain.size()), sink);
}

bool VCryptoModule::AESDecrypt(const uint8_t* key, const uint8_t* cipher, unsigned length, uint8_t* out,
                               unsigned outCapacity)
{
    CryptoPP::ArraySink sink(out, outCapacity);
    return AESDecryptGeneric(key, cipher, length, sink);
}

bool VCryptoModule::AESDecrypt(const uint8_t* key, const SecByteBlock& cipher, SecByteBlock& out)
{
    return AESDecrypt(key, cipher.data(), unsigned(cipher.size()), out.data(), unsigned(out.size()));
}

bool VCryptoModule::AESDecrypt(const uint8_t* key, const std::string& cipher, std::string& out)
{
    // Appends to out. Text from the string form of AESEncrypt comes back with its terminating zero
    // as a counted character.
    CryptoPP::StringSink sink(out);
    return AESDecryptGeneric(key, reinterpret_cast<const uint8_t*>(cipher.data()), unsigned(cipher.size()), sink);
}

bool VCryptoModule::ReadFile(const std::string& fileName, std::string& contents)
{
    // stdio rather than a file stream: only its mode takes close-on-exec ("e").
    std::FILE* in = std::fopen(fileName.c_str(), "rbe");
    if (!in)
        return false;
    // Cleared only once the file is open: a failed open leaves the old contents, a failed read
    // leaves the part read so far.
    contents.clear();
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        contents.append(chunk, got);
    // A read of zero bytes means either the end or an error; the stream can tell which only until
    // it is closed.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return !failed;
}

bool VCryptoModule::ECDSA_SelfTest()
{
    Ecdsa::PrivateKey privateKey;
    privateKey.Initialize(*this, sGroupParams());
    Ecdsa::PublicKey publicKey;
    privateKey.MakePublicKey(publicKey);
    // Pairwise consistency of the generated pair.
    bool pass = privateKey.Validate(*this, kValidationLevel) && publicKey.Validate(*this, kValidationLevel);
    // The test pair goes into the real signer and verifier, so the test exercises the same path as
    // ordinary calls.
    m_signer.AccessKey() = privateKey;
    m_verifier.AccessKey() = publicKey;
    // ECDSA_Sign and ECDSA_Verify refuse to work without these flags.
    m_privateKeySet = m_publicKeySet = true;
    uint8_t message[32];
    GenerateBlock(message, sizeof(message));
    uint8_t signature[kSignatureSize];
    uint16_t length = sizeof(signature);
    pass = pass && ECDSA_Sign(signature, &length, message, sizeof(message)) &&
           length == m_signer.SignatureLength() && ECDSA_Verify(message, sizeof(message), signature, length);
    // With the flags down the test keys can no longer be used, whatever the outcome.
    m_privateKeySet = m_publicKeySet = false;
    return pass;
}

bool VCryptoModule::ECDH_SelfTest()
{
    SecByteBlock privateA, publicA, privateB, publicB, secretAB, secretBA;
    GenerateDHPair(privateA, publicA);
    GenerateDHPair(privateB, publicB);
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret.
    return GenerateDHSharedSecret(secretAB, privateA, publicB) && GenerateDHSharedSecret(secretBA, privateB, publicA) &&
           secretAB.size() == secretBA.size() && secretAB == secretBA;
}

bool VCryptoModule::AES_SelfTest()
{
    // 160 bytes are ten whole blocks, as the lack of padding demands; the ciphertext has 16 more
    // for the IV.
    SecByteBlock plain(160), key(kAesKeySize), cipher(176), back(160);
    GenerateBlock(plain, plain.size());
    GenerateBlock(key, key.size());
    return AESEncrypt(key, plain, cipher) && AESDecrypt(key, cipher, back) && back == plain;
}
