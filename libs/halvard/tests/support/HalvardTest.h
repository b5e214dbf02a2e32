// Test support of the SECC protocol library: a recording application, the reference
// vectors, a test PKI made by openssl, and small byte helpers.
#pragma once

#include "halvard/VEnvironment.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace halvardtest {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);
Bytes bytesOf(const std::string& text);

// The EXI stream of a record: a document, or a fragment of the schema set when fragmentSet
// is not negative; empty on failure.
Bytes encodeExi(uint16_t rootId, const void* record, int fragmentSet = -1);

// Runs a shell command; its standard output, and its exit status in *status.
std::string run(const std::string& command, int* status = nullptr);
Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// Files of a test in a scratch root of the station's test support.
class TempDir
{
public:
    TempDir() : m_root(false), m_path(m_root.path().toStdString()) {}
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    stationtest::ScratchRoot m_root;
    std::string m_path;
};

// The reference vectors beside the checkout, read in place.
const nlohmann::json& vectors();
const nlohmann::json& vector(const std::string& id);

// A P-256 key pair with a v3 certificate, made by openssl in the directory.
struct TestKey
{
    std::string keyPem, certificatePem;
    Bytes privateKeyDer;   // EC private key structure
    Bytes privateKey;      // 32-byte scalar
    Bytes publicKey;       // 65-byte point
    Bytes certificateDer;  // v3 certificate
};
TestKey makeKey(const TempDir& dir, const std::string& name);
// A version 1 certificate (no extensions) of the key.
Bytes makeV1Certificate(const TempDir& dir, const TestKey& key, const std::string& name);
// The 65-byte public key openssl reads from a DER certificate.
Bytes opensslPublicKey(const TempDir& dir, const Bytes& certificateDer);

// Tests with a contract key and another key of the test PKI, made once per suite.
class PkiTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static TempDir* s_dir;
    static TestKey* s_contract;
    static TestKey* s_other;
};

// A request as a vehicle signs it: the body element referenced by its Id, SignedInfo signed
// with the private key (mode 4 signs SignedInfo, 3 its digest), the whole message encoded;
// empty when signing fails.
Bytes signedRequest(void* bodyRecord, uint16_t bodyId, const std::string& id, const Bytes& sessionId,
                    const Bytes& privateKey, uint8_t mode = 4);

// r || s to a DER ECDSA signature and back.
Bytes rawToDer(const Bytes& raw);
Bytes derToRaw(const Bytes& der);

// Every call of the library as one line of text; log lines formatted.
class RecordingEnvironment : public VEnvironment
{
public:
    std::vector<std::string> calls;
    std::vector<std::string> logs;

    void clear()
    {
        calls.clear();
        logs.clear();
    }

    void LogMessage(int level, const char* format, int value) override;
    void LogMessage64(int level, const char* format, uint64_t a, uint64_t b) override;
    void LogMessage2(int level, const char* format, const void* a, const void* b) override;
    int GetTimeSyncState() override { return 1; }
    int SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection) override;
    int SendEthernetFrame(int length, const uint8_t* frame) override;
    bool ValidateCertificateChain(uint64_t sessionId, SccCertType* chain, uint8_t count) override;
    void IndSlacStarted(const uint8_t* runId, const uint8_t* pevMac) override;
    void IndVSSetKeyCnf(int result) override;
    void IndCMSetKeyCnf(int result) override;
    void IndStartAttenCharInd(const uint8_t* runId, const uint8_t* pevMac, int numSounds, int timeOut) override;
    void IndMNBCSoundInd(const uint8_t* runId, const uint8_t* pevMac, int count) override;
    void IndAttenProfileInd(const uint8_t* pevMac, int numGroups) override;
    void IndAttenCharInd(const uint8_t* runId, int numSounds, int numGroups, const uint8_t* averages) override;
    void IndAttenCharRsp(const uint8_t* runId, const uint8_t* pevMac, int result) override;
    void IndValidateReq(const uint8_t* runId, const uint8_t* pevMac, int timer, int result) override;
    void IndAmpMapReq(const uint8_t* runId, const uint8_t* pevMac, uint16_t length,
                      const uint8_t* amplitudeMap) override;
    void IndAmpMapCnf(const uint8_t* runId, const uint8_t* pevMac, int resultType) override;
    void IndSlacFinished(const uint8_t* runId, bool matched) override;
    void IndSECCDiscovery(uint8_t security, uint8_t transportProtocol) override;
    void IndSupportedAppProtocol(int appProtocolCount) override;
    void IndSessionSetup(uint64_t sessionId, const char* evccId) override;
    void IndServiceDiscovery(uint64_t sessionId, bool serviceScopePresent, bool serviceCategoryPresent) override;
    void IndServiceDetail(uint64_t sessionId, uint16_t serviceId) override;
    void IndServicePaymentSelection(uint64_t sessionId, const char* paymentOption, int selectedServiceCount) override;
    void IndPaymentDetails(uint64_t sessionId, const char* eMAID) override;
    void IndContractAuthentication(uint64_t sessionId, bool headerSigned) override;
    void IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departureTime,
                                       int eAmountUnit) override;
    void IndChargeParameterDiscoveryDC(uint64_t sessionId, double first, double second, uint32_t departureTime,
                                       const uint8_t* status, int firstUnit, int secondUnit) override;
    void IndPowerDeliveryAC(uint64_t sessionId, int profileEntryCount, int chargeProgress,
                            uint8_t saScheduleTupleId) override;
    void IndMeteringReceipt(uint64_t sessionId, int saScheduleTupleId, bool headerSigned) override;
    void IndChargingStatus(uint64_t sessionId) override;
    void IndSessionStop(uint64_t sessionId) override;
    void IndCertificateInstallation(uint64_t sessionId, const uint8_t* exi, int length) override;
    void IndCertificateUpdate(uint64_t sessionId, const uint8_t* exi, int length) override;
    void IndV2GSequenceError(uint64_t sessionId, unsigned exiMessageId) override;
    void IndProtocolFinished(uint64_t sessionId) override;

private:
    void record(const std::string& call) { calls.push_back(call); }
};

} // namespace halvardtest
