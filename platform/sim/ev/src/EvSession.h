// The vehicle's ISO 15118-2 AC session with external payment, from the handshake to
// SessionStop: responses and time in, requests, control-pilot changes and report lines out.
// The caller owns the connection and the clock, runs the pilot hook and calls tick() at
// deadline().
#pragma once

#include "EvMessages.h"

#include <optional>
#include <string>
#include <vector>

namespace evsim {

struct EvConfig
{
    Bytes evccId;          // the vehicle's MAC address
    int chargeSeconds = 10; // 0: until stop()
    EvChargeParameters parameters;
};

struct Output
{
    std::vector<std::string> lines; // report lines, without the program's prefix
    Bytes send;                     // EXI of the next request; empty when none
    Message sent = Message::Other;  // which request that is
    char pilot = 0;                 // 'C' or 'B': set the control pilot, then call pilotDone()
};

class CEvSession
{
public:
    // The standard's limits for the vehicle.
    static constexpr int64_t kOngoingTimeoutMs = 60000;
    static constexpr int64_t kOngoingRepeatMs = 250;
    static constexpr int64_t kStatusIntervalMs = 1000;
    static int64_t responseTimeoutMs(Message request);

    explicit CEvSession(EvConfig config);

    Output start(int64_t nowMs);
    Output received(const uint8_t* exi, size_t length, int64_t nowMs);
    Output tick(int64_t nowMs);
    Output pilotDone(bool ok, const std::string& detail, int64_t nowMs);
    // An orderly stop (a signal): PowerDelivery Stop and SessionStop once charging; before
    // charging the session ends as failed. A second stop fails at once.
    Output stop(const std::string& why, int64_t nowMs);
    // The connection failed or the caller's overall time ran out.
    Output abort(const std::string& what, const std::string& why);

    // When tick() has work next; none while a pilot change is pending or once finished.
    std::optional<int64_t> deadline() const;
    bool finished() const { return m_phase == Phase::Complete || m_phase == Phase::Failed; }
    bool succeeded() const { return m_phase == Phase::Complete; }

private:
    enum class Phase {
        Idle,
        Setup, // handshake to charge parameters
        PowerDeliveryStart,
        Charging,
        PowerDeliveryStop,
        SessionStop,
        Complete,
        Failed,
    };

    void send(Output& out, Message request, int64_t now);
    void fail(Output& out, const std::string& what, const std::string& why);
    void schedule(Message request, int64_t at);
    void nextInCharging(Output& out, int64_t now);
    void beginStop(Output& out, int64_t now);
    void repeatWhileOngoing(Output& out, Message request, int64_t since, int64_t now);
    void onResponse(Output& out, const Response& r, int64_t now);
    void afterStatus(Output& out, const Response& r, int64_t now);

    EvConfig m_config;
    Phase m_phase = Phase::Idle;
    Bytes m_sessionId;
    uint16_t m_serviceId = 1;
    EnergyTransferMode m_mode = AcThreePhase;
    uint8_t m_tupleId = 0;
    ChargeProgress m_progress = Start;

    Message m_expected = Message::Other; // the response awaited
    int64_t m_responseDeadline = 0;
    Message m_scheduled = Message::Other; // a request to send at m_scheduledAt
    int64_t m_scheduledAt = 0;
    char m_pilotPending = 0;
    bool m_stateC = false;
    bool m_stopRequested = false;
    int64_t m_ongoingSince = 0;
    int64_t m_chargeStart = 0;
    int64_t m_lastStatusSent = 0;
    MeterInfo m_receiptMeter; // echoed by MeteringReceiptReq
};

} // namespace evsim
