/*
 * Queues metering requests, gets a signed OCMF reading from the energy meter where one is needed,
 * and builds OCPP meter values from the results. AddMeteringRequest returns an id,
 * sigMeteringRequestFinished reports that id as done or timed out, and the receiver then collects
 * the values with TakeMeterValues, which removes the request. Requests without a signed reading
 * finish at once if the meter can serve them. Signed ones are worked off one reading at a time,
 * with m_state telling what is being waited for. The timer expires overdue requests and repeats
 * failed readings, and it rests while nothing is pending.
 */
#include "core/CMeteringSM.h"

#include <QDateTime>

namespace {

using ocpp2::type::LocationEnum;
using ocpp2::type::MeasurandEnum;
using ocpp2::type::PhaseEnum;
using ocpp2::type::SampledValue;

// The numbers match the database's energy meter mode. None takes energy from the database, Simple
// reads the meter unsigned, and Ocmf allows signed readings.
enum class RequiredMeter : int { None = 0, Simple = 1, Ocmf = 2 };

// The only measurand that calls for a signed reading; see NeedsSignedReading.
constexpr int kEnergyRegister = static_cast<int>(ocpp2_enum_decl::MeasurandEnum::Energy_Active_Import_Register);

// How a signed reading is asked for per request type, and which state waits for it.
struct OcmfReading
{
    int reason; // the OCMF reading reason number
    MeteringState waiting;
    const char* requested;
    const char* cannotTrigger;
};

const OcmfReading kStart{1, MeteringState::WaitingForOcmfTxStart,
                         "[MeteringSM] Requested OCMF reading to start transaction",
                         "[MeteringSM] Can't trigger OCMF reading to start transaction now. Will retry."};
const OcmfReading kIntermediate{3, MeteringState::WaitingForOcmfIntermediate,
                                "[MeteringSM] Requested OCMF intermediate reading",
                                "[MeteringSM] Can't trigger OCMF intermediate reading now. Will retry."};
const OcmfReading kEnd{2, MeteringState::WaitingForOcmfTxEnd,
                       "[MeteringSM] Requested OCMF reading at transaction end",
                       "[MeteringSM] Can't trigger OCMF reading at transaction end now. Will retry."};
const OcmfReading kFiscal{0, MeteringState::WaitingForOcmfFiscal,
                          "[MeteringSM] Requested OCMF clock aligned fiscal reading",
                          "[MeteringSM] Can't trigger OCMF clock aligned fiscal reading now. Will retry."};

// Both sampled types share the intermediate reading, and both clock-aligned types take the fiscal
// one through the default branch.
const OcmfReading& readingOf(MeteringType type)
{
    switch (type) {
    case MeteringType::TxStarted:
        return kStart;
    case MeteringType::SampledDataTxEnded:
    case MeteringType::SampledDataTxUpdated:
        return kIntermediate;
    case MeteringType::TxEnded:
        return kEnd;
    default:
        return kFiscal;
    }
}

// The request types one reading answers, by the state that waits for it.
std::vector<MeteringType> groupOf(MeteringState waiting)
{
    // Must stay the inverse of readingOf. A type missing from its group would remain pending after
    // its reading arrived and be asked for again.
    switch (waiting) {
    case MeteringState::WaitingForOcmfTxStart:
        return {MeteringType::TxStarted};
    case MeteringState::WaitingForOcmfIntermediate:
        return {MeteringType::SampledDataTxEnded, MeteringType::SampledDataTxUpdated};
    case MeteringState::WaitingForOcmfTxEnd:
        return {MeteringType::TxEnded};
    case MeteringState::WaitingForOcmfFiscal:
        return {MeteringType::ClockAlignedExEnded, MeteringType::ClockAlignedPeriodic};
    default:
        return {};
    }
}

bool isWaitingForOcmf(MeteringState state)
{
    // Idle, WaitingForMeter and RetryOcmf have no group, so a reading that arrives in one of them
    // is not expected.
    return !groupOf(state).empty();
}

RequiredMeter requiredMeter(const IDatabase& database)
{
    // The cast is unchecked: a mode other than 0, 1 or 2 equals neither None nor Ocmf and is
    // therefore handled like Simple.
    return static_cast<RequiredMeter>(database.GetEnergyMeterMode());
}

SampledValue sampled(double value, const char* unit, LocationEnum location, std::optional<PhaseEnum> phase)
{
    SampledValue v;
    v.value = value;
    v.unitOfMeasure = ocpp2::type::UnitOfMeasure{std::nullopt, QString::fromLatin1(unit)};
    v.location = location;
    v.phase = phase;
    return v;
}

std::vector<SampledValue> threePhases(double l1, double l2, double l3, const char* unit, LocationEnum location)
{
    return {sampled(l1, unit, location, PhaseEnum(ocpp2_enum_decl::PhaseEnum::L1)),
            sampled(l2, unit, location, PhaseEnum(ocpp2_enum_decl::PhaseEnum::L2)),
            sampled(l3, unit, location, PhaseEnum(ocpp2_enum_decl::PhaseEnum::L3))};
}

} // namespace

const char* MeteringTypeText(MeteringType type)
{
    switch (type) {
    case MeteringType::TxStarted:
        return "TxStarted";
    case MeteringType::SampledDataTxEnded:
        return "SampledDataTxEnded";
    case MeteringType::SampledDataTxUpdated:
        return "SampledDataTxUpdated";
    case MeteringType::TxEnded:
        return "TxEnded";
    case MeteringType::ClockAlignedExEnded:
        return "ClockAlignedExEnded";
    case MeteringType::ClockAlignedPeriodic:
        return "ClockAlignedPeriodic";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

CMeteringSM::CMeteringSM(IDatabase& database, CEnergyMeterFacade& facade, QObject* parent, Clock clock)
    : QObject(parent), m_database(database), m_facade(facade), m_clock(std::move(clock))
{
    // Registered by name so that queued connections can carry the type as a signal argument.
    qRegisterMetaType<MeteringType>("MeteringType");
    // Queued, so a result emitted while RequestOCMFRecord is still running is handled only after
    // ProcessRequests has set the waiting state.
    connect(&m_facade, &CEnergyMeterFacade::sigEMAvailability, this, &CMeteringSM::onEMAvailabilityChanged,
            Qt::QueuedConnection);
    connect(&m_facade, &CEnergyMeterFacade::sigOCMFReadingResult, this, &CMeteringSM::onOCMFReadingResult,
            Qt::QueuedConnection);
    connect(&m_timer, &QTimer::timeout, this, &CMeteringSM::onTimer, Qt::DirectConnection);
    // Runs from construction; the first tick that finds nothing pending stops it, and
    // AddMeteringRequest starts it again.
    m_timer.start(kTickMs);
}

CMeteringSM::~CMeteringSM() = default;

timespec CMeteringSM::Now() const
{
    // Deadlines, expiry and the abandoned check all take their time from here, so a clock passed
    // in governs every one of them.
    if (m_clock)
        return m_clock();
    return utils::Timeout::Now().time();
}

int CMeteringSM::GetPendingCount() const
{
    // Finished requests that nobody has collected yet are still in the list but do not count.
    int count = 0;
    for (const MeteringRequest& request : m_requests)
        count += request.pending ? 1 : 0;
    return count;
}

bool CMeteringSM::NeedsSignedReading(const QList<int>& measurands) const
{
    // Even in Ocmf mode a request for, say, voltage alone needs no signature and is served like an
    // unsigned one.
    return requiredMeter(m_database) == RequiredMeter::Ocmf && measurands.contains(kEnergyRegister);
}

bool CMeteringSM::CanServeRequest() const
{
    // In mode None the values come from the database alone, so a missing meter does not hold a
    // request back.
    return requiredMeter(m_database) == RequiredMeter::None
           || m_facade.GetMeterAvailability() != MeterAvailability::NoMeter;
}

int CMeteringSM::AddMeteringRequest(MeteringType type, bool signedReadingWanted,
                                    const CEnergyMeterFacade::IdentificationFlags& identificationFlags, int identType,
                                    int identLevel, const QString& identData, int readingContext,
                                    bool includePublicKey, const QList<int>& measurands, bool& signedReading)
{
    const bool canServe = CanServeRequest();

    MeteringRequest request;
    request.type = type;
    request.requestId = m_nextRequestId;
    // After kLastRequestId the numbering starts again at 1, so it never runs into negative
    // numbers, which callers use for "no request".
    m_nextRequestId = m_nextRequestId < kLastRequestId ? m_nextRequestId + 1 : 1;
    request.deadline = utils::Timeout::Create(kDeadlineMs, Now());
    request.identificationFlags = identificationFlags;
    request.identType = identType;
    request.identLevel = identLevel;
    request.identData = identData;
    request.measurands = measurands;
    request.readingContext = readingContext;
    request.includePublicKey = includePublicKey;
    const int id = request.requestId;

    // The caller's wish is not enough: mode and measurands must call for a signature too. The
    // signedReading argument reports back which way was taken.
    if (signedReadingWanted && NeedsSignedReading(measurands)) {
        request.signedReading = true;
        request.pending = true;
        signedReading = true;
        m_requests.push_back(request);
        ResumeTick();
        // Only an idle machine starts a reading here. In any other state the request just waits in
        // the list until the running reading, the retry or the meter's return leads to
        // ProcessRequests. It has to be in the list already, because ProcessRequests searches
        // there.
        if (m_state == MeteringState::Idle) {
            if (canServe)
                ProcessRequests(m_facade.GetMeterAvailability());
            else
                m_state = MeteringState::WaitingForMeter;
        }
        return id;
    }

    signedReading = false;
    // An unsigned request is finished from the start unless the meter is missing; then it stays
    // pending until the meter returns or the deadline passes.
    request.pending = !canServe;
    m_requests.push_back(request);
    ResumeTick();
    // The signal goes out before this method returns, so a directly connected receiver runs before
    // the caller knows the id. The request is already stored and can be collected then.
    if (canServe)
        Q_EMIT sigMeteringRequestFinished(id, false, type);
    else if (m_state == MeteringState::Idle)
        m_state = MeteringState::WaitingForMeter;
    return id;
}

// Works on copies of id and type, because collecting a request erases it from m_requests.
void CMeteringSM::EmitFinished(const std::vector<Finished>& finished, bool timedOut)
{
    // Emitted after the walk over the requests, so a receiver may collect at once.
    for (const Finished& f : finished)
        Q_EMIT sigMeteringRequestFinished(f.requestId, timedOut, f.type);
}

// Decides the next step from the meter mode, the availability and the list: finish the unsigned
// requests, then start at most one signed reading or settle in a state that says what is missing.
void CMeteringSM::ProcessRequests(MeterAvailability availability)
{
    if (availability == MeterAvailability::NoMeter && requiredMeter(m_database) != RequiredMeter::None) {
        m_state = MeteringState::WaitingForMeter;
        return;
    }

    std::vector<Finished> finished;
    // Any meter will do for unsigned requests, so they finish before the check for an OCMF meter
    // and never wait behind a signed reading.
    for (MeteringRequest& request : m_requests) {
        if (request.pending && !request.signedReading) {
            request.pending = false;
            finished.push_back({request.requestId, request.type});
        }
    }

    MeteringRequest* next = nullptr;
    if (requiredMeter(m_database) != RequiredMeter::Ocmf) {
        m_state = MeteringState::Idle;
    } else if (availability != MeterAvailability::OcmfMeter) {
        // A meter may be present here, but not one that can sign; signed requests keep waiting for
        // an availability change or their deadline.
        m_state = MeteringState::WaitingForMeter;
    } else {
        for (MeteringRequest& request : m_requests) {
            // The oldest pending signed request chooses the kind of reading; others of the same
            // group are answered along with it.
            if (request.pending && request.signedReading) {
                next = &request;
                break;
            }
        }
        if (!next)
            m_state = MeteringState::Idle;
    }

    if (next && static_cast<int>(next->type) <= static_cast<int>(MeteringType::ClockAlignedPeriodic)) {
        const OcmfReading& reading = readingOf(next->type);
        // The identification sent to the meter is that of the oldest request, also when the
        // reading later completes several.
        if (m_facade.RequestOCMFRecord(reading.reason, next->identificationFlags, next->identData, next->identType,
                                       next->identLevel, m_ocmfSessionId)) {
            qInfo("%s", reading.requested);
            m_state = reading.waiting;
        } else {
            qWarning("%s", reading.cannotTrigger);
            // The next tick that still finds an unexpired request tries again, so the deadline
            // limits the retries.
            m_state = MeteringState::RetryOcmf;
        }
    }
    // Emitted last: next points into m_requests, which a receiver may change by collecting, and a
    // receiver that adds a request must find the new state in place.
    EmitFinished(finished, false);
}

void CMeteringSM::CompleteOcmfRequests(MeteringType type, const emm::CEnergyMeterSignedSample& sample)
{
    std::vector<Finished> finished;
    // Every pending request of the type gets the same sample, including one added while the
    // reading was under way. If SampledDataTxEnded is added while SampledDataTxUpdated waits for
    // its intermediate reading, that one reading finishes both.
    for (MeteringRequest& request : m_requests) {
        if (request.pending && request.type == type) {
            request.ocmfSample = sample;
            request.pending = false;
            finished.push_back({request.requestId, request.type});
        }
    }
    EmitFinished(finished, false);
}

void CMeteringSM::onOCMFReadingResult(bool success, uint sessionId, emm::CEnergyMeterSignedSample sample)
{
    // Answers to other sessions are ignored. Clearing the id afterwards also drops a repeated
    // answer carrying the same non-zero id.
    if (sessionId != m_ocmfSessionId)
        return;
    m_ocmfSessionId = 0;
    // Happens when the requests timed out meanwhile: onTimer has gone back to Idle and nobody
    // waits for the sample.
    if (!isWaitingForOcmf(m_state)) {
        qWarning("[MeteringSM] Received OCMF record from EM in an unexpected state %d", static_cast<int>(m_state));
        return;
    }
    if (!success) {
        // The requests stay pending, and onTimer asks again on its next tick.
        m_state = MeteringState::RetryOcmf;
        return;
    }
    // The waiting state is kept while the signals go out, so a signed request added by a receiver
    // is only queued. The ProcessRequests call after the loop then picks it up.
    for (MeteringType type : groupOf(m_state))
        CompleteOcmfRequests(type, sample);
    ProcessRequests(m_facade.GetMeterAvailability());
}

void CMeteringSM::ResumeTick()
{
    if (!m_timer.isActive())
        m_timer.start(kTickMs);
}

void CMeteringSM::onTimer()
{
    const timespec now = Now();
    bool waiting = false;
    std::vector<Finished> timedOut;
    for (MeteringRequest& request : m_requests) {
        if (!request.pending)
            continue;
        // A deadline equal to the current time already counts as expired.
        if (request.deadline.compare(now) > 0) {
            waiting = true;
            continue;
        }
        qWarning("[MeteringSM] Timed out metering request of type %s", MeteringTypeText(request.type));
        request.pending = false;
        timedOut.push_back({request.requestId, request.type});
    }
    EmitFinished(timedOut, true);
    // With nothing pending, a reading still under way is given up as well; its late result is
    // refused by the state check in onOCMFReadingResult.
    if (!waiting) {
        m_state = MeteringState::Idle;
        // Nothing can time out until the next request: no wake-ups meanwhile.
        m_timer.stop();
    } else if (m_state == MeteringState::RetryOcmf)
        ProcessRequests(m_facade.GetMeterAvailability());
}

void CMeteringSM::onEMAvailabilityChanged(MeterAvailability meterAvailability)
{
    // Availability matters only while waiting for a meter. A reading in progress ends through its
    // own result or the time-out instead.
    if (m_state != MeteringState::WaitingForMeter || meterAvailability == MeterAvailability::NoMeter)
        return;
    m_facade.RefreshEnergyImported();
    ProcessRequests(meterAvailability);
}

// Hands out the values of a finished or timed-out request once and forgets it. False means the id
// is unknown or still pending; a null meterValues discards the result. True does not promise a
// value, since an empty meter value is left out.
bool CMeteringSM::TakeMeterValues(int requestId, std::vector<ocpp2::type::MeterValue>* meterValues)
{
    bool taken = false;
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->requestId != requestId)
            continue;
        if (!it->pending) {
            if (meterValues) {
                // Measurements are read at collection, not when the request finished; only the
                // signed sample was stored with the request. Collecting late therefore yields
                // later values.
                ocpp2::type::MeterValue meterValue = BuildMeterValue(*it);
                // The schema wants at least one sampled value in a meter value.
                if (meterValue.sampledValue.empty())
                    qWarning("[MeteringSM] No sampled value for metering request of type %s, meter value left out",
                             MeteringTypeText(it->type));
                else
                    meterValues->push_back(std::move(meterValue));
            }
            m_requests.erase(it);
            taken = true;
        }
        break;
    }

    // The negative span gives a moment in the past. If kAbandonedAfterMs were 60000, then at
    // second 100 a request with its deadline at second 39 would go and one at 41 would stay. This
    // sweep runs on every call, whether or not the id was found.
    const utils::Timeout abandonedBefore = utils::Timeout::Create(-kAbandonedAfterMs, Now());
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->deadline.compare(abandonedBefore) < 0) {
            qCritical("[MeteringSM] ATTENTION, a metering request %s was abandoned. THIS IS A MAJOR SOFTWARE BUG!",
                      MeteringTypeText(it->type));
            // erase returns the following element, so the iterator advances only in the other
            // branch.
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

ocpp2::type::MeterValue CMeteringSM::BuildMeterValue(const MeteringRequest& request)
{
    // Read once, so that phases and measurands of one meter value come from the same snapshot; the
    // energy register has its own sources.
    const MeterValues measured = m_database.GetMeterValues();
    const V2GStatus vehicle = m_database.GetV2GStatus();

    ocpp2::type::MeterValue meterValue;
    // A provisional time: AddEnergyRegister replaces it when the energy comes from the meter.
    meterValue.timestamp = ocpp::type::DateTime(measured.timestamp.isValid() ? measured.timestamp
                                                                             : QDateTime::currentDateTimeUtc());
    const LocationEnum inlet(ocpp2_enum_decl::LocationEnum::Inlet);
    const LocationEnum outlet(ocpp2_enum_decl::LocationEnum::Outlet);

    for (int number : request.measurands) {
        const MeasurandEnum measurand = MeasurandEnum::fromNumber(number);
        std::vector<SampledValue> values;
        // An unknown number is mapped to Current_Export, which has no case below, so it ends in
        // the default branch and adds nothing.
        switch (measurand.isSet() ? measurand.value() : ocpp2_enum_decl::MeasurandEnum::Current_Export) {
        case ocpp2_enum_decl::MeasurandEnum::Current_Import:
            values = threePhases(measured.currentL1, measured.currentL2, measured.currentL3, "A", inlet);
            break;
        case ocpp2_enum_decl::MeasurandEnum::Current_Offered:
            values = threePhases(measured.offeredCurrentL1, measured.offeredCurrentL2, measured.offeredCurrentL3, "A",
                                 outlet);
            break;
        case ocpp2_enum_decl::MeasurandEnum::Energy_Active_Import_Register: {
            // AddEnergyRegister appends one value or none, so the old size marks where its value
            // starts and keeps earlier entries untouched.
            const std::size_t before = meterValue.sampledValue.size();
            AddEnergyRegister(request, meterValue);
            for (std::size_t i = before; i < meterValue.sampledValue.size(); ++i) {
                SampledValue& v = meterValue.sampledValue[i];
                // A negative reading context means none was given, and the field stays unset.
                if (request.readingContext >= 0)
                    v.context = ocpp2::type::ReadingContextEnum::fromNumber(request.readingContext);
            }
            continue; // no measurand field: the register is the schema's default
        }
        case ocpp2_enum_decl::MeasurandEnum::Frequency:
            values = {sampled(measured.frequency, "Hz", inlet, std::nullopt)};
            break;
        case ocpp2_enum_decl::MeasurandEnum::Power_Active_Import:
            values = threePhases(measured.powerL1, measured.powerL2, measured.powerL3, "W", inlet);
            break;
        case ocpp2_enum_decl::MeasurandEnum::Power_Offered:
            values = {sampled(measured.offeredPower, "W", outlet, std::nullopt)};
            break;
        case ocpp2_enum_decl::MeasurandEnum::SoC:
            // A charge level outside 0 to 100 is left out rather than reported: -1 adds no value,
            // while 0 and 100 do.
            if (vehicle.soc >= 0 && vehicle.soc <= 100)
                values = {sampled(vehicle.soc, "Percent", LocationEnum(ocpp2_enum_decl::LocationEnum::EV),
                                  std::nullopt)};
            break;
        case ocpp2_enum_decl::MeasurandEnum::Voltage:
            values = threePhases(measured.voltageL1, measured.voltageL2, measured.voltageL3, "V", inlet);
            break;
        default:
            break;
        }
        // Shared by all the measurands that filled values; an empty list simply adds nothing.
        for (SampledValue& v : values) {
            v.measurand = measurand;
            if (request.readingContext >= 0)
                v.context = ocpp2::type::ReadingContextEnum::fromNumber(request.readingContext);
            meterValue.sampledValue.push_back(std::move(v));
        }
    }
    return meterValue;
}

// Adds the energy register from one of three sources: the database's counters without a meter, the
// stored signed sample, or the meter's plain reading. It may add nothing, and the two meter
// sources also set the time of the whole meter value.
void CMeteringSM::AddEnergyRegister(const MeteringRequest& request, ocpp2::type::MeterValue& meterValue)
{
    const LocationEnum inlet(ocpp2_enum_decl::LocationEnum::Inlet);
    const RequiredMeter required = requiredMeter(m_database);

    if (required == RequiredMeter::None) {
        const double sessionEnergy = m_database.GetV2GStatus().sessionEnergy;
        // The running session is added to the stored total only when positive: 12000 and 350 give
        // 12350, while 12000 and -1 stay 12000.
        const double total = m_database.GetTotalEnergy() + (sessionEnergy > 0 ? sessionEnergy : 0.0);
        meterValue.sampledValue.push_back(sampled(total, "Wh", inlet, std::nullopt));
        return;
    }

    if (required == RequiredMeter::Ocmf && request.signedReading) {
        QByteArray ocmf;
        // Without a serialized record the register is left out. If it was the only measurand,
        // TakeMeterValues then drops the whole meter value.
        if (!request.ocmfSample.SerializeToOCMF(ocmf)) {
            qCritical("[MeteringSM] Failed to serialize signed measurement of Energy_Active_Import_Register in %s",
                      MeteringTypeText(request.type));
            return;
        }
        // The time must be that of the signed sample, so that it agrees with the signed data; it
        // also applies to the other measurands in this meter value.
        meterValue.timestamp = ocpp::type::DateTime(request.ocmfSample.timestamp);
        ocpp2::type::SignedMeterValue signedValue;
        signedValue.signedMeterData = QString::fromUtf8(ocmf);
        // The defaults stand in only when the sample names no signing method or encoding of its
        // own.
        signedValue.signingMethod =
            request.ocmfSample.SM.isEmpty() ? QStringLiteral("application/x-der") : request.ocmfSample.SM;
        signedValue.encodingMethod = request.ocmfSample.SE.isEmpty() ? QStringLiteral("hex") : request.ocmfSample.SE;
        // Sent only on request; the caller decides per request whether the key goes along.
        if (request.includePublicKey)
            signedValue.publicKey = m_database.GetMeterPublicKey();
        m_facade.RefreshEnergyImported();
        const auto& samples = m_facade.GetEnergyImported();
        SampledValue v;
        // The plain number beside the signed data comes from the facade's current reading, not
        // from the signed record. With no reading it is 0.0, and the signed data is sent all the
        // same.
        v.value = samples.isEmpty() ? 0.0 : samples.first().sample;
        v.location = inlet;
        v.signedMeterValue = signedValue;
        meterValue.sampledValue.push_back(std::move(v));
        return;
    }

    // Reached in Simple mode and for unsigned requests in Ocmf mode. Without a sample nothing is
    // added, and the time set earlier remains.
    m_facade.RefreshEnergyImported();
    const auto& samples = m_facade.GetEnergyImported();
    if (samples.isEmpty())
        return;
    meterValue.timestamp = ocpp::type::DateTime(samples.first().timestamp);
    SampledValue v;
    v.value = samples.first().sample;
    v.location = inlet;
    meterValue.sampledValue.push_back(std::move(v));
}
