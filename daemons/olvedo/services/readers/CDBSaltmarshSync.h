#pragma once
// The store's reader of the provider-backend client daemon: it only holds the proxy and
// answers the lifetime energy when the store asks.

#include "store/IDatabase.h"

#include <QDBusConnection>
#include <QMutex>
#include <QObject>

class CSaltmarshDBusInf;
class QDBusServiceWatcher;

class CDBSaltmarshSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBSaltmarshSync(IDatabase* database, QObject* parent = nullptr);
    ~CDBSaltmarshSync() override;

    void Init();
    // The lifetime energy in Wh; 0 without a bus call while no proxy is held. Called from
    // the store's caller's thread.
    double totalEnergy();
    // The "totalEnergy" number of a lifetime-statistics text; 0 for anything else.
    static double TotalEnergyOf(const QString& details);

public slots:
    void onSaltmarshServiceStarted();
    void onSaltmarshServiceStopped();
    void onSaltmarshAvailable();

private:
    QDBusConnection m_connection;
    QDBusServiceWatcher* m_watcher = nullptr;
    // Guards the proxy pointer: the reader's thread replaces it, other threads read through it.
    QMutex m_proxyMutex;
    CSaltmarshDBusInf* m_proxy = nullptr;
};
