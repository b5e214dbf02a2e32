#pragma once
// The store's reader of the system controller: update state, progress, last update and the
// automatic download and update switches, country, onboarding and power saving, the OCPP
// connection details with the current profile, and the network-profile priority, kept in step
// both ways with the configuration and the store.

#include "store/IDatabase.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class CUpdateControllerDBusInterface;
class CLanguageControllerDBusInterface;
class CPowerControllerDBusInterface;
class CConfigControllerDBusInterface;
class QDBusServiceWatcher;

class CDBSysCtrlSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBSysCtrlSync(IDatabase* database, QObject* parent = nullptr);
    ~CDBSysCtrlSync() override;

    // The store's `IsUpdateOngoing`, from any thread.
    bool isUpdateOngoing() const { return m_updateOngoing.load(); }

    // The connection details of a network profile, from the stored ones for what the profile
    // does not carry (EvseId, ResponseTimeoutInterval). ServerUrl keeps no user information.
    static ocpp::data::OcppConnectionDetails buildOcppConnectionDetails(
        const ocpp::type::NetworkConnectionProfileType& profile, const ocpp::data::OcppConnectionDetails& stored);

signals:
    void sigCurrentContryChanged(QString currentCountry);
    void sigPowerSavingChanged(bool powerSaving);
    void sigIsOnboardingChanged(bool isOnboarding);
    void sigRearangedNetworkConfigurationPriority(QList<int> priorityList);

public slots:
    void Init();
    void onSetCurrentCountry(QString currentCountry);
    void onSetPowerSaving(bool powerSaving);
    void onSetIsOnboarding(bool isOnboarding);
    void onDatabaseDataUpdated(DatabaseId id);

private slots:
    void onSysCtrlServiceStarted();
    void onSysCtrlServiceStopped();
    void onUpdateStateChanged(int state);
    void onUpdateDownloadProgressChanged(int downloadProgress);
    void onAutoDownloadEnabledChanged(bool isAutoDownloadEnabled);
    void onAutoUpdateEnabledChanged(bool isAutoUpdateEnabled);
    void onIsUpdateOngoingChanged(bool isUpdateOngoing);
    void onCurrentCountryChanged(QString currentCountry);
    void onPowerSavingChanged(bool powerSaving);
    void onIsOnboardingChanged(bool isOnboarding);
    void onOcppConnectionDetailsChanged(QString ocppConfig);

private:
    void readSysCtrlData();
    void onLastUpdateChanged(const QString& lastUp);
    void applyNetworkPriorityText(const QString& text);
    void writeProfile();
    void writePriorityList();
    void writeNetworkPriority(const QList<int>& list);
    void switchToFirstKnownProfile(const QList<int>& list);
    bool configUsable();
    bool updateUsable();

    IDatabase* m_database;
    CUpdateControllerDBusInterface* m_update = nullptr;
    CLanguageControllerDBusInterface* m_language = nullptr;
    CPowerControllerDBusInterface* m_power = nullptr;
    CConfigControllerDBusInterface* m_config = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QList<int> m_lastPriorityList;
    QString m_currentCountry;
    QDBusConnection m_connection;
    std::atomic<bool> m_updateOngoing{false};
};
