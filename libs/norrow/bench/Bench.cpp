// Codec speed as an overhead over its own bit stream doing the same reads and writes, measured in
// the same run (no outside library reads these grammars): decoding each handshake vector, each AC
// session vector, a SignedInfo and a 4.6 KB CertificateInstallationRes against the bit stream
// making the decoder's own reads of the same stream (recorded by a trace build of the codec),
// encoding against writing the same bits. What is left is the cost of the grammar. Each message
// has its own targets, close enough above its ratios that a change making it half as slow again
// misses. Decode storage at most 4x the wire size plus 1 KiB.

#include "ExiJson.h"
#include "VectorsFile.h"
#include "bitstream/Bits.h"
#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Over the codec's bit stream reading or writing the same bits: what the grammar may add, per
// message, decoding and encoding. Eighteen runs on the shared 15-core machine: 1.28 times the
// median ratio, or 1.12 times the highest when that is more, but never 1.5 times the median,
// so that a codec half as slow again misses.
struct Target
{
    const char* name;
    double decode;
    double encode;
};

constexpr Target kTargets[] = {
    {"ISO-2_AC_DS5366#65-supportedAppProtocolReq", 1.95, 1.95},
    {"ISO-2_AC_DS5366#67-supportedAppProtocolRes", 1.40, 2.20},
    {"ISO-2_AC_DS5366#69-SessionSetupReq", 2.90, 2.70},
    {"ISO-2_AC_DS5366#71-SessionSetupRes", 2.40, 3.05},
    {"ISO-2_AC_DS5366#73-ServiceDiscoveryReq", 2.70, 3.25},
    {"ISO-2_AC_DS5366#75-ServiceDiscoveryRes", 2.65, 3.15},
    {"ISO-2_AC_DS5366#77-PaymentServiceSelectionReq", 2.65, 3.50},
    {"ISO-2_AC_DS5366#79-PaymentServiceSelectionRes", 2.70, 3.05},
    {"ISO-2_AC_DS5366#81-AuthorizationReq", 2.70, 3.25},
    {"ISO-2_AC_DS5366#83-AuthorizationRes", 2.05, 3.00},
    {"ISO-2_AC_DS5366#85-ChargeParameterDiscoveryReq", 2.25, 2.65},
    {"ISO-2_AC_DS5366#87-ChargeParameterDiscoveryRes", 2.70, 3.20},
    {"ISO-2_AC_DS5366#91-PowerDeliveryReq", 2.10, 3.15},
    {"ISO-2_AC_DS5366#93-PowerDeliveryRes", 2.50, 2.80},
    {"ISO-2_AC_DS5366#96-ChargingStatusReq", 2.60, 3.55},
    {"ISO-2_AC_DS5366#98-ChargingStatusRes", 2.60, 2.85},
    {"ISO-2_AC_DS5366#1080-PowerDeliveryReq", 2.05, 3.10},
    {"ISO-2_AC_DS5366#1084-PowerDeliveryRes", 2.55, 2.80},
    {"ISO-2_AC_DS5366#1086-SessionStopReq", 2.35, 3.00},
    {"ISO-2_AC_DS5366#1091-SessionStopRes", 2.70, 3.05},
    {"ISO-2_AC_PnC_TLS_Contract_MeteringReceipt_DS5366_RiseV2G#86.0-supportedAppProtocolReq", 2.05, 1.85},
    {"SignedInfo", 1.65, 1.75},
    {"CertificateInstallationRes", 0.60, 1.30},
};

const Target* targetOf(const std::string& name)
{
    for (const Target& t : kTargets)
        if (name == t.name)
            return &t;
    return nullptr;
}

// One read of the stream the decoder makes ('b' bits, 'o' an octet, 'r' a run of bytes), with
// what it read: the encoder writes the same.
struct Read
{
    char kind;
    uint32_t n;
    uint32_t value = 0;
    std::vector<uint8_t> run = {};
};

struct Case
{
    std::string name;
    uint8_t schemaSet;
    uint16_t rootId = EXI_NO_ELEMENT;
    std::vector<uint8_t> stream;
    // Encode as a fragment (what signing hashes); the baseline writes the bits of the document
    // the stream holds, which differ from the fragment's only at its start.
    bool fragment = false;
    std::vector<Read> reads;
};

std::vector<Case> g_cases;
std::vector<uint64_t> g_storage(0x10000 / 8);

Case fromJson(const std::string& name, const std::string& text, bool fragment)
{
    Case c;
    c.name = name;
    const auto document = nlohmann::json::parse(text);
    c.schemaSet = document["schema"] == "ISO" ? EXI_SCHEMA_SET_ISO : EXI_SCHEMA_SET_XMLSIG;
    c.stream = norrow::json::encode(document).bytes;
    c.fragment = fragment;
    return c;
}

std::string hexBytes(size_t n, int seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 31 + seed);
    return norrow::json::toHex(bytes);
}

std::string certificateInstallationRes()
{
    auto chain = [](int seed) {
        return R"({"Id":"id)" + std::to_string(seed) + R"(","Certificate":{"text":")" + hexBytes(780, seed) +
               R"("},"SubCertificates":{"Certificate":[{"text":")" + hexBytes(760, seed + 1) + R"("},{"text":")" +
               hexBytes(740, seed + 2) + R"("}]}})";
    };
    return R"({"schema":"ISO","root":"V2G_Message","value":{"Header":{"SessionID":"0102030405060708"},
        "Body":{"BodyElement":{"CertificateInstallationRes":{"ResponseCode":0,
        "SAProvisioningCertificateChain":)" +
           chain(1) + R"(,"ContractSignatureCertChain":)" + chain(5) +
           R"(,"ContractSignatureEncryptedPrivateKey":{"Id":"id3","text":")" + hexBytes(48, 3) +
           R"("},"DHpublickey":{"Id":"id4","text":")" + hexBytes(65, 4) +
           R"("},"eMAID":{"Id":"id5","text":"DE8AAA1B2C3D4E5"}}}}}})";
}

// The decoder's reads of the case's stream, from the trace build of the codec.
std::vector<Read> readsOf(const Case& c)
{
    std::vector<Read> reads;
    const std::string command = std::string(NORROW_READ_TRACE_TOOL) + " " + std::to_string(c.schemaSet) + " " +
                                norrow::json::toHex(c.stream);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return reads;
    char kind = 0;
    unsigned n = 0;
    while (std::fscanf(pipe, " %c %u", &kind, &n) == 2)
        reads.push_back({kind, n});
    if (pclose(pipe) != 0)
        reads.clear();
    return reads;
}

// A run of n bytes at the stream's bit position. The shift is held apart from the workspace, as
// the codec holds it: bytes written through out may alias the workspace, which would otherwise
// be read again for every byte.
void readRun(Exi_DecodeWorkspaceType& ws, uint32_t n, uint8_t* out)
{
    const uint8_t* src = ws.StreamPtr + ws.BytePos;
    const uint8_t shift = ws.BitPos;
    if (shift == 0) {
        std::memcpy(out, src, n);
    } else {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = uint8_t((src[i] << shift) | (src[i + 1] >> (8u - shift)));
    }
    ws.BytePos = uint16_t(ws.BytePos + n);
}

// What each traced read takes from the stream.
void recordValues(Case& c)
{
    Exi_DecodeWorkspaceType ws;
    Exi_InitDecodeWorkspace(&ws, c.stream.data(), reinterpret_cast<uint8_t*>(g_storage.data()),
                            uint16_t(c.stream.size()), 0xFFF8, 0);
    for (Read& r : c.reads) {
        if (r.kind == 'b') {
            r.value = norrow::bits::readN(&ws, uint8_t(r.n));
        } else if (r.kind == 'o') {
            norrow::bits::readOctet(&ws, &r.value);
        } else {
            r.run.resize(r.n);
            readRun(ws, r.n, r.run.data());
        }
    }
}

std::vector<Case> loadCases()
{
    std::vector<Case> out;
    const std::string path = norrowtest::vectorsFile();
    std::ifstream in(path);
    const auto data = nlohmann::json::parse(in, nullptr, false);
    if (!data.is_object()) {
        std::fprintf(stderr, "%s\n", norrowtest::vectorsMissing(path).c_str());
        return out;
    }
    for (const auto& v : data["vectors"]) {
        const std::string message = v["message"];
        const std::string capture = v["capture"];
        const bool handshake = message.rfind("supportedAppProtocol", 0) == 0;
        if (!handshake && capture != "ISO-2_AC_DS5366")
            continue;
        Case c;
        c.name = v["id"].get<std::string>() + "-" + message;
        c.schemaSet = handshake ? EXI_SCHEMA_SET_SAP : EXI_SCHEMA_SET_ISO;
        norrow::json::fromHex(v["exi_hex"], &c.stream);
        out.push_back(c);
    }
    // A SignedInfo as a signed AuthorizationReq carries it, encoded as the fragment that is signed.
    out.push_back(fromJson("SignedInfo", R"({"schema":"XMLSIG","root":"SignedInfo","value":{
        "CanonicalizationMethod":{"Algorithm":"http://www.w3.org/TR/canonical-exi/"},
        "SignatureMethod":{"Algorithm":"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"},
        "Reference":[{"URI":"#ID1","Transforms":{"Transform":[{"Algorithm":"http://www.w3.org/TR/canonical-exi/"}]},
          "DigestMethod":{"Algorithm":"http://www.w3.org/2001/04/xmlenc#sha256"},
          "DigestValue":"5A0C3E7719D24B8EA1F06C2D93B47E1085F2A6C9D03B1E4F7A2C958B6E0D1F34"}]}})",
                           true));
    out.push_back(fromJson("CertificateInstallationRes", certificateInstallationRes(), false));
    for (auto& c : out) {
        c.rootId = norrow::json::decode(c.schemaSet, c.stream).rootId;
        c.reads = readsOf(c);
        recordValues(c);
    }
    return out;
}

uint16_t decodeOnce(const Case& c)
{
    Exi_DecodeWorkspaceType ws;
    Exi_InitDecodeWorkspace(&ws, c.stream.data(), reinterpret_cast<uint8_t*>(g_storage.data()),
                            uint16_t(c.stream.size()), 0xFFF8, 0);
    ws.Storage.SchemaSetId = c.schemaSet;
    if (Exi_Decode(&ws) != EXI_STATUS_OK)
        return 0;
    return ws.Storage.StorageUsed;
}

// The decoder's storage figures, beside the timed rows.
void decodeStorage(benchmark::State& state, const Case* c)
{
    uint16_t used = 0;
    for (auto _ : state) {
        used = decodeOnce(*c);
        benchmark::DoNotOptimize(used);
    }
    state.counters["wire_bytes"] = double(c->stream.size());
    state.counters["storage_bytes"] = used;
    state.counters["storage_bound"] = double(4 * c->stream.size() + 1024);
}

// The same reads on the bit stream alone, without the grammar: the primitives the decoder uses.
bool readBits(const Case& c)
{
    static uint8_t run[0x10000];
    Exi_DecodeWorkspaceType ws;
    Exi_InitDecodeWorkspace(&ws, c.stream.data(), reinterpret_cast<uint8_t*>(g_storage.data()),
                            uint16_t(c.stream.size()), 0xFFF8, 0);
    uint32_t sum = 0;
    for (const Read& r : c.reads) {
        if (r.kind == 'b') {
            sum += norrow::bits::readN(&ws, uint8_t(r.n));
        } else if (r.kind == 'o') {
            uint32_t octet = 0;
            norrow::bits::readOctet(&ws, &octet);
            sum += octet;
        } else {
            readRun(ws, r.n, run);
            sum += run[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    return !c.reads.empty();
}

// Records as the decoder left them, each case's own: what the encoder reads.
struct Encoding
{
    explicit Encoding(const Case& c) : c(c)
    {
        Exi_DecodeWorkspaceType dws;
        Exi_InitDecodeWorkspace(&dws, c.stream.data(), reinterpret_cast<uint8_t*>(storage.data()),
                                uint16_t(c.stream.size()), 0xFFF8, 0);
        dws.Storage.SchemaSetId = c.schemaSet;
        decoded = Exi_Decode(&dws) == EXI_STATUS_OK;
    }
    const Case& c;
    std::vector<uint64_t> storage = std::vector<uint64_t>(0x10000 / 8);
    std::vector<uint8_t> out = std::vector<uint8_t>(8192);
    bool decoded = false;
};

bool encodeExi(Encoding& e)
{
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, e.storage.data(), e.out.data(), uint16_t(e.out.size()), 0);
    ws.RootElementId = e.c.rootId;
    uint8_t status = e.c.fragment ? Exi_EncodeFragment(&ws, e.c.schemaSet) : Exi_Encode(&ws);
    status |= Exi_FinalizeExiStream(&ws);
    benchmark::DoNotOptimize(status);
    return e.decoded && status == EXI_STATUS_OK;
}

// The same bits written by the bit stream alone: what the encoder writes, without the grammar.
bool writeBits(const Case& c, std::vector<uint8_t>& out)
{
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, g_storage.data(), out.data(), uint16_t(out.size()), 0);
    for (const Read& r : c.reads) {
        if (r.kind == 'b')
            norrow::bits::writeBits(&ws, r.value, uint8_t(r.n));
        else if (r.kind == 'o')
            norrow::bits::writeOctet(&ws, r.value);
        else
            norrow::bits::writeOctets(&ws, r.run.data(), r.n);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(ws.BytePos);
    return !c.reads.empty();
}

} // namespace

int main(int argc, char** argv)
{
    g_cases = loadCases();
    if (g_cases.size() < 10)
        return 1;
    // Rows of 100 ns scale: each grammar's runs alternate in batches with its bit stream's.
    std::vector<std::unique_ptr<stationtest::AlternatedPair>> decodes, encodes;
    for (const Case& c : g_cases) {
        benchmark::RegisterBenchmark(("storage/" + c.name).c_str(), decodeStorage, &c)->Iterations(1);
        decodes.push_back(std::make_unique<stationtest::AlternatedPair>(
            "decode/" + c.name, "bits/" + c.name, [&c] { return decodeOnce(c) != 0; }, [&c] { return readBits(c); }));
        encodes.push_back(std::make_unique<stationtest::AlternatedPair>(
            "encode/" + c.name, "bits_written/" + c.name, [e = std::make_shared<Encoding>(c)] { return encodeExi(*e); },
            [&c, out = std::vector<uint8_t>(8192)]() mutable { return writeBits(c, out); }));
    }
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    bool ok = true;
    for (size_t i = 0; i < g_cases.size(); ++i) {
        const Case& c = g_cases[i];
        const uint16_t used = decodeOnce(c);
        const size_t bound = 4 * c.stream.size() + 1024;
        std::printf("%s: %zu wire bytes, storage %u of %zu bytes\n", c.name.c_str(), c.stream.size(), unsigned(used),
                    bound);
        ok = ok && used != 0 && used <= bound;
        const Target* target = targetOf(c.name);
        if (target == nullptr) {
            std::printf("%s: no target, missed\n", c.name.c_str());
            ok = false;
            continue;
        }
        ok = decodes[i]->report("overhead ", target->decode) && ok;
        ok = encodes[i]->report("overhead ", target->encode) && ok;
    }
    // Nanoseconds per message beside the bit stream's alone: what a change to the codec moves.
    std::printf("\n%-40s %5s %9s %8s %9s %8s\n", "message", "bytes", "decode ns", "bits ns", "encode ns",
                "bits ns");
    for (size_t i = 0; i < g_cases.size(); ++i) {
        const Case& c = g_cases[i];
        const std::string shown = c.name.substr(c.name.rfind('#') == std::string::npos ? 0 : c.name.rfind('#'));
        std::printf("%-40s %5zu %9.0f %8.0f %9.0f %8.0f\n", shown.c_str(), c.stream.size(),
                    decodes[i]->measuredSeconds() * 1e9, decodes[i]->baselineSeconds() * 1e9,
                    encodes[i]->measuredSeconds() * 1e9, encodes[i]->baselineSeconds() * 1e9);
    }
    return ok ? 0 : 1;
}
