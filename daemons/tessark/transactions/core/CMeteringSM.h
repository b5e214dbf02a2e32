#pragma once
// The metering requests of one connector's transaction: each is answered at once from the hub
// and the energy-meter facade, waits until a meter is detected, or waits for a signed (OCMF)
// reading of the meter, one reading at a time. Every request ends with exactly one
// sigMeteringRequestFinished (answered or timed out); the result is then collected as one
// OCPP MeterValue with TakeMeterValues.

#include "core/IDatabase.h"
#include "messages/Transactions.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "sendal/Timeout.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <ctime>
#include <functional>
#include <vector>

enum class MeteringType : int {
    TxStarted = 0,
    SampledDataTxEnded = 1,
    SampledDataTxUpdated = 2,
    TxEnded = 3,
    ClockAlignedExEnded = 4,
    ClockAlignedPeriodic = 5,
};
// The enumerator's name; "" for another value.
const char* MeteringTypeText(MeteringType type);
Q_DECLARE_METATYPE(MeteringType)

enum class MeteringState : int {
    Idle = 0,
    WaitingForMeter = 1,
    RetryOcmf = 2,
    WaitingForOcmfTxStart = 3,
    WaitingForOcmfIntermediate = 4,
    WaitingForOcmfTxEnd = 5,
    WaitingForOcmfFiscal = 6,
};

class CMeteringSM : public QObject
{
    Q_OBJECT
public:
    // The monotonic clock; tests pass their own.
    using Clock = std::function<timespec()>;

    static constexpr int kDeadlineMs = 12000;
    static constexpr int kTickMs = 500;
    static constexpr int kAbandonedAfterMs = 60000;
    static constexpr int kLastRequestId = 268427519; // 0x0FFFE0FF, then 1 again

    // Hub and facade outlive the machine. The facade's signals arrive queued.
    CMeteringSM(IDatabase& database, CEnergyMeterFacade& facade, QObject* parent = nullptr, Clock clock = Clock());
    ~CMeteringSM() override;

    // The new request's id. A request that can be answered without a signed reading may be
    // finished (signal emitted) before this returns; callers connect queued and store the id
    // first. `signedReading` tells whether the request waits for a signed reading.
    int AddMeteringRequest(MeteringType type, bool signedReadingWanted,
                           const CEnergyMeterFacade::IdentificationFlags& identificationFlags, int identType,
                           int identLevel, const QString& identData, int readingContext, bool includePublicKey,
                           const QList<int>& measurands, bool& signedReading);

    // Collects a finished request: one MeterValue appended to the list when one is given, then
    // the request is forgotten. False, and nothing appended, for an unknown or pending id.
    bool TakeMeterValues(int requestId, std::vector<ocpp2::type::MeterValue>* meterValues);

    MeteringState GetState() const { return m_state; }
    int GetPendingCount() const;
    bool IsTicking() const { return m_timer.isActive(); }
    int GetRequestCount() const { return static_cast<int>(m_requests.size()); }
    // The next id to be handed out; tests start near the wrap.
    void SetNextRequestId(int id) { m_nextRequestId = id; }

Q_SIGNALS:
    void sigMeteringRequestFinished(int requestId, bool bTimedOut, MeteringType mt);

public Q_SLOTS:
    void onTimer();
    void onEMAvailabilityChanged(MeterAvailability meterAvailability);
    void onOCMFReadingResult(bool success, uint sessionId, emm::CEnergyMeterSignedSample sample);

private:
    void ResumeTick();

    struct MeteringRequest
    {
        MeteringType type = MeteringType::TxStarted;
        int requestId = 0;
        utils::Timeout deadline;
        CEnergyMeterFacade::IdentificationFlags identificationFlags{{-1, -1, -1, -1}};
        int identType = 0;
        int identLevel = 0;
        QString identData;
        QList<int> measurands;
        int readingContext = -1;
        bool pending = false;
        bool signedReading = false;
        bool includePublicKey = false;
        emm::CEnergyMeterSignedSample ocmfSample;
    };
    struct Finished
    {
        int requestId;
        MeteringType type;
    };

    timespec Now() const;
    bool NeedsSignedReading(const QList<int>& measurands) const;
    bool CanServeRequest() const;
    void ProcessRequests(MeterAvailability availability);
    void CompleteOcmfRequests(MeteringType type, const emm::CEnergyMeterSignedSample& sample);
    void EmitFinished(const std::vector<Finished>& finished, bool timedOut);
    ocpp2::type::MeterValue BuildMeterValue(const MeteringRequest& request);
    void AddEnergyRegister(const MeteringRequest& request, ocpp2::type::MeterValue& meterValue);

    IDatabase& m_database;
    CEnergyMeterFacade& m_facade;
    Clock m_clock;
    int m_nextRequestId = 1;
    MeteringState m_state = MeteringState::Idle;
    std::vector<MeteringRequest> m_requests;
    QTimer m_timer;
    uint m_ocmfSessionId = 0;
};
