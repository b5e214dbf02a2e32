#include "HalvardTest.h"
#include "VectorsFile.h"

#include "halvard/XmlSecurity.h"
#include "norrow/ExiIso.h"

#include "norrow/Exi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace halvardtest {

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes encodeExi(uint16_t rootId, const void* record, int fragmentSet)
{
    Bytes out(8192);
    Exi_EncodeWorkspaceType ws;
    if (Exi_InitEncodeWorkspace(&ws, record, out.data(), uint16_t(out.size()), 0) != 0)
        return {};
    ws.RootElementId = rootId;
    const uint8_t status = fragmentSet < 0 ? Exi_Encode(&ws) : Exi_EncodeFragment(&ws, uint8_t(fragmentSet));
    if (status != 0 || Exi_FinalizeExiStream(&ws) != 0)
        return {};
    out.resize(ws.EncodedLength);
    return out;
}

std::string run(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), n);
    const int result = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const nlohmann::json& vectors()
{
    static const std::string path = norrowtest::vectorsFile();
    static const nlohmann::json data = [] {
        std::ifstream in(path);
        return nlohmann::json::parse(in, nullptr, false);
    }();
    if (!data.is_object())
        ADD_FAILURE() << norrowtest::vectorsMissing(path);
    return data;
}

const nlohmann::json& vector(const std::string& id)
{
    static const nlohmann::json none;
    if (!vectors().is_object())
        return none;
    for (const auto& v : vectors()["vectors"])
        if (v["id"] == id)
            return v;
    return none;
}

namespace {

// The run must succeed: a test PKI that openssl could not make fails the test at once.
std::string mustRun(const std::string& command)
{
    int status = 0;
    std::string output = run(command + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << command;
    return output;
}

} // namespace

TestKey makeKey(const TempDir& dir, const std::string& name)
{
    TestKey key;
    key.keyPem = dir.file(name + ".key.pem");
    key.certificatePem = dir.file(name + ".crt.pem");
    const std::string der = dir.file(name + ".key.der"), pub = dir.file(name + ".pub.der"),
                      crt = dir.file(name + ".crt.der");
    mustRun("openssl ecparam -name prime256v1 -genkey -noout -out " + key.keyPem);
    mustRun("openssl ec -in " + key.keyPem + " -outform DER -out " + der);
    mustRun("openssl ec -in " + key.keyPem + " -pubout -outform DER -out " + pub);
    mustRun("openssl req -x509 -new -key " + key.keyPem + " -subj /CN=" + name + " -days 2 -out " +
            key.certificatePem);
    mustRun("openssl x509 -in " + key.certificatePem + " -outform DER -out " + crt);
    key.privateKeyDer = readFile(der);
    // EC private key structure: 30 len 02 01 01 04 20 <32 bytes> ...
    if (key.privateKeyDer.size() > 39)
        key.privateKey.assign(key.privateKeyDer.begin() + 7, key.privateKeyDer.begin() + 39);
    const Bytes spki = readFile(pub);
    if (spki.size() >= 65)
        key.publicKey.assign(spki.end() - 65, spki.end());
    key.certificateDer = readFile(crt);
    return key;
}

Bytes makeV1Certificate(const TempDir& dir, const TestKey& key, const std::string& name)
{
    const std::string csr = dir.file(name + ".csr"), der = dir.file(name + ".v1.der");
    mustRun("openssl req -new -key " + key.keyPem + " -subj /CN=" + name + " -out " + csr);
    mustRun("openssl x509 -req -in " + csr + " -signkey " + key.keyPem + " -days 2 -outform DER -out " + der);
    return readFile(der);
}

TempDir* PkiTest::s_dir = nullptr;
TestKey* PkiTest::s_contract = nullptr;
TestKey* PkiTest::s_other = nullptr;

void PkiTest::SetUpTestSuite()
{
    s_dir = new TempDir;
    s_contract = new TestKey(makeKey(*s_dir, "contract"));
    s_other = new TestKey(makeKey(*s_dir, "other"));
}

void PkiTest::TearDownTestSuite()
{
    delete s_other;
    delete s_contract;
    delete s_dir;
    s_other = s_contract = nullptr;
    s_dir = nullptr;
}

Bytes opensslPublicKey(const TempDir& dir, const Bytes& certificateDer)
{
    const std::string crt = dir.file("read.crt.der"), pub = dir.file("read.pub.der");
    writeFile(crt, certificateDer);
    mustRun("openssl x509 -inform DER -in " + crt + " -pubkey -noout | openssl pkey -pubin -outform DER -out " + pub);
    const Bytes spki = readFile(pub);
    return spki.size() >= 65 ? Bytes(spki.end() - 65, spki.end()) : Bytes();
}

namespace {

Bytes derInteger(const uint8_t* value, size_t length)
{
    size_t start = 0;
    while (start + 1 < length && value[start] == 0)
        ++start;
    Bytes out{0x02};
    const bool pad = (value[start] & 0x80) != 0;
    out.push_back(uint8_t(length - start + (pad ? 1 : 0)));
    if (pad)
        out.push_back(0);
    out.insert(out.end(), value + start, value + length);
    return out;
}

} // namespace

Bytes rawToDer(const Bytes& raw)
{
    const Bytes r = derInteger(raw.data(), 32), s = derInteger(raw.data() + 32, 32);
    Bytes out{0x30, uint8_t(r.size() + s.size())};
    out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

Bytes derToRaw(const Bytes& der)
{
    Bytes out(64, 0);
    size_t pos = 2;
    for (int i = 0; i < 2; ++i) {
        const size_t length = der.at(pos + 1);
        const uint8_t* value = der.data() + pos + 2;
        size_t copy = length;
        if (copy > 32) {
            value += copy - 32;
            copy = 32;
        }
        std::copy(value, value + copy, out.begin() + i * 32 + (32 - copy));
        pos += 2 + length;
    }
    return out;
}

namespace {

std::string sid(uint64_t id)
{
    char text[20];
    std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(id));
    return text;
}

std::string args()
{
    return "";
}

template <typename T, typename... Rest>
std::string args(const T& first, const Rest&... rest)
{
    std::ostringstream out;
    out << first;
    const std::string tail = args(rest...);
    return out.str() + (tail.empty() ? "" : ", " + tail);
}

template <typename... A>
std::string call(const char* name, const A&... a)
{
    return std::string(name) + "(" + args(a...) + ")";
}

} // namespace

void RecordingEnvironment::LogMessage(int level, const char* format, int value)
{
    char line[512];
    std::snprintf(line, sizeof(line), format, value);
    logs.push_back(std::to_string(level) + " " + line);
}

void RecordingEnvironment::LogMessage64(int level, const char* format, uint64_t a, uint64_t b)
{
    char line[512];
    std::snprintf(line, sizeof(line), format, a, b);
    logs.push_back(std::to_string(level) + " " + line);
}

void RecordingEnvironment::LogMessage2(int level, const char* format, const void* a, const void* b)
{
    char line[512];
    std::snprintf(line, sizeof(line), format, a, b);
    logs.push_back(std::to_string(level) + " " + line);
}

int RecordingEnvironment::SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection)
{
    record(call("SendV2GMessage", message->count, onV2gtpConnection));
    return int(message->count);
}

int RecordingEnvironment::SendEthernetFrame(int length, const uint8_t*)
{
    record(call("SendEthernetFrame", length));
    return length;
}

bool RecordingEnvironment::ValidateCertificateChain(uint64_t sessionId, SccCertType*, uint8_t count)
{
    record(call("ValidateCertificateChain", sid(sessionId), int(count)));
    return true;
}

void RecordingEnvironment::IndSlacStarted(const uint8_t*, const uint8_t*) { record(call("IndSlacStarted")); }
void RecordingEnvironment::IndVSSetKeyCnf(int result) { record(call("IndVSSetKeyCnf", result)); }
void RecordingEnvironment::IndCMSetKeyCnf(int result) { record(call("IndCMSetKeyCnf", result)); }
void RecordingEnvironment::IndStartAttenCharInd(const uint8_t*, const uint8_t*, int numSounds, int timeOut)
{
    record(call("IndStartAttenCharInd", numSounds, timeOut));
}
void RecordingEnvironment::IndMNBCSoundInd(const uint8_t*, const uint8_t*, int count)
{
    record(call("IndMNBCSoundInd", count));
}
void RecordingEnvironment::IndAttenProfileInd(const uint8_t*, int numGroups)
{
    record(call("IndAttenProfileInd", numGroups));
}
void RecordingEnvironment::IndAttenCharInd(const uint8_t*, int numSounds, int numGroups, const uint8_t*)
{
    record(call("IndAttenCharInd", numSounds, numGroups));
}
void RecordingEnvironment::IndAttenCharRsp(const uint8_t*, const uint8_t*, int result)
{
    record(call("IndAttenCharRsp", result));
}
void RecordingEnvironment::IndValidateReq(const uint8_t*, const uint8_t*, int timer, int result)
{
    record(call("IndValidateReq", timer, result));
}
void RecordingEnvironment::IndAmpMapReq(const uint8_t*, const uint8_t*, uint16_t length, const uint8_t*)
{
    record(call("IndAmpMapReq", length));
}
void RecordingEnvironment::IndAmpMapCnf(const uint8_t*, const uint8_t*, int resultType)
{
    record(call("IndAmpMapCnf", resultType));
}
void RecordingEnvironment::IndSlacFinished(const uint8_t*, bool matched) { record(call("IndSlacFinished", matched)); }
void RecordingEnvironment::IndSECCDiscovery(uint8_t security, uint8_t transportProtocol)
{
    record(call("IndSECCDiscovery", int(security), int(transportProtocol)));
}
void RecordingEnvironment::IndSupportedAppProtocol(int appProtocolCount)
{
    record(call("IndSupportedAppProtocol", appProtocolCount));
}
void RecordingEnvironment::IndSessionSetup(uint64_t sessionId, const char* evccId)
{
    record(call("IndSessionSetup", sid(sessionId), evccId));
}
void RecordingEnvironment::IndServiceDiscovery(uint64_t sessionId, bool scope, bool category)
{
    record(call("IndServiceDiscovery", sid(sessionId), scope, category));
}
void RecordingEnvironment::IndServiceDetail(uint64_t sessionId, uint16_t serviceId)
{
    record(call("IndServiceDetail", sid(sessionId), serviceId));
}
void RecordingEnvironment::IndServicePaymentSelection(uint64_t sessionId, const char* option, int count)
{
    record(call("IndServicePaymentSelection", sid(sessionId), "\"" + std::string(option) + "\"", count));
}
void RecordingEnvironment::IndPaymentDetails(uint64_t sessionId, const char* eMAID)
{
    record(call("IndPaymentDetails", sid(sessionId), eMAID));
}
void RecordingEnvironment::IndContractAuthentication(uint64_t sessionId, bool headerSigned)
{
    record(call("IndContractAuthentication", sid(sessionId), headerSigned));
}
void RecordingEnvironment::IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departureTime,
                                                         int eAmountUnit)
{
    record(call("IndChargeParameterDiscoveryAC", sid(sessionId), eAmount, departureTime, eAmountUnit));
}
void RecordingEnvironment::IndChargeParameterDiscoveryDC(uint64_t sessionId, double first, double second,
                                                         uint32_t departureTime, const uint8_t* status,
                                                         int firstUnit, int secondUnit)
{
    record(call("IndChargeParameterDiscoveryDC", sid(sessionId), first, second, departureTime, int(status[0]),
                int(status[1]), firstUnit, secondUnit));
}
void RecordingEnvironment::IndPowerDeliveryAC(uint64_t sessionId, int entries, int progress, uint8_t tupleId)
{
    record(call("IndPowerDeliveryAC", sid(sessionId), entries, progress, int(tupleId)));
}
void RecordingEnvironment::IndMeteringReceipt(uint64_t sessionId, int tupleId, bool headerSigned)
{
    record(call("IndMeteringReceipt", sid(sessionId), tupleId, headerSigned));
}
void RecordingEnvironment::IndChargingStatus(uint64_t sessionId) { record(call("IndChargingStatus", sid(sessionId))); }
void RecordingEnvironment::IndSessionStop(uint64_t sessionId) { record(call("IndSessionStop", sid(sessionId))); }
void RecordingEnvironment::IndCertificateInstallation(uint64_t sessionId, const uint8_t*, int length)
{
    record(call("IndCertificateInstallation", sid(sessionId), length));
}
void RecordingEnvironment::IndCertificateUpdate(uint64_t sessionId, const uint8_t*, int length)
{
    record(call("IndCertificateUpdate", sid(sessionId), length));
}
void RecordingEnvironment::IndV2GSequenceError(uint64_t sessionId, unsigned exiMessageId)
{
    record(call("IndV2GSequenceError", sid(sessionId), exiMessageId));
}
void RecordingEnvironment::IndProtocolFinished(uint64_t sessionId)
{
    record(call("IndProtocolFinished", sid(sessionId)));
}

} // namespace halvardtest

namespace halvardtest {

Bytes signedRequest(void* bodyRecord, uint16_t bodyId, const std::string& id, const Bytes& sessionId,
                    const Bytes& privateKey, uint8_t mode)
{
    alignas(16) static uint8_t buffer[4096 + 64];
    std::memset(buffer, 0, sizeof(buffer));
    XmlSecurity_SigGenWorkspaceType ws;
    if (XmlSecurity_InitSigGenWorkspace(&ws, buffer, sizeof(buffer), mode, 1) != 0 ||
        XmlSecurity_AddExiReference(&ws, bodyRecord, reinterpret_cast<const uint8_t*>(id.data()), bodyId,
                                    uint16_t(id.size()), XMLSECURITY_DIGEST_SHA256, EXI_SCHEMA_SET_ISO) != 0 ||
        XmlSecurity_GenerateSignature(&ws, privateKey.data(), uint16_t(privateKey.size())) != 0)
        return {};
    Bytes session = sessionId;
    Exi_BinaryType sid{uint16_t(session.size()), session.data()};
    Exi_ISO_MessageHeaderType header{};
    header.SessionID = &sid;
    header.Signature = XmlSecurity_GetSignature(&ws);
    header.SignatureFlag = 1;
    Exi_ISO_BodyType body{};
    body.BodyElement = bodyRecord;
    body.BodyElementElementId = bodyId;
    body.BodyElementFlag = 1;
    Exi_ISO_V2G_MessageType message{&header, &body};
    return encodeExi(EXI_ISO_V2G_MESSAGE_ID, &message);
}

} // namespace halvardtest
