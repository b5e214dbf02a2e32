#pragma once
// Keeps the store's trouble-code list in step with the trouble-code daemon: each published
// list of active and passive codes is rebuilt with the details of every code.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class FaultwardenDbusInterface;

class cErrorStatusReader : public QObject
{
    Q_OBJECT

public:
    explicit cErrorStatusReader(IDatabase* database, QObject* parent = nullptr);
    ~cErrorStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onSigUpdateDTCs(const QString& dtcList);

private:
    IDatabase* m_database;
    QDBusConnection m_connection;
    FaultwardenDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
