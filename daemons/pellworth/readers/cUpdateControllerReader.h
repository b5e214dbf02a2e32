#pragma once
// Follows the system controller's software update: the state as a text, one continuous progress
// value across the update's phases, the switches, and the available and last update. Keeps the
// last state told, which decides how a raw progress value is shown.

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CUpdateControllerDBusInterface;

class cUpdateControllerReader : public QObject
{
    Q_OBJECT

public:
    explicit cUpdateControllerReader(IDatabase* database, QObject* parent = nullptr);
    ~cUpdateControllerReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onIsUpdateOngoingChanged(bool isUpdateOngoing);
    void onSwUpdateProgressChanged(int swUpdateProgress);
    void onSwUpdateAutoUpdateChanged(bool autoUpdate);
    void onSystemUpdateAutoDownloadChanged(bool AutoDownloadStatus);
    void onUpdateStateChanged(int updateState);

private:
    // The progress shown for raw progress p while the update is in `state`.
    static int shownProgress(int state, int p);
    bool usable() const;
    void fillStateTexts();
    void readIsUpdateOngoing();
    void readSwUpdateState();
    void readSwUpdateProgress();
    void readAutoInstall();
    void readSystemUpdateAutoDownload();
    void readUpdateFilesInfo();
    void readLastUpdate();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CUpdateControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
    QMap<int, QString> m_stateTexts;
    int m_lastUpdateState = 0;
};
