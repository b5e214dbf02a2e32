/*
 * Collects news about tariff and power tables and answers a vehicle session's questions about
 * them. Database updates and the OCPP notification set flags for which suppliers are usable and
 * what has arrived. selectTariffSource() ranks the suppliers from those flags, and the check
 * functions move the state to Available once the chosen one is complete. The getters then fetch
 * from that source, either straight from the database or by turning the profiles of the stack into
 * JSON tables. requestTariffInformation() opens a round and reset() ends it, with timers bounding
 * the waits in between.
 */
#include "limits/core/cTariffSheriff.h"

#include "limits/core/ChargeProfileStack.h"
#include "limits/core/cSalesTariffConverter.h"

#include "core/limits/CurrentLimit.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "types/scc/ChargingNeeds.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <cmath>

namespace TT = jsonkeys_Brannock::json_TariffTableEntry;
namespace Tier = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry;
namespace Val = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry::json_valueEntry;
namespace PT = jsonkeys_Brannock::json_PowerTable;

namespace {

constexpr int kWholeDay = 86400;
constexpr int kTransactionProfiles = int(libsmartcharge::ChargingProfilePurposeEnum::TxProfile);

QString costKindText(libsmartcharge::CostKindEnum kind)
{
    switch (kind) {
    case libsmartcharge::CostKindEnum::CarbonDioxideEmission:
        return QStringLiteral("co2Emission");
    case libsmartcharge::CostKindEnum::RelativePricePercentage:
        return QStringLiteral("relativeCost");
    case libsmartcharge::CostKindEnum::RenewableGenerationPercentage:
        return QStringLiteral("renewableEnergyPercentage");
    }
    return QString();
}

QJsonArray powerTableFromSchedule(const libsmartcharge::CompositeSchedule& schedule, int window)
{
    QJsonArray out;
    const auto& periods = schedule.chargingSchedulePeriod;
    for (size_t i = 0; i < periods.size(); ++i) {
        QJsonObject slot{{PT::jsonkey_slotID, int(i)},
                         {PT::jsonkey_Max, periods[i].limit},
                         {PT::jsonkey_startTime, periods[i].startPeriod}};
        // Earlier slots end where the next one begins, so just the last needs a duration, which is
        // the rest of the window: a window of 7200 and a last start of 3600 give 3600.
        if (i + 1 == periods.size())
            slot[PT::jsonkey_duration] = qint64(window) - periods[i].startPeriod;
        out.append(slot);
    }
    return out;
}

void appendDefaultPowerSlot(QJsonArray& out, double defaultMaxPower)
{
    out.append(QJsonObject{{PT::jsonkey_slotID, 0},
                           {PT::jsonkey_Max, defaultMaxPower},
                           {PT::jsonkey_startTime, 0},
                           {PT::jsonkey_duration, kWholeDay}});
}

// True means the caller has to give up: getTariffInformation() and getPowerTable() fill only an
// empty array, so a table already in it is not overwritten.
bool filledArray(const QJsonArray& out, const char* warning)
{
    if (out.isEmpty())
        return false;
    qWarning("%s", warning);
    return true;
}

} // namespace

QString TariffSourceToString(eTariffSource source)
{
    switch (source) {
    case NONE:
        return QStringLiteral("NONE");
    case HEMS:
        return QStringLiteral("HEMS");
    case OCPP:
        return QStringLiteral("OCPP");
    case BACKEND:
        return QStringLiteral("BACKEND");
    }
    qCritical() << "[cTariffSheriff]" << "TariffSourceToString" << ": unhandled enum value in eTariffSource";
    return QStringLiteral("NONE");
}

QJsonArray salesTariffToTariffTable(const libsmartcharge::SalesTariff& tariff, int window)
{
    QJsonArray out;
    const auto& entries = tariff.salesTariffEntry;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        QJsonArray tiers;
        for (const auto& consumption : entry.consumptionCost) {
            int boundary = 0;
            int boundaryScale = 0;
            toValueAndScale(consumption.startValue, boundary, boundaryScale);
            QJsonArray values;
            for (const auto& cost : consumption.cost)
                // The multiplier travels as the scale: dropping it would change the price.
                values.append(QJsonObject{{Val::jsonkey_type, costKindText(cost.costKind)},
                                          {Val::jsonkey_value, cost.amount},
                                          {Val::jsonkey_valueScale, cost.amountMultiplier.value_or(0)},
                                          {Val::jsonkey_currency, QString()}});
            tiers.append(QJsonObject{{Tier::jsonkey_boundary, boundary},
                                     {Tier::jsonkey_boundaryScale, boundaryScale},
                                     {Tier::jsonkey_boundaryType, QStringLiteral("power")},
                                     {Tier::jsonkey_boundaryUnit, QStringLiteral("W")},
                                     {Tier::jsonkey_values, values}});
        }
        const int start = entry.relativeTimeInterval.start;
        QJsonObject slot{{TT::jsonkey_slotId, int(i)}, {TT::jsonkey_startTime, start}, {TT::jsonkey_tiers, tiers}};
        // Only the last entry needs an explicit end. It is normally the end of the window, but a
        // start at or past the window would give an empty or negative span, so a day is added to
        // the start instead: window 7200 and start 9000 give 95400. The sum is made in qint64, so
        // a large start cannot overflow int.
        if (i + 1 == entries.size())
            slot[TT::jsonkey_endTime] = start < window ? qint64(window) : qint64(start) + kWholeDay;
        out.append(slot);
    }
    return out;
}

cTariffSheriff::cTariffSheriff(iDatabase& database, QObject* parent) : QObject(parent), m_database(database)
{
    auto* factory = V2G::TimerFactory::instance();
    auto make = [&](const char* name, int ms, void (cTariffSheriff::*expiry)()) {
        libCommon::ITimer* timer = factory->createTimer(QString::fromLatin1(name), this);
        timer->setInterval(ms);
        timer->setSingleShot(false);
        connect(timer, &libCommon::ITimer::timeout, this, expiry);
        return timer;
    };
    m_updateTimer = make("TariffUpdateTimer", kUpdateTimeoutMs, &cTariffSheriff::tariffRequestTimedOut);
    m_writeableTimer = make("TariffWriteableTimer", kWriteableTimeoutMs, &cTariffSheriff::tariffWriteableTimedOut);
    m_renegotiateTimer = make("TariffRenegotiateTimer", kRenegotiateTimeoutMs, &cTariffSheriff::tariffRenegotiateTimedOut);

    // These signals go from this object to itself on purpose: with Qt's automatic connection, an
    // emit from the session thread is queued to the thread this object lives in, where its timers
    // must be started and stopped. Calling the slots directly from another thread would bypass
    // that.
    connect(this, &cTariffSheriff::sig_startTariffUpdateTimeout, this, &cTariffSheriff::slot_startTariffUpdateTimeout);
    connect(this, &cTariffSheriff::sig_stopTariffUpdateTimeout, this, &cTariffSheriff::slot_stopTariffUpdateTimeout);
    connect(this, &cTariffSheriff::sig_startTariffWriteableTimeout, this, &cTariffSheriff::slot_startTariffWriteableTimeout);
    connect(this, &cTariffSheriff::sig_stopTariffWriteableTimeout, this, &cTariffSheriff::slot_stopTariffWriteableTimeout);
    connect(this, &cTariffSheriff::sig_startTariffRenegotiateTimeout, this,
            &cTariffSheriff::slot_startTariffRenegotiateTimeout);
    connect(this, &cTariffSheriff::sig_stopTariffRenegotiateTimeout, this,
            &cTariffSheriff::slot_stopTariffRenegotiateTimeout);
}

cTariffSheriff::~cTariffSheriff() = default;

void cTariffSheriff::setProfileStack(ChargeProfileStack* stack)
{
    m_profileStack = stack;
}

void cTariffSheriff::slot_startTariffUpdateTimeout()
{
    m_updateTimer->setInterval(kUpdateTimeoutMs);
    m_updateTimer->start();
}

void cTariffSheriff::slot_stopTariffUpdateTimeout()
{
    m_updateTimer->stop();
}

void cTariffSheriff::slot_startTariffWriteableTimeout()
{
    m_writeableTimer->setInterval(kWriteableTimeoutMs);
    m_writeableTimer->start();
}

void cTariffSheriff::slot_stopTariffWriteableTimeout()
{
    m_writeableTimer->stop();
}

void cTariffSheriff::slot_startTariffRenegotiateTimeout()
{
    m_renegotiateTimer->setInterval(kRenegotiateTimeoutMs);
    m_renegotiateTimer->start();
}

void cTariffSheriff::slot_stopTariffRenegotiateTimeout()
{
    m_renegotiateTimer->stop();
}

// Common path of the table arrivals: check that writing is open, note the arrival, let the state
// decide, then test whether the source is complete. For example, with HEMS as source and state
// Idle, a power table starts a renegotiation and checkHems() returns early; the tariff table that
// follows completes the pair and the state becomes Available.
void cTariffSheriff::tableArrived(Arrival kind)
{
    // Tested before a flag is set, so a rejected table leaves no trace and cannot complete a pair
    // later.
    if (!m_database.getTariffWriteable()) {
        qWarning("[cTariffSheriff] Tariff is currently not writeable - rejecting this");
        return;
    }
    switch (kind) {
    case Arrival::HemsTariff:
        m_hemsTariffTableReceived = true;
        break;
    case Arrival::HemsPower:
        m_hemsPowerTableReceived = true;
        break;
    case Arrival::Ocpp:
        m_ocppTableReceived = true;
        break;
    }
    // Read once, so that the case taken and the number logged agree even if another thread changes
    // the atomic meanwhile.
    const eTariffState state = m_state;
    switch (state) {
    case Requested:
        break;
    case Idle:
        qWarning("[cTariffSheriff] Renegotiation:");
        startRenegotiation();
        break;
    case Renegotiation:
        qWarning("[cTariffSheriff] New Table during Renegotiation");
        break;
    case Available:
    case TimedOut:
        qWarning() << "[cTariffSheriff] Received Power Table Update in state " << int(state)
                   << "without request - ignoring it";
        return;
    }
    if (kind == Arrival::Ocpp)
        checkOcpp();
    else
        checkHems();
}

void cTariffSheriff::checkHems()
{
    if (!m_hemsPowerTableReceived || !m_hemsTariffTableReceived)
        return;
    // Noted even while another source is in use; m_source itself changes only when
    // selectTariffSource() next runs.
    m_hemsAvailable = true;
    if (m_source == HEMS)
        tariffBecameAvailable();
}

void cTariffSheriff::checkOcpp()
{
    if (m_ocppAvailable && m_ocppTableReceived && m_source == OCPP)
        tariffBecameAvailable();
}

void cTariffSheriff::checkBackend()
{
    if (!m_webTariffWritten)
        return;
    m_backendAvailable = true;
    if (m_source == BACKEND) {
        qInfo("[cTariffSheriff] Backend Tariff became available");
        tariffBecameAvailable();
    }
}

void cTariffSheriff::tariffBecameAvailable()
{
    qInfo("[cTariffSheriff] Tariff became available!");
    m_state = Available;
    emit sig_stopTariffRenegotiateTimeout();
}

// Fixed ranking: HEMS before OCPP before the backend. With OCPP and backend both available the
// result is OCPP, and once HEMS is available it takes over at the next call. The log line is
// written even if the source stays the same.
void cTariffSheriff::selectTariffSource()
{
    const eTariffSource old = m_source;
    if (m_hemsAvailable) {
        m_source = HEMS;
    } else if (m_ocppAvailable) {
        m_source = OCPP;
    } else if (m_backendAvailable) {
        m_source = BACKEND;
        checkBackend();
    } else {
        m_source = NONE;
        qInfo("[cTariffSheriff] Currently no tariff information available");
    }
    qInfo().noquote() << "[cTariffSheriff] Table Source changed from " << TariffSourceToString(old) << " to "
                      << TariffSourceToString(m_source);
    // Tables may have arrived while another source was in use. They are tested again now, so the
    // newly chosen source need not wait for another arrival.
    checkHems();
    checkOcpp();
}

void cTariffSheriff::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case iDatabase::UPID_WebTariffTable:
        qInfo("[cTariffSheriff] WebTariff Write");
        // Set before the selection, because checkBackend() reads it there.
        m_webTariffWritten = true;
        selectTariffSource();
        break;
    case iDatabase::UPID_HEMSPowerTable:
        qInfo("[cTariffSheriff] New HEMS PowerTable");
        tableArrived(Arrival::HemsPower);
        break;
    case iDatabase::UPID_HEMSTariffTable:
        qInfo("[cTariffSheriff] New Hems Tariff Table");
        tableArrived(Arrival::HemsTariff);
        break;
    case iDatabase::UPID_BackendTariffAvailable:
        m_backendAvailable = m_database.getBackendTariffAvailable();
        qInfo() << "[cTariffSheriff] Backend Tariff Availability Changed" << bool(m_backendAvailable);
        selectTariffSource();
        break;
    case iDatabase::UPID_HEMSCoordinatedChargingAvailable:
        m_hemsAvailable = m_database.getHEMSCoordinatedChargingAvailable();
        selectTariffSource();
        break;
    case iDatabase::UPID_OCPPType:
        m_ocppAvailable = m_database.getOCPPType() == int(V2G::OCPPFeatureAvailability::ISOSupportOCPP);
        selectTariffSource();
        break;
    default:
        break;
    }
}

void cTariffSheriff::onOCPPTariffAvailable()
{
    qInfo("[cTariffSheriff] New OCPP Tariff Table");
    tableArrived(Arrival::Ocpp);
}

void cTariffSheriff::requestTariffInformation()
{
    // The state is set before writing is opened: a table arriving in between while still Idle
    // would be taken for a renegotiation, and one arriving in Available or TimedOut would be
    // ignored.
    m_state = Requested;
    qInfo("[cTariffSheriff] Request Tariff information");
    m_database.setTariffWriteable(true);
    m_database.setTariffRequested(true);
    emit sig_startTariffUpdateTimeout();
}

// The state changes first, so receivers of the signals already see Renegotiation and a further
// table does not start a second one.
void cTariffSheriff::startRenegotiation()
{
    m_state = Renegotiation;
    emit sig_startTariffRenegotiateTimeout();
    emit sig_requestRenegotiation();
    emit sig_requestRenegotiationWakeUp();
}

void cTariffSheriff::tariffRequestTimedOut()
{
    qWarning("[cTariffSheriff] Timedout waiting for Tariff/Power Tables");
    m_state = TimedOut;
}

void cTariffSheriff::tariffRenegotiateTimedOut()
{
    qWarning("[cTariffSheriff] Renegotiation Timeout - Use old tables!");
    m_state = Available;
}

void cTariffSheriff::tariffWriteableTimedOut()
{
    qWarning("[cTariffSheriff] tariff is writeable!");
    m_database.setTariffWriteable(true);
    // The timer repeats, so without this stop the flag would be set again every 60 seconds, even
    // after reset() had closed writing.
    emit sig_stopTariffWriteableTimeout();
}

// Ends the round but keeps which sources are available and which is chosen, since those follow
// database updates. With clearWriteable false, writing stays as it was, and if it is open a table
// arriving in Idle starts a renegotiation. With true, tableArrived() rejects tables until a
// request or the writeable timer opens writing again.
void cTariffSheriff::reset(bool clearWriteable)
{
    qInfo("[cTariffSheriff] Reset Tariff Sheriff");
    m_hemsPowerTableReceived = false;
    m_hemsTariffTableReceived = false;
    m_webTariffWritten = false;
    m_state = Idle;
    emit sig_stopTariffUpdateTimeout();
    emit sig_stopTariffRenegotiateTimeout();
    m_database.setTariffRequested(false);
    if (clearWriteable)
        m_database.setTariffWriteable(false);
    m_database.setTableUpdateRequired(false);
}

void cTariffSheriff::requestTableUpdate()
{
    m_database.setTableUpdateRequired(true);
}

int cTariffSheriff::getChargingWindow() const
{
    scc::data::CEVChargingNeeds needs;
    try {
        const QByteArray text = QJsonDocument(m_database.getEVChargingNeeds()).toJson(QJsonDocument::Compact);
        scc::data::from_json(nlohmann::json::parse(text.toStdString()), needs);
    } catch (const std::exception& e) {
        qCritical("[cTariffSheriff] Got EVChargingNeeds from V2G, but failed to deserialize payload: %s", e.what());
        // A failed conversion may already have filled some fields; a fresh object drops them, so
        // the window does not rest on half-read needs.
        needs = scc::data::CEVChargingNeeds();
    }
    // A departure time of 7200 gives 7200; zero or a negative value gives 86400.
    return needs.departureTime > 0 ? needs.departureTime : kWholeDay;
}

// Answers from the chosen source without looking at the state, so a caller that needs a finished
// negotiation checks state() itself. For HEMS and the backend, true means the stored table was
// handed over, even if it is empty.
bool cTariffSheriff::getTariffInformation(QJsonArray& out)
{
    if (filledArray(out, "Got a filled Array - can not fill it"))
        return false;
    const eTariffSource source = m_source;
    switch (source) {
    case NONE:
        qWarning("[cTariffSheriff] Requested Tariff Information but none are available!");
        return false;
    case HEMS:
        out = m_database.getHEMSTariffTable();
        return true;
    case OCPP:
        qInfo("[cTariffSheriff] Return OCPP Tariff");
        return getOCPPTariffInformation(out);
    case BACKEND:
        out = m_database.getWebTariffTable();
        return true;
    }
    qCritical() << "[cTariffSheriff]" << "getTariffInformation" << ": unhandled enum value in eTariffSource";
    return false;
}

bool cTariffSheriff::getOCPPTariffInformation(QJsonArray& out)
{
    libsmartcharge::SalesTariff tariff;
    if (!getTariffTables(tariff))
        return false;
    const int window = getChargingWindow();
    out = salesTariffToTariffTable(tariff, window);
    qInfo() << "Found tariff for " << window << " seconds";
    return true;
}

bool cTariffSheriff::getPowerTable(QJsonArray& out)
{
    if (filledArray(out, "[cTariffSheriff] Got a filled Array - can not fill it"))
        return false;
    const eTariffSource source = m_source;
    switch (source) {
    case NONE:
        qWarning("[cTariffSheriff] Requested Power Information but none are available!");
        return false;
    case HEMS:
        out = m_database.getHEMSPowerTable();
        return true;
    case OCPP:
        return getCompositePowerTable(out);
    case BACKEND:
        return false; // the backend has no power table
    }
    qCritical() << "[cTariffSheriff]" << "getPowerTable" << ": unhandled enum value in eTariffSource";
    return false;
}

// The result depends on the profile stack and the window, not on m_source. On failure out stays
// untouched, which getPowerTableOrDefault() relies on before adding its slot.
bool cTariffSheriff::getCompositePowerTable(QJsonArray& out)
{
    const int window = getChargingWindow();
    qInfo() << "Create composite schedule for " << window << " seconds";
    ChargeProfileStack* stack = m_profileStack;
    libsmartcharge::CompositeSchedule schedule;
    if (stack == nullptr || !stack->getCompositeSchedule(window, schedule, true, false, true))
        return false;
    out = powerTableFromSchedule(schedule, window);
    return true;
}

// Success replaces the content of out, while the fallback appends to it, so pass an empty array.
// The default is one slot for the whole day, whatever the charging window is.
void cTariffSheriff::getPowerTableOrDefault(QJsonArray& out, double defaultMaxPower)
{
    if (getCompositePowerTable(out))
        return;
    qInfo("[cTariffSheriff] No tables from SmartCharging - using defaults");
    appendDefaultPowerSlot(out, defaultMaxPower);
}

// Takes the first non-empty sales tariff in the order the stack returns its profiles and copies it
// out; tariffs further on are not merged. When none is found, tariffEntries is left unchanged.
bool cTariffSheriff::getTariffTables(libsmartcharge::SalesTariff& tariffEntries)
{
    ChargeProfileStack* stack = m_profileStack;
    if (stack == nullptr) {
        qInfo("[cTariffSheriff] Profile stack is not yet valid");
    } else {
        for (const auto& profile : stack->getProfiles(kTransactionProfiles))
            for (const auto& schedule : profile.chargingSchedule)
                if (schedule.salesTariff && !schedule.salesTariff->salesTariffEntry.empty()) {
                    tariffEntries = *schedule.salesTariff;
                    return true;
                }
    }
    qInfo("[cTariffSheriff] No active Sales Tariff");
    return false;
}

// Finds the highest limit of the composite schedule over the window and hands it back; storing it
// is up to the caller, through setPMax(). A false result leaves pmax unchanged.
bool cTariffSheriff::calcPMax(std::uint32_t& pmax)
{
    const int window = getChargingWindow();
    ChargeProfileStack* stack = m_profileStack;
    libsmartcharge::CompositeSchedule schedule;
    if (stack == nullptr || !stack->getCompositeSchedule(window, schedule, true, false, true)
        || schedule.chargingSchedulePeriod.empty())
        return false;
    double largest = schedule.chargingSchedulePeriod.front().limit;
    for (const auto& period : schedule.chargingSchedulePeriod)
        if (period.limit > largest)
            largest = period.limit;
    // Written as a negated comparison so that NaN also gives 0. Converting a double beyond the
    // range of uint32 is undefined, so the top end is caught before the cast; in between, the
    // fraction is dropped, 11040.9 giving 11040.
    if (!(largest > 0.0))
        pmax = 0;
    else if (largest >= 4294967295.0)
        pmax = kNoPMax;
    else
        pmax = static_cast<std::uint32_t>(std::trunc(largest));
    return true;
}
