#include "readers/CDBSysCtrlSync.h"

#include "readers/ReaderBus.h"

#include "clients/frame/InterfaceCheck.h"
#include "clients/syscontrol/CConfigControllerDBusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CLanguageControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "core/CDatabase.h"
#include "core/ConnectionProfiles.h"
#include "ocpp/LedInterfaces.h"
#include "types/sysctrl/UpdateRecords.h"

#include <QDebug>

namespace {

const QString kSysCtrlService = QStringLiteral("de.Velmora.systemController");

} // namespace

CDBSysCtrlSync::CDBSysCtrlSync(IDatabase& database)
    : m_database(database)
    , m_connection(readers::ReaderConnection())
{
}

CDBSysCtrlSync::~CDBSysCtrlSync()
{
    delete m_update;
    delete m_power;
    delete m_language;
    delete m_led;
    delete m_timeSync;
    delete m_config;
    delete m_watcher;
}

void CDBSysCtrlSync::Init()
{
    if (m_watcher)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSysCtrlService, &CDBSysCtrlSync::onSysCtrlServiceStarted,
                              &CDBSysCtrlSync::onSysCtrlServiceStopped)) {
        qInfo("[CDBSysCtrlSync] Dbus is available - start reading immediately");
        onSysCtrlServiceStarted();
    }
}

void CDBSysCtrlSync::onSysCtrlServiceStarted()
{
    qInfo("[CDBSysCtrlSync] Starting late");
    DropServiceProxies(); // seen twice: the signals stay connected once

    m_update = new CUpdateControllerDBusInterface(kSysCtrlService, QStringLiteral("/UpdateController"), m_connection);
    connect(m_update, &CUpdateControllerDBusInterface::updateStateChanged, this, &CDBSysCtrlSync::onUpdateStateChanged);
    connect(m_update, &CUpdateControllerDBusInterface::isUpdateOngoingChanged, this,
            &CDBSysCtrlSync::onIsUpdateOngoingChanged);
    connect(m_update, &CUpdateControllerDBusInterface::swUpdateProgressChanged, this,
            &CDBSysCtrlSync::onUpdateDownloadProgressChanged);

    m_power = new CPowerControllerDBusInterface(kSysCtrlService, QStringLiteral("/PowerController"), m_connection);
    connect(m_power, &CPowerControllerDBusInterface::powerSavingChanged, this, &CDBSysCtrlSync::onPowerSavingChanged);

    m_language =
        new CLanguageControllerDBusInterface(kSysCtrlService, QStringLiteral("/LanguageController"), m_connection);
    connect(m_language, &CLanguageControllerDBusInterface::currentCountryChanged, this,
            &CDBSysCtrlSync::onCurrentCountryChanged);
    connect(m_language, &CLanguageControllerDBusInterface::currentLanguageChanged, this,
            &CDBSysCtrlSync::onCurrentLanguageChanged);
    connect(m_language, &CLanguageControllerDBusInterface::currentTimeZoneIdChanged, this,
            &CDBSysCtrlSync::onCurrentTimeZoneChanged);
    connect(m_language, &CLanguageControllerDBusInterface::selectedTemperatureUnitChanged, this,
            &CDBSysCtrlSync::onTemperatureUnitChanged);

    // The LED proxy outlives restarts, so the RFID LED's first event is posted once.
    if (!m_led) {
        m_led = new CLEDControllerDBusInterface(kSysCtrlService, QStringLiteral("/LEDController"), m_connection);
        if (m_led->isValid())
            leds::CRFIDLedInterface::instance().sendLedEvent(leds::RFIDNotNeeded);
        else
            qWarning("[ChargePointImpl] SystemController service started but LEDController interface is not valid");
    }

    m_timeSync = new CTimeSyncDBusInterface(kSysCtrlService, QStringLiteral("/TimeSync"), m_connection);
    connect(m_timeSync, &CTimeSyncDBusInterface::sigDateFormatChanged, this, &CDBSysCtrlSync::onDateFormatChanged);
    m_config = new CConfigControllerDBusInterface(kSysCtrlService, QStringLiteral("/ConfigController"), m_connection);
    connect(m_config, &CConfigControllerDBusInterface::onOcppConnectionSettingsChanged, this,
            &CDBSysCtrlSync::onOcppConnectionDetailsChanged);

    InitialRead();
}

void CDBSysCtrlSync::InitialRead()
{
    const std::pair<QDBusAbstractInterface*, const char*> checks[] = {
        {m_update, "[CDBSysCtrlSync] UpdateControl IF interface not yet valid!"},
        {m_power, "[CDBSysCtrlSync] PowerController interface not yet valid!"},
        {m_language, "[CDBSysCtrlSync] LanguageControl IF interface not yet valid!"},
        {m_timeSync, "[CDBSysCtrlSync] TimeSync IF interface not yet valid!"},
        {m_config, "[CDBSysCtrlSync] ConfigController inteface not yet valid!"},
    };
    for (const auto& [proxy, line] : checks) {
        if (!utils::isDBusInterfaceInitialized(proxy)) {
            qCritical("%s", line);
            return;
        }
    }
    ReadPriority(m_config->networkConfigurationPriorityForSync());
    m_database.SetTimeZonesList(profiles::TimeZonesOf(m_language->timeZonesList()));
    onIsUpdateOngoingChanged(m_update->isUpdateOngoing());
    onUpdateStateChanged(m_update->updateState());
    onLastUpdateChanged(m_update->lastUpdate());
    onPowerSavingChanged(m_power->powerSaving());
    onCurrentCountryChanged(m_language->currentCountry());
    onCurrentLanguageChanged(m_language->currentLanguage());
    onCurrentTimeZoneChanged(m_language->timeZoneId());
    onTemperatureUnitChanged(m_language->selectedTemperatureUnit());
    onDateFormatChanged(m_timeSync->DateFormat());
    onProfileListChanged(m_config->completeProfileList());
    onOcppConnectionDetailsChanged(m_config->ocppConnectionSettings());
}

void CDBSysCtrlSync::onSysCtrlServiceStopped()
{
    qCritical("[CDBSysCtrlSync] Service was stopped during runtime");
    DropServiceProxies();
}

void CDBSysCtrlSync::DropServiceProxies()
{
    readers::DropProxy(m_update);
    readers::DropProxy(m_power);
    readers::DropProxy(m_language);
    readers::DropProxy(m_timeSync);
    readers::DropProxy(m_config);
}

void CDBSysCtrlSync::onUpdateStateChanged(int state)
{
    qInfo("[CDBSysCtrlSync] New Update State %s", qPrintable(profiles::UpdateStateName(state)));
    // The hub reports the last update with the state, so it goes first.
    if (m_update)
        onLastUpdateChanged(m_update->lastUpdate());
    m_database.SetUpdateState(static_cast<unsigned int>(state));
}

void CDBSysCtrlSync::onUpdateDownloadProgressChanged(int downloadProgress)
{
    m_database.SetUpdateDownloadProgress(downloadProgress);
}

void CDBSysCtrlSync::onLastUpdateChanged(const QString& lastUp)
{
    const std::optional<QJsonObject> object = readers::JsonObjectOf(lastUp);
    sysCtrl::update::data::CUpdateHistoryEntry entry;
    if (!object || !entry.Deserialize(*object))
        return;
    qInfo("[CDBSysCtrlSync] last update has ID %d", entry.ID);
    if (entry.ID >= 0)
        m_database.SetLastUpdate(entry);
}

void CDBSysCtrlSync::onIsUpdateOngoingChanged(bool isUpdateOngoing)
{
    m_updateOngoing.store(isUpdateOngoing);
    if (auto* hub = dynamic_cast<CDatabase*>(&m_database))
        hub->SetUpdateOngoing(isUpdateOngoing);
}

void CDBSysCtrlSync::onPowerSavingChanged(bool powerSaving)
{
    m_database.SetPowerSaving(powerSaving);
}

void CDBSysCtrlSync::onCurrentCountryChanged(const QString& newCountry)
{
    qInfo() << "[CDBSysCtrlSync] New country " << newCountry;
    m_database.SetCurrentCountry(newCountry);
}

void CDBSysCtrlSync::onCurrentLanguageChanged(const QString& newLanguage)
{
    qInfo() << "[CDBSysCtrlSync] New language " << newLanguage;
    m_database.SetCurrentLanguage(newLanguage);
}

void CDBSysCtrlSync::onCurrentTimeZoneChanged(const QString& newTimeZoneId)
{
    qInfo() << "[CDBSysCtrlSync] New time zone id " << newTimeZoneId;
    m_database.SetCurrentTimeZone(newTimeZoneId);
}

void CDBSysCtrlSync::onTemperatureUnitChanged(const QString& newtempUnit)
{
    qInfo() << "[CDBSysCtrlSync] New TemperatureUnit " << newtempUnit;
    m_database.SetTemperatureUnit(newtempUnit);
}

void CDBSysCtrlSync::onDateFormatChanged(const QString& newDateFormat)
{
    qInfo() << "[CDBSysCtrlSync] New DateFormat " << newDateFormat;
    m_database.SetDateFormat(newDateFormat);
}

void CDBSysCtrlSync::onOcppConnectionDetailsChanged(const QString& ocppConfig)
{
    const uint profileId = m_config ? m_config->currentOcppProfileId() : 0;
    qInfo() << "[CDBSysCtrlSync] received current active connection details with profile id " << profileId;
    const ocpp::data::OcppConnectionDetails settings = ocpp::data::OcppConnectionDetails::FromString(ocppConfig);
    m_profileId = static_cast<int>(profileId);
    m_database.SetActiveConfigurationSlot(m_profileId + profiles::kSlotOffset);
    m_database.UpdateSecretIds();
    m_database.SetOcppConnectionDetails(settings);
}

void CDBSysCtrlSync::onProfileListChanged(const QString& profileList)
{
    m_database.SetNetworkConnectionProfiles(profiles::ProfileListOf(profileList));
}

void CDBSysCtrlSync::ReadPriority(const QString& text)
{
    if (text.isEmpty()) {
        qWarning("[CDBSysCtrlSync] network configuration priority is empty!");
        return;
    }
    const profiles::PriorityParse parsed = profiles::ParsePriority(text);
    for (const QString& part : parsed.faultyParts)
        qWarning() << "[CDBSysCtrlSync] error during conversion of" << part << "to int";
    if (!parsed.ok())
        return;
    m_priority = parsed.order;
    emit sigRearangedNetworkConfigurationPriority(m_priority);
}

void CDBSysCtrlSync::WritePriority(const QVector<int>& order)
{
    m_config->setNetworkConfigurationPriorityForSync(profiles::PriorityText(order));
}

void CDBSysCtrlSync::OnDatabaseDataUpdated(DatabaseId updateId)
{
    switch (updateId) {
    case IdCurrentTimeZone:
        WriteTimeZone();
        break;
    case IdActiveConfigurationSlot:
        if (ConfigUsable())
            SwitchToActiveSlot();
        break;
    case IdNetworkProfilePriorityList:
        if (ConfigUsable())
            SyncPriorityList();
        break;
    case IdRequestedNetworkProfile:
        if (ConfigUsable())
            SaveRequestedProfile();
        break;
    default:
        break;
    }
}

void CDBSysCtrlSync::WriteTimeZone()
{
    const QString timeZone = m_database.GetCurrentTimeZone();
    if (!m_language || !utils::isDBusInterfaceInitialized(m_language)) {
        qCritical("[CDBSysCtrlSync] LanguageControl IF interface not yet valid!");
        return;
    }
    // A time zone taken from the system controller comes back here and ends.
    if (m_language->timeZoneId() == timeZone)
        return;
    qInfo() << "[CDBSysCtrlSync] Going to set new time zone to " << timeZone;
    m_language->setTimeZoneId(timeZone);
}

bool CDBSysCtrlSync::ConfigUsable() const
{
    if (m_config && utils::isDBusInterfaceInitialized(m_config))
        return true;
    qCritical("[CDBSysCtrlSync] ConfigController interface not yet valid!");
    return false;
}

void CDBSysCtrlSync::SwitchToActiveSlot()
{
    const int profileId = m_database.GetActiveConfigurationSlot() - profiles::kSlotOffset;
    if (profileId == m_profileId)
        return; // the slot this reader set
    m_profileId = profileId;
    m_config->switchOcppProfile(static_cast<uint>(profileId));
}

void CDBSysCtrlSync::SyncPriorityList()
{
    const QVector<int> order = m_database.GetNetworkProfilePriorityList();
    if (order.isEmpty())
        return;
    const bool seen = order == m_priority || order == m_hubPriority;
    m_hubPriority = order;
    if (seen)
        return; // the list this reader emitted, or the one it handled last
    m_priority = order;
    const int currentId = static_cast<int>(m_config->currentOcppProfileId());
    if (qint64(order.first()) - profiles::kSlotOffset == currentId)
        WritePriority(order);
    else
        MoveKnownProfileToHead(order);
}

void CDBSysCtrlSync::MoveKnownProfileToHead(QVector<int> order)
{
    const int index = profiles::FirstKnownSlot(order, profiles::JsonArrayOf(m_config->completeProfileList()));
    if (index < 0)
        return;
    const int winnerId = order[index] - profiles::kSlotOffset;
    m_config->switchOcppProfile(static_cast<uint>(winnerId));
    if (index == 0) {
        WritePriority(order);
        return;
    }
    qInfo("%s", qPrintable(QStringLiteral("[CDBSysCtrlSync] need to update networkConfigurationPriority! First id not "
                                          "found in the profile list on the device. Moving id %1 to first place in "
                                          "list and update list!")
                               .arg(winnerId)));
    order = profiles::MovedToFront(order, index);
    m_profileId = winnerId;
    m_priority = order;
    WritePriority(order);
    emit sigRearangedNetworkConfigurationPriority(order);
}

void CDBSysCtrlSync::SaveRequestedProfile()
{
    const RequestedNetworkProfile requested = m_database.GetRequestedNetworkProfile();
    const ocpp::data::OcppConnectionDetails settings =
        profiles::SettingsOf(requested.connectionData, m_database.GetOcppConnectionDetails());
    const uint profileId = static_cast<uint>(requested.configurationSlot - profiles::kSlotOffset);
    m_config->deleteOcppProfile(profileId);
    m_config->saveOcppProfile(profileId, settings.ToString());
    onProfileListChanged(m_config->completeProfileList());
}
