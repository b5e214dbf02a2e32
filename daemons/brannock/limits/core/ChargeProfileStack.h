#pragma once
// Every charging profile that limits the station, one list per purpose, highest stack level
// first: which limit applies at a moment and until when, and how it develops over a window.
// The max and TxDefault lists survive restarts through persistency. Thread-safe.
//
// Adding costs a logarithm of the stack: the lists are ordered maps, a CSMS profile is found
// by its id through an index, expiries wait in a set ordered by time, each profile's text is
// written once when it comes, and the stored lists are written once per turn of the event
// loop, however many profiles came in it, outside the lock of the lists: a reader (the answers
// to the vehicle among them) never waits for the persistency service's commit.

#include "limits/core/CChargeSchedule.h"

#include "smartcharge/ProfileRules.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace libCommon {
class ITimeProvider;
}
namespace PersClient {
class iVaultClient;
}

class ChargeProfileStack : public QObject
{
public:
    using Profiles = std::vector<libsmartcharge::ChargingProfile>;
    // Told the limit source of each profile removed because its validTo had passed; called
    // outside the stack's lock, in the thread that found it.
    using ExpiryListener = std::function<void(int source)>;

    ChargeProfileStack(const libCommon::ITimeProvider& clock, PersClient::iVaultClient& persistency,
                       QObject* parent = nullptr);
    // Writes the stored lists that additions left for the event loop.
    ~ChargeProfileStack() override;

    // Added or replaced. A CSMS profile (source CSO) keeps the rules of CSMS profiles and stands
    // to the CSMS profiles held by the rules of its protocol; why, when given, tells a refusal.
    bool addProfile(libsmartcharge::ChargingProfile profile, libsmartcharge::ChargingLimitSourceEnum source,
                    libsmartcharge::Refusal* why = nullptr,
                    libsmartcharge::StackRules rules = libsmartcharge::StackRules::Ocpp201);
    bool clearProfiles(const libsmartcharge::ChargingProfile& criteria, libsmartcharge::ChargingLimitSourceEnum source);
    QStringList getProfileStrings(int source) const;
    Profiles getProfiles(int purpose) const;
    void setTimestamp(const QDateTime& time);
    QDateTime getNextCheckTime() const;
    bool getCompositeLimit(const QDateTime& evaluationTime, double& limit, int& phases, bool includeExternal,
                           bool includeInternal);
    bool getCompositeSchedule(int durationSec, libsmartcharge::CompositeSchedule& out, bool inWatt, bool includeExternal,
                              bool includeInternal);
    void onPersistencyInitialized();

    void setExpiryListener(ExpiryListener listener);
    // Writes what additions left pending now rather than on the next turn of the event loop.
    void flush();

private:
    // Highest stack level first, the profiles of one level by id.
    struct Key
    {
        std::int32_t stackLevel;
        std::int32_t id;
    };
    struct KeyOrder
    {
        bool operator()(const Key& a, const Key& b) const
        {
            return a.stackLevel != b.stackLevel ? a.stackLevel > b.stackLevel : a.id < b.id;
        }
    };
    struct Entry
    {
        libsmartcharge::ChargingProfile profile;
        QString text; // its JSON text, as published and stored
    };
    using List = std::map<Key, Entry, KeyOrder>;
    struct Place
    {
        int purpose;
        Key key;
    };
    // validTo in ms since the epoch, then the place.
    using Expiry = std::tuple<qint64, int, std::int32_t, std::int32_t>;

    List* listFor(int purpose);
    const List* listFor(int purpose) const;
    bool refuse(const libsmartcharge::Refusal& refusal, const libsmartcharge::ChargingProfile& profile,
                libsmartcharge::Refusal* why) const;
    // A CSMS profile against the CSMS profiles held: same id elsewhere, or its stack level taken.
    std::optional<libsmartcharge::Refusal> clashWithHeld(const libsmartcharge::ChargingProfile& profile) const;
    // Takes the place of a CSMS profile with its id and of the profiles at its stack level in
    // its list: every one there, or, for a CSMS profile, those of other sources (the CSMS's own
    // passed the clash check); true when it replaced one.
    bool replaceInto(int purpose, libsmartcharge::ChargingProfile profile, QString text, bool wholeLevel);
    void insert(int purpose, libsmartcharge::ChargingProfile profile, QString text);
    void erase(int purpose, List::iterator at);
    void clearList(int purpose);
    QList<int> pruneExpired();
    void notifyExpired(const QList<int>& sources) const;
    bool compositeLimit(const QDateTime& evaluationTime, double& limit, int& phases, bool includeExternal,
                        bool includeInternal);
    bool evaluateList(List& list, ScheduleEvaluation& record);
    // A stored list's text, numbered in the order the lists changed.
    struct StackWrite
    {
        const QString* key;
        QString text;
        quint64 sequence;
    };
    using StackWrites = std::vector<StackWrite>;
    // Under the lists' lock: the texts of the lists to store, the pending marks cleared.
    StackWrites takeWrites(int purpose);
    // Without the lists' lock: stores them; one older than a text already stored is dropped.
    void store(const StackWrites& writes);
    void storeLater(int purpose);
    StackWrites takePending();
    static QString profilesToJson(const List& list);
    static bool profilesFromJson(const QString& text, Profiles& out);

    const libCommon::ITimeProvider& m_clock;
    PersClient::iVaultClient& m_persistency;
    QDateTime m_nextCheckTime;
    QDateTime m_referenceTime;
    List m_maxProfiles;
    List m_txDefaultProfiles;
    List m_txProfiles;
    List m_externalProfiles;
    std::unordered_map<std::int32_t, Place> m_csoById;
    std::set<Expiry> m_expiries;
    bool m_persistencyLoaded = false;
    bool m_maxPending = false;
    bool m_txDefaultPending = false;
    bool m_writePosted = false;
    ExpiryListener m_expiryListener;
    quint64 m_writeSequence = 0;
    mutable QMutex m_stackMutex;
    // Held while storing; the numbers of the texts stored last, max list and TxDefault list.
    QMutex m_storeMutex;
    quint64 m_storedMax = 0;
    quint64 m_storedTxDefault = 0;
};
