#pragma once
// The answers to the vehicle's requests: each handler reads the request through the stack's
// getters, decides, sets the response values before it returns and ends with the session-id
// check. What they need of the application object comes through IMessageHost, so they run the
// same on the daemon's parts and on a test's.

#include "clients/branding/cBranding.h"

#include <QJsonArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class VV2GTPEntity;
class iDatabase;
class cEVCertInstaller;
class cSalesTariffConverter;
struct CarProfileEntry;
struct Exi_ISO_SalesTariffType;

namespace V2G {

class ITariffSheriff;

// Flags of one session that the handlers keep between requests; the application clears them
// with its session reset.
struct MessageState
{
    bool resumedAfterPause = false;
    bool authorizationWaitStarted = false;
    qint64 authorizationWaitStart = 0;
    bool contractAccepted = false;
    bool paymentDetailsReceived = false;
    bool bufferMode = false;
    bool renegotiationRequested = false;
    std::atomic<bool> stopChargingRequested{false};
    bool renegotiationRunning = false;
    bool restartSessionTimer = false;
    bool powerDeliveryActive = false;
    bool powerDeliveryReceived = false;
    // Start of the tariff clock in host milliseconds; -1 while it does not run.
    qint64 tariffClockStart = -1;
    std::atomic<int> prematureSessionStopRetries{0};

    // What the session reset clears (the premature stop count and, for a paused session, the
    // tariff clock outlive it).
    void resetSession();
    // What each attempt starts without.
    void startAttempt();
};

// Outcome of the vehicle's contract certificate chain as the verifier left it.
struct ContractChain
{
    bool examined = false;
    bool leafValid = false;
    bool chainFailed = false;
};

class IMessageHost
{
public:
    virtual ~IMessageHost() = default;

    virtual iDatabase& store() = 0;
    virtual bool feature(cBranding::eFeatures feature) const = 0;
    // Null when the daemon has none.
    virtual ITariffSheriff* tariffSheriff() = 0;

    virtual std::uint64_t sessionId() const = 0;
    virtual void setSessionId(std::uint64_t id) = 0;
    // The id the next new session takes, kept in memory: reading it waits for nothing.
    virtual std::uint64_t nextSessionId() = 0;
    // `current` was handed out; the write to persistency is queued, failures are logged there.
    virtual void storeNextSessionId(std::uint64_t current) = 0;
    virtual bool sessionPaused() const = 0;
    virtual void setSessionPaused(bool paused) = 0;
    // Persists the pause under "isSessionPaused"; queued like the session id.
    virtual void storeSessionPaused(bool paused) = 0;
    virtual bool tlsUsed() const = 0;

    virtual void raiseSessionError(std::uint64_t sessionId, int errorId) = 0;
    virtual bool checkSessionId(std::uint64_t sessionId, bool closeOnMismatch) = 0;
    virtual void abortSession(std::uint64_t sessionId, const char* reason) = 0;
    virtual void setProtocolFinished() = 0;
    virtual void clearReadyForHlc() = 0;
    virtual void startSocketCloseWait() = 0;

    virtual void appEvent(int event) = 0;
    virtual void resetError(int errorId) = 0;
    virtual void evMaxCurrentReceived(double minCurrent, double maxCurrent) = 0;
    virtual void vasServerStart(bool tls) = 0;
    virtual void timerChargingState(bool on) = 0;

    virtual void setEvMac(const QString& mac) = 0;
    virtual ContractChain contractChain() const = 0;
    // Fills the connected car from the vehicle's certificate and writes it to the store.
    virtual void writeConnectedCar() = 0;
    // The currents of the local charging profiles in force; false when there is none.
    virtual bool localChargingProfileLimit(double& l1, double& l2, double& l3) = 0;
    // The SalesTariff sent on the user's request; null when none was built.
    virtual void* defaultSalesTariff() = 0;
    // The session's converter of tariff tables and the SalesTariff record whose entries point
    // into the converter's list; both null when the daemon has none.
    virtual cSalesTariffConverter* tariffConverter() = 0;
    virtual Exi_ISO_SalesTariffType* convertedSalesTariff() = 0;

    virtual cEVCertInstaller& installer() = 0;
    // One pass of the thread's event dispatcher without user input.
    virtual void processEvents() = 0;

    // Blocking waits of the handlers, injectable so tests do not wait real time.
    virtual void sleepMs(int ms) = 0;
    virtual qint64 nowMs() const = 0;
    // The daemon stops: its sleeps return at once, so a wait bounded by time ends here instead
    // of spinning to its bound, and the handler leaves without an answer of its own.
    virtual bool stopping() const = 0;
};

class MessageHandlers
{
public:
    MessageHandlers(IMessageHost& host, MessageState& state) : h(host), s(state) {}

    // Session set-up.
    void supportedAppProtocol(VV2GTPEntity& e, int count);
    void sessionSetup(VV2GTPEntity& e, std::uint64_t sessionId, const char* evccId);
    void serviceDiscovery(VV2GTPEntity& e, std::uint64_t sessionId);
    void serviceDetail(VV2GTPEntity& e, std::uint64_t sessionId, std::uint16_t serviceId);
    void paymentSelection(VV2GTPEntity& e, std::uint64_t sessionId, const char* option, int count);
    void paymentDetails(VV2GTPEntity& e, std::uint64_t sessionId, const char* eMAID);
    void contractAuthentication(VV2GTPEntity& e, std::uint64_t sessionId);

    // Charging loop.
    void chargeParameterDiscoveryAC(VV2GTPEntity& e, std::uint64_t sessionId, double eAmount,
                                    std::uint32_t departureTime);
    void chargeParameterDiscoveryDC(VV2GTPEntity& e, std::uint64_t sessionId);
    void powerDeliveryAC(VV2GTPEntity& e, std::uint64_t sessionId, int profileCount, int chargeProgress,
                         std::uint8_t tupleId);
    void chargingStatus(VV2GTPEntity& e, std::uint64_t sessionId);
    void meteringReceipt(std::uint64_t sessionId);
    void sessionStop(VV2GTPEntity& e, std::uint64_t sessionId);

    // Certificates.
    void certificateInstallation(VV2GTPEntity& e, std::uint64_t sessionId, const std::uint8_t* exi, int length);
    void certificateUpdate(VV2GTPEntity& e, std::uint64_t sessionId);

    // Errors of the protocol.
    void sequenceError(std::uint64_t sessionId, unsigned exiMessageId);
    void protocolFinished(std::uint64_t sessionId);

    // The EVCCID's decimal text as 12 upper-case hex digits in pairs with colons; empty when
    // the text is no number.
    static QString evccIdToMac(const char* evccId);
    // A current word of the vehicle current buffer.
    static double decodeBufferCurrent(std::uint16_t word);
    static QString bufferPhaseText(std::uint16_t word);

    // Turns a power table into tuple 1's PMax schedule; the largest power in maxOut.
    bool fillPMaxSchedule(VV2GTPEntity& e, std::uint64_t sessionId, const QJsonArray& table, double& maxOut,
                          int maxEntries);

private:
    bool valueAddedServiceOffered(std::uint16_t serviceId) const;
    bool pMaxFromLocalChargingProfile(unsigned& pMax);
    void fillDefaultPMaxSchedule(VV2GTPEntity& e, unsigned pMax, std::uint64_t sessionId);
    void writeChargingNeeds(std::uint32_t departureTime, int maxEntries, double eAmount, double minCurrent,
                            double maxCurrent, double maxVoltage);
    void closeTariffDecision();
    void tariffState(VV2GTPEntity& e, std::uint64_t sessionId, unsigned pMax, int maxEntries,
                     std::uint32_t departureTime, double eAmount, double minCurrent, double maxCurrent,
                     double maxVoltage);
    bool readBufferCurrent(bool forDiscovery, std::int16_t& word, double& current);
    int departureTime() const;
    bool checkProfileAgainstPMax(VV2GTPEntity& e, int count, int departureTime);
    bool readChargingProfile(VV2GTPEntity& e, int count, std::vector<CarProfileEntry>& profile);
    bool mergeProfileWithPowerTable(const std::vector<CarProfileEntry>& profile, const QJsonArray& table,
                                    int departureTime, std::uint8_t tupleId);
    bool addConvertedSalesTariff(VV2GTPEntity& e, std::uint64_t sessionId);
    // The price in force that many seconds into the tariff, written to the store.
    void storeTariffPrice(int seconds);
    void storeDefaultPowerPlan(VV2GTPEntity& e, int departureTime);
    // False when the pilot did not get there in time, or the daemon stops.
    bool waitForControlPilot(bool reachC);
    // Builds a certificate response and sends it; the built-in one when none could be built.
    bool sendCertificateResponse(VV2GTPEntity& e, std::uint64_t sessionId, bool isUpdate, bool fromOcpp, int code,
                                 int& carried);

    IMessageHost& h;
    MessageState& s;
};

} // namespace V2G
