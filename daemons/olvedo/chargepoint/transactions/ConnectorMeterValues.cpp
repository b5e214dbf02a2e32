// The connector's meter values: sampled and triggered MeterValues, the clock-aligned ones with
// the fiscal meter's signed reading, and the custom power values.
#include "transactions/CChargingConnector.h"

#include "config/IChargePointConfiguration.h"
#include "csms/ICentralSystemProxy.h"
#include "store/IDatabase.h"
#include "vaultclient/iVaultClient.h"

#include <algorithm>

namespace {

const QString kNoMeasurand = QStringLiteral("No supported measurand. Cannot provide MeterValues for the configured "
                                            "measurands. Check the MeterValuesSampledData configuration key.");

constexpr int kSampleClock = 3;
constexpr int kTrigger = 7;

using ocpp::type::Measurand;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString CChargingConnector::NoTransactionText() const
{
    if (m_status == cpstatus::Unavailable)
        return QStringLiteral("The chargepoint is disabled. MeterValues are only available during charging.");
    return QStringLiteral("No charging transaction. MeterValues are only available during charging.");
}

// Builds first and sends only when the build succeeded; on false the text is in error, if the
// caller passed one. True means that the request was handed to the proxy, not that the CSMS
// accepted it. The custom form goes out as a DataTransfer, the other as MeterValues.
bool CChargingConnector::SendMeterValues(int readingContext, QString* error, bool custom)
{
    if (custom) {
        CustomMeterValue record;
        if (!PrepareCustomMeterValue(readingContext, record, error))
            return false;
        SendCustomMeterValue(record);
        return true;
    }
    ocpp::MeterValues_Req request;
    if (!PrepareSampledMeterValues(readingContext, request, error))
        return false;
    SendMeterValuesRequest(request);
    return true;
}

bool CChargingConnector::PrepareSampledMeterValues(int readingContext, ocpp::MeterValues_Req& request, QString* error)
{
    const bool ongoing = IsOngoing();
    // A trigger is answered without a transaction too; every other reading context needs an
    // ongoing one.
    if (!ongoing && readingContext != kTrigger) {
        setError(error, NoTransactionText());
        return false;
    }
    BuildSampledMeterValue(request, readingContext, m_configuration.GetMeterValuesSampledData());
    // BuildSampledMeterValue reports nothing itself: an empty list is the only sign that no
    // configured measurand gave a value.
    if (request.meterValue.isEmpty()) {
        setError(error, readingContext == kTrigger ? QStringLiteral("No Entry.") : kNoMeasurand);
        qWarning("[Connector%d] Failed to create MeterValue from sample. No supported measurand.", m_connectorId);
        return false;
    }
    // Without a transaction the id stays unset, so that a triggered value is not booked on a
    // transaction that is not ongoing.
    if (ongoing)
        request.transactionId = m_transaction.GetTransactionId();
    request.connectorId = ocpp::type::OptionalInt::of(m_connectorId);
    return true;
}

void CChargingConnector::SendMeterValuesRequest(const ocpp::MeterValues_Req& request)
{
    m_proxy.MeterValues(request, kTransactionRequestTimeoutSeconds);
}

void CChargingConnector::StoreBuiltValue(const ocpp::type::DateTime& timestamp, bool withSoc, int soc)
{
    m_vault.storeValue(txkeys::LastOnline, timestamp.m_time.toUTC().toString(Qt::ISODate), true, true,
                       PersClient::SurviveFlagUnchanged);
    if (!withSoc)
        return;
    // One value per meter value, and only when it changed: every measurand would store the same.
    const int clamped = std::clamp(soc, 0, 100);
    if (clamped == m_storedSoc)
        return;
    // The remembered value follows only a successful write; after a failed one the next meter
    // value tries again, even with the same state of charge.
    if (m_vault.storeValue(txkeys::LastSoc, clamped, true, true, PersClient::SurviveFlagUnchanged))
        m_storedSoc = clamped;
}

// With an external meter the register is the meter's own, read afresh for every value: the scale
// of meterStart and meterStop, climbing while the car charges, with the time of its sample. The
// SECC's session energy on top of the total at the start is the register without a meter,
// without a sample of it, and when counting from zero; its time is now.
CChargingConnector::EnergyReading CChargingConnector::ImportRegister(const V2GStatus& vehicle)
{
    const bool fromZero = m_database.GetMeterValuesStartFromZero();
    if (!fromZero && UsesExternalMeter()) {
        m_meter.RefreshEnergyImported();
        qint64 sampleSeconds = 0;
        const double reading = m_meter.GetEnergyImported(sampleSeconds);
        // Without a sample the link returns 0 Wh at 0 seconds. Falling through to the session
        // energy keeps that 0 from going out as a register reading.
        if (sampleSeconds > 0)
            return {std::max(reading, 0.0), m_meter.GetEnergyImportedTime()};
    }
    // With 1500 Wh in the session and a cumulative 20000 Wh the register is 21500 Wh; counting
    // from zero it is 1500 Wh. A negative sum is raised to 0.
    const double total = fromZero ? 0 : m_database.GetCumulativeEnergy();
    return {std::max(vehicle.SessionEnergy + total, 0.0), m_utc()};
}

// The energy registers and the co-processor's readings were taken at different times: each
// goes with its own, never before the transaction's start.
void CChargingConnector::BuildMeterValue(ocpp::MeterValues_Req& request, int readingContext,
                                         const QList<MeasurandPhases>& items, bool configuredPhases)
{
    // The vehicle status, the readings and the time are fetched once, so that all measurands of
    // one request describe the same moment; only the external meter is read inside the loop.
    const V2GStatus vehicle = m_database.GetV2GStatus();
    const IcanMeterValues readings = m_database.GetIcanMeterValues();
    const QDateTime now = m_utc();
    const QDateTime start = QDateTime::fromString(m_transaction.GetTransactionStartTime(), Qt::ISODate);
    // Two entries are filled side by side because each has a single timestamp: energy for the two
    // registers, value for everything else. The current time set here stays if no import register
    // is configured.
    ocpp::type::MeterValue energy;
    energy.timestamp = ocpp::type::DateTime(now);
    ocpp::type::MeterValue value;
    value.timestamp = ocpp::type::DateTime(ReadingTime(readings.timestamp, start, now));
    bool withSoc = false;
    for (const MeasurandPhases& item : items) {
        if (item.measurand == int(Measurand::EnergyActiveImportRegister)) {
            const EnergyReading reading = ImportRegister(vehicle);
            energy.timestamp = ocpp::type::DateTime(ReadingTime(reading.time, start, now));
            metering::appendEnergyActiveImportRegister(energy, readingContext, reading.wh);
        } else if (item.measurand == int(Measurand::EnergyActiveExportRegister)) {
            // Both registers share one entry, so next to an import register the export goes out
            // under the time of the import reading.
            metering::appendEnergyActiveExportRegister(energy, readingContext, vehicle.SessionEnergyV2G);
        } else {
            // Set by any measurand other than the two energy registers, not just by the state of
            // charge. With registers alone the stored state of charge is left as it is.
            withSoc = true;
            if (configuredPhases)
                metering::appendConfiguredMeasurandSampledValues(value, readingContext, item, readings, vehicle);
            else
                metering::appendMeasurandSampledValues(value, readingContext, item.measurand, readings, vehicle);
        }
    }
    // The readings' time, unless an energy register went out later; also when nothing was built.
    const bool readingsToo = !value.sampledValue.isEmpty();
    // Picks the later time of the entries that have samples. Energy at 12:00:05 and readings at
    // 12:00:03 store 12:00:05; with no energy samples the readings' time is stored, whatever the
    // energy entry's time is.
    const bool later = energy.sampledValue.isEmpty() || (readingsToo && energy.timestamp < value.timestamp);
    StoreBuiltValue(later ? value.timestamp : energy.timestamp, withSoc, vehicle.Soc);
    // Merged with each other only: a signed reading before them keeps an entry of its own.
    QList<ocpp::type::MeterValue> built;
    // The entries are collected in a list of their own first: appending straight to the request
    // would let them merge with the signed reading that onClockAlignedFiscalReading has already
    // put there.
    AppendMeterValue(built, energy);
    AppendMeterValue(built, value);
    request.meterValue << built;
}

// Carries over the phases configured for each measurand; the true at the end makes BuildMeterValue
// use them. The aligned variant below has measurands without phases and passes false.
void CChargingConnector::BuildSampledMeterValue(ocpp::MeterValues_Req& request, int readingContext,
                                                const QList<ocpp::type::SampledDataItem>& items)
{
    QList<MeasurandPhases> configured;
    for (const ocpp::type::SampledDataItem& item : items) {
        MeasurandPhases entry{int(item.measurand), {}};
        for (const ocpp::type::Phase phase : item.phases)
            entry.phases << int(phase);
        configured << entry;
    }
    BuildMeterValue(request, readingContext, configured, true);
}

void CChargingConnector::BuildAlignedMeterValue(ocpp::MeterValues_Req& request, int readingContext,
                                                const QList<ocpp::type::Measurand>& measurands)
{
    QList<MeasurandPhases> all;
    for (const Measurand measurand : measurands)
        all << MeasurandPhases{int(measurand), {}};
    BuildMeterValue(request, readingContext, all, false);
}

// Driven by the meter's own readings, not by a timer here. The interval that comes with the signal
// is ignored; the configuration is asked afresh, so setting it to 0 stops these values with the
// next reading.
void CChargingConnector::onClockAlignedFiscalReading(emm::CEnergyMeterSignedSample sample, uint)
{
    const auto state = TxState(m_transaction.GetState());
    // Outside a transaction, and once it is past its stop reading, there is nothing to attach the
    // value to. The other states pass, including those before charging has begun.
    if (m_configuration.GetClockAlignedDataInterval() == 0 || state == TxState::Idle
        || state == TxState::StoppingPowerLoss || state == TxState::StoppingWaitForServerResponse
        || state == TxState::Finished)
        return;
    ocpp::MeterValues_Req request;
    request.connectorId = ocpp::type::OptionalInt::of(m_connectorId);
    request.transactionId = m_transaction.GetTransactionId();
    if (m_configuration.GetMeterValuesAlignedData().contains(Measurand::EnergyActiveImportRegister)) {
        QByteArray ocmf;
        // If the serialization fails, only the signed entry is left out; the unsigned values below
        // are still built and sent.
        if (sample.SerializeToOCMF(ocmf)) {
            ocpp::type::MeterValue value;
            metering::setSignedEnergyValue(value, ocmf, kSampleClock, ocpp::type::DateTime(sample.timestamp));
            request.meterValue << value;
        }
    }
    // Has to follow the signed entry, which thereby stays first in the request.
    BuildAlignedMeterValue(request, kSampleClock, m_configuration.GetMeterValuesAlignedData());
    if (!request.meterValue.isEmpty())
        m_proxy.MeterValues(request, kTransactionRequestTimeoutSeconds);
}

// The reading context is not used: unlike PrepareSampledMeterValues, this needs an ongoing
// transaction even for a trigger.
bool CChargingConnector::PrepareCustomMeterValue(int, CustomMeterValue& record, QString* error)
{
    if (!IsOngoing()) {
        setError(error, NoTransactionText());
        return false;
    }
    BuildCustomMeterValue(record);
    if (record.samples.isEmpty()) {
        setError(error, kNoMeasurand);
        qWarning("[Connector%d] Failed to create MeterValue from sample. No supported measurand.", m_connectorId);
        return false;
    }
    return true;
}

// Takes the supported measurands from the database, not from the configured sampled data. The
// record is written only if there are samples, so a caller passing a fresh one can tell failure by
// its empty list.
void CChargingConnector::BuildCustomMeterValue(CustomMeterValue& record)
{
    const IcanMeterValues readings = m_database.GetIcanMeterValues();
    CustomMeterValue value;
    value.timestamp = ocpp::type::DateTime(readings.timestamp);
    for (const MeasurandPhases& item : m_database.GetSupportedMeasurands())
        metering::appendPowerSamples(value, 0, item, readings);
    if (!value.samples.isEmpty()) {
        record.timestamp = value.timestamp;
        record.samples = value.samples;
    }
}

void CChargingConnector::SendCustomMeterValue(const CustomMeterValue& record)
{
    m_customRequest.vendorId = QStringLiteral("de.Velmora.config");
    m_customRequest.messageId = QStringLiteral("CustomMeterValue");
    m_customRequest.data = CustomMeterValueText(record);
    // The request, its id and the time of sending are kept in members, so each send replaces those
    // of the one before.
    m_customRequestId = m_proxy.DataTransfer(m_customRequest, kTransactionRequestTimeoutSeconds);
    m_customSentAt = m_utc();
    // Started by the first send only; later sends leave a running clock alone.
    if (!m_customClock.isValid())
        m_customClock.start();
}
