#pragma once
// One reader per peer service, living in its own thread: it watches the service, builds its
// proxies with a fresh initial read each time the service registers and releases them when
// it goes. No retry timer: the next registration reads again.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QDBusServiceWatcher;

class cBusReader : public QObject
{
    Q_OBJECT
public:
    explicit cBusReader(QString service, QObject* parent = nullptr);
    ~cBusReader() override;

    // Called from the thread that set the reader up; the work happens in the reader's thread.
    virtual bool startProcessing(QDBusConnection* connection);
    bool isServiceUp() const { return m_up; }

signals:
    void sigStart();

protected slots:
    void onStart();
    void onServiceRegistered();
    void onServiceUnregistered();

protected:
    QDBusConnection& connection() { return *m_connection; }
    // False until startProcessing has been given a connection, and the line logged critical:
    // a service-start slot is public and may be called before that.
    bool connectionGiven(const char* notInitialized) const;
    // Build the proxies and read the initial values; release them. Reader thread only.
    virtual void attach() = 0;
    virtual void detach() = 0;
    // Whether the service was on the bus when the reader started.
    virtual void foundAtStart() {}
    virtual void notFoundAtStart() {}

private:
    QString m_service;
    std::unique_ptr<QDBusConnection> m_connection;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_up = false;
};
