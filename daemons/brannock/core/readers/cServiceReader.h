#pragma once
// The pattern of the readers that the store and the process object start from their own
// thread: the start operation runs there, keeps a private copy of the bus connection,
// watches the peer's names and may read at once; everything the watcher triggers later runs
// in the reader's own thread, on fresh proxies per registration, which live in that thread.

#include "core/readers/cBusReader.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QStringList>

#include <memory>

class iDatabase;

class cServiceReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cServiceReader(iDatabase& store, QObject* parent = nullptr);
    ~cServiceReader() override;

    // The store's and the process object's set-up slots call this in their own thread.
    bool startProcessing(QDBusConnection* connection) override;
    virtual bool start(QDBusConnection& connection) = 0;

protected:
    // Keeps the copy of the connection and watches the names; registration and unregistration
    // reach the two slots queued (and unique when asked).
    template <class Reader>
    void watch(const QDBusConnection& connection, const QStringList& names, void (Reader::*started)(),
               void (Reader::*stopped)(), bool unique)
    {
        keepConnection(connection);
        const auto type = unique ? Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection)
                                 : Qt::QueuedConnection;
        connect(m_watcher.get(), &QDBusServiceWatcher::serviceRegistered, static_cast<Reader*>(this), started, type);
        connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, static_cast<Reader*>(this), stopped, type);
        m_watcher->setWatchedServices(names);
    }

    // When the service is on the bus: logs and emits the reader's start signal, so that the
    // first reading runs in the reader's thread.
    template <class Reader> void startLaterIfRegistered(const QString& service, const char* text, void (Reader::*signal)())
    {
        if (!isRegistered(service))
            return;
        qInfo().noquote() << text;
        emit(static_cast<Reader*>(this)->*signal)();
    }

    // Asks the bus daemon; false without a connection copy.
    bool isRegistered(const QString& name) const;
    QDBusConnection* bus() const { return m_bus.get(); }

    // Makes a registration's proxy on the connection copy; one still held is released first,
    // so a registration reported twice (by the first look and by the watcher) leaves one.
    template <class Proxy> void make(Proxy*& proxy, const QString& service, const QString& path)
    {
        release(proxy);
        proxy = new Proxy(service, path, *m_bus, nullptr);
    }

    // An immediate start runs in the owner's thread and makes its proxies there: handed to the
    // reader's thread when it is through, they are released and deleted there like later ones.
    template <class... Proxies> void handOver(Proxies*... proxies) { (moveHere(proxies), ...); }

    // Cuts the proxy off the reader at once (it follows the service's name, so a returned
    // service would reach it too), then deletes it in its own thread.
    template <class Proxy> bool release(Proxy*& proxy)
    {
        if (!proxy)
            return false;
        QObject::disconnect(proxy, nullptr, this, nullptr);
        proxy->deleteLater();
        proxy = nullptr;
        return true;
    }

    iDatabase& m_store;

    // The base's own start is not used by these readers.
    void attach() override {}
    void detach() override {}

private:
    void keepConnection(const QDBusConnection& connection);
    void moveHere(QObject* proxy);

    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
};
