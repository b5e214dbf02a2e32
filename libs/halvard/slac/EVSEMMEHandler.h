// The station's side of SLAC: one session per vehicle run, answers to the vehicle's
// management messages, attenuation averaging, validation by control-pilot toggles and the
// match that hands the vehicle the network key. Timers are the entity's supervisors.
#pragma once

#include "halvard/MMEFrame.h"
#include "halvard/VEnvironment.h"
#include "halvard/VV2GTPEntity.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class VMMEMessageHandler : public VV2GTPEntity::ISupervisorSink
{
public:
    enum eventId : long {
        AttenCharTimeout = 0,
        MatchSequenceTimeout = 1,
        MatchSessionTimeout = 2,
        AmpMapWaitTimeout = 3,
        AmpMapReqTimeout = 4,
        AmpMapCnfEvTimeout = 5,
        AmpMapCnfModemTimeout = 6,
        ValidateRepeatTimeout = 7,
        ToggleWindowTimeout = 8,
        LinkStatePollTimeout = 9,
    };
    using Mac = std::array<uint8_t, 6>;
    static constexpr size_t kBufferSize = 1024;
    static constexpr size_t kMaxMme = 1010;
    // Entries one amplitude-map request can carry in the transmit buffer.
    static constexpr size_t kMaxAmpMapEntries = (kMaxMme - 5 - 2) * 2;
    static const Mac kModemMac;

    static VMMEMessageHandler* Create(VV2GTPEntity& entity, VEnvironment& app, const std::vector<uint8_t>& ownMac);
    ~VMMEMessageHandler() override = default;

    virtual bool SetParameter(SCCMsgParameter id, int value, bool present) = 0;
    virtual bool Start() = 0;
    virtual bool Reset(bool stopPolling) = 0;
    virtual void SetSlacProcessingActive(bool active) = 0;
    virtual void OnMMEMessage(const MMEFrame& frame, const uint8_t* source, const uint8_t* destination) = 0;
    virtual bool SetNmkAndNid(std::vector<uint8_t>& nmk, std::vector<uint8_t>& nid, bool useVendorRequest,
                              bool useSetKeyRequest) = 0;
    virtual bool SetAttnRxEvse(const uint8_t* runId, unsigned index, int offset) = 0;
    virtual void SetLinkStatePollingInterval(uint16_t ms, bool start) = 0;
    virtual uint8_t GetLinkState() = 0;
    virtual bool SetEvseAmpMap(const uint8_t* runId, unsigned index, unsigned value) = 0;

    // The transmit path: header of the 1024-byte buffer, then one message behind it.
    void CreateEthernetFrame(const uint8_t* source, const uint8_t* destination);
    bool SendMessage(const MMEFrame& frame);

protected:
    VMMEMessageHandler(VV2GTPEntity& entity, VEnvironment& app, const std::vector<uint8_t>& ownMac);
    void OnSLACStarted(const std::vector<uint8_t>& runId, const std::vector<uint8_t>& pevMac);
    void OnSLACFinished(const std::vector<uint8_t>& runId, bool matched);
    void Send_VS_Set_Key_Req(std::vector<uint8_t>& nmk);
    void Send_CM_Set_Key_Req(std::vector<uint8_t>& nmk, const std::vector<uint8_t>& nid);

    VV2GTPEntity& m_entity;
    VEnvironment& m_app;
    Mac m_ownMac{};
    std::array<uint8_t, 17> m_evseId{};

private:
    std::array<uint8_t, kBufferSize> m_buffer{};
};

class EVSEMMEHandler : public VMMEMessageHandler
{
public:
    static constexpr size_t kMaxSessions = 10;

    class VSLACSession : public VV2GTPEntity::ISupervisorSink
    {
    public:
        VSLACSession(EVSEMMEHandler& handler, const std::vector<uint8_t>& runId, const Mac& pevMac);
        ~VSLACSession() override;
        void OnTimerEvent(long eventNumber) override;
        bool CheckIfExecutionIsPossibleOrDelaySupervisor(VV2GTPEntity::TimeSupervisor** slot, long eventNumber);

        // One slot per timer of a run.
        enum Timer { ParamExchange, Sound, Response, MatchSession, ValidateRepeat, ToggleWindow, AmpMap, Delay, TimerCount };
        void Restart(Timer timer, long eventNumber, uint32_t ms);
        void Stop(Timer timer);
        void Drop(Timer timer);
        bool Running(Timer timer) const;

        EVSEMMEHandler* handler;
        std::vector<uint8_t> runId;
        std::array<uint8_t, 17> pevId{};
        Mac pevMac{};
        std::vector<uint32_t> profileCounts, profileSums;
        std::vector<int> offsets;
        uint8_t soundsCounted = 0, profilesCounted = 0, toggleTimer = 0, repeatsLeft = 2;
        bool ownsToggleWindow = false;
        uint8_t lastTimer = 0;
        bool lastReady = false, lastFailure = false;
        bool collecting = false, profileSent = false, responseReceived = false;
        uint16_t transmissionsLeft = 3;
        std::vector<uint8_t> evseMap, vehicleMap, combinedMap;
        bool evseMapSent = false, vehicleMapReceived = false, waitVehicleCnf = false, waitModemCnf = false;

    private:
        std::array<VV2GTPEntity::TimeSupervisor*, TimerCount> m_timers{};
    };

    EVSEMMEHandler(VV2GTPEntity& entity, VEnvironment& app, const std::vector<uint8_t>& ownMac);
    ~EVSEMMEHandler() override;

    void OnTimerEvent(long eventNumber) override;
    bool SetParameter(SCCMsgParameter id, int value, bool present) override;
    bool Start() override;
    bool Reset(bool stopPolling) override;
    void SetSlacProcessingActive(bool active) override;
    void OnMMEMessage(const MMEFrame& frame, const uint8_t* source, const uint8_t* destination) override;
    bool SetNmkAndNid(std::vector<uint8_t>& nmk, std::vector<uint8_t>& nid, bool useVendorRequest,
                      bool useSetKeyRequest) override;
    bool SetAttnRxEvse(const uint8_t* runId, unsigned index, int offset) override;
    void SetLinkStatePollingInterval(uint16_t ms, bool start) override;
    uint8_t GetLinkState() override;
    bool SetEvseAmpMap(const uint8_t* runId, unsigned index, unsigned value) override;

    size_t SessionCount() const { return m_sessions.size(); }
    bool LinkEstablished() const { return m_linkEstablished; }
    void SetLinkEstablished(bool established) { m_linkEstablished = established; }
    bool WaitingForLink() const { return m_waitingForLink; }

    VSLACSession* FindSession(uint64_t key);
    VSLACSession* FindSession(const MMEFrame& frame);
    VSLACSession* FindSession(const std::vector<uint8_t>& pevMac);

private:
    friend class VSLACSession;
    static uint64_t KeyOf(const std::vector<uint8_t>& runId);
    static uint64_t KeyOf(const uint8_t* runId, size_t size);
    VSLACSession* FindSessionByMac(const uint8_t* pevMac, size_t size);
    bool CreateSession(const MMEFrame& frame, const uint8_t* source);
    bool DeleteSession(const std::vector<uint8_t>& runId);
    void ClearOtherSessions(const MMEFrame& frame);
    void IndicateMessage(MMEFrame::MMType type, const MMEFrame& frame, VSLACSession* session);

    void OnSlacParmReq(const MMEFrame& frame, const uint8_t* source);
    void OnStartAttenCharInd(const MMEFrame& frame, const uint8_t* source);
    void OnMnbcSoundInd(const MMEFrame& frame);
    void OnAttenProfileInd(const MMEFrame& frame);
    void OnAttenCharRsp(const MMEFrame& frame, const uint8_t* destination);
    void OnValidateReq(const MMEFrame& frame, const uint8_t* source);
    void OnSlacMatchReq(const MMEFrame& frame, const uint8_t* source, const uint8_t* destination);

    void Send_CM_SLAC_Parm_Cnf(const MMEFrame& request, const uint8_t* destination);
    void Send_CM_Atten_Char_Ind(VSLACSession& session);
    void Send_CM_Validate_Cnf(uint8_t timer, const uint8_t* destination, bool ready, bool failure);
    void Send_CM_SLAC_Match_Cnf(VSLACSession& session);
    void OnSessionTimer(VSLACSession& session, long eventNumber);
    void ResetCommon();
    // A vehicle matched in this run (its MAC is kept until the next run or reset).
    bool Matched() const;
    void StopPolling();
    void RestartPolling();
    void Send_VS_PL_Lnk_Status_Req();
    void HanldeLinkStateMessage(uint8_t state);
    void OnAmpMapReq(const MMEFrame& frame, const uint8_t* source);
    void OnAmpMapCnf(const MMEFrame& frame, const uint8_t* source);
    void Send_CM_Amp_Map_Req(VSLACSession& session, bool toVehicle);
    void Send_CM_Amp_Map_Cnf(VSLACSession& session, bool refuse = false);

    uint8_t m_soundCount = 10, m_soundTimeOut = 6, m_toggleCount = 0, m_validationMode = 2;
    bool m_toggleWindowBusy = false, m_slacStarted = false, m_linkEstablished = false;
    bool m_waitingForLink = false, m_ampMapExchange = false;
    int m_processing = 0;
    std::map<uint64_t, std::unique_ptr<VSLACSession>> m_sessions;
    std::array<uint8_t, 8> m_nid{};
    std::array<uint8_t, 16> m_nmk{};
    Mac m_matchedMac{};
    uint16_t m_pollInterval = 400;
    VV2GTPEntity::TimeSupervisor* m_pollTimer = nullptr;
    bool m_pollListed = false;
    uint8_t m_linkState = 0xFF;
    bool m_requestOutstanding = false;
};

// Parameters of id 102 and above reach the handler; only whole numbers mean anything to it.
inline bool SetSlacParameter(VMMEMessageHandler& handler, SCCMsgParameter id, int value, bool present)
{
    return handler.SetParameter(id, value, present);
}
template <typename T> bool SetSlacParameter(VMMEMessageHandler&, SCCMsgParameter, T, bool)
{
    return false;
}
