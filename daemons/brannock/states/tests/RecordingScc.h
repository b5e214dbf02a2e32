/*
 * Turns the signals emitted on this object and the requests made through its overrides into one
 * ordered list of strings. Both go through record(), which takes the lock, appends to the own list
 * and, if a shared trace is set, adds the same text there with the prefix A:. Plain queries are
 * answered from the public fields and leave no entry, so a test sets the fields first, runs the
 * state, then reads calls() and clears it before the next step. The stack's callbacks do nothing
 * or return a constant.
 */
#pragma once
// A stand-in for the V2G application that records what the states ask of it, in order, and
// answers with values the test sets. Safe to call from the machine's thread while the test
// reads from its own.

#include "states/iSCC.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>

class RecordingScc : public iSCC
{
    Q_OBJECT
public:
    // The object listens to its own signals. Direct connections record in the emitting thread
    // before the emit returns, so signals and requests keep their relative order; queued ones
    // would land after later calls.
    RecordingScc()
    {
        // The argument becomes part of the text, as in activateMaxCurrentSheriff(true). The signal
        // is only recorded: sheriffEnabled keeps its value unless the test changes it or connects
        // the two.
        connect(this, &iSCC::activateMaxCurrentSheriff, this,
                [this](bool on) { record(QStringLiteral("activateMaxCurrentSheriff(%1)").arg(on ? "true" : "false")); },
                Qt::DirectConnection);
        connect(this, &iSCC::maxCurrentSheriffReset, this, [this] { record(QStringLiteral("maxCurrentSheriffReset")); },
                Qt::DirectConnection);
        connect(this, &iSCC::signalResetPauseState, this, [this] { record(QStringLiteral("signalResetPauseState")); },
                Qt::DirectConnection);
        connect(this, &iSCC::signalVASResetValues, this, [this] { record(QStringLiteral("signalVASResetValues")); },
                Qt::DirectConnection);
        connect(this, &iSCC::resetSessionEnergy, this, [this] { record(QStringLiteral("resetSessionEnergy")); },
                Qt::DirectConnection);
    }

    // What the states asked, oldest first; optionally into a trace shared with the states.
    QStringList calls() const
    {
        // The list is returned by value under the lock, so the caller's copy does not change when
        // the states make further calls.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Empties the own list only; entries already copied to the shared trace stay there.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }
    // The list is borrowed, not owned: it has to outlive the calls recorded here, and null turns
    // the copying off. Set it before the states run, as earlier calls are not added afterwards.
    void setTrace(QStringList* trace) { m_trace = trace; }

    // Atomic, so that a test can change an answer while the machine's thread is asking for it.
    std::atomic<bool> updateOn{false};
    std::atomic<bool> readyForHlc{false};
    std::atomic<bool> sheriffEnabled{false};
    std::atomic<int> retryRemainingMs{0};
    std::atomic<int> sessionStopRetries{0};
    QString peidText = QStringLiteral("PE-SIM-1");
    QString tariffSource = QStringLiteral("NONE");
    QString macText;

    // Both a request and a query: it is recorded and always succeeds, so a refused reservation
    // cannot be played with this class.
    bool reserveSessionId() override
    {
        record("reserveSessionId");
        return true;
    }
    // Not recorded, like the other plain queries, so that a state may ask as often as it likes
    // without changing the expected list.
    bool isMaxCurrentSheriffEnabled() override { return sheriffEnabled; }
    void requestPauseEnd() override { record("requestPauseEnd"); }
    bool isSccReadyForHlcCommunication() override { return readyForHlc; }
    QString evseStateText(int state) override { return evseStateTextOf(state); }
    void stopSLACConnection() override { record("stopSLACConnection"); }
    int getSessionStopRetryCountValue() override { return sessionStopRetries; }
    void resetPrematureSessionStopRetryCountValue() override { record("resetPrematureSessionStopRetryCountValue"); }
    void setBasicChargingEVDetails() override { record("setBasicChargingEVDetails"); }
    QString carMacAddress() override { return macText; }
    void clearCarMacAddress() override { record("clearCarMacAddress"); }
    void triggerNewLedEvent(int event) override { record(QStringLiteral("triggerNewLedEvent(%1)").arg(event)); }
    bool isUpdateOn() override { return updateOn; }
    QString printTariffSource() override { return tariffSource; }
    // Gives out the address of the field itself, so a later change to peidText shows through a
    // pointer taken earlier. It is never null; an empty id is played by emptying the text.
    QString* peid() override { return &peidText; }
    void resetSessionRelatedV2GErrors() override { record("resetSessionRelatedV2GErrors"); }
    void resetChargingEVDetails() override { record("resetChargingEVDetails"); }
    void ResetPauseState() override { record("ResetPauseState"); }
    int retryConnectionRemainingTime() override { return retryRemainingMs; }
    void requestStopCharging() override { record("requestStopCharging"); }

    // The stack's callbacks play no part in the states.
    void LogMessage(int, const char*, int) override {}
    void LogMessage64(int, const char*, uint64_t, uint64_t) override {}
    void LogMessage2(int, const char*, const void*, const void*) override {}
    // The callbacks with a result return the same constant whatever they are given, and do not
    // read their arguments.
    int GetTimeSyncState() override { return 0; }
    int SendV2GMessage(VV2GRawMessage*, bool) override { return -1; }
    int SendEthernetFrame(int, const uint8_t*) override { return -1; }
    bool ValidateCertificateChain(uint64_t, SccCertType*, uint8_t) override { return false; }
    // The indications are empty and unrecorded, so calling one changes neither the list nor any
    // answer.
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
    void IndSessionSetup(uint64_t, const char*) override {}
    void IndServiceDiscovery(uint64_t, bool, bool) override {}
    void IndServiceDetail(uint64_t, uint16_t) override {}
    void IndServicePaymentSelection(uint64_t, const char*, int) override {}
    void IndPaymentDetails(uint64_t, const char*) override {}
    void IndContractAuthentication(uint64_t, bool) override {}
    void IndChargeParameterDiscoveryAC(uint64_t, double, uint32_t, int) override {}
    void IndChargeParameterDiscoveryDC(uint64_t, double, double, uint32_t, const uint8_t*, int, int) override {}
    void IndPowerDeliveryAC(uint64_t, int, int, uint8_t) override {}
    void IndMeteringReceipt(uint64_t, int, bool) override {}
    void IndChargingStatus(uint64_t) override {}
    void IndSessionStop(uint64_t) override {}
    void IndCertificateInstallation(uint64_t, const uint8_t*, int) override {}
    void IndCertificateUpdate(uint64_t, const uint8_t*, int) override {}
    void IndV2GSequenceError(uint64_t, unsigned) override {}
    void IndProtocolFinished(uint64_t) override {}

private:
    // One lock covers both appends, so the two lists agree on the order of calls: requestPauseEnd
    // goes into the own list and A:requestPauseEnd into the trace. The states write to that trace
    // without this lock, so sharing it suits a machine that runs in the test's thread.
    void record(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
        if (m_trace)
            m_trace->append(QStringLiteral("A:") + call);
    }
    // Converts a plain literal and hands it to the QString overload, which does the locking;
    // taking the lock here as well would deadlock, since the mutex is not recursive.
    void record(const char* call) { record(QString::fromLatin1(call)); }

    // Mutable because calls() is const and still has to lock.
    mutable QMutex m_mutex;
    QStringList m_calls;
    QStringList* m_trace = nullptr;
};
