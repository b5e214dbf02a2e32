/*
 * Declares a reader that combines a first read of the enabled property with a slot for its later
 * changes, both ending in the same store setter.
 */
#pragma once
// Follows whether the system controller has the energy manager (CEM) enabled.

#include <QDBusConnection>
#include <QObject>

class IDatabase;
class QDBusServiceWatcher;
class CCemControllerDBusInterface;

class cCemControllerReader : public QObject
{
    Q_OBJECT

public:
    explicit cCemControllerReader(IDatabase* database, QObject* parent = nullptr);
    ~cCemControllerReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewCemEnabledStatus(bool enabled);

private:
    bool usable() const;
    void readCemEnabled();

    IDatabase* m_database;
    QDBusConnection m_connection;
    // Replaced at each service start and dropped at a stop, so test it with usable() before
    // reading.
    CCemControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
