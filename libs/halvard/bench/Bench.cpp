// Speed of the library in alternated pairs of the same run: validating a signed
// AuthorizationReq (SignedInfo and reference fragments, SHA-256, verification through the
// function layer) against a bare Crypto++ P-256 verification of the same SignedInfo bytes; and,
// as overhead ratios (no other library reads these messages), reading and writing each captured
// AC message through the adapter against the codec calls beneath it.

#include "HalvardTest.h"
#include "halvard/SCCExi.h"
#include "halvard/VCryptoModule.h"
#include "halvard/XmlSecurity.h"
#include "norrow/ExiIso.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <cryptopp/oids.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using halvardtest::Bytes;
using halvardtest::encodeExi;
using halvardtest::fromHex;

// Prepares one signed message and a set of captured ones, then times the library on them next to
// the smaller piece of work that lies beneath it. The signed request is generated, encoded and
// decoded again, so that validation works on records as a receiver would have them. It is kept in
// a global that the callbacks and both verifiers read, so it has to be complete before they are
// built. The captured messages are read and written once through the adapter and once by direct
// codec calls. Each pair is then reported against its limit, and one miss makes the exit code 1.
constexpr double kValidationTarget = 1.6;
constexpr double kAdapterTarget = 1.4;

// A signed AuthorizationReq as received, with what validating it needs.
struct SignedRequest
{
    // The public point in uncompressed form: one leading byte, then 32 bytes each for X and Y.
    Bytes publicKey;
    Bytes stream;
    // Made of 64-bit words so that the decoded records placed in it are aligned. 16384 / 8 gives
    // 2048 words, which is again the 16384 bytes told to the decoder.
    std::vector<uint64_t> storage = std::vector<uint64_t>(16384 / 8);
    // Points into storage and owns nothing. A copy of the struct would still point into the
    // storage of the one it was copied from.
    Exi_ISO_V2G_MessageType* message = nullptr;
    Bytes signedInfo;
};

SignedRequest g_signed;

// Hands out the element a signature reference stands for. The message has a single body element,
// so the last two arguments are ignored and that element is always the answer.
uint8_t dereference(void* userData, void** record, uint16_t* elementId, uint8_t* schemaSet, const uint8_t*, uint16_t)
{
    auto* request = static_cast<SignedRequest*>(userData);
    *record = request->message->Body->BodyElement;
    *elementId = request->message->Body->BodyElementElementId;
    *schemaSet = EXI_SCHEMA_SET_ISO;
    return 0;
}

// Lends the key out of the request without copying it, so the request must not change while
// validation uses the pointer.
uint8_t publicKey(void* userData, uint8_t** key, uint16_t* keyLength, uint8_t)
{
    auto* request = static_cast<SignedRequest*>(userData);
    *key = request->publicKey.data();
    *keyLength = uint16_t(request->publicKey.size());
    return 0;
}

// The records built here point to local variables and serve only until the message is encoded.
// What outlives the function is the key, the stream, the decoded storage and the SignedInfo bytes
// in g_signed.
bool makeSignedRequest()
{
    VCryptoModule module;
    CryptoPP::SecByteBlock privateKey, publicKeyBlock;
    module.GenerateDHPair(privateKey, publicKeyBlock);
    g_signed.publicKey.assign(publicKeyBlock.begin(), publicKeyBlock.end());

    std::string id = "ID1";
    Bytes challenge(16, 0x5A), session = fromHex("4023FB848E30A180");
    // The lengths are given by hand: 3 is the length of ID1, and the same 3 is passed again when
    // the reference is added.
    Exi_StringType idValue{3, reinterpret_cast<uint8_t*>(id.data())};
    Exi_BinaryType challengeValue{16, challenge.data()}, sessionId{8, session.data()};
    Exi_ISO_AuthorizationReqType request{};
    request.Id = &idValue;
    request.IdFlag = 1;
    request.GenChallenge = &challengeValue;
    request.GenChallengeFlag = 1;
    // The signature is built in this buffer and the header points to it, so it must stay untouched
    // until the message has been encoded.
    alignas(16) static uint8_t buffer[2048];
    XmlSecurity_SigGenWorkspaceType ws;
    // The order matters: the reference must be in the workspace before the signature is made over
    // it. The chain stops at the first step that does not return 0.
    if (XmlSecurity_InitSigGenWorkspace(&ws, buffer, sizeof(buffer), 4, 1) != 0 ||
        XmlSecurity_AddExiReference(&ws, &request, reinterpret_cast<const uint8_t*>(id.data()),
                                    EXI_ISO_AUTHORIZATION_REQ_ID, 3, 2, EXI_SCHEMA_SET_ISO) != 0 ||
        XmlSecurity_GenerateSignature(&ws, privateKey.data(), 32) != 0)
        return false;
    Exi_ISO_MessageHeaderType header{};
    header.SessionID = &sessionId;
    header.Signature = XmlSecurity_GetSignature(&ws);
    header.SignatureFlag = 1;
    Exi_ISO_BodyType body{&request, EXI_ISO_AUTHORIZATION_REQ_ID, 1};
    Exi_ISO_V2G_MessageType message{&header, &body};
    g_signed.stream = encodeExi(EXI_ISO_V2G_MESSAGE_ID, &message);

    Exi_DecodeWorkspaceType dws;
    Exi_InitDecodeWorkspace(&dws, g_signed.stream.data(), reinterpret_cast<uint8_t*>(g_signed.storage.data()),
                            uint16_t(g_signed.stream.size()), 16384, 0);
    // Set after the workspace is initialised and before decoding, so that the decoder reads the
    // stream with the right schema.
    dws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
    if (Exi_Decode(&dws) != 0)
        return false;
    // The decoder puts the root record at the start of its storage, so the start is read as the
    // message.
    g_signed.message = reinterpret_cast<Exi_ISO_V2G_MessageType*>(g_signed.storage.data());
    // Encoded from the decoded message, so the bare verification gets the bytes that belong to the
    // received signature.
    g_signed.signedInfo =
        encodeExi(EXI_XMLSIG_SIGNED_INFO_ID, g_signed.message->Header->Signature->SignedInfo, EXI_SCHEMA_SET_XMLSIG);
    return !g_signed.signedInfo.empty();
}

// Validation through the function layer, its workspace made once.
class Validation
{
public:
    // The library is initialised before the workspace is. The workspace is given the address of
    // g_signed, which comes back as userData in the two callbacks.
    Validation()
    {
        XmlSecurity_InitMemory();
        XmlSecurity_Init(&XmlSecurity_Config);
        XmlSecurity_InitSigValWorkspace(&m_ws, &g_signed, dereference, publicKey, nullptr, nullptr);
    }
    bool run() { return XmlSecurity_ValidateExiSignature(&m_ws, g_signed.message->Header->Signature) == 0; }

private:
    XmlSecurity_SigValWorkspaceType m_ws;
};

// The bare verification of the same SignedInfo bytes with Crypto++.
class BareVerify
{
public:
    BareVerify()
    {
        Ecdsa::PublicKey key;
        // Offset 1 skips the leading byte; X is bytes 1 to 32 and Y is bytes 33 to 64. The key is
        // built once here, so its set-up is not part of the timing.
        const CryptoPP::ECP::Point point(CryptoPP::Integer(g_signed.publicKey.data() + 1, 32),
                                         CryptoPP::Integer(g_signed.publicKey.data() + 33, 32));
        key.Initialize(CryptoPP::ASN1::secp256r1(), point);
        m_verifier = std::make_unique<Ecdsa::Verifier>(key);
    }
    bool run()
    {
        const Exi_BinaryType& value = g_signed.message->Header->Signature->SignatureValue->Value;
        // VerifyMessage hashes the bytes with SHA-256 itself and expects the signature as plain r
        // and s, one after the other.
        return m_verifier->VerifyMessage(g_signed.signedInfo.data(), g_signed.signedInfo.size(), value.Buffer,
                                         value.Length);
    }

private:
    using Ecdsa = CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>;
    std::unique_ptr<Ecdsa::Verifier> m_verifier;
};

struct Message
{
    std::string name;
    Bytes stream;
    uint8_t schemaSet;
};

// The benchmark functions keep references to these entries, so the vector must not change once the
// pairs are made.
std::vector<Message> g_messages;

std::vector<Message> loadMessages()
{
    std::vector<Message> out;
    const auto& data = halvardtest::vectors();
    // Missing reference data gives an empty list; main then stops because it wants at least ten
    // messages.
    if (!data.is_object())
        return out;
    for (const auto& v : data["vectors"]) {
        if (v["capture"] != "ISO-2_AC_DS5366")
            continue;
        const std::string message = v["message"];
        // rfind with position 0 only matches at the start, so this is a prefix test. A
        // supportedAppProtocolReq gets the SAP schema, any other name the ISO one.
        out.push_back({v["id"].get<std::string>() + "-" + message, fromHex(v["exi_hex"]),
                       uint8_t(message.rfind("supportedAppProtocol", 0) == 0 ? EXI_SCHEMA_SET_SAP
                                                                             : EXI_SCHEMA_SET_ISO)});
    }
    return out;
}

// One read and write of the message through the adapter, as the session makes it.
bool adapterReadWrite(Bytes& stream)
{
    // Reader and writer are made on the first call and reused, so their construction does not
    // count in later runs.
    static SCCEXIReader reader;
    static SCCEXIWriter writer;
    uint8_t out[4096];
    SCCExiElement element;
    uint16_t written = 0;
    // The write is skipped if the read fails, since there would be no element to write.
    const bool ok = reader.Read(element, stream.data(), uint16_t(stream.size()), V2GVersion::ISO) &&
                    writer.Write(element, out, sizeof(out), written, V2GVersion::ISO);
    benchmark::DoNotOptimize(written);
    return ok;
}

// The codec calls beneath it: decode into the workspace's storage, encode the records back.
bool bareCodec(const Message& message)
{
    // Static like the adapter's reader and writer. The encoder reads the records straight from
    // here, so the storage has to stay unchanged between decoding and encoding.
    alignas(16) static uint8_t storage[SCCEXIAdapter::kStorageSize];
    uint8_t out[4096];
    Exi_DecodeWorkspaceType dws;
    Exi_InitDecodeWorkspace(&dws, message.stream.data(), storage, uint16_t(message.stream.size()), sizeof(storage), 0);
    dws.Storage.SchemaSetId = message.schemaSet;
    uint8_t status = Exi_Decode(&dws);
    Exi_EncodeWorkspaceType ews;
    Exi_InitEncodeWorkspace(&ews, storage, out, sizeof(out), 0);
    // The encoder cannot tell the type of the root record from the storage, so it is taken over
    // from the decoder.
    ews.RootElementId = dws.Storage.RootElementId;
    // The results are collected with a bitwise or, so a failure in one of the three steps stays
    // visible at the end.
    status |= Exi_Encode(&ews);
    status |= Exi_FinalizeExiStream(&ews);
    benchmark::DoNotOptimize(ews.BytePos);
    return status == 0;
}

} // namespace

int main(int argc, char** argv)
{
    g_messages = loadMessages();
    if (g_messages.size() < 10 || !makeSignedRequest()) {
        std::fprintf(stderr, "reference vectors missing or the signed request could not be made\n");
        return 1;
    }
    // A validation of 100 us scale and its bare verification in alternated pairs.
    Validation validation;
    BareVerify bare;
    stationtest::AlternatedPair validate("validate_signed_authorization", "bare_cryptopp_verify",
                                         [&] { return validation.run(); }, [&] { return bare.run(); }, {201});
    // Rows of 100 ns scale: the adapter's and the codec's runs alternate in batches.
    std::vector<std::unique_ptr<stationtest::AlternatedPair>> pairs;
    // The adapter side works on its own copy of the stream because adapterReadWrite takes it as
    // non-const; the lambda is mutable for the same reason. The codec side only refers to the
    // message in g_messages.
    for (const Message& m : g_messages)
        pairs.push_back(std::make_unique<stationtest::AlternatedPair>(
            "adapter/" + m.name, "codec/" + m.name, [stream = m.stream]() mutable { return adapterReadWrite(stream); }, [&m] { return bareCodec(m); }));
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool ok = validate.report({}, kValidationTarget);
    for (const auto& pair : pairs)
        ok = pair->report("overhead ", kAdapterTarget) && ok;
    return ok ? 0 : 1;
}
