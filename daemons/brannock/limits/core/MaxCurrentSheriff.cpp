/*
 * Combines the current limits of the hardware, user, energy manager, grid operator, OCPP and
 * Modbus into the one the power board gets. A database update or a new set point from the HEMS
 * provider runs evaluate(), which gathers an Inputs snapshot, forms a charge and a discharge
 * limit, picks one by the energy flow, then derates and sends it. Bidirectional sessions also get
 * a set point. The energy flow, the last sent limit and the last set point persist between
 * evaluations, since direction and wake-up depend on them. The board gets current only while the
 * allow flag is set.
 */
#include "limits/core/MaxCurrentSheriff.h"

#include "limits/core/LimitMath.h"

#include "core/readers/LogText.h"
#include "core/store/iDatabase.h"
#include "states/phase/cAutomaticPhaseSwitch.h"
#include "vas/buffer/cZQMaxCurrent.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "logwell/DLT_Logs.h"
#include "types/eebus/HemsLimitsInterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <utility>

namespace V2G {

namespace {

using Phase = PhaseLimit::Phase;
// Stands in for zero in HLC sessions, where a limit of 0.1 A means pause.
constexpr double kPauseCurrent = 0.1;
// Below this the EVSE counts as suspended; a pause must be left for at least this much before the
// car is woken.
constexpr double kWakeCurrent = 0.3;
constexpr double kBasicMinimum = 6.0;
// Minimal current until a vehicle reports a usable one, and again after each session.
constexpr double kDefaultMinimal = 6.0;
// The power board's limits at or above this mean "no limit".
constexpr double kICanNoLimit = 254.0;
constexpr int kWaitForAuthorizationBC = 1;
constexpr int kSessionStop = 29;
constexpr int kChargingPausedB2 = 30;
constexpr int kChargeStateIdle = 4;
constexpr int kChargeStateFinished = 6;

QString phaseName(Phase phase)
{
    static const QString names[] = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    return names[static_cast<int>(phase)];
}

// A pause limit: every phase set and at most 0.1 A either way.
bool isPause(const CurrentLimit& limit)
{
    for (const auto& p : limit)
        if (!p.isValid() || std::fabs(p.current) > kPauseCurrent)
            return false;
    return true;
}

// Works on its own copy, so the caller's limit keeps its sign.
CurrentLimit negated(CurrentLimit limit)
{
    limit.invert();
    return limit;
}

// Lifts valid phases below 0.1 A to 0.1 A in the direction of flow: charging at {16, 0, 0} becomes
// {16, 0.1, 0.1}. The discharge argument gives the sign unless a phase has a positive current;
// then the limit's own direction counts.
void adjustSmallCurrents(CurrentLimit& limit, bool discharge, bool singlePhase)
{
    for (const auto& p : limit)
        if (p.isValid() && p.current > 0.0)
            discharge = limit.isDischarge();
    for (auto& p : limit)
        if (p.isValid() && std::fabs(p.current) < kPauseCurrent)
            p.current = discharge ? -kPauseCurrent : kPauseCurrent;
    // Comes last, or the unused phases would be lifted to 0.1 A again.
    if (singlePhase) {
        limit[Phase::L2].current = 0.0;
        limit[Phase::L3].current = 0.0;
    }
}

// A set point keeps the 0.1 A only when it is a pause as a whole. {16, 0.05, 0} ends as {16, 0,
// 0}, while {0, 0, 0} ends as 0.1 A on each phase.
void adjustSetPointCurrents(CurrentLimit& limit, bool discharge, bool singlePhase)
{
    adjustSmallCurrents(limit, discharge, singlePhase);
    bool carries = false;
    for (const auto& p : limit)
        carries = carries || (p.isValid() && std::fabs(p.current) > kPauseCurrent);
    if (!carries)
        return;
    for (auto& p : limit)
        if (std::fabs(p.current) <= kPauseCurrent)
            p.current = 0.0;
}

// The order L1, L2, L3 is fixed, because the list carries no phase names.
QList<double> currents(const CurrentLimit& limit)
{
    return {limit[Phase::L1].current, limit[Phase::L2].current, limit[Phase::L3].current};
}

QString powerText(const std::optional<double>& watt)
{
    return watt ? QString::number(*watt) : QStringLiteral("none");
}

} // namespace

// Snapshot of one evaluation, so that all its steps work on the same values. A limit left at its
// default means that the source has none at the moment.
struct MaxCurrentSheriff::Inputs
{
    bool hlc = false;
    bool bpt = false;
    bool vasOrBpt = false;
    bool hemsAvailable = false;
    CurrentLimit hw;
    CurrentLimit icanInput;
    CurrentLimit modbus;
    CurrentLimit dso;
    // Used for the log; the calculation works with the current in dso.
    double dsoPower = 0.0;
    CurrentLimit hmi;
    CurrentLimit ocpp;
    std::optional<double> ocppPower;
    CurrentLimit gridRegulation;
    CurrentLimit hemsCharge;
    // Negative currents: the sign is turned when the HEMS values are read.
    CurrentLimit hemsDischarge;
    CurrentLimit setPoint;
    std::optional<double> hemsPower;
    // Filled in two steps: the EVSE's own currents with the HEMS limits, the maximum currents at
    // the end of the evaluation.
    cILFEVSEPowerParam powerParam;
};

// Without a given cZQMaxCurrent the shared instance is used. The derating is read at once, so the
// first derating update is compared with the state at start.
MaxCurrentSheriff::MaxCurrentSheriff(iDatabase& database, PhaseSwitch::cAutomaticPhaseSwitch& phaseSwitch,
                                     cZQMaxCurrent* vasMaxCurrent, QObject* parent)
    : QObject(parent),
      m_database(database),
      m_phaseSwitch(phaseSwitch),
      m_lastDeratingPercent(finiteOr(database.getThermoDecreaseValue(), 0.0)),
      m_vasMaxCurrent(vasMaxCurrent ? vasMaxCurrent : &cZQMaxCurrent::instance(database)),
      m_hemsLimitProvider(database)
{
    connect(&m_hemsLimitProvider, &HemsLimitProvider::limitChanged, this, &MaxCurrentSheriff::evaluate);
    qInfo().noquote() << "V2G::MaxCurrentSheriff::MaxCurrentSheriff(iDatabase&, PhaseSwitch::cAutomaticPhaseSwitch&, "
                         "cZQMaxCurrent*, QObject*)"
                      << "MaxCurrentSheriff deactivated";
}

MaxCurrentSheriff::~MaxCurrentSheriff() = default;

// Starts with 6 A as both the minimal and the hardware limit; the latter holds until
// readSysHwCurrentLimit() stores the board's value. The reset then sends 0 A.
void MaxCurrentSheriff::init()
{
    m_database.setSystemMinimalCurrentValue(kDefaultMinimal);
    m_database.setSysHwCurrLimit(kDefaultMinimal);
    reset();
}

// Forgets the last outputs. An empty limit is no pause for isPause(), so the first limit after a
// reset wakes no car, and getMaxCurrentPerPhase() returns false until the next output. The allow
// flag stays as it is.
void MaxCurrentSheriff::reset()
{
    m_oldIcanOutputLimit = CurrentLimit();
    m_previousSetPoint = CurrentLimit();
    m_energyFlowV2G = false;
    m_lastDeratingPercent = finiteOr(m_database.getThermoDecreaseValue(), 0.0);
    {
        // The output is also read by getMaxCurrentPerPhase(), which takes the same mutex.
        QMutexLocker lock(&m_icanOutputMutex);
        m_icanOutputLimit = CurrentLimit();
    }
    sendChargingNotAllowed();
}

// Withdraws the permission first, so that an evaluation from here on ends in 0 A at the board. The
// minimal current goes back to 6 A, because the next vehicle may need more than the last one
// reported.
void MaxCurrentSheriff::stopChargingSession()
{
    qInfo().noquote() << "[MaxCurrentSheriff] stop charging session";
    qInfo().noquote() << "void V2G::MaxCurrentSheriff::stopChargingSession()" << "MaxCurrentSheriff deactivated";
    m_allowSheriffFlag.store(false);
    m_database.setSystemMinimalCurrentValue(kDefaultMinimal);
    m_database.setConsolidatedMaxCurrentLimit(0.0);
    reset();
    // The exchange clears the mark, so further calls skip this evaluation unless the mark has been
    // set again.
    if (std::exchange(m_startUpReset, false))
        evaluate();
}

// Returns false and three zeros while there is no valid output. With HEMS available, all three
// phases report the hardware limit instead of the calculated output.
bool MaxCurrentSheriff::getMaxCurrentPerPhase(double& l1, double& l2, double& l3) const
{
    l1 = l2 = l3 = 0.0;
    CurrentLimit copy;
    {
        // The lock covers just the copy, so no database call runs under it.
        QMutexLocker lock(&m_icanOutputMutex);
        copy = m_icanOutputLimit;
    }
    if (!copy.isValid())
        return false;
    if (m_database.getHEMSLoadControlAvailable()) {
        l1 = l2 = l3 = m_database.getSysHwCurrLimit();
        return true;
    }
    l1 = copy[Phase::L1].current;
    l2 = copy[Phase::L2].current;
    l3 = copy[Phase::L3].current;
    return true;
}

int MaxCurrentSheriff::numberOfPhases() const
{
    return phasesInUse(m_database);
}

// The divisor is never zero, since phasesInUse() falls back to three. 11040 W gives 16 A on three
// phases and 48 A on one.
double MaxCurrentSheriff::powerToCurrent(double watt) const
{
    return watt / (numberOfPhases() * kVoltage);
}

bool MaxCurrentSheriff::isPhaseDetected(int index) const
{
    switch (index) {
    case 0: return m_database.getIcanPhaseDetectedL1();
    case 1: return m_database.getIcanPhaseDetectedL2();
    case 2: return m_database.getIcanPhaseDetectedL3();
    default:
        qWarning().noquote() << "[MaxCurrentSheriff] index of phase detected flag out of range";
        return false;
    }
}

// Compares magnitudes, so discharge currents count by their size; on a tie the earlier phase
// stays. {16, 10, 13} gives L2 for the smallest and L1 for the largest, if all are detected. The
// pointer leads into the given limit and must not outlive it; it is null when no phase is both
// valid and detected.
const PhaseLimit* MaxCurrentSheriff::pickDetected(const CurrentLimit& limit, bool largest) const
{
    const PhaseLimit* chosen = nullptr;
    for (const auto& p : limit) {
        if (!p.isValid() || !isPhaseDetected(static_cast<int>(p.phase)))
            continue;
        const double a = std::fabs(p.current);
        if (!chosen || (largest ? a > std::fabs(chosen->current) : a < std::fabs(chosen->current)))
            chosen = &p;
    }
    return chosen;
}

// With considerFeature set, an available HEMS displaces the user's limit unless the feature lets
// both count; the result is then empty. Otherwise there is always a limit: with 32 A hardware, a
// user value of 16 gives 16 A, while 40 or -1 gives 32 A with the hardware as reason. Zero is a
// real user limit.
CurrentLimit MaxCurrentSheriff::hmiLimit(bool considerFeature) const
{
    if (considerFeature && !m_database.checkFeature(cBranding::V2G_ConsiderHMILimitsWithHEMS)
        && m_database.getHEMSLoadControlAvailable())
        return CurrentLimit();
    const double hw = finiteOr(m_database.getSysHwCurrLimit(), 0.0);
    const int h = m_database.getHMICurrentLimit();
    if (h >= 0 && h < hw)
        return CurrentLimit(LimitReason::HMI, false, h);
    return CurrentLimit(LimitReason::iCAN, false, hw);
}

// Order matters: the HLC flag is needed for the Modbus limit, and the HEMS flag decides whether
// HEMS limits are read at all. NaN values leave their limit empty.
void MaxCurrentSheriff::readInputs(Inputs& in)
{
    in.hlc = m_database.getSeccHlcRequest();
    in.bpt = m_database.getZQBPTSessionActive();
    in.vasOrBpt = in.bpt || (m_database.checkFeature(cBranding::V2G_VAS) && m_database.getVasAvailable());
    in.hemsAvailable = m_database.getHEMSLoadControlAvailable();

    const double hw = m_database.getSysHwCurrLimit();
    if (!std::isnan(hw))
        in.hw = CurrentLimit(LimitReason::iCAN, false, hw);

    const auto ican = m_database.getICanCurrentLimit();
    const double icanPhases[] = {ican.LimitL1, ican.LimitL2, ican.LimitL3};
    // A phase at 0 A or with no limit stays unset, so it does not pull down the minimum later.
    for (int k = 0; k < 3; ++k)
        if (icanPhases[k] < kICanNoLimit && !Utils::isZero(icanPhases[k]))
            in.icanInput.set(PhaseLimit(kPhases[k], LimitReason::iCAN, false, icanPhases[k]));

    if (const auto modbus = present(m_database.getModbusMaxCurrentLimit())) {
        // A Modbus value below the minimal current means no charging: with a minimum of 6 A, 4 A
        // turns into 0.1 A under HLC and 0 A otherwise, while 10 A is kept.
        const double current = *modbus >= m_database.getSystemMinimalCurrentValue() ? *modbus
                               : in.hlc                                              ? kPauseCurrent
                                                                                     : 0.0;
        in.modbus = CurrentLimit(LimitReason::Modbus, false, current);
    }
    if (const auto dso = present(m_database.getLPCLimit())) {
        in.dso = CurrentLimit(LimitReason::DSO, false, powerToCurrent(*dso));
        in.dsoPower = *dso;
    }
    in.hmi = hmiLimit(true);
    getOcppLimit(in);
    if (const auto grid = present(m_database.getGridRegulationRampCurrentLimit()))
        in.gridRegulation = CurrentLimit(LimitReason::HEMS, false, *grid);
    if (in.hemsAvailable)
        getHemsLimits(in);
}

// Merges the limits per phase with the one from charging profiles, as currents and as power. It
// also sets the direction of energy flow, which is why it must run before the flow is used.
void MaxCurrentSheriff::getOcppLimit(Inputs& in)
{
    if (m_database.getOCPPType() == static_cast<int>(OCPPFeatureAvailability::NoOCPP))
        return;
    // The record names its phases by its own JSON keys.
    using Record = ocpp::data::CChargingCurrentLimit;
    static const QString names[] = {Record::KeyLimitL1, Record::KeyLimitL2, Record::KeyLimitL3};
    const auto record = m_database.getOCPPMaxChargingCurrentLimit();
    CurrentLimit phaseLimit;
    std::optional<double> phasePower;
    // L1 is required and first fills all phases; L2 and L3 then replace their own. 16 A for L1 and
    // 10 A for L2 alone give {16, 10, 16}. Without L1 the other two are ignored.
    if (const auto l1 = present(record.GetCurrentLimitForPhase(names[0]))) {
        phaseLimit = CurrentLimit(LimitReason::OCPP, false, *l1);
        for (int k = 1; k < 3; ++k)
            if (const auto value = present(record.GetCurrentLimitForPhase(names[k])))
                phaseLimit.set(PhaseLimit(kPhases[k], LimitReason::OCPP, false, *value));
        phasePower = phaseLimit.toPower();
    }
    CurrentLimit profileLimit;
    std::optional<double> profilePower;
    const double watt = m_database.getSmartChargingLimitWatt();
    // -1 W, like NaN, means that no profile sets a limit.
    if (!std::isnan(watt) && !Utils::isEqual(watt, -1.0)) {
        // Profiles in W are spread over three phases.
        profileLimit = CurrentLimit(LimitReason::SmartCharging, false, watt / (3 * kVoltage));
        profilePower = watt;
    }
    qInfo().noquote() << "[MaxCurrentSheriff] OCPP lim, ocppPowerLimit:" << powerText(phasePower)
                      << "profilePowerLimit:" << powerText(profilePower) << "ocppLimit:" << phaseLimit
                      << "ocppProfileLimit:" << profileLimit;

    if (phasePower && profilePower)
        in.ocppPower = std::min(*phasePower, *profilePower);
    else
        in.ocppPower = phasePower ? phasePower : profilePower;

    if (phaseLimit.isValid() && profileLimit.isValid())
        in.ocpp = CurrentLimit::minimum({&phaseLimit, &profileLimit}, phaseLimit.isDischarge() || profileLimit.isDischarge());
    else
        in.ocpp = phaseLimit.isValid() ? phaseLimit : profileLimit;

    // Any phase above zero means charging, else the flow is discharge. A zero or missing limit
    // tells no direction, so the former one stays.
    if (in.ocpp.isValid() && !in.ocpp.isZero()) {
        bool charging = false;
        for (const auto& p : in.ocpp)
            charging = charging || p.current > 0.0;
        m_energyFlowV2G = !charging;
    }
}

// Called when HEMS is available. Reads the limits per phase and the set point of the
// self-consumption provider.
void MaxCurrentSheriff::getHemsLimits(Inputs& in)
{
    // Every evaluation reads them; they change far more seldom.
    const QJsonArray source = m_database.getHEMSLoadLimits();
    // Parsed again only when the JSON differs. The error code is kept along with it, so a faulty
    // document is reported at each evaluation without being parsed again.
    if (!m_hemsRead || source != m_hemsSource) {
        m_hemsLimits = Hems::data::HemsLimitsInterface();
        m_hemsCode = m_hemsLimits.FromJson(source);
        m_hemsSource = source;
        m_hemsRead = true;
    }
    // On an error the set point is left out too, as if HEMS had given nothing.
    if (const int code = m_hemsCode) {
        qWarning().noquote() << "[MaxCurrentSheriff] getHemsLimits error:" << code;
        return;
    }
    const Hems::data::HemsLimitsInterface& limits = m_hemsLimits;
    const auto g2v = limits.GetG2VLimits();
    const auto v2g = limits.GetV2GLimits();
    for (int k = 0; k < 3; ++k) {
        if (!isPhaseDetected(k))
            continue;
        if (const auto value = present(g2v[k]))
            in.hemsCharge.set(PhaseLimit(kPhases[k], LimitReason::HEMS, false, *value));
        // HEMS gives discharge currents as positive numbers; here discharge is negative, so 10 A
        // is stored as -10 A.
        if (const auto value = present(v2g[k]))
            in.hemsDischarge.set(PhaseLimit(kPhases[k], LimitReason::HEMS, false, -*value));
    }
    const auto published = m_hemsLimitProvider.getSelfConsumptionLimit();
    in.setPoint = published.currentLimit;
    in.hemsPower = present(published.powerInWatt);
    // The set point is recorded as it came from the provider, before evaluate() may raise it.
    if (m_database.checkFeature(cBranding::V2G_VAS) && in.setPoint.isValid()) {
        const auto& l1 = in.setPoint[Phase::L1];
        const auto& l2 = in.setPoint[Phase::L2];
        const auto& l3 = in.setPoint[Phase::L3];
        in.powerParam.setEVSEOwnCurrentL1(l1.current).setEVSEOwnCurrentL2(l2.current).setEVSEOwnCurrentL3(l3.current);
        in.powerParam.setHasEVSEOwnCurrentL1(l1.isValid());
        in.powerParam.setHasEVSEOwnCurrentL2(l2.isValid());
        in.powerParam.setHasEVSEOwnCurrentL3(l3.isValid());
    }
}

// Takes the smaller magnitude of HEMS and OCPP power. If neither exists, the hardware limit gives
// the total: 16 A on three phases is 48 A times 230 V, 11040 W.
void MaxCurrentSheriff::updateRecommendedTotalPower(const Inputs& in)
{
    std::optional<double> total;
    for (const auto& power : {in.hemsPower, in.ocppPower})
        if (power)
            total = total ? std::min(*total, std::fabs(*power)) : std::fabs(*power);
    if (!total) {
        double sum = 0.0;
        for (const auto& p : in.hw)
            sum += std::fabs(p.current);
        total = sum * kVoltage;
    }
    const int power = saturatingInt(*total, 0);
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[MaxCurrentSheriff] RTotalPower:" << power << "HEMS:" << powerText(in.hemsPower)
                              << ",OCPP:" << powerText(in.ocppPower) << ". For" << numberOfPhases() << "Phases";
    // Stored before the phase switch handler runs, so the handler finds the new total in the
    // database. It is not called while a switch is still pending.
    m_database.setRecommendedTotalPower(power);
    if (m_database.getPhaseSwitchPending())
        qInfo().noquote() << "[MaxCurrentSheriff] Phase switching is pending";
    else
        m_phaseSwitch.automaticSwitchHandler();
}

// The base is the first valid of HEMS, user and hardware limit; the others can only lower it. With
// a 32 A hardware limit, 16 A from the user and 4140 W from the grid operator on three phases, the
// last decides with 6 A.
CurrentLimit MaxCurrentSheriff::chargeLimit(const Inputs& in)
{
    const CurrentLimit* fallback = nullptr;
    for (const CurrentLimit* candidate : {&in.hemsCharge, &in.hmi, &in.hw})
        if (candidate->isValid()) {
            fallback = candidate;
            break;
        }
    // Not an exit: the null base is passed on and the remaining limits still count.
    if (!fallback)
        qWarning().noquote() << "[MaxCurrentSheriff] ICAN not available - return";

    CurrentLimit pv;
    // In PV mode without VAS the set point acts as a limit. If it is missing while HEMS is
    // awaited, charging is held at zero, or 0.1 A under HLC, unless a running charge is already in
    // the state without PV.
    if (m_database.getPVExcessMode() != 0 && !m_database.getVasAvailable()) {
        const bool withoutPv = m_database.getChargingActive()
                               && m_hemsLimitProvider.getState() == HemsLimitProvider::State::ChargingWithoutPV;
        if (in.setPoint.isValid()) {
            pv = in.setPoint;
        } else if (m_database.getWaitForHEMS() && !withoutPv) {
            qInfo().noquote() << "[MaxCurrentSheriff] replace not valid HEMS PV limit with zero";
            pv = CurrentLimit(LimitReason::HEMS, false, in.hlc ? kPauseCurrent : 0.0);
        }
    }
    const bool considerHmi = m_database.checkFeature(cBranding::V2G_ConsiderHMILimitsWithHEMS);
    // An OCPP discharge limit must not enter a charge minimum. In BPT sessions updateSetPoint()
    // deals with the OCPP limit instead.
    const bool useOcpp = !in.bpt && !in.ocpp.isDischarge();
    return CurrentLimit::minimum({fallback, &in.hw, considerHmi ? &in.hmi : nullptr, useOcpp ? &in.ocpp : nullptr, &pv,
                                  &in.dso, &in.modbus, &in.gridRegulation},
                                 false);
}

// Uses the user and hardware limits alone, without derating. VAS and BPT can differ per phase and
// take the largest; otherwise the weakest detected phase counts. Zero is stored if no phase is
// detected.
void MaxCurrentSheriff::updateEvseMaxCurrent(const Inputs& in)
{
    const CurrentLimit m = CurrentLimit::minimum({&in.hmi, &in.hw}, false).absolute();
    const PhaseLimit* chosen = pickDetected(m, in.vasOrBpt);
    m_database.setEVSEMaxCurrent(chosen ? chosen->current : 0.0);
}

// Without HEMS, or while authorization is awaited, discharge stays at nothing: -0.1 A under HLC,
// else 0. Otherwise the negated hardware limit bounds the HEMS discharge limit and, outside BPT,
// the OCPP limit.
CurrentLimit MaxCurrentSheriff::dischargeLimit(const Inputs& in) const
{
    CurrentLimit v2g(LimitReason::OCPP, false, in.hlc ? -kPauseCurrent : 0.0);
    if (m_database.getSeccAuthorizationType() != kWaitForAuthorizationBC && in.hemsAvailable) {
        const CurrentLimit hwNegated = negated(in.hw);
        v2g = CurrentLimit::minimum({&hwNegated, &in.hemsDischarge, in.bpt ? nullptr : &in.ocpp}, true);
    }
    return v2g;
}

// The set point must be final before chargeLimit(), and the board's output must exist before the
// consolidated maximum, which compares with it. If no valid output comes about, set point and
// maximum keep their former values.
void MaxCurrentSheriff::evaluate()
{
    qInfo().noquote() << "[MaxCurrentSheriff] main evaluation process has started";
    Inputs in;
    readInputs(in);
    updateRecommendedTotalPower(in);

    // In PV mode 2 basic charging goes on at 6 A even if the surplus is smaller, unless the
    // feature forbids it. chargeLimit() uses the set point, so this has to come first.
    if (!m_database.checkFeature(cBranding::Calderan_PVGridAnnounce) && !in.hlc && in.setPoint.isValid()
        && m_database.getPVExcessMode() == 2)
        in.setPoint.raiseTo(CurrentLimit(LimitReason::HEMS, false, kBasicMinimum));

    const GridAllowance allowance = m_database.getGridAllowance();
    qInfo().noquote() << "[MaxCurrentSheriff] iCanInput lim:" << in.icanInput << "HW lim:" << in.hw << "HMI lim:" << in.hmi;
    qInfo().noquote() << "[MaxCurrentSheriff] HEMS lim:" << "G2V:" << in.hemsCharge << "V2G:" << in.hemsDischarge
                      << "SetPoint:" << in.setPoint << ",DSO lim:" << in.dso << "power:" << in.dsoPower
                      << ",OCPP lim:" << in.ocpp << ", Modbus lim:" << in.modbus << ", Grid regulation lim:"
                      << in.gridRegulation << ", GridAllowance:"
                      << QStringLiteral("Grid{charingAllowed %1, discharingAllowed %2}")
                             .arg(boolText(allowance.chargingAllowed), boolText(allowance.dischargingAllowed));

    CurrentLimit g2v = chargeLimit(in);
    updateEvseMaxCurrent(in);
    CurrentLimit v2g = dischargeLimit(in);
    m_database.setEnergyFlow(m_energyFlowV2G ? 1 : 0);

    // Applies to basic charging alone; an HLC session keeps its limit here.
    if (!in.hlc && !m_database.getGridSettingsChargingAllowed())
        g2v = CurrentLimit(LimitReason::iCAN, false, 0.0);

    // A copy: makeOutput() derates it in place, while g2v and v2g stay untouched and are derated
    // once in updateSetPoint().
    CurrentLimit flow = m_energyFlowV2G ? v2g : g2v;
    if (!makeOutput(in, flow))
        return;
    if (in.bpt)
        updateSetPoint(in, g2v, v2g);
    updateConsolidatedMaximum(in, flow);
}

// Turns the chosen limit into what the board gets and leaves it in flow for the caller: derated
// and without sign. Returns false, with nothing sent, if the limit is invalid on entry.
bool MaxCurrentSheriff::makeOutput(const Inputs& in, CurrentLimit& flow)
{
    qInfo().noquote() << "[MaxCurrentSheriff] flow:" << energyFlowName(m_energyFlowV2G) << "lim:" << flow
                      << "derating:" << m_database.getThermoDecreaseValue();
    if (!flow.isValid()) {
        qWarning().noquote() << "calculated icanOutput is not valid!";
        return false;
    }
    // Without VAS or BPT all phases get the same current, that of the weakest detected one: {16,
    // 10, 16} becomes 10 A on each. With no phase detected the limit becomes empty and
    // sendDataToICan() sends nothing.
    if (!in.vasOrBpt) {
        const PhaseLimit* smallest = pickDetected(flow, false);
        flow = smallest ? CurrentLimit(smallest->reason, smallest->isSetpoint, smallest->current) : CurrentLimit();
    }
    if (!in.hlc) {
        // Basic charging cannot signal less than 6 A: a profile or DSO limit below it stops.
        for (const auto& p : flow) {
            const bool limited = p.reason == LimitReason::SmartCharging || p.reason == LimitReason::DSO;
            if (!limited || p.current >= kBasicMinimum || Utils::isZero(p.current))
                continue;
            // Replaces the limit on all phases, so a DSO limit of 4 A gives 0 A everywhere. The
            // loop must end here, since it runs over the limit just replaced.
            flow = CurrentLimit(p.reason, false, 0.0);
            qInfo().noquote() << (p.reason == LimitReason::SmartCharging
                                      ? "[MaxCurrentSheriff] SmartCharging limit is less than 6 A, set icanOutputLimit to"
                                      : "[MaxCurrentSheriff] DSO limit is less than 6 A, set icanOutputLimit to")
                              << flow;
            break;
        }
    }
    if (!flow.isZero())
        temperatureDerating(flow);
    // The board gets magnitudes; the direction is stored separately as the energy flow.
    // applyMinimumCurrent() relies on this, as it would take any negative current for one that is
    // too small.
    flow = flow.absolute();
    applyMinimumCurrent(flow);
    sendDataToICan(flow);
    QMutexLocker lock(&m_icanOutputMutex);
    // Kept even while the sheriff is not allowed to send, so this can differ from what the board
    // has.
    m_icanOutputLimit = flow;
    return true;
}

// Chooses the set point of a BPT session, bounds it by the limit of its direction and hands all
// three to the VAS side. g2v and v2g are changed in place.
void MaxCurrentSheriff::updateSetPoint(const Inputs& in, CurrentLimit& g2v, CurrentLimit& v2g)
{
    // Minimal discharge for a flow toward the grid that has no OCPP value, or no HEMS to allow it.
    const CurrentLimit placeholder(LimitReason::OCPP, false, -kPauseCurrent);
    const CurrentLimit ocpp = m_energyFlowV2G && !in.ocpp.isValid() ? placeholder : in.ocpp;

    CurrentLimit setPoint;
    if (in.setPoint.isValid() && ocpp.isValid()) {
        // In the same direction the smaller L1 magnitude wins: HEMS 10 A and OCPP 16 A give 10 A.
        // In opposite directions OCPP wins: HEMS 10 A and OCPP -8 A give -8 A.
        if (in.setPoint.isDischarge() == ocpp.isDischarge())
            setPoint = std::fabs(ocpp[Phase::L1].current) < std::fabs(in.setPoint[Phase::L1].current) ? ocpp : in.setPoint;
        else
            setPoint = ocpp;
    } else {
        setPoint = in.setPoint.isValid() ? in.setPoint : ocpp;
    }
    if (setPoint.isValid()) {
        if (setPoint.isDischarge() && !in.hemsAvailable) {
            setPoint = placeholder;
        } else {
            const bool discharge = setPoint.isDischarge();
            // A set point above its limit would contradict the limits sent beside it, so it is cut
            // to the one for its own direction.
            const CurrentLimit bound = discharge ? v2g : g2v;
            setPoint = CurrentLimit::minimum({&setPoint, &bound}, discharge);
        }
    }
    // Derating comes before the small currents are adjusted, because it can itself bring a value
    // down into their range.
    temperatureDerating(setPoint);
    temperatureDerating(v2g);
    temperatureDerating(g2v);
    // L2 alone tells whether the connection is single-phase.
    const bool singlePhase = !m_database.getIcanPhaseDetectedL2();
    adjustSmallCurrents(g2v, false, singlePhase);
    adjustSmallCurrents(v2g, true, singlePhase);
    adjustSetPointCurrents(setPoint, m_energyFlowV2G, singlePhase);
    qInfo().noquote() << "[MaxCurrentSheriff] SetPoint:" << setPoint;

    // Compared before the charge limit replaces a missing set point: a missing one wakes no car.
    // It must also come before m_previousSetPoint is overwritten.
    const bool wake = isWakeUpNeeded(m_previousSetPoint, setPoint);
    if (!setPoint.isValid())
        setPoint = g2v;
    m_previousSetPoint = setPoint;

    const auto& l1 = setPoint[Phase::L1];
    // Replaces the value that sendDataToICan() wrote earlier in the same evaluation, so in BPT the
    // set point decides. While charging the sign counts: a negative set point is below 0.3 A and
    // means suspended.
    m_database.setSuspendEVSE(l1.isValid() && (m_energyFlowV2G ? std::fabs(l1.current) : l1.current) < kWakeCurrent);
    setVasLimits(setPoint, v2g, g2v);
    // Signalled last, so a receiver finds the new limits in place.
    if (wake) {
        qInfo().noquote() << "[MaxCurrentSheriff] wakeup the car due to setPoint";
        emit sig_requestRenegotiationDuringPauseOrStop();
    }
}

void MaxCurrentSheriff::setVasLimits(const CurrentLimit& setPoint, const CurrentLimit& v2g, const CurrentLimit& g2v)
{
    m_vasMaxCurrent->setLimit(eZQLimitType::Max_Setpoint, currents(setPoint), m_energyFlowV2G);
    m_vasMaxCurrent->setLimit(eZQLimitType::Max_Limit_Discharging, currents(v2g), m_energyFlowV2G);
    m_vasMaxCurrent->setLimit(eZQLimitType::Max_Limit_Charging, currents(g2v), m_energyFlowV2G);
}

// Combines the output with the board's own limits into one maximum for the database, then reports
// the restrictions. Changes in: the board's limits may be derated and the power parameters
// completed.
void MaxCurrentSheriff::updateConsolidatedMaximum(Inputs& in, const CurrentLimit& flow)
{
    for (const Phase phase : kPhases) {
        const auto& input = in.icanInput[phase];
        const auto& out = flow[phase];
        // The output is already derated, the board's limit not yet. If that limit is the lower one
        // by more than 0.1 A, it is derated as well: at 25 % and a 6 A minimum, 16 A against an
        // output of 24 A becomes 12 A. One call handles all phases, hence the break.
        if (input.isValid() && out.isValid() && input.current < out.current && out.current - input.current > kPauseCurrent) {
            qInfo().noquote() << "[MaxCurrentSheriff] IcanInput:" << in.icanInput << "try derating";
            temperatureDerating(in.icanInput);
            break;
        }
    }
    const CurrentLimit out = CurrentLimit::minimum({&in.icanInput, &flow}, false);
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[MaxCurrentSheriff] outV2Gcurrents:" << out;

    const PhaseLimit* chosen = pickDetected(out, m_database.getVasAvailable());
    // With no usable phase, the maximum, the power parameters and the restrictions all keep their
    // former values.
    if (!chosen) {
        qWarning().noquote() << "[MaxCurrentSheriff] cannot compute min value from matrix(V2G aggregate)";
        return;
    }
    const double c = chosen->current;
    const double o = m_database.getConsolidatedMaxCurrentLimit();
    // A relative comparison that ignores rounding differences. From 0 to 16 A the left side is
    // 16e12 against 0 and the value is written; equal values, two zeros included, give 0 on the
    // left and are not.
    if (std::fabs(c - o) * 1e12 > std::min(std::fabs(c), std::fabs(o))) {
        m_database.setConsolidatedMaxCurrentLimit(c);
        qInfo().noquote() << "[MaxCurrentSheriff] V2G aggregate update: " << *chosen;
    }
    if (m_database.checkFeature(cBranding::V2G_VAS)) {
        if (out.isValid())
            in.powerParam.setEVSEMaxCurrentL1(out[Phase::L1].current)
                .setEVSEMaxCurrentL2(out[Phase::L2].current)
                .setEVSEMaxCurrentL3(out[Phase::L3].current);
        m_database.setEVSEPowerParam(in.powerParam);
    }
    // Needs the maximum stored above, which the derating entry reports. The user's limit is read
    // without regard to HEMS, so it is listed even where HEMS displaces it.
    updateChargingRestrictions(in.hemsCharge, hmiLimit(false), in.dso);
}

// Lists what currently holds the current below the hardware limit. A limit equal to it is no
// restriction: at 32 A, a user value of 16 A and a DSO limit of 6 A give two entries, and a user
// value of 32 A gives none.
bool MaxCurrentSheriff::updateChargingRestrictions(const CurrentLimit& hemsCharge, const CurrentLimit& hmi,
                                                   const CurrentLimit& dso)
{
    m_chargingRestrictionActive = false;
    QJsonArray restrictions;
    const auto add = [&](double maxCurrent, const char* restriction) {
        restrictions.append(QJsonObject{{"maxCurrent", maxCurrent}, {"restriction", restriction}});
        m_chargingRestrictionActive = true;
    };
    const double hw = m_database.getSysHwCurrLimit();
    if (m_database.getThermoDecreaseValue() > 0.0)
        add(m_database.getConsolidatedMaxCurrentLimit(), "derating");
    if (m_database.getHEMSLoadControlAvailable())
        if (const PhaseLimit* p = pickDetected(hemsCharge, false); p && p->current < hw)
            add(p->current, "secondaryInput");
    if (const PhaseLimit* p = pickDetected(hmi, false); p && p->current < hw)
        add(p->current, "manualUserInput");
    // L1 is enough, since the DSO power is spread evenly over the phases.
    if (dso.isValid() && dso[Phase::L1].current < hw)
        add(dso[Phase::L1].current, "dso");
    if (m_database.getICanChargeLock())
        add(0, "externalChargingLock");
    // The same list is the same text: written anew only when the list changed.
    if (!m_restrictionsWritten || restrictions != m_restrictions) {
        m_restrictionsText = QString::fromUtf8(QJsonDocument(restrictions).toJson(QJsonDocument::Indented));
        m_restrictions = restrictions;
        m_restrictionsWritten = true;
    }
    m_database.setChargingRestrictions(m_restrictionsText);
    return m_chargingRestrictionActive;
}

// Cuts each valid, detected phase by the stored percentage and keeps its sign. At 25 %, -16 A
// becomes -12 A; at 80 %, 16 A would be 3.2 A and is set to a minimal current of 6 A. The changed
// phases get temperature as their reason. Each call cuts anew, so a limit must pass through once.
void MaxCurrentSheriff::temperatureDerating(CurrentLimit& limit) const
{
    const double d = finiteOr(m_database.getThermoDecreaseValue(), 0.0);
    if (Utils::isZero(d))
        return;
    for (auto& p : limit) {
        if (!p.isValid())
            continue;
        const double magnitude = std::fabs(p.current);
        const double r = d / 100.0 * magnitude;
        // Zero stays zero here; otherwise the minimal current below would turn a stopped phase on.
        if (!(r > 0.0) || !isPhaseDetected(static_cast<int>(p.phase)))
            continue;
        double m = magnitude - r;
        const double minimal = m_database.getSystemMinimalCurrentValue();
        if (m < minimal) {
            qInfo().noquote() << "[MaxCurrentSheriff] Reduce current to" << minimal << "bcs below min";
            m = minimal;
        }
        // Reached when the minimal current itself is below 0.1 A. HLC then keeps the pause
        // current, while basic charging may go down to zero.
        if (m < kPauseCurrent && m_database.getSeccHlcRequest()) {
            qInfo().noquote() << "[MaxCurrentSheriff] Actual Current requested:" << m
                              << "Set minimum curent of 0.1A since HLC session activated";
            m = kPauseCurrent;
        } else {
            m = std::max(m, 0.0);
        }
        const double old = p.current;
        p.reason = LimitReason::temperature;
        p.current = std::copysign(m, old);
        qInfo().noquote() << "[MaxCurrentSheriff] temperatureDerating" << d << "on" << phaseName(p.phase) << old << "=>"
                          << p.current;
    }
}

// Expects magnitudes. Anything above zero up to 0.1 A becomes exactly 0.1 A. Zero stays a real
// stop, unless getMaxCurrentSheriffEnabled() is true; then it is lifted to 0.1 A too.
void MaxCurrentSheriff::applyMinimumCurrent(CurrentLimit& limit) const
{
    const bool pwm = m_database.getMaxCurrentSheriffEnabled();
    for (auto& p : limit) {
        if (!p.isValid())
            continue;
        if ((p.current > 0.0 && p.current <= kPauseCurrent) || (pwm && p.current < kPauseCurrent))
            p.current = kPauseCurrent;
    }
}

QJsonObject MaxCurrentSheriff::reasonRecord(const CurrentLimit& limit) const
{
    namespace keys = jsonkeys_Brannock::json_ChargeDataPowerLimitReason;
    return QJsonObject{{keys::jsonkey_limitReasonL1, static_cast<int>(limit[Phase::L1].reason)},
                       {keys::jsonkey_limitReasonL2, static_cast<int>(limit[Phase::L2].reason)},
                       {keys::jsonkey_limitReasonL3, static_cast<int>(limit[Phase::L3].reason)}};
}

// Writes the limit to the detected phases if the sheriff is allowed, else 0 A to all. An invalid
// limit changes nothing at the board.
void MaxCurrentSheriff::sendDataToICan(const CurrentLimit& limit)
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[MaxCurrentSheriff] sendDataToICan value:" << limit << "old value:"
                              << m_oldIcanOutputLimit << "allowSheriffFlag:" << boolText(m_allowSheriffFlag.load())
                              << "pv:" << pvModeName(m_database.getPVExcessMode());
    if (!limit.isValid()) {
        qWarning().noquote() << "[MaxCurrentSheriff] ivalid icanOutputLimit:" << limit;
        return;
    }
    // Must come before the old limit is overwritten, or both sides would be equal.
    const bool wake = isWakeUpNeeded(m_oldIcanOutputLimit, limit);
    if (m_allowSheriffFlag.load()) {
        // Set only when allowed, so it holds the last limit really passed on.
        m_oldIcanOutputLimit = limit;
        // The same record after each phase's limit: built once.
        const QJsonObject reasons = reasonRecord(limit);
        for (const auto& p : limit) {
            if (!p.isValid()) {
                qWarning().noquote() << "[MaxCurrentSheriff] ivalid current for phase:" << phaseName(p.phase);
                continue;
            }
            if (!isPhaseDetected(static_cast<int>(p.phase)))
                continue;
            m_database.SetLoadControlLimitsFromSheriff(p.phase, p.current);
            const auto& l1 = limit[Phase::L1];
            // L1 decides for the whole EVSE, whichever phase was just written.
            m_database.setSuspendEVSE(l1.isValid() && l1.current < kWakeCurrent);
            m_database.setPowerLimitReason(reasons);
        }
    } else {
        sendChargingNotAllowed();
        m_database.setSuspendEVSE(true);
    }
    if (wake) {
        qInfo().noquote() << "[MaxCurrentSheriff] wakeup the car";
        emit sig_requestRenegotiationDuringPauseOrStop();
    }
}

// Sends 0 A with its own reason. The remembered outputs stay, so a later limit is still compared
// with the last one that was allowed.
void MaxCurrentSheriff::sendChargingNotAllowed()
{
    m_database.SetLoadControlLimitAllPhases(0.0);
    m_database.setPowerLimitReason(reasonRecord(CurrentLimit(LimitReason::ChargingNotAllowed, false, 0.0)));
}

// True when a pause ends while the HLC session is stopped or paused, as only then the car has to
// be called back. From 0.1 A to 6 A wakes it; to 0.2 A does not, because no phase reaches 0.3 A.
bool MaxCurrentSheriff::isWakeUpNeeded(const CurrentLimit& previous, const CurrentLimit& next) const
{
    if (!isPause(previous) || isPause(next))
        return false;
    const int state = m_database.getHlcAppState();
    if (state != kSessionStop && state != kChargingPausedB2)
        return false;
    for (const auto& p : next)
        if (p.isValid() && std::fabs(p.current) >= kWakeCurrent)
            return true;
    return false;
}

// Stores the limit for other methods to read; it does not evaluate by itself.
void MaxCurrentSheriff::readSysHwCurrentLimit()
{
    const int system = m_database.getICanCurrentLimit().SystemLimit;
    qInfo().noquote() << "[MaxCurrentSheriff] system hw current limit from ican system limits was found: " << system;
    m_database.setSysHwCurrLimit(system);
}

// Updates with a follow-up have their own case and return there. The others are just evaluated if
// listed, and ignored if not.
void MaxCurrentSheriff::onDatabaseUpdate(int dataUpdateId)
{
    // 77, the HLC request, too: without it a basic-charging limit of 0 stays after the request
    // came, until some other input changes.
    static const QSet<int> evaluated = {161, 101, 18, 19, 20, 21, 108, 145, 150, 151, 144,
                                        6,   9,   7,  2,  8,  13, 152, 157, 139, 159, 66, 77};
    // Both signals go out, for a running session and for a paused one. Callers evaluate first, so
    // the renegotiation meets the new limits.
    const auto renegotiate = [this](const char* line) {
        qInfo().noquote() << line;
        emit sig_requestRenegotiation();
        emit sig_requestRenegotiationDuringPause();
    };
    switch (dataUpdateId) {
    case iDatabase::UPID_ICanCurrentLimit:
        // Before the evaluation, which takes the hardware limit from the database.
        readSysHwCurrentLimit();
        evaluate();
        return;
    case iDatabase::UPID_HMICurrentLimit:
        evaluate();
        // With HEMS available, a changed user limit alone asks for no renegotiation.
        if (!m_database.getHEMSLoadControlAvailable())
            renegotiate("HMI Current Changed - Request a Renegotiation");
        return;
    case iDatabase::UPID_HEMSLoadLimits: {
        evaluate();
        if (!m_database.checkFeature(cBranding::V2G_VAS))
            return;
        // Read after evaluate(), which fills in the own currents from the new HEMS limits.
        const cILFEVSEPowerParam param = m_database.getEVSEPowerParam();
        const double minimal = m_database.getSystemMinimalCurrentValue();
        const bool above = param.getEVSEOwnCurrentL1() > minimal || param.getEVSEOwnCurrentL2() > minimal
                           || param.getEVSEOwnCurrentL3() > minimal;
        const int chargeState = m_database.getChargeState();
        // Calls the car back when one own current is above the minimum, charging is idle or
        // finished, and the vehicle has asked for such a current.
        if (above && (chargeState == kChargeStateIdle || chargeState == kChargeStateFinished)
            && m_database.getEVChargeParam().getEVOwnCurrentReq()) {
            qInfo().noquote() << "[MaxCurrentSheriff] EVSE OwnCurrent requested from HEMs.EVSE OwnCurrent L1:"
                              << param.getEVSEOwnCurrentL1() << "L2:" << param.getEVSEOwnCurrentL2()
                              << "L3:" << param.getEVSEOwnCurrentL3();
            emit sig_requestRenegotiationDuringPauseOrStop();
        }
        return;
    }
    case iDatabase::UPID_HEMSLoadControlAvailable:
        qInfo().noquote() << "HEMS Availability Changed";
        evaluate();
        if (!m_database.getHEMSLoadControlAvailable())
            renegotiate("HEMS connection lost - Request a Renegotiation");
        return;
    case iDatabase::UPID_ThermoDecreaseValue: {
        evaluate();
        const double derating = finiteOr(m_database.getThermoDecreaseValue(), 0.0);
        // Only the step from full derating to less counts: 100 to 40 asks for a renegotiation, 60
        // to 40 does not. This needs the previous value, which is therefore replaced afterwards.
        if (m_lastDeratingPercent >= 100.0 && derating < 100.0) {
            qInfo().noquote() << "[MaxCurrentSheriff] Request Renegation bcs FrostLine";
            emit sig_requestRenegotiationDuringPauseOrStop();
        }
        m_lastDeratingPercent = derating;
        return;
    }
    // Only wakes the car; the limits are not evaluated here.
    case iDatabase::UPID_HemsLoadLimitUpdated:
        if (m_database.getHEMSLoadControlAvailable() && m_database.getHemsWakeUpCarEnabled()) {
            qInfo().noquote() << "HEMS Limits changed from Min to bigger than Min - Wake up Car";
            emit sig_requestRenegotiationDuringPauseOrStop();
        }
        return;
    case iDatabase::UPID_OCPPMaxChargingCurrentLimit:
        evaluate();
        if (m_database.getOCPPType() == static_cast<int>(OCPPFeatureAvailability::NoOCPP))
            renegotiate("OCPP Backend connection lost - Request a Renegotiation");
        return;
    default:
        break;
    }
    if (evaluated.contains(dataUpdateId)) {
        qInfo().noquote() << "[MaxCurrentSheriff] onDatabaseUpdate:" << dataUpdateId;
        evaluate();
    }
}

// Grants or withdraws the right to send limits. Withdrawing it puts the board at 0 A at once.
void MaxCurrentSheriff::onSeccAllowSheriff(bool allowFlag)
{
    qInfo().noquote() << "void V2G::MaxCurrentSheriff::onSeccAllowSheriff(bool)" << "MaxCurrentSheriff is currently"
                      << (allowFlag ? "activated." : "deactivated.");
    // Only on the change from not allowed to allowed; a repeated permission must not push a
    // running charge down to the pause current.
    if (!m_allowSheriffFlag.load() && allowFlag && m_database.getPVExcessMode() != 0 && m_database.getSeccHlcRequest()) {
        // The vehicle waits for PV surplus: keep it awake at the pause current.
        for (const Phase phase : kPhases)
            if (isPhaseDetected(static_cast<int>(phase)))
                m_database.SetLoadControlLimitsFromSheriff(phase, kPauseCurrent);
    }
    // Stored before evaluate(), because sendDataToICan() reads it to decide between the limit and
    // 0 A.
    m_allowSheriffFlag.store(allowFlag);
    if (allowFlag)
        evaluate();
    else
        sendChargingNotAllowed();
}

// Takes over the vehicle's minimal current; the maximum is just logged. The value serves from the
// next evaluation on, as none is started here.
void MaxCurrentSheriff::onV2GCurrentsUpdate(double minCurrentVehicle, double maxCurrentVehicle)
{
    qInfo().noquote() << "[MaxCurrentSheriff] update of V2G currents. Min: " << QString::number(minCurrentVehicle, 'g', 6)
                      << "Max: " << QString::number(maxCurrentVehicle, 'g', 6);
    if (std::isnan(minCurrentVehicle))
        return;
    // HLC accepts from 0.3 A, basic charging only above 6 A: 5 A is stored under HLC and ignored
    // without it. An ignored value leaves the former minimum in place.
    if (m_database.getSeccHlcRequest() ? minCurrentVehicle >= kWakeCurrent : minCurrentVehicle > kDefaultMinimal)
        m_database.setSystemMinimalCurrentValue(minCurrentVehicle);
}

} // namespace V2G
