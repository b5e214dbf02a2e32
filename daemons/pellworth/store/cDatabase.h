#pragma once
// The state store: every value the REST API shows, under one non-recursive mutex that is held
// only while a value is copied in or out. Readers write through setters from their threads;
// each change is announced by sigUpdatedDatabaseData after the mutex is released, so a slot
// connected directly may read the store again.
//
// A setter of a record is one call of set():
//     return set({eLogForm::B, Q_FUNC_INFO, "Charging state changed to: "}, state,
//                {UPID_ChargingStateUpdate}, eEmit::OnChange, [&] { return m_chargingState.set(state); });
// and a getter one call of get(): return get([&] { return m_chargingState; });

#include "store/IDatabase.h"
#include "store/StoreLock.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <vector>

class QDBusConnection;
class QThread;

class cDatabase : public QObject, public IDatabase
{
    Q_OBJECT

public:
    static constexpr int kHeartBeatIntervalMs = 10000;
    // Ids waiting for the first event-stream client.
    static constexpr int kEventQueueCapacity = 10;

    explicit cDatabase(int heartBeatIntervalMs = kHeartBeatIntervalMs);
    ~cDatabase() override;

    // Records the daemon's bus connection and starts the reader threads that start with the
    // daemon; the others are started by the setter that enables their service.
    void StartReaders(QDBusConnection* connection);
    // Empties the event queue, re-emitting each id in the order it was queued.
    virtual void ProcessQueuedEvents();
    virtual IDatabase* GetDatabaseInterface();

    // Charging, vehicles, authorization, relay and phases, V2G, RFID cards and trouble codes.
    pellworth::remoteCharging::data::cOcppRemoteCharging GetOcppStartRemoteChargingStatus() const override;
    bool SetOcppStartRemoteChargingStatus(const pellworth::remoteCharging::data::cOcppRemoteCharging& remoteCharging) override;
    tErrorList GetErrorList() const override;
    bool SetErrorList(const tErrorList& errors) override;
    QString GetActualChargingState() const override;
    bool SetActualChargingState(int state) override;
    pellworth::freeCharging::data::cChargingFreeCharging GetFreeCharging() const override;
    bool SetFreeCharging(const pellworth::freeCharging::data::cChargingFreeCharging& freeCharging) override;
    bool SetChargingLimits(int maxCurrent, double maxPower) override;
    bool SetChargingMaxCurrent(int maxCurrent) override;
    bool SetChargingMaxPower(double maxPower) override;
    // Kept for the interface's layout; does nothing.
    void SetChargingReserved(int) override;
    QJsonObject GetChargingLimitsJson() const override;
    bool SetChargingUserLimitCurrent(int current) override;
    QJsonObject GetChargingUserLimitCurrentJson() const override;
    bool SetChargingUserLimitPower(double power) override;
    QJsonObject GetChargingUserLimitPowerJson() const override;
    bool SetChargingRestrictions(const QString& restrictions) override;
    QJsonArray GetChargingRestrictions() const override;
    bool SetChargingCurve(const QString& curve) override;
    QJsonObject GetChargingCurveJson() const override;
    bool SetChargingCurvePoint(const QString& point) override;
    QJsonObject GetChargingCurvePointJson() const override;
    bool SetLastStartedSession(const QString& session) override;
    QJsonObject GetLastStartedSessionJson() const override;
    bool SetVehicleConnectionTimeout(const pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout& timeout) override;
    pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout GetVehicleConnectionTimeout() const override;
    bool SetVehicleList(const QString& vehicles) override;
    QJsonArray GetVehicleList() const override;
    QJsonArray GetRfidCardsList() const override;
    QJsonObject GetRfidCardsListJson() const override;
    bool SetRfidCardsList(const QString& cards) override;
    QJsonObject GetRfidReadingUpdateStatusJson() const override;
    QJsonObject GetRfidReadingUnknownJson() const override;
    QJsonObject GetRfidReadingKnownJson() const override;
    QJsonObject GetRfidCardLastReadJson() const override;
    bool SetRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid, int) override;
    bool SetRfidCardsReadingStatusString(const QString& status) override;
    bool SetChargingHistoryString(const QString& history) override;
    QJsonArray GetChargingHistory() const override;
    bool SetChargingLifetimeStats(const QString& statistics) override;
    QJsonObject GetChargingDirectAuthorizationStateJson() const override;
    bool SetChargingDirectAuthorizationState(int state) override;
    QString GetRelaisSwitchEnabledEventName() const override;
    QJsonObject GetRelaisSwitchEnabledJson() const override;
    bool SetRelaisSwitchEnabled(bool enabled) override;
    bool SetRelaisSwitchPhaseMode(unsigned int mode) override;
    int GetRelaisSwitchPhaseMode() const override;
    bool IsRelaisSwitchPhaseModeText(const QString& text) const override;
    bool IsRelaisSwitchAutomaticText(const QString& text) const override;
    int GetRelaisSwitchPhaseModeCode(const QString& text) const override;
    QJsonObject GetRelaisSwitchStateJson() const override;
    bool SetRelaisSwitchState(const QString& state) override;
    bool SetDipSwitch(bool on) override;
    bool GetDipSwitch() const override;
    bool SetChargingPhaseTypeSelected(const QString& type) override;
    QJsonObject GetChargingPhaseTypeSelectedJson() const override;
    bool GetRotarySwitch() const override;
    bool SetRotarySwitch(bool on) override;
    QJsonArray GetChargingPhaseTypeList() const override;
    QJsonArray GetChargingMaxCurrentPerPhaseList() const override;
    QJsonObject GetChargingMaxCurrentPerPhaseSelectedJson() const override;
    bool SetChargingMaxCurrentPerPhaseSelected(int code) override;
    int GetChargingMaxCurrentPerPhaseCode(const QString& name) const override;
    QJsonObject GetPvOptimizationModeJson() const override;
    bool SetPvOptimizationMode(int mode) override;
    QString GetPvOptimizationModeEventName() const override;
    bool IsPvOptimizationModeText(const QString& text) const override;
    bool SetConnectedCarDetails(const QString& details) override;
    QJsonObject GetConnectedCarDetailsJson() const override;
    bool SetConnectedCarWhitelistItem(const QString& item) override;
    bool SetV2GEnabled(bool enabled) override;
    QJsonObject GetV2GEnabledJson() const override;
    QString GetV2GEnabledEventName() const override;
    bool SetCountryCodeListDefaults(const QString& countries) override;
    QJsonArray GetCountryCodeListDefaults() const override;
    QString GetV2GCountryListEventName() const override;
    bool SetV2GCountryInfo(const QString& country) override;
    QJsonObject GetV2GCountryInfoJson() const override;
    bool SetV2GGridConfiguration(const QString& configuration) override;
    QString GetV2GGridConfiguration() const override;
    QString GetV2GConfigurationEventName() const override;
    bool SetV2gGridRegulationsSettings(const QString& settings) override;
    QString GetV2gGridRegulationsSettings() const override;
    QString GetV2gGridRegulationsSettingsEventName() const override;
    QString GetV2gGridRegulationsAvailableEventName() const override;

    virtual QJsonObject GetFreeChargingJson() const;
    virtual QJsonObject GetVehicleConnectionTimeoutJson() const;
    virtual QJsonObject GetChargingMaxCurrentJson() const;
    // Built outside the mutex from a copy of the list.
    virtual QJsonArray GetErrorListJson() const;

    // The queue of ids for the first event-stream client: at most ten, no id twice, the oldest
    // dropped when full.
    void PutQueuedEvent(IDatabase::eDatabasePropertyId id);
    QList<IDatabase::eDatabasePropertyId> GetQueuedEvents() const;

    int heartBeatIntervalMs() const { return m_heartBeat.interval(); }
    QDBusConnection* busConnection() const { return m_bus; }

Q_SIGNALS:
    void sigUpdatedDatabaseData(IDatabase::eDatabasePropertyId dataUpdateId);

public Q_SLOTS:
    void SetHeartBeat();

protected:
    // Form A goes to svc() only when its info output is on and names the operation; form B goes
    // to the default category with the compiler's full signature.
    enum class eLogForm { A, B };
    enum class eEmit { OnChange, Always, None };
    struct sSetterLog
    {
        eLogForm form;
        const char* function; // the operation's name (A) or Q_FUNC_INFO (B)
        const char* text; // null: no line
    };

    // The setter contract: log, store under the mutex, emit after the unlock. store() returns
    // whether the stored value changed; so does set().
    template <typename T, typename Store>
    bool set(const sSetterLog& log, const T& value, std::initializer_list<IDatabase::eDatabasePropertyId> ids,
             eEmit mode, Store&& store)
    {
        logSetter(log, value);
        bool changed = false;
        {
            cStoreLock lock(m_mutex);
            changed = store();
        }
        if (mode == eEmit::Always || (mode == eEmit::OnChange && changed)) {
            for (IDatabase::eDatabasePropertyId id : ids)
                emit sigUpdatedDatabaseData(id);
        }
        return changed;
    }

    template <typename Read>
    auto get(Read&& read) const
    {
        cStoreLock lock(m_mutex);
        return read();
    }

    template <typename T>
    static void logSetter(const sSetterLog& log, const T& value)
    {
        if (log.text == nullptr) // the operation has no log line
            return;
        const bool withValue = writesValue(log.text);
        if (log.form == eLogForm::A) {
            if (!svc().isInfoEnabled())
                return;
            QMessageLogger logger(nullptr, 0, log.function, svc().categoryName());
            QDebug line = logger.info();
            line << log.function << log.text;
            if (withValue)
                line << value;
            return;
        }
        QMessageLogger logger(nullptr, 0, log.function);
        QDebug line = logger.info();
        line << log.function << log.text;
        if (withValue)
            line << value;
    }
    // A text ending in ": ", "to " or "to: " is followed by the value; any other (a "changed"
    // one among them) is not.
    static bool writesValue(const char* text);

    // A reader and its thread, destroyed after the thread has ended.
    enum class eReaderStart { WithDaemon, OnDemand };
    QThread* addReader(std::unique_ptr<QObject> reader, eReaderStart start);

    mutable QMutex m_mutex;

private:
    struct sReader;
    QDBusConnection* m_bus = nullptr;
    std::vector<std::unique_ptr<sReader>> m_readers;
    QTimer m_heartBeat;
    QList<IDatabase::eDatabasePropertyId> m_eventQueue;

    // Charging, vehicles, authorization, relay and phases, V2G, RFID cards and trouble codes.
    cRelaisSwitchStatus m_relaisSwitch;
    // Four phase records: phase types with their selection and the dip switch; the rotary
    // switch; the list of maximum currents; the selected maximum current.
    cChargingPhases m_phaseTypes;
    cChargingPhases m_rotarySwitch;
    cChargingPhases m_maxCurrents;
    cChargingPhases m_selectedMaxCurrent;
    cChargingState m_chargingState;
    cChargingLimits m_chargingLimits;
    cChargingCurve m_chargingCurve;
    cChargingHistory m_chargingHistory;
    cChargingRestrictions m_chargingRestrictions;
    cLastStartedSession m_lastStartedSession;
    tErrorList m_errors;
    pellworth::freeCharging::data::cChargingFreeCharging m_freeCharging;
    pellworth::remoteCharging::data::cOcppRemoteCharging m_remoteCharging;
    pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout m_vehicleConnectionTimeout;
    cRfidCardsStatus m_rfidCards;
    cVehicles m_vehicles;
    cChargingDirectAuthorization m_directAuthorization;
    cPvOptimizationMode m_pvOptimizationMode;
    cV2GSettings m_v2gSettings;
    cV2GGridRegulations m_v2gGridRegulations;
};
