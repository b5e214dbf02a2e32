#pragma once
// What every reader of a peer service shares, in both OCPP daemons: the one private-bus
// connection named "/", the service watcher set-up (queued, each signal once), the look at the
// bus daemon for an immediate start, dropping a proxy, and JSON text into an object.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace readers {

// Asks the bus daemon whether the service is on the bus now.
bool IsRegistered(const QDBusConnection& bus, const QString& service);

// The readers' connection; the first caller opens it, every later one gets it back.
QDBusConnection ReaderConnection();

// A watcher without parent on `bus` for `service`, reporting registration to `started` and
// unregistration to `stopped` of `reader`, queued and once each.
template <typename Reader>
QDBusServiceWatcher* WatchService(Reader* reader, const QDBusConnection& bus, const QString& service,
                                  void (Reader::*started)(), void (Reader::*stopped)())
{
    auto* watcher = new QDBusServiceWatcher();
    watcher->setConnection(bus);
    watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    const auto once = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, reader, started, once);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, reader, stopped, once);
    watcher->addWatchedService(service);
    return watcher;
}

// Makes the reader's watcher unless it has one, and tells whether the service is on the bus
// now (then the reader reads at once: the watcher reports only later registrations).
template <typename Reader>
bool WatchAndLook(Reader* reader, QDBusServiceWatcher*& watcher, const QDBusConnection& bus, const QString& service,
                  void (Reader::*started)(), void (Reader::*stopped)())
{
    if (!watcher)
        watcher = WatchService(reader, bus, service, started, stopped);
    return IsRegistered(bus, service);
}

// Schedules the proxy's deletion and forgets it; true when there was one.
template <typename Proxy>
bool DropProxy(Proxy*& proxy)
{
    if (!proxy)
        return false;
    proxy->deleteLater();
    proxy = nullptr;
    return true;
}

// The object of a JSON text; nothing when the text is no JSON object.
std::optional<QJsonObject> JsonObjectOf(const QString& text);

} // namespace readers
