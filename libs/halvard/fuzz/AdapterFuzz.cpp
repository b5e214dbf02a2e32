// The adapter's read path over any payload: the reader answers, a request is indicated,
// and what decodes re-encodes to a stream that decodes and encodes to the same bytes.

#include "halvard/SCCExi.h"
#include "halvard/VEnvironment.h"
#include "halvard/VSCCMessageIndicationHelper.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Takes every call and reads the texts it is given, so that a bad pointer shows.
class SilentEnvironment : public VEnvironment
{
public:
    void LogMessage(int, const char*, int) override {}
    void LogMessage64(int, const char*, uint64_t, uint64_t) override {}
    void LogMessage2(int, const char*, const void*, const void*) override {}
    int GetTimeSyncState() override { return 0; }
    int SendV2GMessage(VV2GRawMessage* message, bool) override { return int(message->count); }
    int SendEthernetFrame(int length, const uint8_t*) override { return length; }
    bool ValidateCertificateChain(uint64_t, SccCertType*, uint8_t) override { return false; }
    void IndSlacStarted(const uint8_t*, const uint8_t*) override {}
    void IndVSSetKeyCnf(int) override {}
    void IndCMSetKeyCnf(int) override {}
    void IndStartAttenCharInd(const uint8_t*, const uint8_t*, int, int) override {}
    void IndMNBCSoundInd(const uint8_t*, const uint8_t*, int) override {}
    void IndAttenProfileInd(const uint8_t*, int) override {}
    void IndAttenCharInd(const uint8_t*, int, int, const uint8_t*) override {}
    void IndAttenCharRsp(const uint8_t*, const uint8_t*, int) override {}
    void IndValidateReq(const uint8_t*, const uint8_t*, int, int) override {}
    void IndAmpMapReq(const uint8_t*, const uint8_t*, uint16_t, const uint8_t*) override {}
    void IndAmpMapCnf(const uint8_t*, const uint8_t*, int) override {}
    void IndSlacFinished(const uint8_t*, bool) override {}
    void IndSECCDiscovery(uint8_t, uint8_t) override {}
    void IndSupportedAppProtocol(int) override {}
    void IndSessionSetup(uint64_t, const char* evccId) override { touch(evccId); }
    void IndServiceDiscovery(uint64_t, bool, bool) override {}
    void IndServiceDetail(uint64_t, uint16_t) override {}
    void IndServicePaymentSelection(uint64_t, const char* option, int) override { touch(option); }
    void IndPaymentDetails(uint64_t, const char* eMAID) override { touch(eMAID); }
    void IndContractAuthentication(uint64_t, bool) override {}
    void IndChargeParameterDiscoveryAC(uint64_t, double, uint32_t, int) override {}
    void IndChargeParameterDiscoveryDC(uint64_t, double, double, uint32_t, const uint8_t* status, int, int) override
    {
        m_sink += status[0] + status[1];
    }
    void IndPowerDeliveryAC(uint64_t, int, int, uint8_t) override {}
    void IndMeteringReceipt(uint64_t, int, bool) override {}
    void IndChargingStatus(uint64_t) override {}
    void IndSessionStop(uint64_t) override {}
    void IndCertificateInstallation(uint64_t, const uint8_t*, int) override {}
    void IndCertificateUpdate(uint64_t, const uint8_t*, int) override {}
    void IndV2GSequenceError(uint64_t, unsigned) override {}
    void IndProtocolFinished(uint64_t) override {}

private:
    void touch(const char* text) { m_sink += std::strlen(text); }
    size_t m_sink = 0;
};

SCCEXIReader g_reader;
SCCEXIReader g_secondReader;
SCCEXIWriter g_writer;
SilentEnvironment g_app;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > 5112)
        return 0;
    std::vector<uint8_t> payload(input, input + size);
    SCCExiElement element;
    g_reader.ClearError();
    if (!g_reader.Read(element, payload.data(), uint16_t(payload.size()), V2GVersion::ISO)) {
        if (g_reader.GetLastError() == EXI_PARSER_NO_ERROR)
            std::abort();
        return 0;
    }
    VSCCMessageIndicationHelper::IndicateRequestMessage(g_app, element, V2GVersion::ISO,
                                                        VSCCMessageIndicationHelper::FromMessage);
    static uint8_t first[8192], second[8192];
    uint16_t firstLength = 0, secondLength = 0;
    if (!g_writer.Write(element, first, sizeof(first), firstLength, V2GVersion::ISO))
        return 0;
    SCCExiElement again;
    if (!g_secondReader.Read(again, first, firstLength, V2GVersion::ISO) ||
        !g_writer.Write(again, second, sizeof(second), secondLength, V2GVersion::ISO) || firstLength != secondLength ||
        std::memcmp(first, second, firstLength) != 0)
        std::abort();
    return 0;
}
