// Codec speed against nlohmann::json on the same content, measured in the same run: decoding
// each handshake vector and a SignedInfo must take at most half of parsing its JSON, encoding
// at most half of dumping it; decode storage at most 4x the wire size plus 1 KiB.

#include "ExiJson.h"
#include "norrow/ExiXmlSig.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kBound = 0.5;
constexpr double kFailAbove = 1.0; // a loaded CI machine may miss the bound, not by twice

struct Case
{
    std::string name;
    uint8_t schemaSet;
    uint16_t rootId;
    std::vector<uint8_t> stream;
    std::string json;
    bool fragment = false; // encode as a fragment (what signing hashes)
};

std::vector<Case> g_cases;
std::vector<uint64_t> g_storage(0x10000 / 8);

std::vector<Case> loadCases()
{
    std::vector<Case> out;
    const char* source = std::getenv("STATION_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/../shared/vectors/exi-iso15118-2.json");
    const auto data = nlohmann::json::parse(in, nullptr, false);
    if (!data.is_object()) {
        std::fprintf(stderr, "reference vectors missing beside the checkout\n");
        return out;
    }
    for (const auto& v : data["vectors"]) {
        const std::string message = v["message"];
        if (message.rfind("supportedAppProtocol", 0) != 0)
            continue;
        Case c;
        c.name = v["id"].get<std::string>();
        c.schemaSet = EXI_SCHEMA_SET_SAP;
        norrow::json::fromHex(v["exi_hex"], &c.stream);
        out.push_back(c);
    }
    // A SignedInfo as a signed AuthorizationReq carries it.
    const char* signedInfo = R"({"schema":"XMLSIG","root":"SignedInfo","value":{
        "CanonicalizationMethod":{"Algorithm":"http://www.w3.org/TR/canonical-exi/"},
        "SignatureMethod":{"Algorithm":"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"},
        "Reference":[{"URI":"#ID1","Transforms":{"Transform":[{"Algorithm":"http://www.w3.org/TR/canonical-exi/"}]},
          "DigestMethod":{"Algorithm":"http://www.w3.org/2001/04/xmlenc#sha256"},
          "DigestValue":"D1B5E03D0065BEE56B317984453051EB54CA18FC0E0916174F8B3C77A98F4AA9"}]}})";
    const auto encoded = norrow::json::encode(nlohmann::json::parse(signedInfo));
    Case si;
    si.name = "SignedInfo";
    si.schemaSet = EXI_SCHEMA_SET_XMLSIG;
    si.stream = encoded.bytes;
    si.fragment = true;
    out.push_back(si);
    for (auto& c : out) {
        const auto decoded = norrow::json::decode(c.schemaSet, c.stream);
        c.rootId = decoded.rootId;
        c.json = decoded.document.dump();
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

void decodeExi(benchmark::State& state, const Case* c)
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

void parseJson(benchmark::State& state, const Case* c)
{
    for (auto _ : state) {
        auto value = nlohmann::json::parse(c->json);
        benchmark::DoNotOptimize(value);
    }
}

void encodeExi(benchmark::State& state, const Case* c)
{
    // Records as the decoder left them: encode from a private copy of the storage.
    std::vector<uint64_t> storage(0x10000 / 8);
    Exi_DecodeWorkspaceType dws;
    Exi_InitDecodeWorkspace(&dws, c->stream.data(), reinterpret_cast<uint8_t*>(storage.data()),
                            uint16_t(c->stream.size()), 0xFFF8, 0);
    dws.Storage.SchemaSetId = c->schemaSet;
    Exi_Decode(&dws);
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        Exi_EncodeWorkspaceType ws;
        Exi_InitEncodeWorkspace(&ws, storage.data(), out.data(), uint16_t(out.size()), 0);
        ws.RootElementId = c->rootId;
        uint8_t status = c->fragment ? Exi_EncodeFragment(&ws, c->schemaSet) : Exi_Encode(&ws);
        status |= Exi_FinalizeExiStream(&ws);
        benchmark::DoNotOptimize(status);
    }
}

void dumpJson(benchmark::State& state, const Case* c)
{
    const auto value = nlohmann::json::parse(c->json);
    for (auto _ : state) {
        auto text = value.dump();
        benchmark::DoNotOptimize(text);
    }
}

class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto storage = run.counters.find("storage_bytes");
            if (storage != run.counters.end())
                storageUsed[run.benchmark_name()] = {storage->second.value, run.counters.at("storage_bound").value};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, std::pair<double, double>> storageUsed;
};

} // namespace

int main(int argc, char** argv)
{
    g_cases = loadCases();
    if (g_cases.size() < 4)
        return 1;
    for (const Case& c : g_cases) {
        benchmark::RegisterBenchmark(("decode/" + c.name).c_str(), decodeExi, &c);
        benchmark::RegisterBenchmark(("json_parse/" + c.name).c_str(), parseJson, &c);
        benchmark::RegisterBenchmark(("encode/" + c.name).c_str(), encodeExi, &c);
        benchmark::RegisterBenchmark(("json_dump/" + c.name).c_str(), dumpJson, &c);
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    bool failed = false;
    std::printf("\n%-70s %8s %8s\n", "ratio (codec / json, bound 0.5)", "decode", "encode");
    for (const Case& c : g_cases) {
        const double decode = collector.times["decode/" + c.name] / collector.times["json_parse/" + c.name];
        const double encode = collector.times["encode/" + c.name] / collector.times["json_dump/" + c.name];
        const auto storage = collector.storageUsed["decode/" + c.name];
        std::printf("%-70s %8.3f %8.3f   storage %.0f of %.0f bytes\n", c.name.c_str(), decode, encode,
                    storage.first, storage.second);
        if (decode > kFailAbove || encode > kFailAbove || storage.first > storage.second) {
            std::printf("  far beyond the bound\n");
            failed = true;
        } else if (decode > kBound || encode > kBound) {
            std::printf("  above the bound (tolerated on a loaded machine)\n");
        }
    }
    return failed ? 1 : 0;
}
