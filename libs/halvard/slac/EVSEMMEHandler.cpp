#include "EVSEMMEHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using P = MMEFrame::Params;
using Bytes = std::vector<uint8_t>;

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool isZeroByte(const MMEFrame& frame, P id)
{
    size_t size = 0;
    const uint8_t* data = frame.ParameterData(id, size);
    return size == 1 && data[0] == 0x00;
}

bool zeroSecurity(const MMEFrame& frame)
{
    return isZeroByte(frame, P::SECURITY_TYPE) && isZeroByte(frame, P::APPLICATION_TYPE);
}

uint8_t byteOf(const MMEFrame& frame, P id)
{
    return frame.GetByte(id);
}

Bytes bytesOf(const uint8_t* data, size_t n)
{
    return Bytes(data, data + n);
}

template <size_t N>
Bytes bytesOf(const std::array<uint8_t, N>& a)
{
    return Bytes(a.begin(), a.end());
}

} // namespace

// ---- transmit side ---------------------------------------------------------------------------

const VMMEMessageHandler::Mac VMMEMessageHandler::kModemMac = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};

VMMEMessageHandler::VMMEMessageHandler(VV2GTPEntity& entity, VEnvironment& app, const std::vector<uint8_t>& ownMac)
    : m_entity(entity), m_app(app)
{
    std::copy_n(ownMac.begin(), std::min<size_t>(6, ownMac.size()), m_ownMac.begin());
}

VMMEMessageHandler* VMMEMessageHandler::Create(VV2GTPEntity& entity, VEnvironment& app,
                                               const std::vector<uint8_t>& ownMac)
{
    return new EVSEMMEHandler(entity, app, ownMac);
}

void VMMEMessageHandler::CreateEthernetFrame(const uint8_t* source, const uint8_t* destination)
{
    m_buffer.fill(0);
    std::memcpy(m_buffer.data(), destination, 6);
    std::memcpy(m_buffer.data() + 6, source, 6);
    m_buffer[12] = 0x88;
    m_buffer[13] = 0xE1;
}

bool VMMEMessageHandler::SendMessage(const MMEFrame& frame)
{
    const uint32_t mme = frame.GetLength();
    if (mme > kMaxMme || !frame.SerializeToBuffer(m_buffer.data() + MMEFrame::kEthernetHeader, kMaxMme)) {
        m_app.LogMessage(1, "Error sending MME message!", 0);
        return false;
    }
    const int length = int(MMEFrame::kEthernetHeader + mme);
    if (m_app.SendEthernetFrame(length, m_buffer.data()) != length) {
        m_app.LogMessage(1, "Error sending MME message!", 0);
        return false;
    }
    return true;
}

void VMMEMessageHandler::OnSLACStarted(const std::vector<uint8_t>& runId, const std::vector<uint8_t>& pevMac)
{
    m_app.LogMessage(3, "New SLAC session started", 0);
    m_app.IndSlacStarted(runId.data(), pevMac.data());
}

void VMMEMessageHandler::OnSLACFinished(const std::vector<uint8_t>& runId, bool matched)
{
    m_app.LogMessage2(3, "SLAC finished, result : %s", matched ? "OK" : "NOK", nullptr);
    m_app.IndSlacFinished(runId.data(), matched);
}

void VMMEMessageHandler::Send_VS_Set_Key_Req(std::vector<uint8_t>& nmk)
{
    nmk.resize(16, 0);
    std::unique_ptr<MMEFrame> req(MMEFrame::CreateEmpty(MMEFrame::VS_SET_KEY_REQ));
    req->SetParameter(P::EKS, uint8_t(0x01));
    req->SetParameter(P::NMK, nmk);
    req->SetParameter(P::PEKS, uint8_t(0x0F));
    CreateEthernetFrame(m_ownMac.data(), kModemMac.data());
    SendMessage(*req);
}

void VMMEMessageHandler::Send_CM_Set_Key_Req(std::vector<uint8_t>& nmk, const std::vector<uint8_t>& nid)
{
    std::unique_ptr<MMEFrame> req(MMEFrame::CreateEmpty(MMEFrame::CM_SET_KEY_REQ));
    req->SetParameter(P::KEY_TYPE, uint8_t(0x01));
    req->SetParameter(P::PID, uint8_t(0x04));
    Bytes id(nid);
    id.resize(7, 0);
    req->SetParameter(P::NID, id);
    req->SetParameter(P::NEW_EKS, uint8_t(0x01));
    Bytes key(nmk);
    key.resize(16, 0);
    req->SetParameter(P::NEW_KEY, key);
    CreateEthernetFrame(m_ownMac.data(), kModemMac.data());
    SendMessage(*req);
}

// ---- sessions ----------------------------------------------------------------------------------

EVSEMMEHandler::VSLACSession::VSLACSession(EVSEMMEHandler& owner, const std::vector<uint8_t>& id, const Mac& mac)
    : handler(&owner), runId(id), pevMac(mac)
{
    runId.resize(8, 0);
}

EVSEMMEHandler::VSLACSession::~VSLACSession()
{
    for (auto*& t : m_timers)
        if (t) {
            handler->m_entity.RemoveSupervisor(t);
            delete t;
            t = nullptr;
        }
}

void EVSEMMEHandler::VSLACSession::Restart(Timer timer, long eventNumber, uint32_t ms)
{
    if (m_timers[timer]) {
        handler->m_entity.RemoveSupervisor(m_timers[timer]);
        delete m_timers[timer];
    }
    m_timers[timer] = handler->m_entity.CreateSupervisor(eventNumber, ms, *this);
}

void EVSEMMEHandler::VSLACSession::Drop(Timer timer)
{
    if (m_timers[timer]) {
        handler->m_entity.RemoveSupervisor(m_timers[timer]);
        delete m_timers[timer];
        m_timers[timer] = nullptr;
    }
}

void EVSEMMEHandler::VSLACSession::Stop(Timer timer)
{
    if (m_timers[timer])
        m_timers[timer]->Stop();
}

bool EVSEMMEHandler::VSLACSession::Running(Timer timer) const
{
    return m_timers[timer] && m_timers[timer]->IsActive();
}

bool EVSEMMEHandler::VSLACSession::CheckIfExecutionIsPossibleOrDelaySupervisor(VV2GTPEntity::TimeSupervisor** slot,
                                                                               long eventNumber)
{
    if (handler->m_processing <= 0)
        return true;
    // Re-delivered once the message in processing is done.
    if (*slot) {
        handler->m_entity.RemoveSupervisor(*slot);
        delete *slot;
    }
    *slot = handler->m_entity.CreateSupervisor(eventNumber, 1, *this);
    return false;
}

void EVSEMMEHandler::VSLACSession::OnTimerEvent(long eventNumber)
{
    if (!handler || !CheckIfExecutionIsPossibleOrDelaySupervisor(&m_timers[Delay], eventNumber))
        return;
    handler->OnSessionTimer(*this, eventNumber);  // may delete this session
}

// ---- handler -----------------------------------------------------------------------------------

EVSEMMEHandler::EVSEMMEHandler(VV2GTPEntity& entity, VEnvironment& app, const std::vector<uint8_t>& ownMac)
    : VMMEMessageHandler(entity, app, ownMac)
{
}

EVSEMMEHandler::~EVSEMMEHandler()
{
    m_sessions.clear();
    StopPolling();
    delete m_pollTimer;
}

void EVSEMMEHandler::OnTimerEvent(long eventNumber)
{
    if (eventNumber != LinkStatePollTimeout)
        return;
    Send_VS_PL_Lnk_Status_Req();
    if (!m_pollTimer) {
        m_pollTimer = m_entity.CreateSupervisor(LinkStatePollTimeout, m_pollInterval, *this);
        m_pollListed = true;
    } else {
        m_pollTimer->Restart(m_pollInterval);
    }
}

void EVSEMMEHandler::StopPolling()
{
    if (m_pollTimer) {
        m_pollTimer->Stop();
        m_entity.RemoveSupervisor(m_pollTimer);
        m_pollListed = false;
    }
}

// Stopped, given the interval, put back on the entity's list and started; created if missing.
void EVSEMMEHandler::RestartPolling()
{
    if (!m_pollTimer) {
        m_pollTimer = m_entity.CreateSupervisor(LinkStatePollTimeout, m_pollInterval, *this);
    } else {
        m_pollTimer->Stop();
        m_pollTimer->Restart(m_pollInterval);
        m_entity.AddSupervisor(m_pollTimer);
    }
    m_pollListed = true;
}

void EVSEMMEHandler::SetLinkStatePollingInterval(uint16_t ms, bool start)
{
    m_pollInterval = ms;
    if (m_pollTimer) {
        m_pollTimer->Stop();
        m_pollTimer->Restart(ms);
        if (start) {
            m_entity.AddSupervisor(m_pollTimer);
            m_pollListed = true;
        }
    } else if (start) {
        m_pollTimer = m_entity.CreateSupervisor(LinkStatePollTimeout, ms, *this);
        m_pollListed = true;
    }
}

uint8_t EVSEMMEHandler::GetLinkState()
{
    return (m_waitingForLink || m_ampMapExchange) ? 0x00 : m_linkState;
}

void EVSEMMEHandler::Send_VS_PL_Lnk_Status_Req()
{
    if (m_requestOutstanding)
        m_linkState = 0xFF;
    std::unique_ptr<MMEFrame> req(MMEFrame::CreateEmpty(MMEFrame::VS_PL_LNK_STATUS_REQ));
    CreateEthernetFrame(m_ownMac.data(), kModemMac.data());
    SendMessage(*req);
    m_requestOutstanding = true;
}

void EVSEMMEHandler::HanldeLinkStateMessage(uint8_t state)
{
    m_requestOutstanding = false;
    if (state != m_linkState)
        m_app.LogMessage(5, "SLAC: New link state: %i", state);
    m_linkState = state;
    if (!m_waitingForLink) {
        // Only the link of this run's match closes the matching: a link the modem still reports
        // from the vehicle before must not discard the next vehicle's run.
        if (state == 0x01 && !m_ampMapExchange && m_slacStarted && !m_linkEstablished && Matched())
            m_linkEstablished = true;
        return;
    }
    if (state != 0x01)
        return;
    m_ampMapExchange = true;
    m_waitingForLink = false;
    VSLACSession* s = FindSession(bytesOf(m_matchedMac));
    if (!s) {
        m_ampMapExchange = false;
        m_app.LogMessage(3, "SLAC: AmpMap exchange cannot be started, session is already deleted.", 0);
        return;
    }
    if (!s->evseMap.empty() && !s->evseMapSent) {
        Send_CM_Amp_Map_Req(*s, true);
        s->waitVehicleCnf = s->evseMapSent = true;
        m_app.LogMessage(3, "SLAC: Link is up, send AmpMap to EV.", 0);
        s->Restart(VSLACSession::AmpMap, AmpMapCnfEvTimeout, 200);
    } else {
        s->Restart(VSLACSession::AmpMap, AmpMapWaitTimeout, 500);
        m_app.LogMessage(3, "SLAC: Link is up, application did not set AmpMap, start waiting if EV wants to start AmpMap exchange.", 0);
    }
}

bool EVSEMMEHandler::SetEvseAmpMap(const uint8_t* runId, unsigned index, unsigned value)
{
    if (value < 50 || !runId)
        return false;
    VSLACSession* s = FindSession(KeyOf(bytesOf(runId, 8)));
    if (!s || index > s->evseMap.size())
        return false;
    if (index == s->evseMap.size())
        s->evseMap.push_back(uint8_t(value));
    else
        s->evseMap[index] = uint8_t(value);
    return true;
}

void EVSEMMEHandler::Send_CM_Amp_Map_Req(VSLACSession& s, bool toVehicle)
{
    const Bytes* map = &s.evseMap;
    if (!toVehicle) {
        const size_t n = std::max(s.evseMap.size(), s.vehicleMap.size());
        s.combinedMap.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t evse = i < s.evseMap.size() ? s.evseMap[i] : 0;
            s.combinedMap[i] = i < s.vehicleMap.size() ? std::max(evse, s.vehicleMap[i]) : evse;
        }
        map = &s.combinedMap;
    }
    if (map->size() > kMaxAmpMapEntries) {
        m_app.LogMessage(1, "SLAC: AmpMap too long for one frame, not sent: %i", int(map->size()));
        return;
    }
    std::unique_ptr<MMEFrame> req(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_REQ, uint16_t(map->size())));
    for (size_t i = 0; i < map->size(); ++i)
        req->SetAmpMapEntry(i, (*map)[i]);
    CreateEthernetFrame(m_ownMac.data(), toVehicle ? s.pevMac.data() : kModemMac.data());
    SendMessage(*req);
}

void EVSEMMEHandler::Send_CM_Amp_Map_Cnf(VSLACSession& s, bool refuse)
{
    std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_CNF));
    cnf->SetParameter(P::RES_TYPE, uint8_t(refuse || s.evseMap.empty() ? 0x01 : 0x00));
    CreateEthernetFrame(m_ownMac.data(), s.pevMac.data());
    SendMessage(*cnf);
}

void EVSEMMEHandler::OnAmpMapReq(const MMEFrame& frame, const uint8_t* source)
{
    VSLACSession* s = FindSession(bytesOf(source, 6));
    if (!s) {
        m_app.LogMessage(3, "SLAC: CM_Amp_Map_Req received but Session not found!", 0);
        return;
    }
    if (!m_ampMapExchange && !m_waitingForLink)
        return;
    s->Drop(VSLACSession::AmpMap);
    const Bytes amlen = frame.GetParameter(P::AMLEN);
    const size_t n = amlen.size() == 2 ? size_t(amlen[0] | (amlen[1] << 8)) : 0;
    if (n > kMaxAmpMapEntries) {
        // The combined map for the modem could not be carried in one frame.
        m_app.LogMessage(2, "SLAC: AmpMapReq from EV refused, map too long: %i", int(n));
        Send_CM_Amp_Map_Cnf(*s, true);
        return;
    }
    s->vehicleMap.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        s->vehicleMap[i] = frame.GetAmpMapEntry(i);
    m_app.LogMessage(3, "SLAC: AmpMapReq from EV received.", 0);
    s->vehicleMapReceived = true;
    m_app.IndAmpMapReq(s->runId.data(), s->pevMac.data(), uint16_t(n), s->vehicleMap.data());
    Send_CM_Amp_Map_Cnf(*s);
    m_app.LogMessage(3, "SLAC: AmpMapCnf sent to EV.", 0);
    if (s->evseMap.empty())
        return;
    if (!s->evseMapSent) {
        Send_CM_Amp_Map_Req(*s, true);
        s->waitVehicleCnf = s->evseMapSent = true;
        m_app.LogMessage(3, "SLAC: Sending AmpMapReq to EV.", 0);
        s->Restart(VSLACSession::AmpMap, AmpMapCnfEvTimeout, 200);
    } else {
        Send_CM_Amp_Map_Req(*s, false);
        s->waitModemCnf = true;
        m_app.LogMessage(3, "SLAC: Sending AmpMapReq to QCA.", 0);
        s->Restart(VSLACSession::AmpMap, AmpMapCnfModemTimeout, 200);
    }
}

void EVSEMMEHandler::OnAmpMapCnf(const MMEFrame& frame, const uint8_t* source)
{
    const uint8_t resType = byteOf(frame, P::RES_TYPE);
    if (std::memcmp(source, kModemMac.data(), 6) == 0) {
        if (m_linkState != 0x01) {
            m_app.LogMessage(3, "SLAC: CM_Amp_Map_Cnf received but message was not expected because there is no active link!", 0);
            return;
        }
        VSLACSession* s = FindSession(bytesOf(m_matchedMac));
        if (!s || !s->waitModemCnf || !m_ampMapExchange) {
            m_app.LogMessage(3, "SLAC: CM_Amp_Map_Cnf received but message was not expected!", 0);
            return;
        }
        s->waitModemCnf = false;
        s->Stop(VSLACSession::AmpMap);
        m_app.IndAmpMapCnf(s->runId.data(), s->pevMac.data(), resType);
        m_app.LogMessage(3, "SLAC: AmpMapCnf from QCA received.", 0);
        m_ampMapExchange = false;
        return;
    }
    VSLACSession* s = FindSession(bytesOf(source, 6));
    if (!s) {
        m_app.LogMessage(3, "SLAC: CM_Amp_Map_Cnf received but Session not found!", 0);
        return;
    }
    if (!s->waitVehicleCnf || !m_ampMapExchange) {
        m_app.LogMessage(3, "SLAC: CM_Amp_Map_Cnf received but message was not expected!", 0);
        return;
    }
    s->waitVehicleCnf = false;
    m_app.LogMessage(3, "SLAC: AmpMapCnf received from EV.", 0);
    m_app.IndAmpMapCnf(s->runId.data(), s->pevMac.data(), resType);
    if (s->vehicleMapReceived && resType == 0x00) {
        Send_CM_Amp_Map_Req(*s, false);
        s->waitModemCnf = true;
        m_app.LogMessage(3, "SLAC: Sending AmpMapReq to QCA.", 0);
        s->Restart(VSLACSession::AmpMap, AmpMapCnfModemTimeout, 200);
    } else {
        s->Restart(VSLACSession::AmpMap, AmpMapReqTimeout, 400);
    }
}

bool EVSEMMEHandler::SetParameter(SCCMsgParameter id, int value, bool)
{
    if (id == 102) {
        m_toggleCount = uint8_t(value);
        return true;
    }
    if (id == 103) {
        m_validationMode = uint8_t(value);
        return true;
    }
    return false;
}

void EVSEMMEHandler::ResetCommon()
{
    m_slacStarted = m_linkEstablished = m_toggleWindowBusy = false;
    m_toggleCount = 0;
    m_matchedMac.fill(0);
    m_validationMode = 2;
    m_linkState = 0xFF;
    m_requestOutstanding = false;
}

bool EVSEMMEHandler::Start()
{
    ResetCommon();
    StopPolling();
    return true;
}

bool EVSEMMEHandler::Reset(bool stopPolling)
{
    ResetCommon();
    if (stopPolling)
        StopPolling();
    m_sessions.clear();
    // The link phase belongs to the matched session just deleted; left set, it would hide the
    // modem's link state until some later link-up.
    m_waitingForLink = m_ampMapExchange = false;
    return true;
}

bool EVSEMMEHandler::Matched() const
{
    return std::any_of(m_matchedMac.begin(), m_matchedMac.end(), [](uint8_t b) { return b != 0; });
}

void EVSEMMEHandler::SetSlacProcessingActive(bool active)
{
    m_processing = active ? m_processing + 1 : std::max(0, m_processing - 1);
}

bool EVSEMMEHandler::SetNmkAndNid(std::vector<uint8_t>& nmk, std::vector<uint8_t>& nid, bool useVendorRequest,
                                  bool useSetKeyRequest)
{
    if (nmk.size() < m_nmk.size() || nid.size() < 7)
        return false;
    std::copy_n(nmk.begin(), m_nmk.size(), m_nmk.begin());
    m_nid.fill(0);
    std::copy_n(nid.begin(), 7, m_nid.begin());
    if (useVendorRequest) {
        Send_VS_Set_Key_Req(nmk);
        if (!m_pollTimer)
            RestartPolling();
    } else if (useSetKeyRequest) {
        Send_CM_Set_Key_Req(nmk, nid);
        RestartPolling();
    }
    return true;
}

bool EVSEMMEHandler::SetAttnRxEvse(const uint8_t* runId, unsigned index, int offset)
{
    VSLACSession* session = runId ? FindSession(KeyOf(bytesOf(runId, 8))) : nullptr;
    if (!session || index > session->offsets.size())
        return false;
    if (index == session->offsets.size())
        session->offsets.push_back(offset);
    else
        session->offsets[index] = offset;
    return true;
}

uint64_t EVSEMMEHandler::KeyOf(const std::vector<uint8_t>& runId)
{
    return KeyOf(runId.data(), runId.size());
}

uint64_t EVSEMMEHandler::KeyOf(const uint8_t* runId, size_t size)
{
    uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < size ? runId[i] : 0);
    return key;
}

EVSEMMEHandler::VSLACSession* EVSEMMEHandler::FindSession(uint64_t key)
{
    auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

EVSEMMEHandler::VSLACSession* EVSEMMEHandler::FindSession(const MMEFrame& frame)
{
    size_t size = 0;
    const uint8_t* runId = frame.ParameterData(P::RUN_ID, size);
    return FindSession(KeyOf(runId, size));
}

EVSEMMEHandler::VSLACSession* EVSEMMEHandler::FindSession(const std::vector<uint8_t>& pevMac)
{
    return FindSessionByMac(pevMac.data(), pevMac.size());
}

EVSEMMEHandler::VSLACSession* EVSEMMEHandler::FindSessionByMac(const uint8_t* pevMac, size_t size)
{
    if (size != 6)
        return nullptr;
    for (auto& entry : m_sessions)
        if (std::equal(entry.second->pevMac.begin(), entry.second->pevMac.end(), pevMac))
            return entry.second.get();
    return nullptr;
}

bool EVSEMMEHandler::CreateSession(const MMEFrame& frame, const uint8_t* source)
{
    const Bytes runId = frame.GetParameter(P::RUN_ID);
    const uint64_t key = KeyOf(runId);
    const Bytes mac = bytesOf(source, 6);
    if (VSLACSession* existing = FindSession(key)) {
        if (bytesOf(existing->pevMac) == mac) {
            existing->ownsToggleWindow = false;
            m_app.LogMessage(3, "CreateSession(): SLAC session does already exist, use existing session. Existing sessions: %i",
                             int(m_sessions.size()));
            return true;
        }
        m_app.LogMessage(2, "CreateSession(): Received CM_SLAC_Parm_Req with a known RunID but different MAC address, discard message", 0);
        return false;
    }
    while (VSLACSession* old = FindSession(mac)) {
        const Bytes oldRun = old->runId;
        OnSLACFinished(oldRun, false);
        DeleteSession(oldRun);
    }
    if (m_sessions.size() >= kMaxSessions) {
        m_app.LogMessage(2, "CreateSession(): Maximum number of SLAC session has been reached, creation of a new session is not possible. Existing sessions: %i",
                         int(m_sessions.size()));
        return false;
    }
    Mac pevMac{};
    std::copy_n(source, 6, pevMac.begin());
    auto session = std::make_unique<VSLACSession>(*this, runId, pevMac);
    const Bytes sessionRun = session->runId;
    m_sessions.emplace(key, std::move(session));
    OnSLACStarted(sessionRun, mac);
    m_app.LogMessage(3, "CreateSession(): New SLAC session has been created. Existing sessions: %i", int(m_sessions.size()));
    return true;
}

bool EVSEMMEHandler::DeleteSession(const std::vector<uint8_t>& runId)
{
    const size_t n = std::min<size_t>(8, runId.size());
    return m_sessions.erase(KeyOf(Bytes(runId.end() - long(n), runId.end()))) > 0;
}

void EVSEMMEHandler::ClearOtherSessions(const MMEFrame& frame)
{
    const uint64_t keep = KeyOf(frame.GetParameter(P::RUN_ID));
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->first == keep) {
            ++it;
            continue;
        }
        OnSLACFinished(it->second->runId, false);
        it = m_sessions.erase(it);
    }
}

void EVSEMMEHandler::IndicateMessage(MMEFrame::MMType type, const MMEFrame& frame, VSLACSession* s)
{
    switch (type) {
    case MMEFrame::CM_START_ATTEN_CHAR_IND:
        m_app.IndStartAttenCharInd(s->runId.data(), s->pevMac.data(), byteOf(frame, P::NUM_SOUNDS),
                                   byteOf(frame, P::TIME_OUT));
        break;
    case MMEFrame::CM_MNBC_SOUND_IND:
        m_app.IndMNBCSoundInd(s->runId.data(), s->pevMac.data(), byteOf(frame, P::CNT));
        break;
    case MMEFrame::CM_ATTEN_PROFILE_IND:
    {
        size_t macSize = 0;
        m_app.IndAttenProfileInd(frame.ParameterData(P::PEV_MAC, macSize), byteOf(frame, P::NUM_GROUPS));
    }
        break;
    case MMEFrame::CM_ATTEN_CHAR_RSP:
        m_app.IndAttenCharRsp(s->runId.data(), s->pevMac.data(), byteOf(frame, P::RESULT_ATTEN));
        break;
    case MMEFrame::CM_VALIDATE_REQ:
        m_app.IndValidateReq(s->runId.data(), s->pevMac.data(), byteOf(frame, P::TIMER),
                             byteOf(frame, P::RESULT_VALIDATE));
        break;
    case MMEFrame::CM_SET_KEY_CNF:
        m_app.IndCMSetKeyCnf(byteOf(frame, P::RESULT_SET_KEY));
        break;
    case MMEFrame::VS_SET_KEY_CNF:
        m_app.IndVSSetKeyCnf(byteOf(frame, P::MSTATUS));
        break;
    default:
        break;
    }
}

void EVSEMMEHandler::OnMMEMessage(const MMEFrame& frame, const uint8_t* source, const uint8_t* destination)
{
    if (std::memcmp(destination, kBroadcast, 6) != 0 && std::memcmp(destination, m_ownMac.data(), 6) != 0) {
        m_app.LogMessage(2, "SLAC: Received message did not pass the MAC address filter.", 0);
        return;
    }
    const MMEFrame::MMType type = frame.GetMMType();
    if (m_linkEstablished && type != MMEFrame::VS_PL_LNK_STATUS_CNF) {
        m_app.LogMessage(2, "SLAC: Message discarded, there is already an active session. MMEType: %i", int(type));
        return;
    }
    switch (type) {
    case MMEFrame::CM_SET_KEY_CNF:
    case MMEFrame::VS_SET_KEY_CNF:
        IndicateMessage(type, frame, nullptr);
        break;
    case MMEFrame::CM_SLAC_PARM_REQ:
        OnSlacParmReq(frame, source);
        break;
    case MMEFrame::CM_START_ATTEN_CHAR_IND:
        OnStartAttenCharInd(frame, source);
        break;
    case MMEFrame::CM_MNBC_SOUND_IND:
        OnMnbcSoundInd(frame);
        break;
    case MMEFrame::CM_ATTEN_PROFILE_IND:
        OnAttenProfileInd(frame);
        break;
    case MMEFrame::CM_ATTEN_CHAR_RSP:
        OnAttenCharRsp(frame, destination);
        break;
    case MMEFrame::CM_VALIDATE_REQ:
        OnValidateReq(frame, source);
        break;
    case MMEFrame::CM_SLAC_MATCH_REQ:
        OnSlacMatchReq(frame, source, destination);
        break;
    case MMEFrame::CM_AMP_MAP_REQ:
        OnAmpMapReq(frame, source);
        break;
    case MMEFrame::CM_AMP_MAP_CNF:
        OnAmpMapCnf(frame, source);
        break;
    case MMEFrame::VS_PL_LNK_STATUS_CNF:
        if (byteOf(frame, P::MSTATUS) == 0x00)
            HanldeLinkStateMessage(byteOf(frame, P::LINK_STATUS));
        break;
    case MMEFrame::VS_ATTEN_CHAR_IND:
        m_app.LogMessage(2, "SLAC: VS_Atten_Char received! This message is deprecated. CM_Atten_Profile.Ind expected and only this message is handled.", 0);
        break;
    default:
        m_app.LogMessage(2, "SLAC: Unexpected MME message received! MMEType: %i", int(type));
        break;
    }
}

void EVSEMMEHandler::OnSlacParmReq(const MMEFrame& frame, const uint8_t* source)
{
    if (!zeroSecurity(frame)) {
        m_app.LogMessage(2, "SLAC: CM_SLAC_Parm_Req received with invalid parameters set.", 0);
        return;
    }
    if (!CreateSession(frame, source)) {
        m_app.LogMessage(2, "SLAC: New session could not be created discard CM_SLAC_Parm_Req", 0);
        return;
    }
    VSLACSession* session = FindSession(frame);
    if (!session) {
        m_app.LogMessage(2, "SLAC: New session was created but could not be found discard CM_SLAC_Parm_Req", 0);
        return;
    }
    m_linkEstablished = false;
    m_slacStarted = true;
    m_matchedMac.fill(0);
    Send_CM_SLAC_Parm_Cnf(frame, source);
    session->profileSent = session->responseReceived = false;
    session->soundsCounted = session->profilesCounted = 0;
    session->profileSums.clear();
    session->profileCounts.clear();
    session->transmissionsLeft = 3;
    session->Restart(VSLACSession::ParamExchange, MatchSequenceTimeout, 400);
}

void EVSEMMEHandler::OnStartAttenCharInd(const MMEFrame& frame, const uint8_t* source)
{
    VSLACSession* s = FindSession(frame);
    if (!s) {
        m_app.LogMessage(3, "SLAC: CM_Start_Atten_Char_Ind received but Session not found!", 0);
        return;
    }
    if (!zeroSecurity(frame) || byteOf(frame, P::NUM_SOUNDS) == 0) {
        m_app.LogMessage(3, "SLAC: CM_Start_Atten_Char_Ind received but message elements are invalid!", 0);
        return;
    }
    s->Stop(VSLACSession::ParamExchange);
    std::copy_n(source, 6, s->pevMac.begin());
    const uint32_t soundMs = uint32_t(byteOf(frame, P::TIME_OUT)) * 100;
    if (!s->collecting) {
        s->soundsCounted = s->profilesCounted = 0;
        s->profileSums.clear();
        s->profileCounts.clear();
        s->transmissionsLeft = 3;
        s->Restart(VSLACSession::Sound, AttenCharTimeout, soundMs);
        s->collecting = true;
    } else {
        s->transmissionsLeft = 3;
        s->Restart(VSLACSession::Sound, AttenCharTimeout, soundMs);
    }
    IndicateMessage(MMEFrame::CM_START_ATTEN_CHAR_IND, frame, s);
}

void EVSEMMEHandler::OnMnbcSoundInd(const MMEFrame& frame)
{
    VSLACSession* s = FindSession(frame);
    if (!s || (!s->collecting && s->soundsCounted == 0)) {
        m_app.LogMessage(3, "SLAC: CM_MNBC_Sound_Ind received but Session not found!", 0);
        return;
    }
    if (!zeroSecurity(frame) || !frame.ParameterIsZero(P::SENDER_ID) || !frame.ParameterIsZero(P::RESERVED)) {
        m_app.LogMessage(3, "SLAC: CM_MNBC_Sound_Ind received but message elements are invalid!", 0);
        return;
    }
    IndicateMessage(MMEFrame::CM_MNBC_SOUND_IND, frame, s);
    if (s->collecting) {
        ++s->soundsCounted;
        if (byteOf(frame, P::CNT) == 0)
            s->collecting = false;
    }
}

void EVSEMMEHandler::OnAttenProfileInd(const MMEFrame& frame)
{
    size_t macSize = 0;
    VSLACSession* s = FindSessionByMac(frame.ParameterData(P::PEV_MAC, macSize), macSize);
    if (!s) {
        m_app.LogMessage(3, "SLAC: CM_Atten_Profile_Ind received but Session not found!", 0);
        return;
    }
    if (s->profileSent) {
        m_app.LogMessage(3, "SLAC: CM_Atten_Profile_Ind received after CM_Atten_Char_Ind was already sent!", 0);
        return;
    }
    ++s->profilesCounted;
    const size_t groups = byteOf(frame, P::NUM_GROUPS);
    if (s->profileSums.size() < groups) {
        s->profileSums.resize(groups, 0);
        s->profileCounts.resize(groups, 0);
    }
    for (size_t i = 0; i < groups; ++i) {
        s->profileSums[i] += frame.GetAAG(i);
        s->profileCounts[i] += 1;
    }
    IndicateMessage(MMEFrame::CM_ATTEN_PROFILE_IND, frame, s);
    if (!s->collecting && s->profilesCounted == s->soundsCounted && s->Running(VSLACSession::Sound)) {
        s->Stop(VSLACSession::Sound);
        s->OnTimerEvent(AttenCharTimeout);
    }
}

void EVSEMMEHandler::OnAttenCharRsp(const MMEFrame& frame, const uint8_t* destination)
{
    if (std::memcmp(destination, m_ownMac.data(), 6) != 0) {
        m_app.LogMessage(2, "SLAC: CM_Atten_Char_Rsp as Broadcast received! Message ignored.", 0);
        return;
    }
    VSLACSession* s = FindSession(frame);
    if (!s) {
        m_app.LogMessage(3, "SLAC: CM_Atten_Char_Rsp received but Session not found!", 0);
        return;
    }
    const Bytes respId = frame.GetParameter(P::RESP_ID);
    if (!MMEFrame::VectorIsZero(respId) || !MMEFrame::VectorIsZero(frame.GetParameter(P::SOURCE_ID))
        || frame.GetParameter(P::SOURCE_ADDRESS) != bytesOf(s->pevMac) || !zeroSecurity(frame)
        || byteOf(frame, P::RESULT_ATTEN) != 0x00 || !s->profileSent) {
        m_app.LogMessage(3, "SLAC: CM_Atten_Char_Rsp received but message elements are invalid or message was not expected!", 0);
        return;
    }
    std::copy_n(respId.begin(), std::min(respId.size(), s->pevId.size()), s->pevId.begin());
    s->responseReceived = true;
    s->Stop(VSLACSession::Sound);
    s->Stop(VSLACSession::Response);
    IndicateMessage(MMEFrame::CM_ATTEN_CHAR_RSP, frame, s);
    s->profileSums.clear();
    s->profileCounts.clear();
    s->collecting = false;
    s->soundsCounted = s->profilesCounted = 0;
    s->Restart(VSLACSession::MatchSession, MatchSessionTimeout, 10000);
}

void EVSEMMEHandler::OnValidateReq(const MMEFrame& frame, const uint8_t* source)
{
    VSLACSession* s = FindSession(bytesOf(source, 6));
    if (!s) {
        m_app.LogMessage(3, "SLAC: CM_Validate_Req received but Session not found!", 0);
        return;
    }
    if (byteOf(frame, P::SIGNAL_TYPE) != 0x00 || !s->responseReceived) {
        m_app.LogMessage(2, "SLAC: CM_Validate_Req received but message elements are invalid or message was not expected!", 0);
        return;
    }
    for (auto t : {VSLACSession::MatchSession, VSLACSession::Sound, VSLACSession::Response, VSLACSession::ValidateRepeat})
        s->Stop(t);
    IndicateMessage(MMEFrame::CM_VALIDATE_REQ, frame, s);
    auto answer = [&](bool ready, bool failure) {
        s->lastTimer = 0;
        s->lastReady = ready;
        s->lastFailure = failure;
        Send_CM_Validate_Cnf(0, source, ready, failure);
    };
    if (byteOf(frame, P::RESULT_VALIDATE) != 0x01) {
        answer(false, true);
        OnSLACFinished(s->runId, false);
        return;
    }
    const uint8_t timer = byteOf(frame, P::TIMER);
    if (m_toggleWindowBusy || timer == 0) {
        answer(!m_toggleWindowBusy, false);
        s->Restart(VSLACSession::ValidateRepeat, ValidateRepeatTimeout, 400);
        s->repeatsLeft = 2;
        return;
    }
    m_toggleWindowBusy = true;
    s->ownsToggleWindow = true;
    s->toggleTimer = timer;
    s->Restart(VSLACSession::ToggleWindow, ToggleWindowTimeout, uint32_t(timer) * 100);
}

void EVSEMMEHandler::OnSlacMatchReq(const MMEFrame& frame, const uint8_t* source, const uint8_t* destination)
{
    if (std::memcmp(destination, m_ownMac.data(), 6) != 0) {
        m_app.LogMessage(2, "SLAC: CM_SLAC_Match_Req as Broadcast received! Message ignored.", 0);
        return;
    }
    VSLACSession* s = FindSession(frame);
    if (!s) {
        m_app.LogMessage(2, "SLAC: CM_SLAC_Match_Req received but Session not found.", 0);
        return;
    }
    const Bytes reserved = frame.GetParameter(P::RESERVED);
    if (!MMEFrame::VectorIsZero(frame.GetParameter(P::PEV_ID)) || frame.GetParameter(P::PEV_MAC) != bytesOf(s->pevMac)
        || !MMEFrame::VectorIsZero(frame.GetParameter(P::EVSE_ID)) || frame.GetParameter(P::EVSE_MAC) != bytesOf(m_ownMac)
        || reserved.size() < 6 || !MMEFrame::VectorIsZero(Bytes(reserved.begin(), reserved.begin() + 6))
        || !zeroSecurity(frame) || !s->responseReceived) {
        m_app.LogMessage(2, "SLAC: CM_SLAC_Match_Req received but message elements are invalid or message was not expected!", 0);
        return;
    }
    s->Stop(VSLACSession::ValidateRepeat);
    s->Stop(VSLACSession::MatchSession);
    Send_CM_SLAC_Match_Cnf(*s);
    OnSLACFinished(s->runId, true);
    ClearOtherSessions(frame);
    std::copy_n(source, 6, m_matchedMac.begin());
    RestartPolling();
    m_waitingForLink = true;
    m_ampMapExchange = false;
    m_app.LogMessage(3, "SLAC: Match finished, enabled waiting for AmpMap.", 0);
}

void EVSEMMEHandler::OnSessionTimer(VSLACSession& s, long eventNumber)
{
    switch (eventNumber) {
    case MatchSequenceTimeout: {
        const Bytes runId = s.runId;
        OnSLACFinished(runId, false);
        DeleteSession(runId);
        m_app.LogMessage(2, "SLAC: Vehicle did not sent the CM_ATTEN_CHAR.IND within the TT_match_sequence timeout! Active session left: %i",
                         int(m_sessions.size()));
        break;
    }
    case AttenCharTimeout:
        s.collecting = false;
        if (s.transmissionsLeft > 0) {
            s.Restart(VSLACSession::Response, AttenCharTimeout, 200);
            Send_CM_Atten_Char_Ind(s);
            s.Stop(VSLACSession::Sound);
            --s.transmissionsLeft;
        } else {
            s.Stop(VSLACSession::Response);
            s.transmissionsLeft = 3;
            const Bytes runId = s.runId;
            OnSLACFinished(runId, false);
            m_app.LogMessage(2, "SLAC: Vehicle not responding to CM_Atten_Char_Ind!", 0);
            DeleteSession(runId);
        }
        break;
    case MatchSessionTimeout: {
        const Bytes runId = s.runId;
        OnSLACFinished(runId, false);
        m_app.LogMessage(2, "SLAC: Vehicle did not sent the CM_SLAC_MATCH.REQ within the TT_match_session timeout!", 0);
        DeleteSession(runId);
        break;
    }
    case ToggleWindowTimeout:
        s.lastTimer = s.toggleTimer;
        s.lastReady = true;
        s.lastFailure = false;
        Send_CM_Validate_Cnf(s.toggleTimer, s.pevMac.data(), true, false);
        if (s.ownsToggleWindow) {
            m_toggleCount = 0;
            s.ownsToggleWindow = false;
            m_toggleWindowBusy = false;
        }
        break;
    case ValidateRepeatTimeout:
        if (s.repeatsLeft == 0) {
            OnSLACFinished(s.runId, false);
            break;
        }
        Send_CM_Validate_Cnf(s.lastTimer, s.pevMac.data(), s.lastReady, s.lastFailure);
        s.Restart(VSLACSession::ValidateRepeat, ValidateRepeatTimeout, 400);
        --s.repeatsLeft;
        break;
    case AmpMapWaitTimeout:
    case AmpMapReqTimeout:
    case AmpMapCnfEvTimeout:
    case AmpMapCnfModemTimeout:
        s.Stop(VSLACSession::AmpMap);
        m_waitingForLink = m_ampMapExchange = false;
        if (eventNumber == AmpMapWaitTimeout)
            m_app.LogMessage(3, "SLAC: AmpMap exchange skipped, EV did not sent an AmpMap and application has not provided an AmpMap.", 0);
        else if (eventNumber == AmpMapReqTimeout)
            m_app.LogMessage(3, "SLAC: AmpMap exchange skipped, EV did not sent an AmpMapReq.", 0);
        else if (eventNumber == AmpMapCnfEvTimeout) {
            s.waitVehicleCnf = false;
            m_app.LogMessage(3, "SLAC: AmpMap exchange skipped, EV did not sent an AmpMapCnf.", 0);
        } else {
            s.waitModemCnf = false;
            m_app.LogMessage(3, "SLAC: AmpMap exchange skipped, QCA did not sent an AmpMapCnf.", 0);
        }
        break;
    default:
        break;
    }
}

void EVSEMMEHandler::Send_CM_SLAC_Parm_Cnf(const MMEFrame& request, const uint8_t* destination)
{
    std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_PARM_CNF));
    cnf->SetParameter(P::M_SOUND_TARGET, bytesOf(kBroadcast, 6));
    cnf->SetParameter(P::NUM_SOUNDS, m_soundCount);
    cnf->SetParameter(P::TIME_OUT, m_soundTimeOut);
    cnf->SetParameter(P::RESP_TYPE, uint8_t(0x01));
    cnf->SetParameter(P::FORWARDING_STA, bytesOf(destination, 6));
    cnf->SetParameter(P::RUN_ID, request.GetParameter(P::RUN_ID));
    CreateEthernetFrame(m_ownMac.data(), destination);
    SendMessage(*cnf);
}

void EVSEMMEHandler::Send_CM_Atten_Char_Ind(VSLACSession& s)
{
    const uint8_t groups = uint8_t(s.profileSums.size());
    std::vector<uint8_t> attenuation(groups);
    const bool withOffsets = s.offsets.size() >= groups;
    for (size_t i = 0; i < groups; ++i) {
        const double average = s.profileCounts[i] ? std::floor(double(s.profileSums[i]) / s.profileCounts[i] + 0.5) : 0.0;
        const int value = int(uint8_t(unsigned(average)));
        attenuation[i] = uint8_t(withOffsets ? (value + s.offsets[i]) & 0xFF : value);
    }
    std::unique_ptr<MMEFrame> ind(MMEFrame::CreateEmpty(MMEFrame::CM_ATTEN_CHAR_IND, groups));
    ind->SetParameter(P::SOURCE_ADDRESS, bytesOf(s.pevMac));
    ind->SetParameter(P::RUN_ID, s.runId);
    ind->SetParameter(P::SOURCE_ID, bytesOf(m_evseId));
    ind->SetParameter(P::RESP_ID, bytesOf(m_evseId));
    ind->SetParameter(P::NUM_SOUNDS, s.soundsCounted);
    for (size_t i = 0; i < groups; ++i)
        ind->SetAAG(i, attenuation[i]);
    CreateEthernetFrame(m_ownMac.data(), s.pevMac.data());
    SendMessage(*ind);
    s.collecting = false;
    s.profileSent = true;
    s.responseReceived = false;
    m_app.IndAttenCharInd(s.runId.data(), s.soundsCounted, groups, attenuation.data());
}

void EVSEMMEHandler::Send_CM_Validate_Cnf(uint8_t timer, const uint8_t* destination, bool ready, bool failure)
{
    uint8_t toggles = 0, result;
    if (failure)
        result = 0x03;
    else if (!ready)
        result = 0x00;
    else if (timer > 0) {
        toggles = m_toggleCount;
        result = m_toggleCount > 0 ? 0x02 : 0x03;
    } else
        result = m_validationMode == 0 ? 0x03 : m_validationMode == 1 ? 0x04 : 0x01;
    std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_VALIDATE_CNF));
    cnf->SetParameter(P::TOGGLE_NUM, toggles);
    cnf->SetParameter(P::RESULT_VALIDATE, result);
    CreateEthernetFrame(m_ownMac.data(), destination);
    SendMessage(*cnf);
}

void EVSEMMEHandler::Send_CM_SLAC_Match_Cnf(VSLACSession& s)
{
    std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_SLAC_MATCH_CNF));
    cnf->SetParameter(P::MVF_LENGTH, Bytes{0x56, 0x00});
    cnf->SetParameter(P::PEV_ID, bytesOf(s.pevId));
    cnf->SetParameter(P::PEV_MAC, bytesOf(s.pevMac));
    cnf->SetParameter(P::EVSE_ID, bytesOf(m_evseId));
    cnf->SetParameter(P::EVSE_MAC, bytesOf(m_ownMac));
    cnf->SetParameter(P::RUN_ID, s.runId);
    cnf->SetParameter(P::NID, bytesOf(m_nid));
    cnf->SetParameter(P::NMK, bytesOf(m_nmk));
    CreateEthernetFrame(m_ownMac.data(), s.pevMac.data());
    SendMessage(*cnf);
}
