#pragma once
// The hub's reader of the system controller: update state and progress, power saving,
// country, language, time zone, temperature unit and date format, and the OCPP connection
// settings, profiles and network priority, kept in step with the hub both ways. It writes a
// time zone set in the daemon back and raises the RFID LED's first event.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>

class CUpdateControllerDBusInterface;
class CPowerControllerDBusInterface;
class CLanguageControllerDBusInterface;
class CLEDControllerDBusInterface;
class CTimeSyncDBusInterface;
class CConfigControllerDBusInterface;
class QDBusServiceWatcher;

class CDBSysCtrlSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBSysCtrlSync(IDatabase& database);
    ~CDBSysCtrlSync() override;

    // Whether the system controller reported an update running; any thread.
    bool IsUpdateOngoing() const { return m_updateOngoing.load(); }

signals:
    void sigRearangedNetworkConfigurationPriority(QVector<int> priorityList);

public slots:
    void Init();
    void onSysCtrlServiceStarted();
    void onSysCtrlServiceStopped();
    void OnDatabaseDataUpdated(DatabaseId updateId);

    void onUpdateStateChanged(int state);
    void onUpdateDownloadProgressChanged(int downloadProgress);
    void onLastUpdateChanged(const QString& lastUp);
    void onIsUpdateOngoingChanged(bool isUpdateOngoing);
    void onPowerSavingChanged(bool powerSaving);
    void onCurrentCountryChanged(const QString& newCountry);
    void onCurrentLanguageChanged(const QString& newLanguage);
    void onCurrentTimeZoneChanged(const QString& newTimeZoneId);
    void onTemperatureUnitChanged(const QString& newtempUnit);
    void onDateFormatChanged(const QString& newDateFormat);
    void onOcppConnectionDetailsChanged(const QString& ocppConfig);
    void onProfileListChanged(const QString& profileList);

private:
    // All but the LED proxy, which outlives restarts.
    void DropServiceProxies();
    void InitialRead();
    void ReadPriority(const QString& text);
    void WritePriority(const QVector<int>& order);
    void WriteTimeZone();
    bool ConfigUsable() const;
    void SwitchToActiveSlot();
    void SyncPriorityList();
    void MoveKnownProfileToHead(QVector<int> order);
    void SaveRequestedProfile();

    IDatabase& m_database;
    CUpdateControllerDBusInterface* m_update = nullptr;
    CPowerControllerDBusInterface* m_power = nullptr;
    CLanguageControllerDBusInterface* m_language = nullptr;
    CLEDControllerDBusInterface* m_led = nullptr; // made once, kept across restarts
    CTimeSyncDBusInterface* m_timeSync = nullptr;
    CConfigControllerDBusInterface* m_config = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    std::atomic<bool> m_updateOngoing{false};
    // The priority list last taken from or written to the system controller, in slots.
    QVector<int> m_priority;
    // The hub's list this reader last looked at: a change notice still queued behind one it
    // handled finds the same list and leaves it, while the hub has not yet taken the correction.
    QVector<int> m_hubPriority;
    // The system controller's current OCPP profile id (0-based).
    int m_profileId = 0;
};
