#pragma once
// What the five readers share: the store, their handle of the named bus connection, the
// watcher of their peer's name and the start that reads at once when the peer is there.
// A reader lives in its own thread; the watcher and the proxies are made there, so the
// peer's signals and the watcher's events reach its slots in that thread.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>
#include <QObject>

class iDatabase;

class cDBSync : public QObject
{
    Q_OBJECT
public:
    // Ends the reader's work in its own thread before the thread is quit: timers stopped,
    // proxies and watcher gone (the store calls it before it joins the thread).
    virtual void stopReading();

protected:
    cDBSync(iDatabase* store, const QString& service);

    // Step one of every reader: watch the peer's name (queued, unique) and start at once,
    // with "<tag> Dbus is available - start reading immediately", when it is on the bus.
    template <class Reader>
    void watchService(const char* tag, void (Reader::*started)(), void (Reader::*stopped)())
    {
        m_watcher = new QDBusServiceWatcher(this);
        m_watcher->setConnection(m_bus);
        m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        const auto type = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, static_cast<Reader*>(this), started, type);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, static_cast<Reader*>(this), stopped, type);
        m_watcher->addWatchedService(m_service);
        if (serviceRegistered()) {
            qInfo().noquote() << tag << "Dbus is available - start reading immediately";
            (static_cast<Reader*>(this)->*started)();
        }
    }

    // Releases a proxy with its connections to this reader (a new one may follow at once).
    template <class Proxy> void release(Proxy*& proxy)
    {
        if (!proxy)
            return;
        proxy->disconnect(this);
        proxy->deleteLater();
        proxy = nullptr;
    }

    bool serviceRegistered() const;

    iDatabase* m_store;
    QDBusConnection m_bus;
    const QString m_service;
    QDBusServiceWatcher* m_watcher = nullptr;
};

// The parsed document of a peer's JSON text, with the error of a text that is none.
struct ParsedJson
{
    explicit ParsedJson(const QString& text) : document(QJsonDocument::fromJson(text.toUtf8(), &error)) {}
    bool failed() const { return error.error != QJsonParseError::NoError; }

    QJsonParseError error;
    QJsonDocument document;
};
