#pragma once
// The hub's access to the provider-backend client's cumulative totals. It follows no
// signal: the hub reads the two totals on demand, in the caller's thread, under this
// reader's own lock; the reader's thread only tracks the service coming and going.

#include "core/IDatabase.h"
#include "core/ProviderTotals.h"

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

class CSaltmarshDBusInf;
class QDBusServiceWatcher;

class CDBSaltmarshSync : public QObject, public IProviderTotals
{
    Q_OBJECT
    Q_INTERFACES(IProviderTotals)
public:
    explicit CDBSaltmarshSync(IDatabase& database);
    ~CDBSaltmarshSync() override;

    // Bound by the hub to the thread's start.
    void Start();

    // Nothing while the client is absent (no bus traffic) or its text is no JSON object;
    // 0 when the object has no number under the key.
    std::optional<double> ReadTotalEnergy() override;
    std::optional<double> ReadTotalChargingTime() override;

public slots:
    void onSaltmarshServiceStarted();
    void onSaltmarshServiceStopped();
    void onSaltmarshAvailable();

private:
    std::optional<double> ReadTotal(const QString& key);

    QDBusConnection m_connection;
    QDBusServiceWatcher* m_watcher = nullptr;
    CSaltmarshDBusInf* m_proxy = nullptr;
    bool m_serviceAvailable = false;
    // Guards the proxy and the flag: the reads run in the hub callers' threads.
    QMutex m_mutex;
};
