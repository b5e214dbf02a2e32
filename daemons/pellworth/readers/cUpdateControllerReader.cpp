#include "readers/cUpdateControllerReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"
#include "store/RecordPattern.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "types/sysctrl/UpdateRecords.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

constexpr int kUpdateReadyToDownload = 15;

struct sUpdateStateText
{
    int state;
    const char* text;
};
const sUpdateStateText kUpdateStateTexts[] = {
    {0, "idle"},
    {1, "installing"},
    {2, "installing"},
    {3, "installing"},
    {4, "installing"},
    {5, "installing"},
    {6, "installing"},
    {7, "installFailed"},
    {8, "rebooting"},
    {9, "rebooting"},
    {10, "downloadingFromBackend"},
    {11, "downloadFromBackendFailed"},
    {12, "pending"},
    {13, "installSucceeded"},
    {14, "postponed"},
    {15, "readyToDownload"},
};

// States whose progress is fixed: their arrival alone stores it.
bool hasFixedProgress(int state)
{
    switch (state) {
    case 2: case 3: case 5: case 6: case 8: case 9: case 13:
        return true;
    default:
        return false;
    }
}

} // namespace

cUpdateControllerReader::cUpdateControllerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cUpdateControllerReader::~cUpdateControllerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

int cUpdateControllerReader::shownProgress(int state, int p)
{
    switch (state) {
    case 0: case 2:
        return 0;
    case 3:
        return 5;
    case 4:
        // Installing files: the first half of the bar, 5 to 38, then held at 50.
        return p <= 49 ? 5 + p * 69 / 100 : 50;
    case 5: case 6:
        return 75;
    case 8:
        return 50;
    case 9:
        return 90;
    case 13:
        return 100;
    default:
        return p;
    }
}

bool cUpdateControllerReader::Init()
{
    qInfo() << "[cUpdateControllerReader] Starting updateController Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService,
                              &cUpdateControllerReader::onDBUSSig_serviceStarted,
                              &cUpdateControllerReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cUpdateControllerReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qInfo() << "[cUpdateControllerReader] dbus is not registered!!!";
    qWarning() << "[cUpdateControllerReader] dbus is not registered!!!";
    return false;
}

void cUpdateControllerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cUpdateControllerReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CUpdateControllerDBusInterface(readers::kSystemControllerService, QStringLiteral("/UpdateController"), m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cUpdateControllerReader] Got service started from updateInterface but interface is not valid";
    using Proxy = CUpdateControllerDBusInterface;
    connect(m_proxy, &Proxy::isUpdateOngoingChanged, this, &cUpdateControllerReader::onIsUpdateOngoingChanged);
    connect(m_proxy, &Proxy::swUpdateProgressChanged, this, &cUpdateControllerReader::onSwUpdateProgressChanged);
    connect(m_proxy, &Proxy::autoUpdateChanged, this, &cUpdateControllerReader::onSwUpdateAutoUpdateChanged);
    connect(m_proxy, &Proxy::autoDownloadChanged, this, &cUpdateControllerReader::onSystemUpdateAutoDownloadChanged);
    connect(m_proxy, &Proxy::updateStateChanged, this, &cUpdateControllerReader::onUpdateStateChanged);
    m_serviceUp = true;
    fillStateTexts();
    readIsUpdateOngoing();
    // The state first: it decides how the progress read next is shown.
    readSwUpdateState();
    readSwUpdateProgress();
    readAutoInstall();
    readSystemUpdateAutoDownload();
    readUpdateFilesInfo();
    readLastUpdate();
}

void cUpdateControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cUpdateControllerReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cUpdateControllerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cUpdateControllerReader::fillStateTexts()
{
    // Unknown states seen before go: the map holds the table and what arrives from now on.
    m_stateTexts.clear();
    for (const sUpdateStateText& row : kUpdateStateTexts)
        m_stateTexts.insert(row.state, QString::fromLatin1(row.text));
}

void cUpdateControllerReader::readIsUpdateOngoing()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readIsUpdateOngoing read problem!";
        return;
    }
    m_database->SetSwUpdateOngoing(m_proxy->isUpdateOngoing());
}

void cUpdateControllerReader::readSwUpdateState()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readSwUpdateState read problem!";
        return;
    }
    const int state = m_proxy->updateState();
    qInfo() << "readSwUpdateState: " << state;
    onUpdateStateChanged(state);
}

void cUpdateControllerReader::readSwUpdateProgress()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readSwUpdateProgress read problem!";
        return;
    }
    const int progress = m_proxy->swUpdateProgress();
    qInfo() << "readSwUpdateProgress: " << progress;
    onSwUpdateProgressChanged(progress);
}

void cUpdateControllerReader::readAutoInstall()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readAutoInstall - issue with UpdateControllerInterface";
        return;
    }
    m_database->SetSwUpdateAutoUpdate(m_proxy->autoUpdate());
}

void cUpdateControllerReader::readSystemUpdateAutoDownload()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readSystemUpdateAutoDownloadreadproblem!";
        return;
    }
    m_database->SetSystemUpdateAutoDownloadEnabledStatus(m_proxy->autoDownload());
}

void cUpdateControllerReader::readUpdateFilesInfo()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readUpdateFilesInfo read problem!";
        return;
    }
    const auto json = readers::JsonObjectOf(m_proxy->updateFilesInfo());
    sysCtrl::update::data::CUpdateFilesInfo files;
    if (!json || !files.Deserialize(*json))
        return;
    cUpdateInfo info = m_database->GetSWUpdateInfo();
    info.availableUpdate.setVersion(files.Version);
    info.availableUpdate.changeLog = files.ReleaseNotes;
    m_database->SetUpdateAvailable(!files.PathToFiles.isEmpty());
    m_database->SetSWUpdateInfo(info);
    const bool local = files.DownloadSource == int(sysCtrl::update::data::DownloadSource::LocalUpdate);
    m_database->SetSwUpdateSource(local ? QStringLiteral("manualUpdate") : QStringLiteral("backendUpdate"));
}

void cUpdateControllerReader::readLastUpdate()
{
    if (!usable()) {
        qWarning() << "[cUpdateControllerReader] readLastUpdate read problem!";
        return;
    }
    const auto json = readers::JsonObjectOf(m_proxy->lastUpdate());
    sysCtrl::update::data::CUpdateHistoryEntry last;
    if (!json || !last.Deserialize(*json)) {
        qWarning() << "[cUpdateControllerReader] Could not deserialize last update";
        return;
    }
    cUpdateInfo info = m_database->GetSWUpdateInfo();
    info.lastUpdate.setVersion(last.Version);
    info.lastUpdate.dateTime = storerecord::dateTimeText(last.Time);
    info.lastUpdate.changeLog = last.ReleaseNotes;
    m_database->SetSWUpdateInfo(info);
}

void cUpdateControllerReader::onIsUpdateOngoingChanged(bool isUpdateOngoing)
{
    qInfo() << "[cUpdateControllerReader] isUpdateOngoing  changed " << isUpdateOngoing;
    m_database->SetSwUpdateOngoing(isUpdateOngoing);
}

void cUpdateControllerReader::onSwUpdateProgressChanged(int swUpdateProgress)
{
    qInfo() << "onSwUpdateProgressChanged" << m_lastUpdateState << swUpdateProgress;
    const int shown = shownProgress(m_lastUpdateState, swUpdateProgress);
    qInfo() << "[cUpdateControllerReader] updateState:" << m_lastUpdateState << "progress changed:" << shown;
    m_database->SetSwUpdateProgress(shown);
}

void cUpdateControllerReader::onSwUpdateAutoUpdateChanged(bool autoUpdate)
{
    m_database->SetSwUpdateAutoUpdate(autoUpdate);
}

void cUpdateControllerReader::onSystemUpdateAutoDownloadChanged(bool)
{
    // The property, not the signal's value, is what the store gets.
    if (!usable())
        return;
    m_database->SetSystemUpdateAutoDownloadEnabledStatus(m_proxy->autoDownload());
}

void cUpdateControllerReader::onUpdateStateChanged(int updateState)
{
    qInfo() << "[cUpdateControllerReader] update state changed to:" << updateState;
    m_lastUpdateState = updateState;
    readUpdateFilesInfo();
    readLastUpdate();
    if (updateState == kUpdateReadyToDownload) {
        qInfo() << "[cUpdateControllerReader] There are new update Information Available";
        // With automatic download on, the download starts by itself: the state text stays.
        const bool autoDownload =
            m_database->GetSystemUpdateAutoDownloadEnabledStatusJson().value(QStringLiteral("enabled")).toBool();
        if (!autoDownload)
            m_database->SetSwUpdateState(QStringLiteral("readyToDownload"));
        return;
    }
    // An unknown state gets the empty text, and an entry of its own.
    m_database->SetSwUpdateState(m_stateTexts[updateState]);
    if (hasFixedProgress(updateState))
        onSwUpdateProgressChanged(0);
}
