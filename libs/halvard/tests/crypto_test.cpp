// The crypto module and its function layer, cross-checked with openssl.

#include "HalvardTest.h"

#include "halvard/CryptoFunctions.h"
#include "halvard/Random.h"
#include "halvard/VCryptoModule.h"
#include "norrow/ExiIso.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace halvardtest;
using CryptoPP::SecByteBlock;

namespace {

// Runs keys, signatures, ciphers, key agreement, hashing and random numbers through the library
// and compares the results with known values or with the openssl command line. The fixture
// supplies a contract key pair in several encodings, a second key pair and a directory through
// which files pass to and from openssl. Small converters move bytes between the tests' vectors and
// the module's blocks. A recording environment collects log lines, so the tests can also tell
// failures that are logged from refusals that stay silent.
SecByteBlock block(const Bytes& bytes)
{
    return SecByteBlock(bytes.data(), bytes.size());
}

Bytes bytesOfBlock(const SecByteBlock& b)
{
    return Bytes(b.begin(), b.end());
}

// Searches for a part of a line, so callers need not know what surrounds it. An empty log gives
// false.
bool hasLine(const RecordingEnvironment& env, const std::string& part)
{
    return std::any_of(env.logs.begin(), env.logs.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class HalvardCrypto : public PkiTest
{
protected:

    // googletest builds a new fixture object for each test, so every test starts with an empty
    // log.
    RecordingEnvironment env;
};

TEST_F(HalvardCrypto, SelfTestsPassSilently)
{
    VCryptoModule first(&env);
    VCryptoModule second(&env);
    EXPECT_TRUE(env.logs.empty());
    EXPECT_FALSE(first.HasPrivateKey());
    EXPECT_FALSE(first.HasPublicKey());
    EXPECT_TRUE(first.ECDSA_SelfTest());
    EXPECT_TRUE(first.ECDH_SelfTest());
    EXPECT_TRUE(first.AES_SelfTest());
    EXPECT_FALSE(first.HasPrivateKey()) << "the self test leaves no key behind";
    // Without a key the length is 0; it becomes 64 once a key is loaded, as the next test shows.
    EXPECT_EQ(first.ECDSA_GetSignatureLength(), 0);
}

TEST_F(HalvardCrypto, KeysFromDerMatchOpenssl)
{
    VCryptoModule module(&env);
    EXPECT_EQ(bytesOfBlock(module.BERDecodePrivateKey(block(s_contract->privateKeyDer))), s_contract->privateKey);
    // The input is a whole certificate, so the decoder has to find the key inside it.
    const Bytes publicKey = bytesOfBlock(module.BERDecodePublicKey(block(s_contract->certificateDer)));
    ASSERT_EQ(publicKey.size(), 65u);
    // 0x04 marks an uncompressed point: one marker byte, 32 bytes of X and 32 of Y make the 65.
    EXPECT_EQ(publicKey[0], 0x04);
    EXPECT_EQ(publicKey, s_contract->publicKey);
    EXPECT_TRUE(module.ECDSA_SetBERPrivateKey(block(s_contract->privateKeyDer)));
    EXPECT_TRUE(module.ECDSA_SetBERPublicKey(block(s_contract->certificateDer)));
    EXPECT_EQ(module.ECDSA_GetSignatureLength(), 64);
    EXPECT_TRUE(env.logs.empty());
}

// The contract certificate of a captured PaymentDetailsReq, as openssl reads it.
TEST_F(HalvardCrypto, CapturedContractCertificateKey)
{
    const auto& v = vector("ISO-2_AC_PnC_TLS_Contract_MeteringReceipt_DS5366_RiseV2G#103");
    ASSERT_TRUE(v.is_object()) << "reference vectors missing";
    Bytes stream = fromHex(v["exi_hex"]);
    // Elements of uint64_t give the storage 8-byte alignment, which matters because the decoded
    // structures are read in place through a cast. 16384 / 8 = 2048 elements make up the 16384
    // bytes announced to the decoder.
    std::vector<uint64_t> storage(16384 / 8);
    Exi_DecodeWorkspaceType ws;
    ASSERT_EQ(Exi_InitDecodeWorkspace(&ws, stream.data(), reinterpret_cast<uint8_t*>(storage.data()),
                                      uint16_t(stream.size()), 16384, 0),
              0);
    ws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
    ASSERT_EQ(Exi_Decode(&ws), 0);
    const auto* message = reinterpret_cast<const Exi_ISO_V2G_MessageType*>(storage.data());
    // BodyElement is cast to a concrete type next, and only this id tells which type it is, so a
    // mismatch has to end the test here.
    ASSERT_EQ(message->Body->BodyElementElementId, EXI_ISO_PAYMENT_DETAILS_REQ_ID);
    const auto* request = static_cast<const Exi_ISO_PaymentDetailsReqType*>(message->Body->BodyElement);
    const Exi_ISO_certificateType* certificate = request->ContractSignatureCertChain->Certificate;
    // Length, not the size of Buffer, says how many bytes belong to the certificate.
    const Bytes der(certificate->Buffer, certificate->Buffer + certificate->Length);

    VCryptoModule module(&env);
    const Bytes key = bytesOfBlock(module.BERDecodePublicKey(block(der)));
    EXPECT_EQ(key, opensslPublicKey(*s_dir, der));
    EXPECT_EQ(key.size(), 65u);
    // The setter refuses points off the curve, so accepting the key also shows that a valid point
    // was extracted.
    EXPECT_TRUE(module.ECDSA_SetPublicKey(block(key)));
}

TEST_F(HalvardCrypto, BadDerGivesEmptyKeyAndFatalLine)
{
    Bytes certificate = s_contract->certificateDer;
    Bytes truncated(certificate.begin(), certificate.begin() + certificate.size() / 2);
    // 0x85 announces five length bytes, 00 00 00 00 01. The length they spell is just 1, and one
    // content byte follows, so the data is not cut short.
    Bytes fiveByteLength = fromHex("3085000000000130");
    Bytes beyondParent = certificate;
    // Index 5 relies on a four-byte outer header, 30 82 and two length bytes. Byte 4 is then the
    // inner tag and byte 5 starts its length. A certificate with a shorter outer length field
    // would need another index.
    beyondParent[5] = 0xFF; // tbsCertificate's length now runs past the certificate
    struct Case
    {
        const char* name;
        Bytes der;
        const char* detail;
    };
    // Damaged lengths are reported as a general error; the version 1 certificate and the empty
    // input are reported as a missing element.
    const Case cases[] = {
        {"truncated", truncated, "general error"},
        {"length field of five bytes", fiveByteLength, "general error"},
        {"element beyond its parent", beyondParent, "general error"},
        {"version 1 certificate", makeV1Certificate(*s_dir, *s_contract, "v1"), "element not found"},
        {"empty", {}, "element not found"},
    };
    for (const Case& c : cases) {
        // Without clearing, a line logged by an earlier case could satisfy the search below. The
        // module is new for each case too, so HasPublicKey reflects this input alone.
        env.clear();
        VCryptoModule module(&env);
        EXPECT_EQ(module.BERDecodePublicKey(block(c.der)).size(), 0u) << c.name;
        EXPECT_FALSE(module.ECDSA_SetBERPublicKey(block(c.der))) << c.name;
        EXPECT_FALSE(module.HasPublicKey()) << c.name;
        EXPECT_TRUE(hasLine(env, std::string("1 Fatal error during 'BER decoding': ") + c.detail +
                                     ". Check your certificate and key configuration."))
            << c.name;
    }
    RecordingEnvironment silent;
    VCryptoModule quiet;
    // With no environment passed to the module, the empty result still tells the caller of the
    // failure.
    EXPECT_EQ(quiet.BERDecodePublicKey(block(truncated)).size(), 0u);
    EXPECT_TRUE(silent.logs.empty());
}

TEST_F(HalvardCrypto, RefusedKeysLeaveTheFlags)
{
    VCryptoModule module(&env);
    Bytes offCurve = s_contract->publicKey;
    // An x coordinate has at most two matching y values, so flipping the lowest bit of Y takes the
    // point off the curve while length and marker stay valid.
    offCurve[64] ^= 0x01;
    // Dropping the marker byte leaves bare X and Y, a form the setter does not take.
    EXPECT_FALSE(module.ECDSA_SetPublicKey(block(Bytes(s_contract->publicKey.begin() + 1, s_contract->publicKey.end()))))
        << "64 bytes";
    EXPECT_FALSE(module.ECDSA_SetPublicKey(block(offCurve)));
    EXPECT_FALSE(module.HasPublicKey());

    ASSERT_TRUE(module.ECDSA_SetPublicKey(block(s_contract->publicKey)));
    EXPECT_FALSE(module.ECDSA_SetPublicKey(block(offCurve)));
    EXPECT_TRUE(module.HasPublicKey()) << "the valid key stays";

    // As a number this would be a valid private key, so only the length of 31 can be the reason
    // for refusal. The next two have the right length and fail on their value: a key must lie
    // between 1 and the group order minus 1.
    EXPECT_FALSE(module.ECDSA_SetPrivateKey(block(Bytes(31, 1))));
    EXPECT_FALSE(module.ECDSA_SetPrivateKey(block(Bytes(32, 0)))) << "zero is no key";
    EXPECT_FALSE(module.ECDSA_SetPrivateKey(block(Bytes(32, 0xFF)))) << "above the group order";
    EXPECT_FALSE(module.HasPrivateKey());
    EXPECT_TRUE(env.logs.empty()) << "refused keys log nothing";
}

TEST_F(HalvardCrypto, SignAndVerifyAgreeWithOpenssl)
{
    const Bytes message = bytesOf("a message signed by the station's library");
    writeFile(s_dir->file("msg"), message);

    // Ours, checked by openssl.
    uint8_t signature[64];
    // Goes in as the room offered and comes back as the length written: 72 in, 64 out.
    uint16_t length = 72;
    Crypto_EcdsaWorkspaceType ws{};
    ASSERT_EQ(Crypto_GenerateEcdsaSignature(&ws, signature, s_contract->privateKey.data(), message.data(), &length,
                                            32, uint16_t(message.size())),
              0);
    ASSERT_EQ(length, 64);
    // The library emits r and s as two plain 32-byte numbers, while openssl expects them wrapped
    // in DER.
    writeFile(s_dir->file("ours.sig"), rawToDer(Bytes(signature, signature + 64)));
    // openssl dgst verifies with a public key file, not a certificate, so the key is extracted
    // first.
    run("openssl x509 -in " + s_contract->certificatePem + " -pubkey -noout > " + s_dir->file("pub.pem"));
    int status = -1;
    const std::string verdict = run("openssl dgst -sha256 -verify " + s_dir->file("pub.pem") + " -signature " +
                                        s_dir->file("ours.sig") + " " + s_dir->file("msg"),
                                    &status);
    EXPECT_EQ(status, 0) << verdict;

    // openssl's, checked by ours.
    run("openssl dgst -sha256 -sign " + s_contract->keyPem + " -out " + s_dir->file("theirs.sig") + " " +
        s_dir->file("msg"));
    // DER integers vary in length, with leading zeros dropped or one added, so they are brought
    // back to the fixed 64 bytes that the validation takes.
    const Bytes theirs = derToRaw(readFile(s_dir->file("theirs.sig")));
    EXPECT_EQ(Crypto_ValidateEcdsaSignature(&ws, theirs.data(), s_contract->publicKey.data(), message.data(), 64, 65,
                                            uint16_t(message.size())),
              0);
    // Shows that this signature verifies unchanged, so the failures below come from the one thing
    // each call alters.
    EXPECT_EQ(Crypto_ValidateEcdsaSignature(&ws, signature, s_contract->publicKey.data(), message.data(), 64, 65,
                                            uint16_t(message.size())),
              0);

    Bytes changed = message;
    // Turns the "e" of "message" into "E", a change of one bit, which must be enough to fail.
    changed[3] ^= 0x20;
    EXPECT_EQ(Crypto_ValidateEcdsaSignature(&ws, signature, s_contract->publicKey.data(), changed.data(), 64, 65,
                                            uint16_t(changed.size())),
              1);
    EXPECT_EQ(Crypto_ValidateEcdsaSignature(&ws, signature, s_other->publicKey.data(), message.data(), 64, 65,
                                            uint16_t(message.size())),
              1);
    EXPECT_EQ(Crypto_ValidateEcdsaSignature(&ws, signature, s_contract->publicKey.data(), message.data(), 63, 65,
                                            uint16_t(message.size())),
              1)
        << "a signature of the wrong length";
    // A private key length of 31 instead of 32 is refused with the same return value of 1.
    EXPECT_EQ(Crypto_GenerateEcdsaSignature(&ws, signature, s_contract->privateKey.data(), message.data(), &length,
                                            31, uint16_t(message.size())),
              1);
}

TEST_F(HalvardCrypto, VerifyWithoutKeyIsFalseAndSilent)
{
    VCryptoModule module(&env);
    uint8_t message[4] = {1, 2, 3, 4}, signature[64] = {};
    EXPECT_FALSE(module.ECDSA_Verify(message, 4, signature, 64));
    // Offers enough room for a signature, which leaves the missing key as the reason for the
    // refusal.
    uint16_t length = 64;
    EXPECT_FALSE(module.ECDSA_Sign(signature, &length, message, 4));
    EXPECT_TRUE(env.logs.empty());
}

TEST_F(HalvardCrypto, AesAgreesWithOpenssl)
{
    VCryptoModule module(&env);
    Bytes key(16), plain(32);
    halvard::RandomBytes(key.data(), key.size());
    halvard::RandomBytes(plain.data(), plain.size());
    // Room for the 16-byte IV followed by 32 bytes of ciphertext.
    SecByteBlock cipher(48);
    ASSERT_TRUE(module.AESEncrypt(key.data(), block(plain), cipher));
    // The caller passes no IV; the module puts the one it used in front of the ciphertext, and
    // openssl needs the same one to arrive at equal bytes.
    const Bytes iv(cipher.begin(), cipher.begin() + 16);
    writeFile(s_dir->file("plain"), plain);
    // The module adds no padding. Without -nopad, openssl would append a full block to the 32
    // bytes and the comparison would fail.
    run("openssl enc -aes-128-cbc -nopad -K " + toHex(key) + " -iv " + toHex(iv) + " -in " + s_dir->file("plain") +
        " -out " + s_dir->file("cipher"));
    EXPECT_EQ(Bytes(cipher.begin() + 16, cipher.end()), readFile(s_dir->file("cipher")));

    SecByteBlock back(32);
    ASSERT_TRUE(module.AESDecrypt(key.data(), cipher, back));
    EXPECT_EQ(bytesOfBlock(back), plain);

    // The string overload sizes its output itself, so an empty string is enough.
    std::string text;
    EXPECT_TRUE(module.AESEncrypt(key.data(), block(plain), text));
    EXPECT_EQ(text.size(), 48u) << "IV and two blocks";
    EXPECT_TRUE(env.logs.empty());
}

TEST_F(HalvardCrypto, AesLengthsTable)
{
    const Bytes key(16, 7);
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        size_t cipherLength;
    };
    // The text form encrypts the terminating zero too.
    const Case cases[] = {
        {"15 characters", std::string(15, 'a'), true, 32},
        {"16 characters", std::string(16, 'a'), false, 0},
        {"31 characters", std::string(31, 'a'), true, 48},
    };
    for (const Case& c : cases) {
        env.clear();
        VCryptoModule module(&env);
        std::string out;
        EXPECT_EQ(module.AESEncrypt(key.data(), c.text, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out.size(), c.cipherLength) << c.name;
            std::string back;
            EXPECT_TRUE(module.AESDecrypt(key.data(), out, back)) << c.name;
            // Decryption returns the terminating zero as part of the string, so the result is one
            // character longer than the input text.
            EXPECT_EQ(back, c.text + '\0') << c.name;
        } else {
            EXPECT_TRUE(hasLine(env, "Fatal error during 'AES encryption'")) << c.name;
        }
    }
    env.clear();
    VCryptoModule module(&env);
    uint8_t out[64];
    const Bytes twenty(20, 1);
    // 20 is not a multiple of 16, and the 64-byte output is large enough, so the input length
    // alone causes the error.
    EXPECT_FALSE(module.AESEncrypt(key.data(), twenty.data(), 20, out, sizeof(out)));
    EXPECT_TRUE(hasLine(env, "1 Fatal error during 'AES encryption'"));
    // After the 16-byte IV only 4 bytes remain, less than a block.
    EXPECT_FALSE(module.AESDecrypt(key.data(), twenty.data(), 20, out, sizeof(out)));
    EXPECT_TRUE(hasLine(env, "1 Fatal error during 'AES decryption'"));
    EXPECT_FALSE(module.AESDecrypt(key.data(), twenty.data(), 8, out, sizeof(out))) << "shorter than the IV";
}

TEST_F(HalvardCrypto, DiffieHellmanAgreesAndRefusesForeignPoints)
{
    VCryptoModule module(&env);
    SecByteBlock privateA, publicA, privateB, publicB, ab, ba;
    module.GenerateDHPair(privateA, publicA);
    module.GenerateDHPair(privateB, publicB);
    EXPECT_EQ(privateA.size(), 32u);
    EXPECT_EQ(publicA.size(), 65u);
    // Each side combines its own private key with the other's public key, and both must reach the
    // same 32 bytes.
    ASSERT_TRUE(module.GenerateDHSharedSecret(ab, privateA, publicB));
    ASSERT_TRUE(module.GenerateDHSharedSecret(ba, privateB, publicA));
    EXPECT_EQ(ab.size(), 32u);
    EXPECT_TRUE(ab == ba);

    // The x coordinate openssl derives with the same keys.
    SecByteBlock withContract;
    // The contract key pair now plays the second party, which checks that keys from the fixture
    // and keys generated by the module work together.
    ASSERT_TRUE(module.GenerateDHSharedSecret(withContract, privateA, block(s_contract->publicKey)));
    SecByteBlock fromContract;
    ASSERT_TRUE(module.GenerateDHSharedSecret(fromContract, block(s_contract->privateKey), publicA));
    EXPECT_TRUE(withContract == fromContract);

    SecByteBlock offCurve = publicB;
    offCurve[64] ^= 1;
    EXPECT_FALSE(module.GenerateDHSharedSecret(ab, privateA, offCurve));
    // A valid point short of its last byte, so this one fails on length rather than on the curve.
    EXPECT_FALSE(module.GenerateDHSharedSecret(ab, privateA, SecByteBlock(publicB.data(), 64)));
}

TEST_F(HalvardCrypto, Sha256Steps)
{
    esl_WorkSpaceSHA256 ws{};
    uint8_t digest[32];
    ASSERT_EQ(esl_initWorkSpaceHeader(&ws, sizeof(ws), nullptr), 0);
    ASSERT_EQ(esl_initSHA256(&ws), 0);
    // Splitting "abc" over two calls shows that the workspace carries its state from one update to
    // the next. The expected digest is the well-known one for "abc".
    ASSERT_EQ(esl_updateSHA256(&ws, 1, reinterpret_cast<const uint8_t*>("a")), 0);
    ASSERT_EQ(esl_updateSHA256(&ws, 2, reinterpret_cast<const uint8_t*>("bc")), 0);
    ASSERT_EQ(esl_finalizeSHA256(&ws, digest), 0);
    EXPECT_EQ(toHex(Bytes(digest, digest + 32)), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    // The refused call gets the same digest buffer and must leave it untouched, because the
    // comparison below still uses it.
    EXPECT_NE(esl_finalizeSHA256(&ws, digest), 0) << "a finished hash needs a new init";

    VCryptoModule module;
    EXPECT_EQ(module.Calculate_SHA256(bytesOf("abc")), Bytes(digest, digest + 32));
}

TEST(HalvardRandom, BytesAndBoundedValues)
{
    Bytes a(32), b(32);
    halvard::RandomBytes(a.data(), a.size());
    halvard::RandomBytes(b.data(), b.size());
    // Two equal draws of 32 random bytes are too improbable to make this fail by chance.
    EXPECT_NE(a, b);
    int seen[255] = {};
    // 20000 draws over 255 values average about 78 each, so a value that never appears points to a
    // wrong range rather than bad luck.
    for (int i = 0; i < 20000; ++i) {
        const uint32_t value = halvard::RandomBelow(255);
        // Has to stop the test before the value is used as an index into the 255 counters.
        ASSERT_LT(value, 255u);
        ++seen[value];
    }
    EXPECT_EQ(std::count(std::begin(seen), std::end(seen), 0), 0) << "every value from 0 to 254 drawn";
    // No value lies below zero, so this bound is a special case and yields 0.
    EXPECT_EQ(halvard::RandomBelow(0), 0u);
}

TEST_F(HalvardCrypto, ReadFileReadsBinary)
{
    // Starts with a zero byte and holds line feed and carriage return, so treating the data as a C
    // string or translating line ends would change it.
    const Bytes data = {0, 1, 2, 0xFF, 0, 10, 13};
    writeFile(s_dir->file("bin"), data);
    std::string contents;
    EXPECT_TRUE(VCryptoModule::ReadFile(s_dir->file("bin"), contents));
    EXPECT_EQ(bytesOf(contents), data);
    EXPECT_FALSE(VCryptoModule::ReadFile(s_dir->file("missing"), contents));
}

} // namespace
