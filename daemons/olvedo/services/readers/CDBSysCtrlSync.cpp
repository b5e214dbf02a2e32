#include "readers/CDBSysCtrlSync.h"

#include "clients/branding/cBranding.h"
#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CConfigControllerDBusInterface.h"
#include "clients/syscontrol/CLanguageControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "logwell/DLT_Logs.h"
#include "ocpp/ProfilePriority.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString kSysCtrlService = QStringLiteral("de.Velmora.systemController");

QVector<int> vectorOf(const QList<int>& list)
{
    return QVector<int>(list.cbegin(), list.cend());
}

QList<int> listOf(const QVector<int>& vector)
{
    return QList<int>(vector.cbegin(), vector.cend());
}

} // namespace

CDBSysCtrlSync::CDBSysCtrlSync(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

CDBSysCtrlSync::~CDBSysCtrlSync()
{
    readers::DropProxy(m_update);
    readers::DropProxy(m_language);
    readers::DropProxy(m_power);
    readers::DropProxy(m_config);
    readers::DropProxy(m_watcher);
}

void CDBSysCtrlSync::Init()
{
    if (m_update || m_language || m_power || m_config)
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
    // A registration seen at start and by the watcher binds every signal once.
    readers::DropProxy(m_update);
    readers::DropProxy(m_language);
    readers::DropProxy(m_power);
    readers::DropProxy(m_config);
    m_update = new CUpdateControllerDBusInterface(kSysCtrlService, QStringLiteral("/UpdateController"), m_connection);
    m_language = new CLanguageControllerDBusInterface(kSysCtrlService, QStringLiteral("/LanguageController"), m_connection);
    m_power = new CPowerControllerDBusInterface(kSysCtrlService, QStringLiteral("/PowerController"), m_connection);
    m_config = new CConfigControllerDBusInterface(kSysCtrlService, QStringLiteral("/ConfigController"), m_connection);

    using Update = CUpdateControllerDBusInterface;
    connect(m_update, &Update::updateStateChanged, this, &CDBSysCtrlSync::onUpdateStateChanged);
    connect(m_update, &Update::swUpdateProgressChanged, this, &CDBSysCtrlSync::onUpdateDownloadProgressChanged);
    connect(m_update, &Update::autoDownloadChanged, this, &CDBSysCtrlSync::onAutoDownloadEnabledChanged);
    connect(m_update, &Update::autoUpdateChanged, this, &CDBSysCtrlSync::onAutoUpdateEnabledChanged);
    connect(m_update, &Update::isUpdateOngoingChanged, this, &CDBSysCtrlSync::onIsUpdateOngoingChanged);
    connect(m_language, &CLanguageControllerDBusInterface::currentCountryChanged, this,
            &CDBSysCtrlSync::onCurrentCountryChanged);
    connect(m_power, &CPowerControllerDBusInterface::powerSavingChanged, this, &CDBSysCtrlSync::onPowerSavingChanged);
    connect(m_power, &CPowerControllerDBusInterface::isOnboardingChanged, this, &CDBSysCtrlSync::onIsOnboardingChanged);
    connect(m_config, &CConfigControllerDBusInterface::onOcppConnectionSettingsChanged, this,
            &CDBSysCtrlSync::onOcppConnectionDetailsChanged);
    readSysCtrlData();
}

void CDBSysCtrlSync::onSysCtrlServiceStopped()
{
    qCritical("[CDBSysCtrlSync] Service was stopped during runtime");
    readers::DropProxy(m_update);
    readers::DropProxy(m_language);
    readers::DropProxy(m_power);
    readers::DropProxy(m_config);
}

void CDBSysCtrlSync::readSysCtrlData()
{
    if (!utils::isDBusInterfaceInitialized(m_update)) {
        qCritical("[CDBSysCtrlSync] UpdateControl IF interface not yet valid!");
        return;
    }
    if (!utils::isDBusInterfaceInitialized(m_language)) {
        qCritical("[CDBSysCtrlSync] LanguageController interface not yet valid!");
        return;
    }
    if (!utils::isDBusInterfaceInitialized(m_power)) {
        qCritical("[CDBSysCtrlSync] PowerController interface not yet valid!");
        return;
    }
    if (!utils::isDBusInterfaceInitialized(m_config)) {
        qCritical("[CDBSysCtrlSync] ConfigController inteface not yet valid!");
        return;
    }
    applyNetworkPriorityText(m_config->networkConfigurationPriorityForSync());
    onUpdateStateChanged(m_update->updateState());
    onIsUpdateOngoingChanged(m_update->isUpdateOngoing());
    onLastUpdateChanged(m_update->lastUpdate());
    onCurrentCountryChanged(m_language->currentCountry());
    onPowerSavingChanged(m_power->powerSaving());
    onIsOnboardingChanged(m_power->isOnboarding());
    onAutoDownloadEnabledChanged(m_update->autoDownload());
    onAutoUpdateEnabledChanged(m_update->autoUpdate());
    onOcppConnectionDetailsChanged(m_config->ocppConnectionSettings());
}

void CDBSysCtrlSync::onUpdateStateChanged(int state)
{
    qInfo().noquote() << "[CDBSysCtrlSync] New Update State " + profiles::UpdateStateName(state);
    m_database->SetUpdateState(state);
}

void CDBSysCtrlSync::onUpdateDownloadProgressChanged(int downloadProgress)
{
    m_database->SetUpdateDownloadProgress(downloadProgress);
}

void CDBSysCtrlSync::onAutoDownloadEnabledChanged(bool isAutoDownloadEnabled)
{
    qCInfo(svc).noquote() << "[CDBSysCtrlSync] New AutoDownloadEnabled value "
                                 + QString::fromLatin1(isAutoDownloadEnabled ? "true" : "false");
    m_database->SetAutoDownloadEnabled(isAutoDownloadEnabled);
}

void CDBSysCtrlSync::onAutoUpdateEnabledChanged(bool isAutoUpdateEnabled)
{
    qCInfo(svc).noquote() << "[CDBSysCtrlSync] New AutoUpdateEnabled value "
                                 + QString::fromLatin1(isAutoUpdateEnabled ? "true" : "false");
    m_database->SetAutoUpdateEnabled(isAutoUpdateEnabled);
}

void CDBSysCtrlSync::onIsUpdateOngoingChanged(bool isUpdateOngoing)
{
    m_updateOngoing.store(isUpdateOngoing);
}

void CDBSysCtrlSync::onLastUpdateChanged(const QString& lastUp)
{
    qInfo().noquote() << "[CDBSysCtrlSync] Last Update changed to " + lastUp;
    const std::optional<QJsonObject> object = readers::JsonObjectOf(lastUp);
    sysCtrl::update::data::CUpdateHistoryEntry entry;
    if (!object || !entry.Deserialize(*object))
        return;
    qInfo() << "[CDBSysCtrlSync] last update has ID" << entry.ID;
    if (entry.ID >= 0)
        m_database->SetLastUpdate(entry);
}

void CDBSysCtrlSync::onCurrentCountryChanged(QString currentCountry)
{
    m_currentCountry = currentCountry;
    emit sigCurrentContryChanged(currentCountry);
}

void CDBSysCtrlSync::onPowerSavingChanged(bool powerSaving)
{
    emit sigPowerSavingChanged(powerSaving);
    m_database->SetPowerSaving(powerSaving);
}

void CDBSysCtrlSync::onIsOnboardingChanged(bool isOnboarding)
{
    emit sigIsOnboardingChanged(isOnboarding);
}

void CDBSysCtrlSync::onOcppConnectionDetailsChanged(QString ocppConfig)
{
    // Never logged: the settings carry the CSMS password.
    const ocpp::data::OcppConnectionDetails details = ocpp::data::OcppConnectionDetails::FromString(ocppConfig);
    if (!configUsable())
        return;
    m_database->SetCurrentOcppProfileId(int(m_config->currentOcppProfileId()));
    m_database->UpdateSecureKeyPaths();
    m_database->SetOcppConnectionDetails(details);
}

void CDBSysCtrlSync::applyNetworkPriorityText(const QString& text)
{
    if (text.isEmpty()) {
        qWarning("[CDBSysCtrlSync] network configuration priority is empty!");
        return;
    }
    const profiles::PriorityParse parsed = profiles::ParsePriority(text);
    for (const QString& part : parsed.faultyParts)
        qWarning().noquote() << "[CDBSysCtrlSync] error during conversion of " + part + " to int";
    if (!parsed.ok())
        return;
    m_lastPriorityList = listOf(parsed.order);
    emit sigRearangedNetworkConfigurationPriority(m_lastPriorityList);
}

bool CDBSysCtrlSync::configUsable()
{
    if (utils::isDBusInterfaceInitialized(m_config))
        return true;
    qCritical("[CDBSysCtrlSync] ConfigController interface not yet valid!");
    return false;
}

bool CDBSysCtrlSync::updateUsable()
{
    if (utils::isDBusInterfaceInitialized(m_update))
        return true;
    qCritical("[CDBSysCtrlSync] UpdateController interface not yet valid!");
    return false;
}

void CDBSysCtrlSync::onDatabaseDataUpdated(DatabaseId id)
{
    switch (id) {
    case eNetworkConnectionProfile:
        if (configUsable())
            writeProfile();
        break;
    case eNetworkProfilePriorityList:
        writePriorityList();
        break;
    // A switch the controller already holds is not written: a controller that announces every
    // write would otherwise bounce two quick changes between itself and the store for good.
    case eAutoDownloadEnabled:
        if (updateUsable() && m_update->autoDownload() != m_database->IsAutoDownloadEnabled())
            m_update->setAutoDownload(m_database->IsAutoDownloadEnabled());
        break;
    case eAutoUpdateEnabled:
        if (updateUsable() && m_update->autoUpdate() != m_database->IsAutoUpdateEnabled())
            m_update->setAutoUpdate(m_database->IsAutoUpdateEnabled());
        break;
    case eNginxRestartRequest:
        if (configUsable())
            m_config->onRestartNginx();
        break;
    default:
        break;
    }
}

ocpp::data::OcppConnectionDetails CDBSysCtrlSync::buildOcppConnectionDetails(
    const ocpp::type::NetworkConnectionProfileType& profile, const ocpp::data::OcppConnectionDetails& stored)
{
    // The shared URL rules, with this daemon's version, TLS flag and credentials on top.
    ocpp::data::OcppConnectionDetails details =
        ocpp::data::OcppConnectionDetails::FromCsmsUrl(profile.ocppCsmsUrl, profile.ocppVersion == 2, stored, profile.useTls);
    details.EvseId = stored.EvseId;
    details.ResponseTimeoutInterval = stored.ResponseTimeoutInterval;
    details.OcppVersion = profile.ocppVersion == 2 ? QStringLiteral("1.6") : QStringLiteral("2.0.1");
    if (!profile.user.isEmpty())
        details.Username = profile.user;
    if (!profile.password.isEmpty())
        details.Password = profile.password;
    return details;
}

void CDBSysCtrlSync::writeProfile()
{
    const ocpp::type::NetworkConnectionProfileType profile = m_database->GetNetworkConnectionProfile();
    const ocpp::data::OcppConnectionDetails details =
        buildOcppConnectionDetails(profile, m_database->GetOcppConnectionDetails());
    // The store counts profiles as the system controller does, from 0.
    const int id = profile.configurationSlot - profiles::kSlotOffset;
    m_database->SetCurrentOcppProfileId(id);
    m_config->deleteOcppProfile(uint(id));
    m_config->saveOcppProfile(uint(id), details.ToString());
}

void CDBSysCtrlSync::writePriorityList()
{
    const QList<int> list = m_database->GetNetworkProfilePriorityList();
    // The loop guard: a list this reader handed on comes back equal and ends here.
    if (list.isEmpty() || list == m_lastPriorityList)
        return;
    m_lastPriorityList = list;
    if (!configUsable())
        return;
    const int current = int(m_config->currentOcppProfileId());
    if (list.first() - profiles::kSlotOffset == current)
        writeNetworkPriority(list);
    else
        switchToFirstKnownProfile(list);
}

void CDBSysCtrlSync::writeNetworkPriority(const QList<int>& list)
{
    m_config->setNetworkConfigurationPriorityForSync(profiles::PriorityText(vectorOf(list)));
}

void CDBSysCtrlSync::switchToFirstKnownProfile(const QList<int>& list)
{
    const int index = profiles::FirstKnownSlot(vectorOf(list), profiles::JsonArrayOf(m_config->completeProfileList()));
    if (index < 0)
        return;
    m_config->switchOcppProfile(uint(list.at(index) - profiles::kSlotOffset));
    if (index == 0) {
        writeNetworkPriority(list);
        return;
    }
    qInfo().noquote() << "[CDBSysCtrlSync] need to update networkConfigurationPriority! First id not found in the "
                         "profile list on the device. Moving id "
                             + QString::number(list.at(index)) + " to first place in list and update list!";
    m_lastPriorityList = listOf(profiles::MovedToFront(vectorOf(list), index));
    writeNetworkPriority(m_lastPriorityList);
    emit sigRearangedNetworkConfigurationPriority(m_lastPriorityList);
}

void CDBSysCtrlSync::onSetCurrentCountry(QString currentCountry)
{
    if (!utils::isDBusInterfaceInitialized(m_language)) {
        qCritical("[CDBSysCtrlSync] LanguageController interface not yet valid!");
        return;
    }
    m_language->setCurrentCountry(currentCountry);
    if (m_database->CheckBrandingFeature(cBranding::OCPP_AutoOnboarding))
        onSetIsOnboarding(false);
}

void CDBSysCtrlSync::onSetIsOnboarding(bool isOnboarding)
{
    if (!utils::isDBusInterfaceInitialized(m_power)) {
        qCritical("[CDBSysCtrlSync] PowerController interface not yet valid!");
        return;
    }
    m_power->setIsOnboarding(isOnboarding);
}

void CDBSysCtrlSync::onSetPowerSaving(bool powerSaving)
{
    if (!utils::isDBusInterfaceInitialized(m_power)) {
        qCritical("[CDBSysCtrlSync] PowerController interface not yet valid!");
        return;
    }
    m_power->setPowerSaving(powerSaving);
}
