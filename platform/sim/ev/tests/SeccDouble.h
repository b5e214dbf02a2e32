// A scripted SECC for evsim's tests: the discovery responder and a V2GTP server (TCP or TLS)
// that decodes each request with the codec, checks it and answers as its script says.
#pragma once

#include "EvMessages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace evsimtest {

using evsim::Bytes;
using evsim::Message;

// The station's values in its responses.
struct SeccValues
{
    std::string evseId = "DE*EVS*E1";
    std::vector<uint32_t> paymentOptions{evsim::ExternalPayment};
    std::vector<uint32_t> energyModes{evsim::AcSinglePhase, evsim::AcThreePhase};
    uint16_t chargeServiceId = 1;
    uint8_t tupleId = 7;
    std::string meterId = "MTR-1";
};

// One response's variable part.
struct Answer
{
    uint32_t code = 0;
    uint32_t processing = evsim::Finished;
    uint32_t notification = evsim::NoNotification;
    std::optional<uint64_t> meterWh;
    bool receiptRequired = false;
};

// The response to a request of that kind, as a station encodes it.
Bytes response(Message request, const Bytes& sessionId, const Answer& answer, const SeccValues& values = {});

// What a request was: "PowerDeliveryReq Start tuple=7" and the like; violations of what the
// double expects from a vehicle go to *problem.
struct Request
{
    Message message = Message::Other;
    std::string text;
    Bytes sessionId;
};
bool decodeRequest(const Bytes& exi, bool handshake, Request* out, std::string* problem);

struct Script
{
    bool tls = false;
    std::string certificate, key; // PEM files for TLS
    bool answerSdp = true;
    std::optional<uint8_t> sdpSecurity; // else the one asked for
    int authorizationOngoing = 0;
    int chargeParameterOngoing = 0;
    std::string failAt; // a request name: answered with failCode
    uint32_t failCode = 4; // FAILED
    std::string silentAt; // a request name: never answered
    int stopChargingAt = 0; // the ChargingStatusRes of that number asks to stop
    uint64_t meterStart = 10000;
    uint64_t meterStep = 7;
    std::string pilotFile; // its last line is recorded with every request
};

class CSeccDouble
{
public:
    static constexpr uint64_t kSessionId = 0x1A2B3C4D5E6F7081ull;

    // Binds the discovery port on the link and a listener on its address.
    CSeccDouble(Script script, const std::string& link, const std::string& address, SeccValues values = {});
    ~CSeccDouble();

    bool ready() const { return m_ready; }
    // "SessionSetupReq evcc=..." in arrival order; with a pilot file " @C" and the like.
    std::vector<std::string> requests() const;
    std::vector<std::string> problems() const;
    std::vector<uint8_t> sdpSecurities() const;
    int count(const std::string& prefix) const;

private:
    void run();
    void serve(int fd);
    void onDatagram();
    bool handle(const Bytes& payload, Bytes* answer);
    void note(std::vector<std::string>& list, const std::string& text);

    Script m_script;
    SeccValues m_values;
    std::string m_address;
    unsigned m_index = 0;
    int m_udp = -1;
    int m_listener = -1;
    uint16_t m_port = 0;
    bool m_ready = false;
    bool m_handshakeDone = false;
    int m_authorizations = 0;
    int m_chargeParameters = 0;
    int m_statuses = 0;
    uint64_t m_meter = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_problems;
    std::vector<uint8_t> m_sdpSecurities;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace evsimtest
