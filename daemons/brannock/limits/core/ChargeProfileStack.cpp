#include "limits/core/ChargeProfileStack.h"

#include "limits/core/LimitMath.h"

#include "libCommon/ITimeProvider.h"
#include "vaultclient/iVaultClient.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <cmath>

using namespace libsmartcharge;

namespace {

const QString kMaxKey = QStringLiteral("max_profile_stack");
const QString kTxDefaultKey = QStringLiteral("tx_default_stack");
constexpr int kExternal = 0;
constexpr int kMax = 1;
constexpr int kTxDefault = 2;
constexpr int kTx = 3;
constexpr int kBoth = -1;

// A negative limit (discharge) wins over a positive one; else the smaller, b on a tie.
double pick(double a, double b)
{
    if ((a < 0) != (b < 0))
        return a < 0 ? a : b;
    return std::fabs(a) < std::fabs(b) ? a : b;
}

bool sameLimit(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

} // namespace

ChargeProfileStack::ChargeProfileStack(const libCommon::ITimeProvider& clock, PersClient::iVaultClient& persistency,
                                       QObject* parent)
    : QObject(parent), m_clock(clock), m_persistency(persistency)
{
}

ChargeProfileStack::Profiles* ChargeProfileStack::listFor(int purpose)
{
    switch (purpose) {
    case kExternal: return &m_externalProfiles;
    case kMax: return &m_maxProfiles;
    case kTxDefault: return &m_txDefaultProfiles;
    case kTx: return &m_txProfiles;
    default: return nullptr;
    }
}

void ChargeProfileStack::insertByStackLevel(Profiles& list, ChargingProfile profile, bool logExternal)
{
    qInfo().noquote() << Q_FUNC_INFO;
    auto at = list.begin();
    while (at != list.end() && at->stackLevel > profile.stackLevel)
        ++at;
    if (at != list.end() && at->stackLevel == profile.stackLevel) {
        if (logExternal)
            qInfo().noquote() << "[CChargeProfileStack] Replacing existing profile in External profiles list...";
        *at = std::move(profile);
        return;
    }
    if (logExternal)
        qInfo().noquote() << "[CChargeProfileStack] Inserting new profile into External profiles list...";
    list.insert(at, std::move(profile));
}

bool ChargeProfileStack::addProfile(ChargingProfile profile, ChargingLimitSourceEnum source)
{
    qInfo().noquote() << Q_FUNC_INFO;
    profile.source = static_cast<int>(source);
    QMutexLocker lock(&m_stackMutex);
    const int purpose = static_cast<int>(profile.chargingProfilePurpose);
    Profiles* list = listFor(purpose);
    if (!list) {
        qInfo().noquote() << "[CChargeProfileStack] Invalid profile";
        return false;
    }
    insertByStackLevel(*list, std::move(profile), purpose == kExternal);
    storeStack(purpose);
    return true;
}

bool ChargeProfileStack::clearProfiles(const ChargingProfile& criteria, ChargingLimitSourceEnum source)
{
    QMutexLocker lock(&m_stackMutex);
    const auto removeMatching = [&criteria](Profiles& list) {
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const ChargingProfile& p) { return ChargingProfile::matchProfileByCriteria(criteria, p); }),
                   list.end());
        return list.size() != before;
    };
    bool removed = false;
    if (source == ChargingLimitSourceEnum::CSO) {
        if (criteria.id == -1 && criteria.stackLevel == -1 && static_cast<int>(criteria.chargingProfilePurpose) == -1) {
            m_maxProfiles.clear();
            m_txProfiles.clear();
            m_txDefaultProfiles.clear();
            storeStack(kBoth);
            return true;
        }
        removed = removeMatching(m_maxProfiles);
        removed = removeMatching(m_txDefaultProfiles) || removed;
        removed = removeMatching(m_txProfiles) || removed;
    } else {
        removed = removeMatching(m_externalProfiles);
    }
    if (removed)
        storeStack(kBoth);
    return removed;
}

QStringList ChargeProfileStack::getProfileStrings(int source) const
{
    QMutexLocker lock(&m_stackMutex);
    QStringList texts;
    const auto append = [&](const Profiles& list) {
        for (const auto& p : list)
            if (p.source == source)
                texts << QString(p);
    };
    append(m_externalProfiles);
    if (source == static_cast<int>(ChargingLimitSourceEnum::CSO)) {
        append(m_maxProfiles);
        append(m_txDefaultProfiles);
        append(m_txProfiles);
    }
    return texts;
}

ChargeProfileStack::Profiles ChargeProfileStack::getProfiles(int purpose) const
{
    QMutexLocker lock(&m_stackMutex);
    switch (purpose) {
    case kExternal: return m_externalProfiles;
    case kMax: return m_maxProfiles;
    case kTxDefault: return m_txDefaultProfiles;
    default: return m_txProfiles;
    }
}

void ChargeProfileStack::setTimestamp(const QDateTime& time)
{
    QMutexLocker lock(&m_stackMutex);
    m_referenceTime = time.isValid() ? time : QDateTime();
}

QDateTime ChargeProfileStack::getNextCheckTime() const
{
    QMutexLocker lock(&m_stackMutex);
    return m_nextCheckTime;
}

bool ChargeProfileStack::evaluateList(Profiles& list, ScheduleEvaluation& record)
{
    for (auto& profile : list) {
        if (profile.chargingSchedule.empty())
            continue;
        if (CChargeSchedule(profile, m_clock).evaluate(record))
            return true;
    }
    return false;
}

bool ChargeProfileStack::getCompositeLimit(const QDateTime& evaluationTime, double& limit, int& phases,
                                           bool includeExternal, bool includeInternal)
{
    QMutexLocker lock(&m_stackMutex);
    qInfo().noquote() << "getting composite limit";
    if (!evaluationTime.isValid()) {
        qInfo().noquote() << "InValid DateTime";
        return false;
    }
    limit = -1.0;
    const ScheduleEvaluation initial{evaluationTime, m_referenceTime, -1.0, 3, QDateTime()};
    ScheduleEvaluation tx = initial, txDefault = initial, max = initial, external = initial;
    bool hasTx = false, hasTxDefault = false, hasMax = false, hasExternal = false;
    if (includeInternal) {
        if ((hasTx = evaluateList(m_txProfiles, tx)))
            qInfo().noquote() << "found Tx profile" << tx.limit;
        if (!hasTx && (hasTxDefault = evaluateList(m_txDefaultProfiles, txDefault)))
            qInfo().noquote() << "found tx default profile" << txDefault.limit;
        if ((hasMax = evaluateList(m_maxProfiles, max)))
            qInfo().noquote() << "found max default profile" << max.limit;
    }
    if (includeExternal && (hasExternal = evaluateList(m_externalProfiles, external)))
        qInfo().noquote() << "found external profile" << external.limit;

    std::optional<double> station;
    if (hasExternal && hasMax)
        station = pick(external.limit, max.limit);
    else if (hasExternal || hasMax)
        station = hasExternal ? external.limit : max.limit;
    std::optional<double> own;
    if (hasTx)
        own = tx.limit;
    else if (hasTxDefault)
        own = txDefault.limit;
    if (own && station)
        limit = pick(*own, *station);
    else if (own || station)
        limit = own ? *own : *station;

    m_nextCheckTime = QDateTime();
    qInfo().noquote() << "[ChargeProfileStack] next check tx      ---------------> " << tx.nextCheck;
    qInfo().noquote() << "[ChargeProfileStack] next check max     ---------------> " << max.nextCheck;
    qInfo().noquote() << "[ChargeProfileStack] next check default ---------------> " << txDefault.nextCheck;
    qInfo().noquote() << "[ChargeProfileStack] next check external---------------> " << external.nextCheck;
    for (const ScheduleEvaluation* r : {&tx, &max, &txDefault, &external})
        if (r->nextCheck.isValid() && (!m_nextCheckTime.isValid() || r->nextCheck < m_nextCheckTime))
            m_nextCheckTime = r->nextCheck;
    for (const ScheduleEvaluation* r : {&external, &max, &txDefault, &tx})
        if (sameLimit(r->limit, limit))
            phases = r->numberPhases;
    return hasTx || hasTxDefault || hasMax || hasExternal;
}

bool ChargeProfileStack::getCompositeSchedule(int durationSec, CompositeSchedule& out, bool inWatt, bool includeExternal,
                                              bool includeInternal)
{
    const QDateTime start = m_clock.getCurrentTime().toUTC();
    out.scheduleStart = start;
    out.chargingRateUnit = ChargingRateUnitEnum::A;
    QDateTime t = m_clock.getCurrentTime().toUTC();
    double limit = -1.0;
    int phases = 3;
    bool result = false;
    while (getCompositeLimit(t, limit, phases, includeExternal, includeInternal)) {
        if (start.addSecs(durationSec) < t)
            break;
        ChargingSchedulePeriod period;
        period.startPeriod = static_cast<std::int32_t>(start.secsTo(t));
        period.numberPhases = phases;
        period.limit = limit;
        if (inWatt) {
            out.chargingRateUnit = ChargingRateUnitEnum::W;
            period.limit = limit * 3 * V2G::kVoltage;
        }
        out.chargingSchedulePeriod.push_back(period);
        result = true;
        const QDateTime next = getNextCheckTime();
        // Next checks lie after the time evaluated; one that does not would never end.
        if (next.isValid() && !(t < next))
            break;
        t = next;
    }
    return result;
}

QString ChargeProfileStack::profilesToJson(const Profiles& list)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& p : list)
        array.push_back(p);
    return QString::fromStdString(array.dump());
}

bool ChargeProfileStack::profilesFromJson(const QString& text, Profiles& out)
{
    try {
        const nlohmann::json array = nlohmann::json::parse(text.toStdString());
        Profiles read;
        for (const auto& element : array) {
            ChargingProfile profile;
            element.get_to(profile);
            read.push_back(std::move(profile));
        }
        out = std::move(read);
        return true;
    } catch (const nlohmann::json::exception& e) {
        qWarning().noquote() << "[CChargeProfileStack] Could not read stored profiles:" << e.what();
        out.clear();
        return false;
    }
}

void ChargeProfileStack::storeStack(int purpose)
{
    // Until the stored lists are loaded, writing would overwrite them with a partial list.
    if (!m_persistencyLoaded)
        return;
    const auto store = [this](const QString& key, const Profiles& list) {
        m_persistency.storeValue(key, profilesToJson(list), true, true, PersClient::SurviveFlagUnchanged);
    };
    if (purpose == kMax || purpose == kBoth)
        store(kMaxKey, m_maxProfiles);
    if (purpose == kTxDefault || purpose == kBoth)
        store(kTxDefaultKey, m_txDefaultProfiles);
}

void ChargeProfileStack::onPersistencyInitialized()
{
    QMutexLocker lock(&m_stackMutex);
    // Profiles added before persistency was ready stay: applied over the stored lists.
    const Profiles earlyMax = std::exchange(m_maxProfiles, {});
    const Profiles earlyTxDefault = std::exchange(m_txDefaultProfiles, {});
    for (const auto& [key, list] : {std::pair{kMaxKey, &m_maxProfiles}, std::pair{kTxDefaultKey, &m_txDefaultProfiles}}) {
        QString text;
        m_persistency.read(key, text, QString());
        if (!text.isEmpty())
            profilesFromJson(text, *list);
    }
    for (const auto& p : earlyMax)
        insertByStackLevel(m_maxProfiles, p, false);
    for (const auto& p : earlyTxDefault)
        insertByStackLevel(m_txDefaultProfiles, p, false);
    m_persistencyLoaded = true;
    if (!earlyMax.empty() || !earlyTxDefault.empty())
        storeStack(kBoth);
}
