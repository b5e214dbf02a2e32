// Charge parameters, schedules and tariffs, power delivery, the charging status and the end of
// the session.

#include "v2g/handlers/MessageHandlers.h"

#include "core/store/StoreJson.h"
#include "core/store/iDatabase.h"
#include "limits/core/cSalesTariffConverter.h"
#include "states/iSCC.h"
#include "v2g/app/SccPeers.h"
#include "vas/buffer/cZQMaxCurrent.h"

#include "halvard/VV2GTPEntity.h"
#include "jsonkeys/jsonkeys_Brannock.h"
#include "logwell/DLT_Logs.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <limits>

namespace V2G {

namespace {

namespace demand = jsonkeys_Brannock::json_ACEnergySingleDemand;
namespace plan = jsonkeys_Brannock::json_ChargeDataPowerPlan;

// Keys of a power-table entry as the tariff sheriff hands it out.
const QString kTableMax = QStringLiteral("Max");
const QString kTableSlot = QStringLiteral("slotID");
const QString kTableStart = QStringLiteral("startTime");
const QString kTableDuration = QStringLiteral("duration");

constexpr int kCpC1 = 4;
constexpr int kCpC3 = 6;
constexpr int kContactorWaitMs = 4500;
constexpr int kContactorPollMs = 50;
constexpr unsigned kNoPMax = std::numeric_limits<unsigned>::max();

bool inStateC(int cp) { return cp >= kCpC1 && cp <= kCpC3; }

const char* progressText(int progress)
{
    switch (progress) {
    case 0: return "Start";
    case 1: return "Stop";
    case 2: return "Renegotiate";
    default: return "Undefined";
    }
}

QString timeOfDay(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

double MessageHandlers::decodeBufferCurrent(std::uint16_t word)
{
    const double current = (word & 0x3FF) / 10.0;
    return (word & 0x400) ? -current : current;
}

QString MessageHandlers::bufferPhaseText(std::uint16_t word)
{
    static const char* const texts[] = {"Error: No phase provided!", "L1", "L2", "L1 & L2",
                                        "L3", "L1 & L3", "L2 & L3", "L1 & L2 & L3"};
    return QString::fromLatin1(texts[(word >> 12) & 0x7]);
}

bool MessageHandlers::readBufferCurrent(bool forDiscovery, std::int16_t& word, double& current)
{
    cZQMaxCurrent& buffer = cZQMaxCurrent::instance(h.store());
    ZQCurrentItem item;
    if (forDiscovery) {
        qInfo() << "[SCC] Get current limit for CPD request";
        item = buffer.peekItem(0, true);
    } else {
        item = buffer.getNextItem(false);
    }
    if (item.type == eZQLimitType::Unused) {
        qWarning() << "[SCC] ZQ current buffer is empty!";
        return false;
    }
    std::uint16_t raw = item.ZQFormattedMaxCurrent;
    if (forDiscovery)
        raw &= std::uint16_t(~((1u << 13) | (1u << 14)));
    word = std::int16_t(raw);
    current = decodeBufferCurrent(raw);
    qInfo().noquote() << "[SCC] =========== Current restriction type:" << cZQMaxCurrent::limitTypeToString(item.type)
            << " ===========";
    qInfo() << "[SCC] Current mode:" << ((raw & 0x800) ? "Discharging." : "Charging.");
    qInfo().noquote() << "[SCC] Valid for following phase(s):" << bufferPhaseText(raw);
    return true;
}

bool MessageHandlers::pMaxFromLocalChargingProfile(unsigned& pMax)
{
    double l1 = 0, l2 = 0, l3 = 0;
    if (!h.localChargingProfileLimit(l1, l2, l3)) {
        pMax = 0;
        qWarning() << "[SCC] getLocalChargingProfileLimit failed";
        return false;
    }
    pMax = unsigned(l1 * 230);
    if (h.store().getIcanPhaseDetectedL2())
        pMax = unsigned(l1 * 230) + unsigned((l2 + l3) * 230);
    return true;
}

bool MessageHandlers::fillPMaxSchedule(VV2GTPEntity& e, std::uint64_t sessionId, const QJsonArray& table,
                                       double& maxOut, int maxEntries)
{
    bool added = false;
    maxOut = 0;
    for (int i = 0; i < table.size(); ++i) {
        const QJsonObject entry = table.at(i).toObject();
        qInfo().noquote() << QJsonDocument(entry).toJson(QJsonDocument::Indented);
        if (!entry.contains(kTableMax) || !entry.contains(kTableSlot)) {
            qCritical() << "[SCC] Not enough values to build a complete entry";
            continue;
        }
        std::uint32_t start = 0;
        if (entry.contains(kTableStart))
            start = std::uint32_t(entry.value(kTableStart).toInt());
        else
            qWarning() << "[SCC] [PMax] No startTime in PMax - using default value";
        int duration = -1;
        const int number = i + 1;
        if (number == table.size() || number == maxEntries) {
            if (entry.contains(kTableDuration))
                duration = entry.value(kTableDuration).toInt();
            else
                qWarning() << "[SCC] [PMax] No duration in PMax - using default value";
        } else if (!table.at(i + 1).toObject().contains(kTableStart)) {
            qWarning() << "[SCC] [PMax] No nextStartTime in PMax - using default value";
        }
        const double power = entry.value(kTableMax).toDouble();
        e.SCC_AddPMaxSchedule(sessionId, 1, start, duration, power);
        maxOut = std::max(maxOut, power);
        added = true;
    }
    return added;
}

void MessageHandlers::fillDefaultPMaxSchedule(VV2GTPEntity& e, unsigned pMax, std::uint64_t sessionId)
{
    QJsonArray table;
    if (ITariffSheriff* sheriff = h.tariffSheriff())
        sheriff->fillTariffTables(table, pMax);
    double maximum = 0;
    if (fillPMaxSchedule(e, sessionId, table, maximum, 12)) {
        qInfo() << "[SCC] PMax Schedule succesfully filled - max of Schedule: " << maximum << "W";
    } else {
        qCritical() << "[SCC] Could not fill PMax Schedule";
        e.SCC_AddPMaxSchedule(sessionId, 1, 0, -1, pMax);
    }
}

void MessageHandlers::writeChargingNeeds(std::uint32_t departure, int maxEntries, double eAmount, double minCurrent,
                                         double maxCurrent, double maxVoltage)
{
    iDatabase& store = h.store();
    // The vehicle's own maximum voltage: these are its needs, handed on to the backend.
    const cILFEVChargeParam params = store.getEVChargeParam();
    store.setEVChargingNeeds(buildACEnergySingleDemand(int(departure), maxEntries, eAmount, minCurrent, maxCurrent,
                                                       maxVoltage, -1, QString(), &params,
                                                       h.feature(cBranding::V2G_VAS), s.bufferMode));
}

void MessageHandlers::closeTariffDecision()
{
    h.store().startSessionTimer();
    if (ITariffSheriff* sheriff = h.tariffSheriff())
        h.store().setCurrentTariffSource(sheriff->printTariffSource());
}

void MessageHandlers::tariffState(VV2GTPEntity& e, std::uint64_t sid, unsigned pMax, int maxEntries,
                                  std::uint32_t departure, double eAmount, double minCurrent, double maxCurrent,
                                  double maxVoltage)
{
    ITariffSheriff* sheriff = h.tariffSheriff();
    iDatabase& store = h.store();
    const int state = sheriff ? sheriff->tariffState() : 1;
    auto needs = [&] { writeChargingNeeds(departure, maxEntries, eAmount, minCurrent, maxCurrent, maxVoltage); };
    auto ongoing = [&] {
        e.SCC_SetEVSENotification(sid, "None", true);
        e.SCC_SetNotificationMaxDelay(sid, 0, true);
        e.SCC_SetEVSEProcessing(sid, true, false, true);
    };
    auto requested = [&] {
        if (sheriff && sheriff->tariffSource() != 0) {
            qInfo() << "[SCC] Tariff Available - ongoing";
            ongoing();
            h.sleepMs(1000);
            return;
        }
        qInfo() << "[SCC] No tariff information available - start charging immediately ";
        e.SCC_SetEVSEProcessing(sid, false, false, true);
        fillDefaultPMaxSchedule(e, pMax, sid);
        void* tariff = h.defaultSalesTariff();
        if (store.getSendDefaultTariff() && tariff) {
            qInfo() << "[SCC] Sending Default tariff because User Requested it!";
            e.SCC_AddSalesTariff(sid, 1, static_cast<Exi_ISO_SalesTariffType*>(tariff));
            store.setEvChargingWithTables(true);
        } else {
            store.setEvChargingWithTables(false);
        }
        closeTariffDecision();
        if (sheriff)
            sheriff->reset(false);
        s.tariffClockStart = -1;
    };
    switch (state) {
    case 0:
        sheriff->requestTariffInformation();
        sheriff->keepPMax(kNoPMax);
        needs();
        if (s.restartSessionTimer) {
            qInfo() << "[SCC] Restart Session Timer";
            store.stopSessionTimer();
            sheriff->requestTableUpdate();
        }
        s.restartSessionTimer = false;
        ongoing();
        store.setEvChargingWithTables(false);
        qInfo() << "[SCC] Checking availability of tariff Information...";
        h.sleepMs(1000);
        break;
    case 1:
        requested();
        break;
    case 2: {
        const bool tariffAdded = addConvertedSalesTariff(e, sid);
        QJsonArray table;
        double maximum = 0;
        bool filled = false;
        if (sheriff->getPowerTable(table) && !table.isEmpty()) {
            filled = fillPMaxSchedule(e, sid, table, maximum, maxEntries);
            if (filled) {
                qInfo() << "[SCC] PMax Schedule succesfully filled - max of Schedule: " << maximum << "W";
            } else {
                qCritical() << "[SCC] Could not fill PMax Schedule";
                fillDefaultPMaxSchedule(e, pMax, sid);
            }
        } else {
            qCritical() << "[SCC] Cold not get Power Information although TariffSheriff is finished";
            fillDefaultPMaxSchedule(e, pMax, sid);
        }
        if (tariffAdded) {
            store.setEvChargingWithTables(true);
            s.tariffClockStart = h.nowMs();
        } else {
            qCritical() << "[SCC] No Tariff Tables or problems converting them - charge without table support";
            store.setEvChargingWithTables(false);
        }
        if (!filled)
            qWarning() << "[SCC] Problem converting Power Table";
        ongoing();
        e.SCC_SetEVSEProcessing(sid, false, false, true);
        closeTariffDecision();
        sheriff->reset(true);
        sheriff->startTariffWriteableTimeout();
        break;
    }
    case 3:
        fillDefaultPMaxSchedule(e, pMax, sid);
        e.SCC_SetEVSEProcessing(sid, false, false, true);
        closeTariffDecision();
        store.setEvChargingWithTables(false);
        sheriff->reset(false);
        sheriff->startTariffWriteableTimeout();
        s.tariffClockStart = -1;
        break;
    case 4:
        qInfo() << "[SCC] TariffSheriff Renegotiation State";
        needs();
        sheriff->requestTableUpdate();
        requested();
        break;
    default:
        qCritical() << "[SCC] Error: Unhandled cTariffSheriff::eTariffState enum value!";
    }
}

bool MessageHandlers::addConvertedSalesTariff(VV2GTPEntity& e, std::uint64_t sid)
{
    ITariffSheriff* sheriff = h.tariffSheriff();
    cSalesTariffConverter* converter = h.tariffConverter();
    Exi_ISO_SalesTariffType* tariff = h.convertedSalesTariff();
    QJsonArray info;
    if (!sheriff || !sheriff->getTariffInformation(info) || info.isEmpty()) {
        qCritical() << "[SCC] Cold not get Tariff Information although TariffSheriff is finished";
        return false;
    }
    // A new read frees the entries the record pointed to.
    if (tariff)
        tariff->SalesTariffEntry = nullptr;
    if (!converter || !tariff || !converter->readTariffEntries(info)) {
        qCritical() << "[SCC] Could not convert tariff Info";
        return false;
    }
    tariff->SalesTariffEntry = converter->shiftTable(0);
    if (!tariff->SalesTariffEntry) {
        qWarning() << "[SCC] No Sales Tariff entries found";
        return false;
    }
    e.SCC_AddSalesTariff(sid, 1, tariff);
    return true;
}

void MessageHandlers::storeTariffPrice(int seconds)
{
    if (cSalesTariffConverter* converter = h.tariffConverter())
        h.store().setCurrentTariffPrice(converter->shiftedTableToJson(seconds));
}

void MessageHandlers::chargeParameterDiscoveryAC(VV2GTPEntity& e, std::uint64_t sid, double eAmount,
                                                 std::uint32_t departure)
{
    iDatabase& store = h.store();
    ITariffSheriff* sheriff = h.tariffSheriff();
    const bool vasFeature = h.feature(cBranding::V2G_VAS);
    cILFEVChargeParam params = vasFeature ? store.getEVChargeParam() : cILFEVChargeParam();
    qInfo() << "[SCC] IndChargeParameterDiscoveryAC - Session ID: " << sid
            << " TariffState: " << (sheriff ? sheriff->tariffState() : -1);

    char mode[30];
    std::memset(mode, 0, sizeof mode);
    const int modeNumber = e.SCC_GetChargingMode(mode, sizeof mode - 1);
    qInfo("EV's requested energy transfer type: %s (%i)", mode, modeNumber);
    const double maxCurrent = e.SCC_GetEVMaxCurrent();
    double minCurrent = e.SCC_GetEVMinCurrent();
    const double maxVoltage = e.SCC_GetEVMaxVoltage();
    const int maxEntries = e.SCC_GetMaxEntriesSaScheduleTuple();

    auto within = [this](double value, double limit) {
        return s.bufferMode ? std::fabs(value) <= limit : value >= 0 && value <= limit;
    };
    auto logVehicle = [&](const char* title) {
        qInfo() << title;
        qInfo() << "-----------------------------------------";
        qInfo() << "[SCC] Departure Time: " << departure << "EAmount: " << eAmount << "wH"
                << "MaxEntriesSAScheduleTupleID: " << maxEntries;
        qInfo() << "[SCC] MaxCurrentEV: " << maxCurrent << "A" << "MinCurrentEV: " << minCurrent << "A"
                << "MaxVoltageEV: " << maxVoltage << "V";
    };
    if (!within(minCurrent, 400) || !within(maxCurrent, 400) || !within(maxVoltage, 1000) ||
        !within(eAmount, 200000)) {
        logVehicle("[SCC] IndChargeParameterDiscoveryAC properties before throwing error:");
        qCCritical(svc) << "[SCC] ERROR: Invalid Charge Parameter";
        h.raiseSessionError(sid, 23);
        return;
    }
    h.resetError(23);
    if (store.getZQBPTSessionActive()) {
        store.setEvChargeMode(minCurrent < 0 ? 2 : 1);
        if (minCurrent >= 0)
            qInfo() << "[SCC] BPT discharging is" << "not" << "supported";
        else
            qInfo() << "[SCC] BPT discharging is" << "supported";
    }
    if (minCurrent < 0.3)
        minCurrent = 0.3;
    if (departure != 0)
        h.timerChargingState(true);

    const QString modeText = QString::fromLatin1(mode);
    const bool three = modeText.compare(QLatin1String("AC_three_phase_core"), Qt::CaseInsensitive) == 0;
    const bool single = modeText.compare(QLatin1String("AC_single_phase_core"), Qt::CaseInsensitive) == 0;
    if (!three && !single) {
        qCCritical(svc) << "[SCC] ERROR: Invalid requested energy transfer type";
        h.raiseSessionError(sid, 22);
        h.abortSession(sid, "Wrong Energy mode.");
        return;
    }
    if (vasFeature) {
        const int phases = three ? 3 : 1;
        if (params.isValid() && params.getEVNumCurrentPhases() > phases) {
            params.setEVNumCurrentPhases(phases);
            store.setEVChargeParam(params);
        }
        store.setFirstPowerParamRequest(true);
    }
    h.resetError(22);
    if (s.renegotiationRunning)
        qInfo() << "[SCC] PEV triggered this request due to a renegotiation request";
    e.SCC_SetEVSENotification(sid, "None", true);
    h.evMaxCurrentReceived(minCurrent, maxCurrent);

    const double stationMax = store.getEVSEMaxCurrent();
    const IcanEnergy actual = store.getICanActualCurrents();
    logVehicle("[SCC] IndChargeParameterDiscoveryAC properties:");
    if (!s.bufferMode)
        qInfo() << "[SCC] MaxCurrent: " << stationMax << "A" << "MinCurrent: " << minCurrent << "A"
                << "ActVoltage L1: " << actual.L1.voltage << "V" << "ActVoltage L2: " << actual.L2.voltage << "V"
                << "ActVoltage L3: " << actual.L3.voltage << "V";
    e.SCC_SetEVSEMaxVoltage(0, actual.L1.voltage, true);
    e.SCC_SetEVSEMinVoltage(0, 100, true);
    e.SCC_SetEVSEMinCurrent(0, minCurrent, true);
    e.SCC_SetEVSEPeakCurrentRipple(0, 5, true);
    if (!s.bufferMode) {
        e.SCC_SetEVSEMaxCurrent(0, stationMax, true);
    } else {
        std::int16_t word = 0;
        double current = 0;
        if (!readBufferCurrent(true, word, current)) {
            e.SCC_SetEVSEMaxCurrent(0, 0.01, true);
            h.abortSession(sid, "[SCC] Error: No valid Current entry found in Darro's current buffer. Session aborted.");
            return;
        }
        qInfo() << "[SCC] MaxCurrent: " << current << "A," << "MaxCurrent (in Darro format): " << word
                << ". MinCurrent: " << minCurrent << "A" << "ActVoltage L1: " << actual.L1.voltage << "V"
                << "ActVoltage L2: " << actual.L2.voltage << "V" << "ActVoltage L3: " << actual.L3.voltage << "V";
        e.SCC_SetEVSEMaxCurrent(0, double(word), true);
    }

    unsigned pMax = 0;
    if (!(sheriff && sheriff->computeMaxPower(pMax)) && !pMaxFromLocalChargingProfile(pMax)) {
        h.abortSession(sid, "Cannot calculate PMax");
        return;
    }
    qInfo() << "[SCC] PMax:" << pMax;
    if (sheriff) {
        sheriff->keepPMax(pMax);
        sheriff->stopTariffWriteableTimeout();
    }
    tariffState(e, sid, pMax, maxEntries, departure, eAmount, minCurrent, maxCurrent, maxVoltage);
    s.renegotiationRunning = false;
    s.renegotiationRequested = false;
    h.checkSessionId(sid, true);
}

void MessageHandlers::chargeParameterDiscoveryDC(VV2GTPEntity& e, std::uint64_t sid)
{
    qInfo("IndChargeParameterDiscoveryDC, Session ID: %lld", static_cast<long long>(sid));
    char mode[30];
    std::memset(mode, 0, sizeof mode);
    const int number = e.SCC_GetChargingMode(mode, sizeof mode - 1);
    qInfo("[SCC] Requested energy transfer type: %s (%i)", mode, number);
}

int MessageHandlers::departureTime() const
{
    const QJsonValue value = h.store().getEVChargingNeeds().value(demand::jsonkey_DepatureTime);
    if (!value.isDouble())
        return 0;
    qWarning() << "[SCC] Departure Time was " << value.toInt();
    return value.toInt();
}

bool MessageHandlers::readChargingProfile(VV2GTPEntity& e, int count, std::vector<CarProfileEntry>& profile)
{
    profile.clear();
    for (int i = 0; i < count; ++i) {
        CarProfileEntry entry;
        entry.maxNumberOfPhases = e.SCC_GetChargingProfileMaxNumberOfPhasesInUse(i);
        entry.start = e.SCC_GetChargingProfileStart(i);
        entry.maxPower = e.SCC_GetChargingProfileMaxPower(i);
        if (std::fabs(entry.maxPower - -1.0) < 2.220446049250313e-16) {
            qWarning() << "[SCC] Invalid PowerPlan Entry - skip this powerplan";
            return false;
        }
        if (e.SCC_GetChargingProfileSAScheduleTupleID(i) != 1) {
            qWarning() << "[SCC] Unknown SAScheduleTupleID - invalid Tariff Selection";
            return false;
        }
        profile.push_back(entry);
    }
    return true;
}

bool MessageHandlers::mergeProfileWithPowerTable(const std::vector<CarProfileEntry>& profile,
                                                 const QJsonArray& table, int departure, std::uint8_t tupleId)
{
    cSalesTariffConverter* converter = h.tariffConverter();
    QJsonArray merged;
    libsmartcharge::ChargingSchedule schedule;
    schedule.startSchedule = QDateTime::currentDateTimeUtc();
    if (!converter ||
        !converter->evaluateConvertCarPowerPlan(profile, table, merged, schedule, departure, tupleId))
        return false;
    h.store().setACPowerPlan(merged);
    h.store().setEVChargingSchedule(schedule);
    return true;
}

bool MessageHandlers::checkProfileAgainstPMax(VV2GTPEntity& e, int count, int departure)
{
    ITariffSheriff* sheriff = h.tariffSheriff();
    const unsigned kept = sheriff ? sheriff->keptPMax() : kNoPMax;
    qInfo("[SCC] ChargingProfile: ChargeProfileCount: %i Max Schedule Power From HEMS: %f", count, double(kept));
    QJsonArray slotList{QJsonObject{{QStringLiteral("start"), 0}}};
    libsmartcharge::ChargingSchedule schedule;
    schedule.startSchedule = QDateTime::currentDateTimeUtc();
    schedule.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::W;
    for (int i = 0; i < count; ++i) {
        const int start = e.SCC_GetChargingProfileStart(i);
        int duration = 0;
        if (i + 1 < count) {
            duration = e.SCC_GetChargingProfileStart(i + 1) - start;
        } else if (departure > start) {
            duration = departure - start;
        } else {
            qCritical() << "[SCC] DepartureTime is smaller than the last slot's start time - use " << 24 << "h";
            duration = 86400;
        }
        const double power = e.SCC_GetChargingProfileMaxPower(i);
        if (power > double(kept)) {
            qCritical() << "[SCC] Car did not stick to provided pMAX";
            return false;
        }
        slotList.append(QJsonObject{{plan::jsonkey_slotID, i},
                                 {plan::jsonkey_startTime, start},
                                 {plan::jsonkey_duration, duration},
                                 {plan::jsonkey_Value, power}});
        libsmartcharge::ChargingSchedulePeriod period;
        period.startPeriod = start;
        period.limit = power;
        schedule.chargingSchedulePeriod.push_back(period);
    }
    h.store().setACPowerPlan(slotList);
    h.store().setEVChargingSchedule(schedule);
    return true;
}

void MessageHandlers::storeDefaultPowerPlan(VV2GTPEntity& e, int departure)
{
    h.store().setACPowerPlan(QJsonArray{QJsonObject{{plan::jsonkey_slotID, 0},
                                                    {plan::jsonkey_startTime, 0},
                                                    {plan::jsonkey_duration, departure ? departure : 86400},
                                                    {plan::jsonkey_Value, e.SCC_GetEVMaxPower()}}});
}

bool MessageHandlers::waitForControlPilot(bool reachC)
{
    const qint64 start = h.nowMs();
    while (inStateC(h.store().getICanEVSEState()) != reachC) {
        if (h.stopping() || h.nowMs() - start > kContactorWaitMs)
            return false;
        const QString text = evseStateTextOf(h.store().getICanEVSEState());
        if (reachC)
            qInfo().noquote() << "[SCC] IndPowerDeliveryAC: Waiting for state C. CP is in " << text;
        else
            qInfo().noquote() << "[SCC] IndPowerDeliveryAC: Waiting for vehicle to leave CP state C. CP is:" << text;
        h.sleepMs(kContactorPollMs);
    }
    return true;
}

void MessageHandlers::powerDeliveryAC(VV2GTPEntity& e, std::uint64_t sid, int count, int progress,
                                      std::uint8_t tupleId)
{
    iDatabase& store = h.store();
    qInfo("[SCC] IndPowerDeliveryAC, Session ID: %lld", static_cast<long long>(sid));
    if (progress >= 0 && progress <= 2) {
        s.powerDeliveryReceived = true;
        s.prematureSessionStopRetries = 0;
    } else {
        s.powerDeliveryReceived = false;
    }
    qInfo("[SCC] ChargeProgress (%i): %s", progress, progressText(progress));
    qInfo("[SCC] PowerDeliveryAC: ChargeProfileCount: %d, DefaultPMaxTupleId: %d, ScheduleID: %ld", count, 1,
          long(tupleId));
    auto fail = [&](int error) {
        h.raiseSessionError(sid, error);
        e.SCC_SetEVSENotification(sid, "StopCharging", true);
        h.setProtocolFinished();
    };
    if (count > 0 && tupleId != 1) {
        qCCritical(svc) << "[SCC] Failed to evaluate charging profile - car uses invalid Schedule ID!";
        fail(19);
        return;
    }
    e.SCC_SetEVSENotification(sid, "None", true);
    if (s.renegotiationRunning) {
        if (progress == 2)
            qInfo() << "[SCC] PEV accepted renegotiation request";
        else
            qWarning() << "[SCC] PEV ignored renegotiation request";
        s.renegotiationRunning = false;
    }

    bool startCharging = false;
    if (progress == 0 && count > 0) {
        std::vector<CarProfileEntry> profile;
        if (!readChargingProfile(e, count, profile)) {
            qCCritical(svc) << "[SCC] ERROR: Invalid Tariff Selection";
            // The answer ends the session: no contactors are closed for it.
            h.raiseSessionError(sid, 19);
        } else {
            QJsonArray table;
            ITariffSheriff* sheriff = h.tariffSheriff();
            const bool withTable = store.getEvChargingWithTables() && sheriff && sheriff->getPowerTable(table) &&
                                   !table.isEmpty();
            if (withTable) {
                // The energy manager's table is laid over the vehicle's plan.
                if (!mergeProfileWithPowerTable(profile, table, departureTime(), tupleId)) {
                    qCCritical(svc) << "[SCC] Failed to evaluate charging profile - car does not stick to HEMS "
                                       "profile!";
                    fail(5);
                    return;
                }
            } else if (!checkProfileAgainstPMax(e, count, departureTime())) {
                qCCritical(svc) << "[SCC] Failed to evaluate charging profile - car does not stick to pMax!";
                fail(5);
                return;
            }
            h.resetError(5);
            h.resetError(19);
            startCharging = true;
        }
    } else {
        qInfo() << "[SCC] No ChargingProfile received";
        storeDefaultPowerPlan(e, departureTime());
        if (progress == 1) {
            h.setSessionId(sid);
            const qint64 seconds = store.getChargeTime() / 1000;
            qInfo("[SCC] Charging stopped after %lld seconds", static_cast<long long>(seconds));
            if (seconds == 0)
                qInfo() << "[SCC] Charging stopped before it even started.";
            if (!waitForControlPilot(false)) {
                if (h.stopping())
                    return;
                qCritical() << "[SCC] ERROR: Timeout for opening contactors exceeded after a session stop was "
                               "requested. Restarting V2G session.";
                e.SCC_SetResponseCode(sid, "FAILED_ContactorError", true);
                h.setProtocolFinished();
                h.clearReadyForHlc();
                h.appEvent(28); // evSessionClose
            }
        } else if (progress == 2) {
            if (s.powerDeliveryActive) {
                qInfo() << "[SCC] PEV requested renegotiation" << progress;
                s.restartSessionTimer = true;
            }
        } else {
            startCharging = true;
        }
    }
    if (startCharging && !s.powerDeliveryActive && sid == h.sessionId()) {
        s.powerDeliveryActive = true;
        ITariffSheriff* sheriff = h.tariffSheriff();
        if (sheriff && sheriff->tariffSource() != 0) {
            // The tariff has not run yet when the session clock still stands at 0.
            const qint64 seconds = store.getSessionTime();
            storeTariffPrice(seconds > 0 ? int(seconds) : 1);
        }
        h.appEvent(39); // evPowerDeliveryStart
        if (!waitForControlPilot(true)) {
            if (h.stopping())
                return;
            qCritical() << "[SCC] ERROR: Timeout for closing contactors exceeded after a session start was requested";
            e.SCC_SetResponseCode(sid, "FAILED_ContactorError", true);
            h.setProtocolFinished();
            h.appEvent(33); // evFallbackToBasicCharging
        }
    }
    if (h.checkSessionId(sid, true) && progress == 2 && !s.powerDeliveryActive) {
        qCWarning(svc) << "[SCC] No active charging session in previous. Renegotiation will not be handled";
        h.raiseSessionError(h.sessionId(), 30);
    }
}

void MessageHandlers::chargingStatus(VV2GTPEntity& e, std::uint64_t sid)
{
    iDatabase& store = h.store();
    double maxCurrent = std::max(store.getConsolidatedMaxCurrentLimit(), 0.01);
    std::int16_t word = 0;
    double decoded = 0;
    if (s.bufferMode) {
        if (readBufferCurrent(false, word, decoded)) {
            maxCurrent = double(word);
        } else {
            maxCurrent = 0.01;
            qCritical() << "[SCC] Darro limit buffer does not provide a valid current value!";
        }
    }
    e.SCC_SetEVSEMaxCurrent(0, maxCurrent, true);
    e.SCC_SetNotificationMaxDelay(sid, 0, true);
    if (s.renegotiationRunning) {
        qWarning() << "[SCC] PEV ignored request of renegotiation from HEMS!";
        s.renegotiationRunning = false;
        s.renegotiationRequested = false;
        if (ITariffSheriff* sheriff = h.tariffSheriff())
            sheriff->reset(true);
    }
    if (s.renegotiationRequested) {
        qInfo() << "[SCC] A source requested a renegotiation!";
        e.SCC_SetEVSENotification(sid, "ReNegotiation", true);
        s.renegotiationRunning = true;
        s.renegotiationRequested = false;
    } else if (s.stopChargingRequested.exchange(false)) {
        e.SCC_SetEVSENotification(sid, "StopCharging", true);
    } else {
        e.SCC_SetEVSENotification(sid, "None", true);
    }
    if (s.powerDeliveryActive) {
        qInfo("[SCC] Charging with Plug Session ID: %llu", static_cast<unsigned long long>(store.getPlugSession()));
        qInfo("[SCC] V2G Session ID: %llu", static_cast<unsigned long long>(h.sessionId()));
        if (s.bufferMode) {
            const std::uint16_t raw = std::uint16_t(word);
            const char* kind = !(raw & 0x8000) ? "Setpoint" : (raw & 0x400) ? "Discharge Limit" : "Charge Limit";
            qInfo("[SCC] EVSEMaxCurrent: %.3f A, (%s) Phase:%s%s%s Darro encoded format: %.3f", decoded, kind,
                  (raw & 0x1000) ? " L1" : "", (raw & 0x2000) ? " L2" : "", (raw & 0x4000) ? " L3" : "",
                  double(word));
        } else {
            qInfo("[SCC] EVSEMaxCurrent: %.3f A", maxCurrent);
        }
        qInfo().noquote() << "[SCC] Charging Time: " << timeOfDay(store.getChargeTime() / 1000);
        qInfo().noquote() << "[SCC] Elapsed Time since HLC-C Session started: " << timeOfDay(store.getSessionTime());
        if (s.tariffClockStart >= 0) {
            const int seconds = int((h.nowMs() - s.tariffClockStart) / 1000);
            // Second 0 has no price of its own: the first slot's price holds.
            storeTariffPrice(std::max(seconds, 1));
            qInfo().noquote() << "[SCC] Currently used tariff: " << store.getCurrentTariffPrice() << " for time " << seconds
                    << " secs";
        }
    }
    e.SCC_SetReceiptRequired(sid, false, true);
    if (!h.checkSessionId(sid, false))
        h.startSocketCloseWait();
}

void MessageHandlers::meteringReceipt(std::uint64_t sid)
{
    qCCritical(svc) << "[SCC] The EVSE indicated previously to the EVCC (PEV) that sending a MeteringReceiptReq "
                       "message for the purpose of signing the meter info record was not required";
    h.raiseSessionError(sid, 15);
    h.checkSessionId(sid, true);
}

void MessageHandlers::sessionStop(VV2GTPEntity& e, std::uint64_t sid)
{
    char text[30];
    std::memset(text, 0, sizeof text);
    const int number = e.SCC_GetChargingSession(text, sizeof text - 1);
    const bool pause = number != 0 && h.checkSessionId(sid, false);
    if (pause) {
        qInfo("[SCC] Paused Charging Session with SessionId: %lld", static_cast<long long>(sid));
        h.setSessionPaused(true);
        s.prematureSessionStopRetries = 0;
        const int colour = h.store().getBapLEDColour();
        const QString state = h.store().getBapLEDState();
        if (colour != 255 || !state.isEmpty()) {
            QJsonObject led;
            if (colour != 255)
                led.insert(QStringLiteral("LedColour"), colour);
            if (!state.isEmpty())
                led.insert(QStringLiteral("LedState"), state);
            qInfo().noquote() << "BAP Led colour:" << colour << "BAP Led state:" << state;
            h.store().setBapLEDColourCodeOverride(
                QString::fromUtf8(QJsonDocument(led).toJson(QJsonDocument::Indented)));
        }
        h.appEvent(43); // evSessionPause
    } else {
        qInfo("[SCC] Terminated Charging Session with SessionId: %lld", static_cast<long long>(sid));
        h.setSessionPaused(false);
        h.clearReadyForHlc();
        if (s.powerDeliveryReceived) {
            s.powerDeliveryActive = false;
            s.powerDeliveryReceived = false;
            h.appEvent(28); // evSessionClose
        } else if (s.prematureSessionStopRetries <= 1) {
            const int count = ++s.prematureSessionStopRetries;
            qInfo() << "[SCC] IndSessionStop: Session stop (Terminate) request. retryCount:" << count;
            h.appEvent(28);
        } else {
            qWarning() << "[SCC] IndSessionStop: prematureSessionStopRetryCount exceeds maximum retry count:"
                       << int(s.prematureSessionStopRetries);
            s.prematureSessionStopRetries = 0;
            h.appEvent(33); // evFallbackToBasicCharging
        }
    }
    s.powerDeliveryReceived = false;
    h.storeSessionPaused(h.sessionPaused());
    qInfo("[SCC] \tChargingSession: %s (%i)", text, number);
}

void MessageHandlers::sequenceError(std::uint64_t sid, unsigned exiMessageId)
{
    qCInfo(svc) << "IndV2GSequenceError, Session ID:" << sid << ", EXI Message ID:" << exiMessageId;
    h.raiseSessionError(sid, 15);
}

void MessageHandlers::protocolFinished(std::uint64_t sid)
{
    qInfo("IndProtocolFinished, Session ID: %lld", static_cast<long long>(sid));
    h.setProtocolFinished();
}

} // namespace V2G
