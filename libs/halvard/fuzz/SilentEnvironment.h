// An application for the fuzz targets: takes every call and reads the texts it is given.
#pragma once

#include "halvard/VEnvironment.h"

#include <cstring>

// Takes every call and reads the texts it is given, so that a bad pointer shows.
class SilentEnvironment : public VEnvironment
{
public:
    // The three log calls drop their text unread. Strings are read just in the indications that
    // pass them to touch, so a bad pointer in a log call does not show here.
    void LogMessage(int, const char*, int) override {}
    void LogMessage64(int, const char*, uint64_t, uint64_t) override {}
    void LogMessage2(int, const char*, const void*, const void*) override {}
    int GetTimeSyncState() override { return 0; }
    // Reports the full count as the result, as if the whole message had gone out. The message is
    // dereferenced, so it must not be null.
    int SendV2GMessage(VV2GRawMessage* message, bool) override { return int(message->count); }
    int SendEthernetFrame(int length, const uint8_t*) override { return length; }
    // The answer is false for every chain, and StationEnvironment inherits it.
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
        // Reads two bytes, so status must point to at least two readable ones; a shorter buffer
        // shows here under a memory checker.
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
    // strlen walks to the terminator, so a null, dangling or unterminated text faults here. Adding
    // the length to a member gives the read a result that is kept.
    void touch(const char* text) { m_sink += std::strlen(text); }
    size_t m_sink = 0;
};

#include "halvard/VV2GTPEntity.h"

#include <atomic>

// A station that answers from inside its indications, as the daemon does: both AC modes,
// 16 A, one schedule, a meter reading; presets a session id when given one.
class StationEnvironment : public SilentEnvironment
{
public:
    // Not owned, and dereferenced without a check. The entity takes the application in its
    // constructor, so the pointer can only be filled in afterwards, and before the first message
    // is received.
    VV2GTPEntity* entity = nullptr;
    // 0 means no preset: IndSessionSetup then leaves the session id alone.
    uint64_t presetSessionId = 0;
    // Atomic, so that a thread other than the one running the indications may read the count.
    std::atomic<int> stops{0};

    void IndSessionSetup(uint64_t sid, const char* evccId) override
    {
        // The override hides the base version, so without this call evccId would no longer be
        // read.
        SilentEnvironment::IndSessionSetup(sid, evccId);
        // Calls back into the entity without taking a lock here; EntityFuzz already holds a
        // VV2GTPLock around Receive and MainFunction.
        if (presetSessionId != 0)
            entity->SCC_SetSessionId(presetSessionId);
    }
    void IndServiceDiscovery(uint64_t sid, bool, bool) override
    {
        entity->SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        entity->SCC_SetChargingMode(sid, "AC_single_phase_core", true);
    }
    // Only the AC variant answers with a limit and a schedule; a DC request still reaches the base
    // class, which just reads the status bytes.
    void IndChargeParameterDiscoveryAC(uint64_t sid, double, uint32_t, int) override
    {
        entity->SCC_SetEVSEMaxCurrent(sid, 16, true);
        entity->SCC_AddPMaxSchedule(sid, 1, 0, 3600, 11000);
    }
    // The reading is the same 1234 on every call, so the meter never advances during a session.
    void IndChargingStatus(uint64_t sid) override { entity->SCC_SetMeterReading(sid, uint64_t(1234), true); }
    void IndSessionStop(uint64_t) override { ++stops; }
};
