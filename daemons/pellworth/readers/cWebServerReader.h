#pragma once
// Follows the provider-backend client daemon's charge statistics: power curve, running session,
// history, lifetime totals and the history file's path, each a text handed on unchanged.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CSaltmarshDBusInf;

class cWebServerReader : public QObject
{
    Q_OBJECT

public:
    explicit cWebServerReader(IDatabase* database, QObject* parent = nullptr);
    ~cWebServerReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onSwaggerPowerCurveChanged(const QString& curve);
    void onChargingSessionChanged(const QString& session);
    void onSwaggerHistoryChanged(const QString& history);
    void onCumulativeChargingChanged(const QString& statistics);

private:
    bool usable() const;
    void readSwaggerPowerCurve();
    void readlastChargingHistory();
    void readChargingStats();
    void readChargingSessionsLogFilePath();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CSaltmarshDBusInf* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
