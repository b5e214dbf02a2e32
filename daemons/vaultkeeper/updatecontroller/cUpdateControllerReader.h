#pragma once
// Follows the update controller of the system controller. Lives in the reader thread; the
// service object asks its two checks from the main thread, so the flags are atomics.

#include "updatecontroller/IUpdateControllerReader.h"

#include <QMutex>

#include <atomic>

class QDBusAbstractInterface;
class QDBusServiceWatcher;

class cUpdateControllerReader : public IUpdateControllerReader
{
    Q_OBJECT
public:
    explicit cUpdateControllerReader(QObject* parent = nullptr);
    ~cUpdateControllerReader() override;

    static const char* const kService;
    static const char* const kPath;

public Q_SLOTS:
    bool Init(QDBusConnection& connection) override;
    bool isInitialized() override;
    bool checkSwUpdateOngoing() override;
    bool checkFactoryResetAbility() override;

    void onControllerSig_onNewUpdateState(int updateState);
    void onControllerSig_onNewIsUpdateOngoing(bool isUpdateOngoing);
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();

private:
    bool readUpdateState();
    bool readIsUpdateOngoing();

    QMutex m_mutex;
    std::atomic<int> m_updateState{0};
    std::atomic<bool> m_isUpdateOngoing{false};
    std::atomic<bool> m_initialised{false};
    // Replaced on every appearance of the service; the first one may be made in the main
    // thread (Init), later ones in the reader thread.
    QMutex m_proxyMutex;
    QDBusAbstractInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection* m_connection = nullptr;
};
