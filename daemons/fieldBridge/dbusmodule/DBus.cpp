/*
 * Owns the process's bus connection and the object exported on it, and remembers what was last
 * published. TryConnect opens a connection, then exports a new CServedObject and claims the
 * service name; the publish methods record a value first and announce it if something is exported.
 * Because the record outlives the object, the next export starts from it. Two mutexes divide the
 * work: m_connectLock serialises connecting and is taken first, m_stateLock covers the fields and
 * is held briefly, not during connection attempts.
 */
#include "dbusmodule/DBus.h"

#include "dbusmodule/CServedObject.h"
#include "helper/Channels.h"
#include "helper/ConfigFile.h"
#include "logging/Logging.h"

#include "clients/frame/BusCall.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <thread>

namespace fieldbridge {

const QString DBus::serviceName = QStringLiteral("de.Velmora.fieldBridge");

namespace {
QString defaultAddress()
{
    return station::qbusAddress();
}

} // namespace

DBus& InternalDBus()
{
    static DBus bus;
    return bus;
}

void DBus::reset()
{
    // Same order as in TryConnect, connect lock before state lock; the reverse could deadlock.
    // Waiting for the first lock also means no attempt is under way while the fields are cleared.
    std::lock_guard<std::mutex> connecting(m_connectLock);
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_conn)
        QDBusConnection::disconnectFromBus(m_conn->name());
    m_conn.reset();
    m_url.clear();
    // The object may live on the main thread and be answering a call there, so its deletion is
    // left to that thread's event loop.
    if (m_props)
        m_props->deleteLater();
    m_props = nullptr;
    m_lastPublished = 0.0;
    m_watchdog = {};
}

void DBus::Init()
{
    std::string url;
    const ConfigFile file = readConfigFile();
    // The default address is for a missing file or an empty url, not for a file that could not be
    // read or decoded: those cases log the error and clear this flag.
    bool applyDefault = true;
    if (file.state == ConfigFile::State::Missing) {
        Logger().Debug("config.yaml file not found");
    } else {
        Logger().Debug("Reading config.yaml file");
        if (file.state == ConfigFile::State::ReadFailed) {
            Logger().Error("Error reading config.yaml file: ", file.error);
            applyDefault = false;
        } else if (file.state == ConfigFile::State::ParseFailed) {
            Logger().Error("Error unmarshaling config.yaml: ", file.error);
            applyDefault = false;
        } else {
            YAML::Node own;
            std::string error;
            if (!section(file.root, "dbusConfig", own, &error) || !decodeField(own, "url", url, &error)) {
                Logger().Error("Error unmarshaling config.yaml: ", error);
                applyDefault = false;
            }
        }
    }
    if (applyDefault && url.empty()) {
        const QString address = defaultAddress();
        Logger().Debug("URL not set, using default: ", address);
        url = address.toStdString();
    }
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_url = QString::fromStdString(url);
}

bool DBus::isAlreadyConnected() const
{
    // m_stateLock is not recursive, so code already holding it must test m_conn directly, as
    // publish and announceWatchdog do.
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_conn && m_conn->isConnected();
}

std::optional<QDBusConnection> DBus::connection() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_conn;
}

std::uint64_t DBus::generation() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_generation;
}

QString DBus::url() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_url;
}

Error DBus::TryConnect()
{
    // Held through all attempts: a second caller waits here and then finds the connection made by
    // the first. With the interval of 1000 ms that wait can reach about ten seconds when the bus
    // is down.
    std::lock_guard<std::mutex> connecting(m_connectLock);
    if (isAlreadyConnected()) {
        Logger().Debug("Already connected to D-Bus");
        return {};
    }
    Ticker ticker(m_interval);
    constexpr int kAttempts = 10;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (connectToDBus()) {
            // A failed export or name claim is logged in there and does not turn the connection
            // into an error.
            SetDbusNameInterface();
            return {};
        }
        Logger().Info("Retrying to connect to D-Bus-server...");
        Logger().Printf("Attempt %v of %v to connect to the D-Bus", attempt, kAttempts);
        ticker.wait();
    }
    Logger().Error("Failed to connect to D-Bus after multiple attempts");
    return Error::text("failed to connect to D-Bus after multiple attempts");
}

bool DBus::connectToDBus()
{
    const QString url = this->url();
    // The counter is not cleared by reset(), so names do not recur: the third attempt is
    // "fieldBridge-3", its fall-back "fieldBridge-3-session".
    const QString name = QStringLiteral("fieldBridge-%1").arg(++m_attempts);
    // Qt keeps a failed connection under its name: each attempt gets a name of its own.
    QDBusConnection connection = QDBusConnection::connectToBus(url, name);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        const QString sessionName = name + QStringLiteral("-session");
        connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, sessionName);
        if (!connection.isConnected()) {
            Logger().Errorf("Failed to connect to session bus: %v", connection.lastError().message());
            QDBusConnection::disconnectFromBus(sessionName);
            return false;
        }
    }
    Logger().Printf("Connected to D-Bus over %v", url);
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_conn)
        QDBusConnection::disconnectFromBus(m_conn->name());
    m_conn = connection;
    // Raised under the same lock that stores the connection; it tells users that proxies made for
    // the former one are stale.
    ++m_generation;
    return true;
}

void DBus::SetDbusNameInterface()
{
    // Needs a stored connection, which holds because the caller has just had connectToDBus succeed
    // and still owns m_connectLock, keeping reset() out.
    QDBusConnection connection = *this->connection();
    CServedObject* previous;
    QVariantMap initial;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        previous = m_props;
        // While this is null, publish and the watchdog methods only record their values and return
        // false.
        m_props = nullptr;
        // A new export serves the last published limit: peers that read it after a bus
        // restart must not see 0 A.
        initial = watchdogValues();
        initial.insert(CServedObject::propertyName, m_lastPublished);
    }
    if (previous)
        previous->deleteLater();
    // Created without a parent, since Qt does not move an object that has one to another thread.
    // The move precedes registration, so calls are delivered on the right thread from the start.
    auto* object = new CServedObject(initial);
    // The main thread's event loop answers the calls to "/".
    if (QCoreApplication* app = QCoreApplication::instance())
        object->moveToThread(app->thread());
    if (!connection.registerVirtualObject(QStringLiteral("/"), object, QDBusConnection::SingleNode)) {
        const QString reason = connection.lastError().isValid() ? connection.lastError().message()
                                                                : QStringLiteral("object path / already in use");
        Logger().Error("Failed to export properties:", reason);
        object->deleteLater();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_props = object;
    }
    // The name comes last: a peer that sees it appear already finds the object at "/".
    const Error claimed = requestDBusName(connection, serviceName);
    if (claimed)
        Logger().Error(claimed);
    else
        Logger().Info("DBus name 'de.Velmora.fieldBridge' is set successfully");
}

Error DBus::requestDBusName(QDBusConnection& connection, const QString& name)
{
    // Do not queue (4), no other flag: neither take the name from its owner nor give it up later.
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("RequestName"));
    request << name << 4u;
    const QDBusMessage reply = quorra::callAndWait(connection, request); // a reconnection runs on any task
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Error::text(reply.errorMessage().toStdString());
    // 1 means this connection became the primary owner. A reply without arguments reads as 0 and
    // so fails like any other code, for example 3 when another process holds the name.
    if (reply.arguments().value(0).toUInt() == 1)
        return {};
    return Error::text("DBus name '" + name.toStdString() + "' already taken");
}

void DBus::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_conn)
        QDBusConnection::disconnectFromBus(m_conn->name());
}

bool DBus::publish(double value)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Recorded before the connection test: publish(16.0) with the bus down returns false, yet the
    // next export starts at 16.0. Holding the state lock during the call below keeps m_props from
    // being swapped out meanwhile.
    m_lastPublished = value;
    if (!m_props || !m_conn || !m_conn->isConnected())
        return false;
    return m_props->publish({{CServedObject::propertyName, value}}, *m_conn);
}

bool DBus::publishWatchdog(std::uint16_t timeout, std::uint16_t failSafe)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    // An unchanged pair sends nothing, so callers may repeat it freely. A changed one is stored
    // before announcing and thus reaches the next export even if no object is served now.
    if (m_watchdog.timeout == timeout && m_watchdog.failSafe == failSafe)
        return true;
    m_watchdog.timeout = timeout;
    m_watchdog.failSafe = failSafe;
    return announceWatchdog();
}

bool DBus::publishHeld(bool held)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_watchdog.held == held)
        return true;
    m_watchdog.held = held;
    return announceWatchdog();
}

bool DBus::publishLastRequest(std::int64_t moment)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_watchdog.lastRequest == moment)
        return true;
    m_watchdog.lastRequest = moment;
    return announceWatchdog();
}

QVariantMap DBus::watchdogValues() const
{
    // The casts fix the D-Bus types peers see: u, d, b and t. The fail-safe is stored in tenths,
    // so 65 is served as 6.5 A.
    return {{CServedObject::watchdogTimeoutName, uint(m_watchdog.timeout)},
            {CServedObject::failSafeName, m_watchdog.failSafe / 10.0},
            {CServedObject::heldName, m_watchdog.held},
            {CServedObject::lastRequestName, quint64(m_watchdog.lastRequest)}};
}

bool DBus::announceWatchdog()
{
    if (!m_props || !m_conn || !m_conn->isConnected())
        return false;
    // The properties are updated first, so a peer that reacts to the signal below by reading them
    // gets the new values. The whole record goes out even when one field changed.
    if (!m_props->publish(watchdogValues(), *m_conn))
        return false;
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/"), CServedObject::interfaceName,
                                                      CServedObject::watchdogSignalName);
    changed << uint(m_watchdog.timeout) << m_watchdog.failSafe / 10.0 << m_watchdog.held << quint64(m_watchdog.lastRequest);
    return m_conn->send(changed);
}

double DBus::served() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_props ? m_props->value() : m_lastPublished;
}

} // namespace fieldbridge
