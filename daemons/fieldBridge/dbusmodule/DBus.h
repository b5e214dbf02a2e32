#pragma once
// The server's one bus connection, shared by every task: opened with ten attempts a second
// apart (the session bus as fall-back), reopened lazily by the next caller of TryConnect once
// the bus went away, and on every new connection the object "/" exported and the name
// "de.Velmora.fieldBridge" claimed.

#include "helper/Error.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace fieldbridge {

class CServedObject;

class DBus
{
public:
    static const QString serviceName;

    // Back to the empty state: no connection, no address, nothing served.
    void reset();
    // Reads `dbusConfig.url` of "config.yaml" (default: the station's bus address).
    void Init();
    // Makes sure a live connection exists, opening one if needed. Serialised.
    Error TryConnect();
    void Disconnect();
    bool isAlreadyConnected() const;

    // The connection in use, if any, and a number that changes with every new connection
    // (users keep proxies per connection).
    std::optional<QDBusConnection> connection() const;
    std::uint64_t generation() const;
    QString url() const;

    // Sets the served property and announces it; kept for the next export too. False when
    // nothing is served.
    bool publish(double value);
    // The value the property serves now.
    double served() const;
    // The watchdog guarding the limit (time-out in milliseconds, 0 while none does; fail-safe
    // current in tenths of an ampere), and whether the limit served is still the one held from
    // before a restart: served and announced with sigModbusWatchdogChanged, kept for the next
    // export too. False when nothing is served.
    bool publishWatchdog(std::uint16_t timeout, std::uint16_t failSafe);
    bool publishHeld(bool held);
    // The moment of the last request that fed the watchdog (milliseconds on the boot clock),
    // told with the record before the request is answered: the SECC counts from it while
    // the server is away.
    bool publishLastRequest(std::int64_t moment);

    // Test seam: the span between attempts (a second in the program).
    void setAttemptInterval(std::chrono::milliseconds interval) { m_interval = interval; }

private:
    struct WatchdogRecord
    {
        std::uint16_t timeout = 0;
        std::uint16_t failSafe = 0;
        bool held = false;
        std::int64_t lastRequest = 0;
    };
    QVariantMap watchdogValues() const; // m_stateLock held
    bool announceWatchdog();            // m_stateLock held

    bool connectToDBus();
    void SetDbusNameInterface();
    Error requestDBusName(QDBusConnection& connection, const QString& name);

    std::mutex m_connectLock; // one caller of TryConnect at a time
    mutable std::mutex m_stateLock;
    std::optional<QDBusConnection> m_conn;
    QString m_url;
    CServedObject* m_props = nullptr; // deleted later on the main thread
    double m_lastPublished = 0.0;
    WatchdogRecord m_watchdog;
    std::uint64_t m_generation = 0;
    std::uint64_t m_attempts = 0;
    std::chrono::milliseconds m_interval{1000};
};

// The process-wide connection.
DBus& InternalDBus();

} // namespace fieldbridge
