#pragma once
// Follows the system controller's time synchronisation: the date format and the time
// information, which the store keeps twice (selected time source, date-time information).

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CTimeSyncDBusInterface;

class cTimeSyncReader : public QObject
{
    Q_OBJECT

public:
    explicit cTimeSyncReader(IDatabase* database, QObject* parent = nullptr);
    ~cTimeSyncReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onDateFormatChanged(const QString& DateFormat);
    void onNewTimeSource();
    void readDateTime();

private:
    bool usable() const;
    void readDateFormat();
    void readTimeSource();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CTimeSyncDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
