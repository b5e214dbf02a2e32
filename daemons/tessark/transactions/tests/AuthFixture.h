#pragma once
// The authorization machinery wired as the charge point wires it: the real CSMS link over a
// gateway double that captures frames, answers fed as frames, the cache and the local list on
// real device-model components, and both clocks in the test's hand.

#include "core/CAuthorizationCache.h"
#include "core/CLocalAuthorizationList.h"
#include "core/CPermiraSM.h"

#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "csms/IGatewayLink.h"
#include "devicemodel/AuthTxControllers.h"

#include <QByteArray>
#include <QDateTime>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace authtest {

// A token of the type (by its text) with an optional status of its information.
ocpp2::type::AuthorizationData token(const char* text, const char* type = "ISO14443", const char* status = nullptr);
ocpp2::type::IdToken idToken(const char* text, const char* type = "ISO14443");
ocpp2::type::IdTokenInfo info(const char* status);

// Every AuthorizeRequest payload any harness captured, for the outside schema check.
std::vector<nlohmann::json>& capturedAuthorizeRequests();
// The stored form of the list, kept for the same check.
QByteArray serialized(const ocpp2::CLocalAuthorizationList& list);

class CaptureLink : public ocpp2::IGatewayLink
{
public:
    unsigned Enqueue(const QByteArray& frame, bool guaranteed, bool waitForBootAccepted, bool isRequest) override;
    bool IsSendQueueEmpty() const override { return true; }
    bool IsConnected() const override { return true; }
    bool IsBootAccepted() const override { return true; }

    std::vector<nlohmann::json> sent;
};

struct Emitted
{
    bool authorized;
    ocpp2::type::TriggerReasonEnum trigger;
    ocpp2::type::ReasonEnum reason;
    ocpp2::type::AuthorizationData token;
    PermiraExtraData extra;
};

class Harness;

// The charge point's part in an Authorize answer: cache first, then the state machine.
class AuthChargePoint : public ocpp2::CChargePointStub
{
public:
    explicit AuthChargePoint(Harness& h) : m_h(h) {}
    void OnCallError(const ocpp::COcppDatagram& dgram, ocpp2::CCentralSystemProxy& proxy) override;
    void OnAuthorizeResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                             const ocpp2::message::AuthorizeResponse& msg) override;

private:
    Harness& m_h;
};

class Harness
{
public:
    Harness();

    // Delivers the queued signals.
    void deliver();
    // Moves the monotonic clock and runs one tick of the state machine.
    void tickAfter(std::int64_t milliseconds);
    // The CSMS's answer to the CALL as a frame: [3, id, payload].
    void answer(const QString& messageId, const nlohmann::json& payload);
    void answerStatus(const QString& messageId, const char* status);
    void callError(const QString& messageId);
    // Moves the link's clock and runs its time-out pass.
    void linkTimeoutsAt(long second);
    // Message id of the last Authorize CALL captured, "" when none.
    QString lastCallId() const;
    nlohmann::json lastPayload() const;
    std::size_t calls() const { return link.sent.size(); }

    std::int64_t monotonicMs = 1000000;
    long linkSecond = 1000;
    QDateTime utc = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    CaptureLink link;
    ocpp2::CCentralSystemProxy proxy;
    devicemodel::CAuthCtrlr authCtrlr{nullptr, nullptr, nullptr};
    devicemodel::CAuthCacheCtrlr cacheCtrlr{nullptr, nullptr};
    devicemodel::CLocalAuthListCtrlr listCtrlr{nullptr, nullptr, nullptr};
    ocpp2::CAuthorizationCache cache;
    ocpp2::CLocalAuthorizationList list{listCtrlr};
    CPermiraSM sm;
    AuthChargePoint chargePoint{*this};
    std::vector<Emitted> emitted;
};

} // namespace authtest
