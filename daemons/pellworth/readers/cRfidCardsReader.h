#pragma once
// Follows the RFID card list of the charge authorization daemon and its card-reading outcomes.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CNFCAuthorizationBusLink;

class cRfidCardsReader : public QObject
{
    Q_OBJECT

public:
    explicit cRfidCardsReader(IDatabase* database, QObject* parent = nullptr);
    ~cRfidCardsReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void readRfidCardsList();
    void onRfidDetected(const QString& ID, const QString& Name, const QString& UUID);
    void onRfidTimeout();

private:
    IDatabase* m_database;
    QDBusConnection m_connection;
    CNFCAuthorizationBusLink* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
