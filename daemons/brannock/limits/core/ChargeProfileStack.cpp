/*
 * Keeps charging profiles in one list per purpose and combines them into the limit for a moment or
 * a schedule over a time span. insert() and erase() keep the lists in step with two indexes, one
 * by expiry time and one by id for CSO profiles, so the other methods change lists through them.
 * m_stackMutex guards this state, and private steps such as pruneExpired() and takeWrites() expect
 * it held. The max and tx default lists are persisted: their text is taken under that mutex and
 * written after its release, in the order of a sequence number. Nothing is written until
 * onPersistencyInitialized() has loaded the stored lists.
 */
#include "limits/core/ChargeProfileStack.h"

#include "limits/core/LimitMath.h"

#include "libCommon/ITimeProvider.h"
#include "vaultclient/iVaultClient.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <cmath>
#include <limits>

using namespace libsmartcharge;

namespace {

// store() tells the lists apart by the address of these constants, so a write must point to them
// and not to a copy.
const QString kMaxKey = QStringLiteral("max_profile_stack");
const QString kTxDefaultKey = QStringLiteral("tx_default_stack");
constexpr int kExternal = 0;
constexpr int kMax = 1;
constexpr int kTxDefault = 2;
constexpr int kTx = 3;
// Names the two persisted lists together; it is no purpose, and listFor() answers it with null.
constexpr int kBoth = -1;
constexpr int kCsoOrigin = static_cast<int>(ChargingLimitSourceEnum::CSO);

// A negative limit (discharge) wins over a positive one; else the smaller, b on a tie.
double pick(double a, double b)
{
    // pick(-5, 16) is -5, pick(10, 16) is 10, and of two discharge limits pick(-10, -6) is -6, the
    // smaller magnitude.
    if ((a < 0) != (b < 0))
        return a < 0 ? a : b;
    return std::fabs(a) < std::fabs(b) ? a : b;
}

bool sameLimit(double a, double b)
{
    // The tolerance is relative, one part in 1e12 of the smaller magnitude, so zero equals just
    // zero.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

} // namespace

ChargeProfileStack::ChargeProfileStack(const libCommon::ITimeProvider& clock, PersClient::iVaultClient& persistency,
                                       QObject* parent)
    : QObject(parent), m_clock(clock), m_persistency(persistency)
{
}

ChargeProfileStack::~ChargeProfileStack()
{
    // A flush still posted to the event loop no longer runs once the object is gone, so pending
    // writes go out here; m_persistency must still be alive.
    flush();
}

// An unknown purpose gives null. insert(), erase() and clearList() dereference the result
// unchecked, so a purpose from outside has to be checked first, as addProfile() does.
ChargeProfileStack::List* ChargeProfileStack::listFor(int purpose)
{
    switch (purpose) {
    case kExternal: return &m_externalProfiles;
    case kMax: return &m_maxProfiles;
    case kTxDefault: return &m_txDefaultProfiles;
    case kTx: return &m_txProfiles;
    default: return nullptr;
    }
}

const ChargeProfileStack::List* ChargeProfileStack::listFor(int purpose) const
{
    return const_cast<ChargeProfileStack*>(this)->listFor(purpose);
}

// Expects that no other place holds a CSO profile with this id: m_csoById has one entry per id,
// and overwriting it would leave the other profile unindexed.
void ChargeProfileStack::insert(int purpose, ChargingProfile profile, QString text)
{
    const Key key{profile.stackLevel, profile.id};
    List& list = *listFor(purpose);
    // emplace() below keeps what is already there, so an entry with the same key goes first, along
    // with its index entries.
    if (const auto same = list.find(key); same != list.end())
        erase(purpose, same);
    if (profile.validTo.isValid())
        m_expiries.emplace(profile.validTo.toMSecsSinceEpoch(), purpose, key.stackLevel, key.id);
    if (profile.source == kCsoOrigin)
        m_csoById[key.id] = Place{purpose, key};
    list.emplace(key, Entry{std::move(profile), std::move(text)});
}

// The index entries go before the list entry, because profile refers into it. The iterator is
// invalid afterwards, which is why loops pass at++.
void ChargeProfileStack::erase(int purpose, List::iterator at)
{
    const ChargingProfile& profile = at->second.profile;
    if (profile.validTo.isValid())
        m_expiries.erase(Expiry{profile.validTo.toMSecsSinceEpoch(), purpose, at->first.stackLevel, at->first.id});
    if (profile.source == kCsoOrigin) {
        // The id may be indexed at another place by now; just an entry that points here is
        // removed.
        const auto indexed = m_csoById.find(profile.id);
        if (indexed != m_csoById.end() && indexed->second.purpose == purpose
            && indexed->second.key.stackLevel == at->first.stackLevel)
            m_csoById.erase(indexed);
    }
    listFor(purpose)->erase(at);
}

void ChargeProfileStack::clearList(int purpose)
{
    // Goes through erase() for each entry; a plain clear() would leave both indexes pointing at
    // profiles that are gone.
    List& list = *listFor(purpose);
    while (!list.empty())
        erase(purpose, list.begin());
}

// Takes out what the new profile supersedes, then inserts it; true if anything went. Suppose level
// 3 holds a CSO profile 7 and another source's profile 9: a new CSO profile 8 removes 9 and leaves
// 7, but with wholeLevel both go.
bool ChargeProfileStack::replaceInto(int purpose, ChargingProfile profile, QString text, bool wholeLevel)
{
    bool replaced = false;
    if (profile.source == kCsoOrigin) {
        const auto indexed = m_csoById.find(profile.id);
        if (indexed != m_csoById.end()) {
            // Copied, because erase() deletes the index entry it comes from.
            const Place place = indexed->second;
            List& held = *listFor(place.purpose);
            erase(place.purpose, held.find(place.key));
            replaced = true;
        }
    }
    List& list = *listFor(purpose);
    const std::int32_t level = profile.stackLevel;
    // The CSMS's profiles at the level stay: they passed the clash check.
    const bool keepCsms = !wholeLevel && profile.source == kCsoOrigin;
    for (auto at = list.lower_bound(Key{level, std::numeric_limits<std::int32_t>::min()});
         at != list.end() && at->first.stackLevel == level;) {
        if (keepCsms && at->second.profile.source == kCsoOrigin) {
            ++at;
            continue;
        }
        erase(purpose, at++);
        replaced = true;
    }
    insert(purpose, std::move(profile), std::move(text));
    return replaced;
}

// Returns false in every case, so that a check can log, report and leave in one statement.
bool ChargeProfileStack::refuse(const Refusal& refusal, const ChargingProfile& profile, Refusal* why) const
{
    qInfo().noquote() << QStringLiteral("[CChargeProfileStack] Refused profile %1: %2 %3")
                             .arg(profile.id)
                             .arg(refusal.reasonCode, refusal.text);
    if (why)
        *why = refusal;
    return false;
}

// Looks first at the profile with the same id, in whichever list it is, then at the other CSO
// profiles of the same purpose and level. Only Standing::Clashes refuses; with other results
// replaceInto() settles what goes.
std::optional<Refusal> ChargeProfileStack::clashWithHeld(const ChargingProfile& profile) const
{
    Refusal why;
    const auto indexed = m_csoById.find(profile.id);
    if (indexed != m_csoById.end()) {
        const Place place = indexed->second;
        const ChargingProfile& held = listFor(place.purpose)->at(place.key).profile;
        if (libsmartcharge::standing(profile, held, &why) == libsmartcharge::Standing::Clashes)
            return why;
    }
    const List& list = *listFor(static_cast<int>(profile.chargingProfilePurpose));
    const std::int32_t level = profile.stackLevel;
    for (auto at = list.lower_bound(Key{level, std::numeric_limits<std::int32_t>::min()});
         at != list.end() && at->first.stackLevel == level; ++at) {
        const ChargingProfile& held = at->second.profile;
        if (held.source == kCsoOrigin && held.id != profile.id
            && libsmartcharge::standing(profile, held, &why) == libsmartcharge::Standing::Clashes)
            return why;
    }
    return std::nullopt;
}

bool ChargeProfileStack::addProfile(ChargingProfile profile, ChargingLimitSourceEnum source, Refusal* why,
                                    StackRules rules)
{
    // The line keeps the two-argument form operators know, not the compiler's text.
    qInfo("bool ChargeProfileStack::addProfile(libsmartcharge::ChargingProfile, "
          "libsmartcharge::ChargingLimitSourceEnum)");
    // Overrides whatever source the profile came with; the indexes, the replacing and the later
    // lookups go by it.
    profile.source = static_cast<int>(source);
    QList<int> expired;
    bool added = false;
    {
        QMutexLocker lock(&m_stackMutex);
        // Expired profiles go first, so that they cannot clash with the new one.
        expired = pruneExpired();
        // The lambda lets a refusal return early and still reach notifyExpired(), which must run
        // after the lock is released.
        added = [&] {
            const int purpose = static_cast<int>(profile.chargingProfilePurpose);
            List* list = listFor(purpose);
            if (!list) {
                qInfo().noquote() << "[CChargeProfileStack] Invalid profile";
                if (why)
                    *why = Refusal{QLatin1String(libsmartcharge::reason::InvalidProfile),
                                   QStringLiteral("Invalid profile purpose")};
                return false;
            }
            qInfo("bool ChargeProfileStack::checkStackLevel(QList<libsmartcharge::ChargingProfile>&, int)");
            if (source == ChargingLimitSourceEnum::CSO) {
                const QDateTime now = m_clock.getCurrentTime().toUTC();
                if (auto refusal = libsmartcharge::checkProfile(profile, now))
                    return refuse(*refusal, profile, why);
                if (auto refusal = libsmartcharge::checkPlacement(profile))
                    return refuse(*refusal, profile, why);
                if (rules == StackRules::Ocpp201) {
                    if (auto refusal = clashWithHeld(profile))
                        return refuse(*refusal, profile, why);
                }
            }
            QString text;
            // The text is made before anything is replaced: if this throws, the profiles the new
            // one would displace are still there.
            try {
                text = QString(profile);
            } catch (const std::exception& e) {
                return refuse(Refusal{QLatin1String(libsmartcharge::reason::InvalidValue),
                                      QStringLiteral("profile cannot be written: %1").arg(QString::fromUtf8(e.what()))},
                              profile, why);
            }
            // OCPP 1.6 keeps one profile per purpose and stack level: whatever stands there goes.
            const bool replacedAny =
                replaceInto(purpose, std::move(profile), std::move(text), rules == StackRules::Ocpp16);
            if (purpose == kExternal)
                qInfo().noquote() << (replacedAny ? "[CChargeProfileStack] Replacing existing profile in External profiles list..."
                                                  : "[CChargeProfileStack] Inserting new profile into External profiles list...");
            storeLater(purpose);
            return true;
        }();
    }
    notifyExpired(expired);
    return added;
}

// Clears by criteria in the three CSO lists or, for other sources, in the external list. Returns
// whether something was removed, except that CSO criteria with id, level and purpose at -1 empty
// the three lists and return true even if they were empty.
bool ChargeProfileStack::clearProfiles(const ChargingProfile& criteria, ChargingLimitSourceEnum source)
{
    QMutexLocker lock(&m_stackMutex);
    const auto removeMatching = [this, &criteria](int purpose) {
        List& list = *listFor(purpose);
        bool removed = false;
        for (auto at = list.begin(); at != list.end();) {
            if (ChargingProfile::matchProfileByCriteria(criteria, at->second.profile)) {
                erase(purpose, at++);
                removed = true;
            } else {
                ++at;
            }
        }
        return removed;
    };
    bool removed = false;
    if (source == ChargingLimitSourceEnum::CSO) {
        if (criteria.id == -1 && criteria.stackLevel == -1 && static_cast<int>(criteria.chargingProfilePurpose) == -1) {
            for (int purpose : {kMax, kTx, kTxDefault})
                clearList(purpose);
            // Taking the writes also drops the pending flags, so a flush posted earlier finds
            // nothing left to write.
            const StackWrites writes = takeWrites(kBoth);
            lock.unlock();
            store(writes);
            return true;
        }
        removed = removeMatching(kMax);
        // The call stands left of ||, or a hit in one list would keep the next from being
        // searched.
        removed = removeMatching(kTxDefault) || removed;
        removed = removeMatching(kTx) || removed;
    } else {
        removed = removeMatching(kExternal);
    }
    if (!removed)
        return false;
    const StackWrites writes = takeWrites(kBoth);
    lock.unlock();
    store(writes);
    return true;
}

QStringList ChargeProfileStack::getProfileStrings(int source) const
{
    QMutexLocker lock(&m_stackMutex);
    QStringList texts;
    const auto append = [&](const List& list) {
        for (const auto& [key, entry] : list)
            if (entry.profile.source == source)
                texts << entry.text;
    };
    append(m_externalProfiles);
    if (source == kCsoOrigin) {
        append(m_maxProfiles);
        append(m_txDefaultProfiles);
        append(m_txProfiles);
    }
    return texts;
}

ChargeProfileStack::Profiles ChargeProfileStack::getProfiles(int purpose) const
{
    QMutexLocker lock(&m_stackMutex);
    const List* list = listFor(purpose);
    Profiles copy;
    for (const auto& [key, entry] : list ? *list : m_txProfiles)
        copy.push_back(entry.profile);
    return copy;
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

void ChargeProfileStack::setExpiryListener(ExpiryListener listener)
{
    QMutexLocker lock(&m_stackMutex);
    m_expiryListener = std::move(listener);
}

// Needs m_stackMutex held and returns each affected source once. The index is ordered by time, so
// the loop stops at the first entry still valid; a validTo equal to now counts as expired, as in
// CChargeSchedule::evaluate().
QList<int> ChargeProfileStack::pruneExpired()
{
    QList<int> sources;
    const qint64 now = m_clock.getCurrentTime().toMSecsSinceEpoch();
    while (!m_expiries.empty() && std::get<0>(*m_expiries.begin()) <= now) {
        // Bound to a copy, since erase() removes this very entry from m_expiries.
        const auto [validTo, purpose, level, id] = *m_expiries.begin();
        List& list = *listFor(purpose);
        const auto at = list.find(Key{level, id});
        const ChargingProfile& profile = at->second.profile;
        qInfo().noquote() << QStringLiteral("[CChargeProfileStack] Profile %1 (stack level %2, source %3) expired at %4, removed")
                                 .arg(id)
                                 .arg(level)
                                 .arg(profile.source)
                                 .arg(profile.validTo.toUTC().toString(Qt::ISODate));
        if (!sources.contains(profile.source))
            sources << profile.source;
        erase(purpose, at);
        storeLater(purpose);
    }
    return sources;
}

void ChargeProfileStack::notifyExpired(const QList<int>& sources) const
{
    ExpiryListener listener;
    {
        QMutexLocker lock(&m_stackMutex);
        // The copy lets the listener run unlocked, so it may call back into this object or be
        // replaced meanwhile.
        listener = m_expiryListener;
    }
    if (listener)
        for (int source : sources)
            listener(source);
}

// The first profile in key order that gives a limit decides; the rest are not looked at. The list
// is not const because the evaluation may write a default duration into a profile.
bool ChargeProfileStack::evaluateList(List& list, ScheduleEvaluation& record)
{
    // One line per list and decision, not per profile: a list without a limit tells why its
    // first profile gave none.
    const char* reason = nullptr;
    int reasonId = 0;
    for (auto& [key, entry] : list) {
        // CChargeSchedule takes the first schedule unchecked, so a profile without one must not
        // get there.
        if (entry.profile.chargingSchedule.empty())
            continue;
        CChargeSchedule schedule(entry.profile);
        if (schedule.evaluate(record))
            return true;
        if (!reason && schedule.reason()) {
            reason = schedule.reason();
            reasonId = entry.profile.id;
        }
    }
    if (reason)
        qInfo("[ChargeProfileStack] Profile %d gives no limit: %s", reasonId, reason);
    return false;
}

bool ChargeProfileStack::getCompositeLimit(const QDateTime& evaluationTime, double& limit, int& phases,
                                           bool includeExternal, bool includeInternal)
{
    QList<int> expired;
    bool found = false;
    {
        QMutexLocker lock(&m_stackMutex);
        // Goes by the clock, not by evaluationTime: asking about a later moment removes nothing
        // that is valid now.
        expired = pruneExpired();
        found = compositeLimit(evaluationTime, limit, phases, includeExternal, includeInternal);
    }
    notifyExpired(expired);
    return found;
}

// Expects the mutex held. Max and external limits combine to a station limit, which pick() then
// weighs against the Tx or tx default one: Tx 16, max 10 and external 20 give station 10 and a
// limit of 10.
bool ChargeProfileStack::compositeLimit(const QDateTime& evaluationTime, double& limit, int& phases,
                                        bool includeExternal, bool includeInternal)
{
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
        // The default counts just when no Tx profile gives a limit.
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

    // The earliest check of the four lists wins, those without a limit included, since a profile
    // may begin there: 10:00 for tx and 09:30 for max give 09:30.
    m_nextCheckTime = QDateTime();
    qInfo().noquote() << "[ChargeProfileStack] next check tx      ---------------> " << tx.nextCheck;
    qInfo().noquote() << "[ChargeProfileStack] next check max     ---------------> " << max.nextCheck;
    qInfo().noquote() << "[ChargeProfileStack] next check default ---------------> " << txDefault.nextCheck;
    qInfo().noquote() << "[ChargeProfileStack] next check external---------------> " << external.nextCheck;
    for (const ScheduleEvaluation* r : {&tx, &max, &txDefault, &external})
        if (r->nextCheck.isValid() && (!m_nextCheckTime.isValid() || r->nextCheck < m_nextCheckTime))
            m_nextCheckTime = r->nextCheck;
    // A later match overwrites an earlier one, so with equal limits Tx comes before tx default,
    // max and external: external 10 on 1 phase and Tx 10 on 3 give 3.
    for (const ScheduleEvaluation* r : {&external, &max, &txDefault, &tx})
        if (sameLimit(r->limit, limit))
            phases = r->numberPhases;
    return hasTx || hasTxDefault || hasMax || hasExternal;
}

// Walks from one next check to the next and appends a period at each. From 12:00 over 3600 s, with
// checks at 12:30 and 13:30, the periods start at 0 and 1800; 13:30 lies past 13:00 and ends the
// walk. A moment without a limit ends it as well.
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
        // An invalid next makes the following getCompositeLimit() return false, which ends the
        // loop after the last period.
        t = next;
    }
    return result;
}

QString ChargeProfileStack::profilesToJson(const List& list)
{
    // The profiles' own compact texts joined make the compact array.
    QString json = QStringLiteral("[");
    for (const auto& [key, entry] : list) {
        if (json.size() > 1)
            json += QLatin1Char(',');
        json += entry.text;
    }
    return json + QLatin1Char(']');
}

bool ChargeProfileStack::profilesFromJson(const QString& text, Profiles& out)
{
    try {
        const nlohmann::json array = nlohmann::json::parse(text.toStdString());
        // Filled apart from out, so out gets the complete array or nothing: one unreadable element
        // discards the others too.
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

// Numbers are given under m_stackMutex, so a higher one means a later state of the list. Each text
// is the complete list, so taking it settles that list's pending flag.
ChargeProfileStack::StackWrites ChargeProfileStack::takeWrites(int purpose)
{
    StackWrites writes;
    // Until the stored lists are loaded, writing would overwrite them with a partial list.
    if (!m_persistencyLoaded)
        return writes;
    if (purpose == kMax || purpose == kBoth) {
        writes.push_back({&kMaxKey, profilesToJson(m_maxProfiles), ++m_writeSequence});
        m_maxPending = false;
    }
    if (purpose == kTxDefault || purpose == kBoth) {
        writes.push_back({&kTxDefaultKey, profilesToJson(m_txDefaultProfiles), ++m_writeSequence});
        m_txDefaultPending = false;
    }
    return writes;
}

// Callers arrive without m_stackMutex and may overtake each other: if number 7 for max is stored
// first, number 5 is skipped. Each list remembers its own number, as both draw from one sequence.
void ChargeProfileStack::store(const StackWrites& writes)
{
    QMutexLocker lock(&m_storeMutex);
    for (const StackWrite& write : writes) {
        quint64& stored = write.key == &kMaxKey ? m_storedMax : m_storedTxDefault;
        if (write.sequence <= stored)
            continue; // a later text of the list is stored already
        stored = write.sequence;
        m_persistency.storeValue(*write.key, write.text, true, true, PersClient::SurviveFlagUnchanged);
    }
}

void ChargeProfileStack::storeLater(int purpose)
{
    // Additions this early are written by onPersistencyInitialized() instead.
    if (!m_persistencyLoaded)
        return;
    m_maxPending = m_maxPending || purpose == kMax;
    m_txDefaultPending = m_txDefaultPending || purpose == kTxDefault;
    if ((m_maxPending || m_txDefaultPending) && !m_writePosted) {
        // Each write is the whole list: a burst of additions writes it once.
        m_writePosted = true;
        // Runs later in this object's thread, once control is back in the event loop, so the
        // storing does not happen under the caller's lock.
        QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
    }
}

void ChargeProfileStack::flush()
{
    QMutexLocker lock(&m_stackMutex);
    const StackWrites writes = takePending();
    lock.unlock();
    store(writes);
}

ChargeProfileStack::StackWrites ChargeProfileStack::takePending()
{
    // Reset first, also when nothing is pending: left set, it would keep storeLater() from posting
    // again.
    m_writePosted = false;
    if (m_maxPending && m_txDefaultPending)
        return takeWrites(kBoth);
    if (m_maxPending)
        return takeWrites(kMax);
    if (m_txDefaultPending)
        return takeWrites(kTxDefault);
    return {};
}

// Loads each persisted list and puts the profiles added before it back on top. The mutex stays
// held until both lists are done, so no addition can slip in between.
void ChargeProfileStack::onPersistencyInitialized()
{
    QMutexLocker lock(&m_stackMutex);
    bool early = false;
    for (const auto& [purpose, key] : {std::pair{kMax, kMaxKey}, std::pair{kTxDefault, kTxDefaultKey}}) {
        // Profiles added before persistency was ready stay: applied over the stored list.
        std::vector<Entry> added;
        for (auto& [k, entry] : *listFor(purpose))
            added.push_back(entry);
        clearList(purpose);
        early = early || !added.empty();
        QString text;
        m_persistency.read(key, text, QString());
        Profiles stored;
        if (!text.isEmpty())
            profilesFromJson(text, stored);
        for (ChargingProfile& profile : stored) {
            QString own;
            try {
                // A profile that cannot be written is skipped; the others still load.
                own = QString(profile);
            } catch (const std::exception& e) {
                qWarning().noquote() << "[CChargeProfileStack] Could not take stored profile" << profile.id << e.what();
                continue;
            }
            if (profile.source == kCsoOrigin) {
                // Keeps an id to one place, as insert() expects; of two stored profiles with the
                // same id the one read last stays.
                const auto indexed = m_csoById.find(profile.id);
                if (indexed != m_csoById.end())
                    erase(indexed->second.purpose, listFor(indexed->second.purpose)->find(indexed->second.key));
            }
            insert(purpose, std::move(profile), std::move(own));
        }
        // wholeLevel is true, so an early profile displaces the stored ones at its level, whatever
        // their source.
        for (Entry& entry : added)
            replaceInto(purpose, std::move(entry.profile), std::move(entry.text), true);
    }
    m_persistencyLoaded = true;
    if (!early)
        return;
    const StackWrites writes = takeWrites(kBoth);
    lock.unlock();
    store(writes);
}
