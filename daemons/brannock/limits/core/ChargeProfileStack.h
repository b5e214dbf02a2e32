#pragma once
// Every charging profile that limits the station, one list per purpose, highest stack level
// first: which limit applies at a moment and until when, and how it develops over a window.
// The max and TxDefault lists survive restarts through persistency. Thread-safe.

#include "limits/core/CChargeSchedule.h"

#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QStringList>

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

    ChargeProfileStack(const libCommon::ITimeProvider& clock, PersClient::iVaultClient& persistency,
                       QObject* parent = nullptr);

    bool addProfile(libsmartcharge::ChargingProfile profile, libsmartcharge::ChargingLimitSourceEnum source);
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

private:
    Profiles* listFor(int purpose);
    static void insertByStackLevel(Profiles& list, libsmartcharge::ChargingProfile profile, bool logExternal);
    bool evaluateList(Profiles& list, ScheduleEvaluation& record);
    void storeStack(int purpose);
    static QString profilesToJson(const Profiles& list);
    static bool profilesFromJson(const QString& text, Profiles& out);

    const libCommon::ITimeProvider& m_clock;
    PersClient::iVaultClient& m_persistency;
    QDateTime m_nextCheckTime;
    QDateTime m_referenceTime;
    Profiles m_maxProfiles;
    Profiles m_txDefaultProfiles;
    Profiles m_txProfiles;
    Profiles m_externalProfiles;
    bool m_persistencyLoaded = false;
    mutable QMutex m_stackMutex;
};
