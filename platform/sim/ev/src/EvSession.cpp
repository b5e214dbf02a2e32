/*
 * Drives the vehicle's charging session as a state machine that does no I/O and reads no clock:
 * calls bring in events and times, and the returned Output holds report lines, the next request
 * and any pilot change. One request is open at a time: send() records it in m_expected, received()
 * checks the answer against it and onResponse() picks the next step. A request that has to wait is
 * parked by schedule() until tick() releases it. A failure of a running session goes through
 * fail(), which also opens S2 if it was closed. A pending pilot change holds back tick() and
 * deadline() until pilotDone().
 */
#include "EvSession.h"

#include <algorithm>
#include <cstdio>

namespace evsim {

namespace {

// %g drops trailing zeros and keeps six significant digits, so 32.0 prints as 32 and 16.5 as 16.5.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// " code=..." for the OK variants that say more than OK.
std::string codeSuffix(const Response& r)
{
    if (r.message == Message::AppProtocol)
        return std::string(" code=") + appProtocolCodeName(r.code);
    return r.code == 0 ? std::string() : std::string(" code=") + responseCodeName(r.code);
}

// The separator is chosen by whether anything has been written yet, so two values give "a,b" with
// no leading comma. An empty list gives "-", which keeps the report field from being blank.
template <class T, class F> std::string joined(const std::vector<T>& values, F name)
{
    std::string out;
    for (const T& v : values)
        out += (out.empty() ? "" : ",") + std::string(name(v));
    return out.empty() ? "-" : out;
}

bool contains(const std::vector<uint32_t>& values, uint32_t v)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

// Both waiting variants mean the same request is to be repeated. Any other value, Finished
// included, lets the session move on.
bool ongoing(uint32_t processing)
{
    return processing == Ongoing || processing == OngoingWaitingForCustomer;
}

} // namespace

int64_t CEvSession::responseTimeoutMs(Message request)
{
    // The vehicle's message time-outs: 5 s for PowerDelivery, 2 s for the rest of an AC session.
    return request == Message::PowerDelivery ? 5000 : 2000;
}

CEvSession::CEvSession(EvConfig config) : m_config(std::move(config)) {}

// Works only from Idle: a second call returns an empty Output and leaves the running session
// alone.
Output CEvSession::start(int64_t nowMs)
{
    Output out;
    if (m_phase != Phase::Idle)
        return out;
    m_phase = Phase::Setup;
    send(out, Message::AppProtocol, nowMs);
    return out;
}

// Encodes the request from the values gathered so far, then opens it: from here m_expected names
// the only response received() accepts and the deadline starts to run. Sent at 1000, an ordinary
// request expires at 3000 and a PowerDelivery at 6000. Set m_progress before calling this for
// PowerDelivery, because both the encoding and the pilot state depend on it.
void CEvSession::send(Output& out, Message request, int64_t now)
{
    Bytes exi;
    switch (request) {
    case Message::AppProtocol: exi = encodeAppProtocolReq(); break;
    case Message::SessionSetup: exi = encodeSessionSetupReq(m_config.evccId); break;
    case Message::ServiceDiscovery: exi = encodeServiceDiscoveryReq(m_sessionId); break;
    case Message::PaymentServiceSelection: exi = encodePaymentServiceSelectionReq(m_sessionId, m_serviceId); break;
    case Message::Authorization: exi = encodeAuthorizationReq(m_sessionId); break;
    case Message::ChargeParameterDiscovery:
        exi = encodeChargeParameterDiscoveryReq(m_sessionId, m_mode, m_config.parameters);
        break;
    case Message::PowerDelivery: exi = encodePowerDeliveryReq(m_sessionId, m_progress, m_tupleId); break;
    case Message::ChargingStatus:
        exi = encodeChargingStatusReq(m_sessionId);
        // Taken when the request goes out, not when the answer comes, so response time does not
        // stretch the status interval.
        m_lastStatusSent = now;
        break;
    case Message::MeteringReceipt: exi = encodeMeteringReceiptReq(m_sessionId, m_tupleId, m_receiptMeter); break;
    case Message::SessionStop: exi = encodeSessionStopReq(m_sessionId); break;
    case Message::Other: break;
    }
    // Nothing has been opened yet at this point, so a failed encoding leaves no expected response
    // or pilot change behind. Message::Other ends here too, as it encodes nothing.
    if (exi.empty()) {
        fail(out, requestName(request), "cannot be encoded");
        return;
    }
    out.send = std::move(exi);
    out.sent = request;
    m_expected = request;
    m_responseDeadline = now + responseTimeoutMs(request);
    if (request == Message::PowerDelivery) {
        // S2 closes as the start goes out and opens as the stop does: the station closes its
        // contactor once it sees state C before it answers the start, and answers the stop once
        // the vehicle has left state C.
        m_stateC = m_progress == Start;
        // The request and the pilot change leave in the same Output. While this is set, tick()
        // does nothing, so a slow pilot hook cannot trigger the response time-out before
        // pilotDone() is called.
        m_pilotPending = m_stateC ? 'C' : 'B';
        out.pilot = m_pilotPending;
    }
}

// Ends the session: drops a request already placed in out, and clears both the awaited and the
// scheduled message so that nothing follows. Lines already in out stay. Clearing m_stateC makes
// the request for state B go out once. The caller still has to carry out that pilot change
// although finished() is already true.
void CEvSession::fail(Output& out, const std::string& what, const std::string& why)
{
    out.lines.push_back("FAILED " + what + ": " + why);
    out.send.clear();
    m_phase = Phase::Failed;
    m_expected = Message::Other;
    m_scheduled = Message::Other;
    // The vehicle opens S2 again whatever went wrong.
    if (m_stateC) {
        m_stateC = false;
        m_pilotPending = 'B';
        out.pilot = 'B';
    }
}

void CEvSession::schedule(Message request, int64_t at)
{
    m_scheduled = request;
    m_scheduledAt = at;
}

// Checks run from the outside in: the stream decodes, it is the awaited message, it belongs to
// this session, and its code is OK. The first check that does not hold ends the session, and a
// message after the end is ignored.
Output CEvSession::received(const uint8_t* exi, size_t length, int64_t nowMs)
{
    Output out;
    if (finished())
        return out;
    if (m_expected == Message::Other) {
        fail(out, "V2GTP", "a message while no request is open");
        return out;
    }
    const char* name = responseName(m_expected);
    Response r;
    std::string error;
    if (!decodeResponse(exi, length, m_expected == Message::AppProtocol, &r, &error)) {
        fail(out, name, error);
        return out;
    }
    if (r.message != m_expected) {
        fail(out, name,
             r.message == Message::Other ? "received body element " + std::to_string(r.bodyId)
                                         : std::string("received ") + responseName(r.message));
        return out;
    }
    // The handshake carries no session id, and SessionSetup is the response that assigns it, so
    // there is nothing to compare for these two.
    if (m_expected != Message::AppProtocol && m_expected != Message::SessionSetup && r.sessionId != m_sessionId) {
        fail(out, name, "session id " + hex(r.sessionId) + ", expected " + hex(m_sessionId));
        return out;
    }
    if (!r.ok) {
        fail(out, name, r.message == Message::AppProtocol ? appProtocolCodeName(r.code) : responseCodeName(r.code));
        return out;
    }
    // Has to come before onResponse(), which usually opens the next request through send().
    // Cleared afterwards, it would wipe out that new expectation.
    m_expected = Message::Other;
    onResponse(out, r, nowMs);
    return out;
}

// Takes a response that received() has already matched and found OK. Each case stores what later
// requests need before it calls send(), since send() encodes from the members. A case that finds a
// required value missing calls fail() and returns without sending.
void CEvSession::onResponse(Output& out, const Response& r, int64_t now)
{
    const std::string head = std::string(responseName(r.message)) + " OK" + codeSuffix(r);
    switch (r.message) {
    case Message::AppProtocol:
        // An absent optional compares unequal to a value, so this catches a missing id as well as
        // a wrong one, and the dereference below is reached only with an id present.
        if (r.schemaId != kSchemaId) {
            fail(out, responseName(r.message),
                 r.schemaId ? "schema id " + std::to_string(*r.schemaId) + ", offered " + std::to_string(kSchemaId)
                            : "no schema id");
            return;
        }
        out.lines.push_back(head + " schema=" + std::to_string(*r.schemaId));
        send(out, Message::SessionSetup, now);
        return;
    case Message::SessionSetup:
        // An empty or all-zero id counts as none assigned. The stored id goes into every later
        // request and is compared with every later response.
        if (r.sessionId.empty() || std::all_of(r.sessionId.begin(), r.sessionId.end(), [](uint8_t b) { return b == 0; })) {
            fail(out, responseName(r.message), "no session id assigned");
            return;
        }
        m_sessionId = r.sessionId;
        out.lines.push_back(head + " evseid=" + printable(r.evseId) + " session=" + hex(m_sessionId));
        send(out, Message::ServiceDiscovery, now);
        return;
    case Message::ServiceDiscovery: {
        const std::string offered = " payment=" + joined(r.paymentOptions, paymentOptionName) +
                                    " modes=" + joined(r.energyModes, energyModeName);
        if (!contains(r.paymentOptions, ExternalPayment)) {
            fail(out, responseName(r.message), "no ExternalPayment offered," + offered);
            return;
        }
        // Three-phase wins whatever the order of the list: an offer of 0 and 1 selects
        // AcThreePhase, an offer of 0 alone selects AcSinglePhase.
        if (contains(r.energyModes, AcThreePhase)) {
            m_mode = AcThreePhase;
        } else if (contains(r.energyModes, AcSinglePhase)) {
            m_mode = AcSinglePhase;
        } else {
            fail(out, responseName(r.message), "no AC energy transfer mode offered," + offered);
            return;
        }
        m_serviceId = r.chargeServiceId;
        out.lines.push_back(head + offered + " service=" + std::to_string(m_serviceId));
        send(out, Message::PaymentServiceSelection, now);
        return;
    }
    case Message::PaymentServiceSelection:
        out.lines.push_back(head + " payment=ExternalPayment");
        // Starts the waiting period for authorization here, once, so that repeated requests do not
        // extend it.
        m_ongoingSince = now;
        send(out, Message::Authorization, now);
        return;
    case Message::Authorization:
        out.lines.push_back(head + " processing=" + processingName(r.processing));
        if (ongoing(r.processing)) {
            repeatWhileOngoing(out, Message::Authorization, m_ongoingSince, now);
            return;
        }
        // Charge parameters get a waiting period of their own. Without this reset, time spent on
        // authorization would count against it.
        m_ongoingSince = now;
        send(out, Message::ChargeParameterDiscovery, now);
        return;
    case Message::ChargeParameterDiscovery: {
        if (ongoing(r.processing)) {
            out.lines.push_back(head + " processing=" + processingName(r.processing));
            repeatWhileOngoing(out, Message::ChargeParameterDiscovery, m_ongoingSince, now);
            return;
        }
        // The tuple list and the AC parameters are required only of a finished answer, so these
        // checks come after the Ongoing case has returned.
        if (r.tupleIds.empty()) {
            fail(out, responseName(r.message), "no SAScheduleTuple");
            return;
        }
        if (!r.acChargeParameter) {
            fail(out, responseName(r.message), "no AC_EVSEChargeParameter");
            return;
        }
        m_tupleId = r.tupleIds.front();
        out.lines.push_back(head + " processing=Finished tuple=" + std::to_string(m_tupleId) +
                            " evse_max_a=" + (r.evseMaxCurrent ? number(*r.evseMaxCurrent) : "-") +
                            " nominal_v=" + (r.evseNominalVoltage ? number(*r.evseNominalVoltage) : "-") +
                            " mode=" + energyModeName(m_mode));
        // Phase and progress change before send(), which reads m_progress to encode the request
        // and to ask for state C.
        m_phase = Phase::PowerDeliveryStart;
        m_progress = Start;
        send(out, Message::PowerDelivery, now);
        return;
    }
    case Message::PowerDelivery:
        // One message serves both ends of charging, and m_progress tells which request this
        // answers. Charging time counts from the answer to the start, not from its sending.
        if (m_progress == Start) {
            out.lines.push_back(head + " start");
            m_phase = Phase::Charging;
            m_chargeStart = now;
            nextInCharging(out, now);
        } else {
            out.lines.push_back(head + " stop");
            m_phase = Phase::SessionStop;
            send(out, Message::SessionStop, now);
        }
        return;
    case Message::ChargingStatus:
    case Message::MeteringReceipt:
        afterStatus(out, r, now);
        return;
    case Message::SessionStop:
        out.lines.push_back(head);
        out.lines.push_back("session complete");
        m_phase = Phase::Complete;
        return;
    case Message::Other:
        return;
    }
}

// The limit is tested when an Ongoing answer arrives, against the first request of the series.
// With since at 1000, an answer at 60999 schedules a repeat for 61249, and one at 61000 fails.
void CEvSession::repeatWhileOngoing(Output& out, Message request, int64_t since, int64_t now)
{
    if (now - since >= kOngoingTimeoutMs) {
        fail(out, responseName(request), "EVSEProcessing still Ongoing after " + std::to_string(kOngoingTimeoutMs / 1000) + " s");
        return;
    }
    schedule(request, now + kOngoingRepeatMs);
}

// Shared by status and receipt answers, since either may carry a stop notification or find a stop
// requested meanwhile. The stop is tested first, so it takes precedence over a receipt and over
// the next status.
void CEvSession::afterStatus(Output& out, const Response& r, int64_t now)
{
    if (r.message == Message::ChargingStatus) {
        std::string line = std::string(responseName(r.message)) + " OK" + codeSuffix(r);
        line += " meter_wh=" + (r.meter && r.meter->readingWh ? std::to_string(*r.meter->readingWh) : std::string("-"));
        line += " evse_max_a=" + (r.evseMaxCurrent ? number(*r.evseMaxCurrent) : std::string("-"));
        line += std::string(" notification=") + notificationName(r.notification);
        out.lines.push_back(line);
    } else {
        out.lines.push_back(std::string(responseName(r.message)) + " OK" + codeSuffix(r));
    }
    if (r.notification == StopCharging)
        out.lines.push_back("SECC asks to stop charging");
    if (r.notification == StopCharging || m_stopRequested) {
        beginStop(out, now);
        return;
    }
    if (r.message == Message::ChargingStatus && r.receiptRequired) {
        if (!r.meter) {
            fail(out, responseName(r.message), "receipt required without MeterInfo");
            return;
        }
        m_receiptMeter = *r.meter;
        send(out, Message::MeteringReceipt, now);
        return;
    }
    // Paces from the last status request and never schedules in the past. With a status sent at
    // 10000 and answered at 10040, the next is due at 11000. If charging began at 500 and lasts 10
    // s, it is pulled forward to 10500, so charging ends on time.
    int64_t next = std::max(m_lastStatusSent + kStatusIntervalMs, now);
    if (m_config.chargeSeconds > 0)
        next = std::max(now, std::min(next, m_chargeStart + int64_t(m_config.chargeSeconds) * 1000));
    schedule(Message::ChargingStatus, next);
}

// The decision point between another status and the stop, used right after the start is confirmed
// and at each scheduled tick. This is where a stop requested during PowerDelivery Start takes
// effect. With chargeSeconds at 0 the time never runs out.
void CEvSession::nextInCharging(Output& out, int64_t now)
{
    const bool timeUp = m_config.chargeSeconds > 0 && now - m_chargeStart >= int64_t(m_config.chargeSeconds) * 1000;
    if (m_stopRequested || timeUp) {
        beginStop(out, now);
        return;
    }
    send(out, Message::ChargingStatus, now);
}

void CEvSession::beginStop(Output& out, int64_t now)
{
    // Drops a parked status request, which would otherwise still be due after the stop.
    m_scheduled = Message::Other;
    m_phase = Phase::PowerDeliveryStop;
    m_progress = Stop;
    send(out, Message::PowerDelivery, now);
}

// An open request is only checked for its time-out; a scheduled one is considered when none is
// open. Calling early is harmless and returns an empty Output.
Output CEvSession::tick(int64_t nowMs)
{
    Output out;
    if (finished() || m_pilotPending)
        return out;
    if (m_expected != Message::Other) {
        if (nowMs >= m_responseDeadline)
            fail(out, responseName(m_expected),
                 "no response within " + std::to_string(responseTimeoutMs(m_expected)) + " ms");
        return out;
    }
    if (m_scheduled == Message::Other || nowMs < m_scheduledAt)
        return out;
    // Cleared before acting so that the request goes out once. During charging the saved request
    // is not used, because nextInCharging() may choose the stop instead.
    const Message request = m_scheduled;
    m_scheduled = Message::Other;
    if (m_phase == Phase::Charging)
        nextInCharging(out, nowMs);
    else
        send(out, request, nowMs);
    return out;
}

// Reports the outcome of the change asked for in Output::pilot. A failed change to C ends the
// session and, through fail(), asks for B, so the caller must look at the returned pilot too.
Output CEvSession::pilotDone(bool ok, const std::string& detail, int64_t nowMs)
{
    Output out;
    const char state = m_pilotPending;
    // Cleared before fail(), which may set it again to B. Without a pending change the call has no
    // effect.
    m_pilotPending = 0;
    if (state == 0)
        return out;
    if (!ok) {
        if (m_phase != Phase::Failed)
            fail(out, std::string("CP state ") + state, detail);
        else
            out.lines.push_back(std::string("CP state ") + state + " failed: " + detail);
        return out;
    }
    out.lines.push_back(std::string("CP state ") + state);
    // The answer to the PowerDelivery request that moved S2 carries the session on.
    (void)nowMs;
    return out;
}

Output CEvSession::stop(const std::string& why, int64_t nowMs)
{
    Output out;
    if (finished())
        return out;
    if (m_stopRequested) {
        fail(out, "stop", why + " again while stopping");
        return out;
    }
    m_stopRequested = true;
    out.lines.push_back("stop requested (" + why + ")");
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Setup:
        fail(out, "stop", "interrupted before charging");
        break;
    // If a pilot change is still pending, only the flag is kept, and nextInCharging() or
    // afterStatus() acts on it later.
    case Phase::Charging:
        // A status request in flight is answered first; a paced one is replaced by the stop.
        if (m_expected == Message::Other && !m_pilotPending)
            beginStop(out, nowMs);
        break;
    default:
        // PowerDelivery Start in flight stops right after S2 closes; a stop is under way.
        break;
    }
    return out;
}

// Does nothing once the session has finished, so a connection lost after completion does not turn
// success into failure.
Output CEvSession::abort(const std::string& what, const std::string& why)
{
    Output out;
    if (!finished())
        fail(out, what, why);
    return out;
}

// Follows the same order as tick(), so the time returned is the one at which tick() acts. The
// result changes with every call that returns an Output, so ask again after each.
std::optional<int64_t> CEvSession::deadline() const
{
    if (finished() || m_pilotPending)
        return std::nullopt;
    if (m_expected != Message::Other)
        return m_responseDeadline;
    if (m_scheduled != Message::Other)
        return m_scheduledAt;
    return std::nullopt;
}

} // namespace evsim
