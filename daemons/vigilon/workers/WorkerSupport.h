#pragma once
// What the two kinds of test controller share: the test's stored parameters, and ending a
// worker's thread with the worker back in the calling thread, so that the worker, its adaptor
// and its timers are destroyed where they live.

#include "vaultclient/iVaultClient.h"

#include "core/SpaceCheck.h"

#include <QDebug>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <limits>

namespace vigilon {

inline QString activeKey(const QString& id)
{
    return QStringLiteral("CheckActive_") + id;
}
inline QString intervalKey(const QString& id)
{
    return QStringLiteral("CheckInterval_") + id;
}

// Stores a record with update and commit; a refusal is logged and the caller keeps its value.
template <typename T>
bool storeRecord(PersClient::iVaultClient& store, const QString& key, const T& value)
{
    if (store.storeValue(key, value, true, true, PersClient::MetadataSurviveFlagType(0)))
        return true;
    qWarning() << "Could not store" << key << "in persistency!";
    return false;
}

// A setpoint as text: shortest form, six significant digits.
inline bool storeSetpoint(PersClient::iVaultClient& store, const QString& key, double value)
{
    return storeRecord(store, key, setpointText(value));
}

struct TestParameters
{
    bool active = false; // active record non-zero and interval at least 1
    int timerMs = 5000;  // interval × 1000, at most the timer's longest period
};

inline TestParameters readTestParameters(PersClient::iVaultClient& store, const QString& id)
{
    int active = 0;
    int interval = 5;
    store.read(activeKey(id), active, 0);
    store.read(intervalKey(id), interval, 5);
    return {interval >= 1 && active != 0,
            int(std::min<qint64>(qint64(interval) * 1000, std::numeric_limits<int>::max()))};
}

// Moves an object living in the thread back to the calling thread.
inline void moveHome(QObject& object, QThread& thread)
{
    QThread* home = QThread::currentThread();
    if (object.thread() != &thread)
        return;
    // A stopped thread runs again for the move, which only the object's own thread may make.
    // It must not be one told to quit and still winding down (start() would leave it so and
    // the call would never run): whoever quits it waits for its end.
    thread.start();
    QMetaObject::invokeMethod(
        &object, [&object, home] { object.moveToThread(home); }, Qt::BlockingQueuedConnection);
}

inline void bringHome(QObject& worker, QThread& thread)
{
    moveHome(worker, thread);
    thread.quit();
    thread.wait();
}

} // namespace vigilon
