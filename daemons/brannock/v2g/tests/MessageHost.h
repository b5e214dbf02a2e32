/*
 * Requests arrive at the Ind callbacks of Dispatching, which pass them to MessageHandlers; the
 * handlers ask and act through Host. Host answers from public fields that a test sets beforehand
 * and reads afterwards. Session errors take a loop: Host hands them to SessionErrors, which
 * reports back to the same Host as its sink, and there they reach the entity or a recording list.
 * Time is a plain number that sleepMs moves forward, so waits cost no real time.
 */
#pragma once
// A stand-in for the application object around the message handlers: a real store, the real
// session error routines on the entity, a tariff sheriff double, persistency and time in
// memory; and the stack's indications handed to the handlers. Used by the tests and the fuzz
// target.

#include "core/store/cDatabase.h"
#include "limits/core/cSalesTariffConverter.h"
#include "v2g/app/SccPeers.h"
#include "v2g/certs/cEVCertInstaller.h"
#include "v2g/handlers/MessageHandlers.h"
#include "v2g/session/SessionErrors.h"

#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace v2gtest {

// Answers come straight from the public fields. Resets, tariff requests and table updates are
// logged in calls in the order they happen; starting or stopping the writeable timeout leaves no
// trace.
class FakeTariffSheriff : public V2G::ITariffSheriff
{
public:
    int state = 1;
    int source = 0;
    bool computes = true;
    unsigned pMax = 11040;
    unsigned kept = 0;
    QJsonArray powerTable;
    QJsonArray tariffTable;
    std::vector<std::string> calls;

    void reset(bool clear) override { calls.push_back(clear ? "reset(true)" : "reset(false)"); }
    void stopTariffWriteableTimeout() override {}
    QString printTariffSource() const override { return QStringLiteral("NONE"); }
    int tariffState() const override { return state; }
    int tariffSource() const override { return source; }
    bool computeMaxPower(unsigned& out) override
    {
        // Written even when computes is false, so a caller that ignores the result still sees
        // pMax.
        out = pMax;
        return computes;
    }
    void keepPMax(unsigned value) override { kept = value; }
    unsigned keptPMax() const override { return kept; }
    void requestTariffInformation() override
    {
        calls.push_back("request");
        // Puts the state back to its initial value, so a test that wants another state after a
        // request must set it once the request was made.
        state = 1;
    }
    bool getTariffInformation(QJsonArray& tariff) override
    {
        tariff = tariffTable;
        // An empty tariffTable stands for no tariff: the caller's array is emptied too and the
        // result is false.
        return !tariff.isEmpty();
    }
    bool getPowerTable(QJsonArray& table) override
    {
        table = powerTable;
        return !table.isEmpty();
    }
    void fillTariffTables(QJsonArray& table, unsigned value) override;
    void requestTableUpdate() override { calls.push_back("tableUpdate"); }
    void startTariffWriteableTimeout() override {}
};

// Plays both sides of the error path, the host the handlers call and the sink SessionErrors writes
// to, so one object holds everything a test has to look at.
class Host : public V2G::IMessageHost, public V2G::ISessionErrorSink
{
public:
    // The entity is held by reference and must outlive the host. The installer gets the address of
    // db, which is a member as well, so the two live equally long.
    explicit Host(VV2GTPEntity& entity) : entity(entity) { installerObject.init(&db); }

    // IMessageHost
    iDatabase& store() override { return db; }
    // Every feature is off until a test inserts it into features.
    bool feature(cBranding::eFeatures f) const override { return features.count(f) != 0; }
    V2G::ITariffSheriff* tariffSheriff() override { return &tariff; }
    std::uint64_t sessionId() const override { return id; }
    void setSessionId(std::uint64_t value) override { id = value; }
    std::uint64_t nextSessionId() override { return persistedNext; }
    // Keeps the successor of the id handed out: storing 7 makes 8 the next one.
    void storeNextSessionId(std::uint64_t current) override { persistedNext = current + 1; }
    bool sessionPaused() const override { return paused; }
    void setSessionPaused(bool value) override { paused = value; }
    void storeSessionPaused(bool value) override { persistedPause = value ? 1 : 0; }
    bool tlsUsed() const override { return tls; }
    void raiseSessionError(std::uint64_t sid, int error) override { errors.raiseSessionError(sid, error); }
    // Adds the id the host holds at this moment as the one to compare with, so a setSessionId call
    // takes effect from the next check on.
    bool checkSessionId(std::uint64_t sid, bool close) override { return errors.checkSessionId(sid, id, close); }
    void abortSession(std::uint64_t sid, const char* reason) override { errors.abortSession(sid, reason); }
    void setProtocolFinished() override { finished = true; }
    void clearReadyForHlc() override { readyForHlc = false; }
    void startSocketCloseWait() override { socketCloseWaits++; }
    void appEvent(int event) override { events.push_back(event); }
    void resetError(int error) override { resets.insert(error); }
    void evMaxCurrentReceived(double minCurrent, double maxCurrent) override
    {
        vehicleCurrents = {minCurrent, maxCurrent};
    }
    void vasServerStart(bool) override {}
    void timerChargingState(bool) override {}
    void setEvMac(const QString& value) override { mac = value; }
    V2G::ContractChain contractChain() const override { return chain; }
    void writeConnectedCar() override { carWrites++; }
    bool localChargingProfileLimit(double& l1, double& l2, double& l3) override
    {
        l1 = l2 = l3 = localLimit;
        // A limit of 0 or below means there is no local profile; the three phase values are
        // overwritten all the same.
        return localLimit > 0;
    }
    void* defaultSalesTariff() override { return nullptr; }
    cSalesTariffConverter* tariffConverter() override { return &converter; }
    Exi_ISO_SalesTariffType* convertedSalesTariff() override { return &converted; }
    cEVCertInstaller& installer() override { return installerObject; }
    void processEvents() override;
    // Does not block. The clock advances first, then the length is recorded, then onSleep runs and
    // sees the new time: two sleeps of 250 from 0 leave now at 500 and two entries in sleeps. A
    // loop that waits on nowMs can therefore reach its deadline at once.
    void sleepMs(int ms) override
    {
        now += ms;
        sleeps.push_back(ms);
        if (onSleep)
            onSleep(now);
    }
    qint64 nowMs() const override { return now; }
    bool stopping() const override { return stopped; }

    // ISessionErrorSink
    void setResponseCode(std::uint64_t sid, const char* code) override { entity.SCC_SetResponseCode(sid, code, true); }
    void setNotification(std::uint64_t sid, const char* text) override
    {
        entity.SCC_SetEVSENotification(sid, text, true);
    }
    void newError(int error) override { raised.push_back(error); }
    // Shares the set with resetError, so a test sees that an error was cleared but not by which
    // path or how often.
    void clearError(int error) override { resets.insert(error); }
    // Recorded in the same list as appEvent, which keeps its place among the other events.
    void fallbackToBasicCharging() override { events.push_back(33); }

    VV2GTPEntity& entity;
    cDatabase db;
    std::set<cBranding::eFeatures> features;
    FakeTariffSheriff tariff;
    cEVCertInstaller installerObject;
    cSalesTariffConverter converter;
    // Value-initialized before the id is set, so the remaining members are zero or null instead of
    // indeterminate.
    Exi_ISO_SalesTariffType converted = [] {
        Exi_ISO_SalesTariffType tariff{};
        tariff.SalesTariffID = 1;
        return tariff;
    }();
    // Takes this host as its sink, so its results come back through the ISessionErrorSink methods
    // above.
    V2G::SessionErrors errors{*this};
    std::uint64_t id = 1;
    // Differs from the initial id, so a session that took a new id can be told from one that still
    // has the old.
    std::uint64_t persistedNext = 7;
    // Stays -1 until a pause mark is stored, then 0 or 1; this tells a mark never stored from one
    // stored as false.
    int persistedPause = -1;
    bool paused = false;
    bool tls = false;
    bool finished = false;
    bool readyForHlc = true;
    int socketCloseWaits = 0;
    int carWrites = 0;
    double localLimit = 0;
    V2G::ContractChain chain;
    QString mac;
    std::vector<int> events;
    std::vector<int> raised;
    std::set<int> resets;
    std::pair<double, double> vehicleCurrents;
    qint64 now = 0;
    std::vector<int> sleeps;
    // Lets a test change the store or the host in the middle of a handler's wait; it may stay
    // empty.
    std::function<void(qint64)> onSleep;
    // The daemon's stop, as a handler sees it.
    bool stopped = false;
};

// The stack's indications handed to the handlers, over an application base of the stack's
// test or fuzz support.
template <class Base>
class Dispatching : public Base
{
public:
    // The entity receives this object as its environment, which is how its indications reach the
    // overrides below. The body then fills the store, so a test starts from a station ready to
    // charge and changes only what it needs.
    Dispatching()
        : entity(this, AF_INET6, "fe80::5e", EvseIdType{"", "DE*ABC*E1234567"}, {2, 0, 0, 0, 0, 0x5E}),
          host(entity),
          handlers(host, state)
    {
        // A three-phase station with 16 A, the vehicle already authorized.
        host.db.setIcanPhaseDetectedL2(true);
        host.db.setEVSEMaxCurrent(16);
        host.db.setConsolidatedMaxCurrentLimit(16);
        IcanEnergy energy;
        energy.L1.voltage = 231;
        host.db.setICanActualCurrents(energy);
        host.db.setChargingAllowed(true);
    }

    void IndSupportedAppProtocol(int count) override { handlers.supportedAppProtocol(entity, count); }
    void IndSessionSetup(uint64_t sid, const char* evccId) override { handlers.sessionSetup(entity, sid, evccId); }
    void IndServiceDiscovery(uint64_t sid, bool, bool) override { handlers.serviceDiscovery(entity, sid); }
    void IndServiceDetail(uint64_t sid, uint16_t service) override { handlers.serviceDetail(entity, sid, service); }
    void IndServicePaymentSelection(uint64_t sid, const char* option, int count) override
    {
        handlers.paymentSelection(entity, sid, option, count);
    }
    void IndPaymentDetails(uint64_t sid, const char* eMAID) override { handlers.paymentDetails(entity, sid, eMAID); }
    void IndContractAuthentication(uint64_t sid, bool) override { handlers.contractAuthentication(entity, sid); }
    void IndChargeParameterDiscoveryAC(uint64_t sid, double eAmount, uint32_t departure, int) override
    {
        handlers.chargeParameterDiscoveryAC(entity, sid, eAmount, departure);
    }
    // Only the session id is passed on; the values the vehicle sent for DC are dropped here.
    void IndChargeParameterDiscoveryDC(uint64_t sid, double, double, uint32_t, const uint8_t*, int, int) override
    {
        handlers.chargeParameterDiscoveryDC(entity, sid);
    }
    void IndPowerDeliveryAC(uint64_t sid, int count, int progress, uint8_t tuple) override
    {
        handlers.powerDeliveryAC(entity, sid, count, progress, tuple);
    }
    void IndMeteringReceipt(uint64_t sid, int, bool) override { handlers.meteringReceipt(sid); }
    void IndChargingStatus(uint64_t sid) override { handlers.chargingStatus(entity, sid); }
    void IndSessionStop(uint64_t sid) override { handlers.sessionStop(entity, sid); }
    void IndCertificateInstallation(uint64_t sid, const uint8_t* exi, int length) override
    {
        handlers.certificateInstallation(entity, sid, exi, length);
    }
    void IndCertificateUpdate(uint64_t sid, const uint8_t*, int) override { handlers.certificateUpdate(entity, sid); }
    void IndV2GSequenceError(uint64_t sid, unsigned id) override { handlers.sequenceError(sid, id); }
    void IndProtocolFinished(uint64_t sid) override { handlers.protocolFinished(sid); }

    // Members are constructed in this order: host needs the entity, and handlers needs both host
    // and state, so moving one of them would pass on a reference to an object not yet constructed.
    VV2GTPEntity entity;
    Host host;
    V2G::MessageState state;
    V2G::MessageHandlers handlers;
};

} // namespace v2gtest
