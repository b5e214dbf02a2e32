#pragma once
// Lets the HEMS manager run without the co-processor: fills the provider with a fixed id map,
// phase-current limits, a made-up car and, once per second, readings of the simulation file.
// Switched on "/LoadControlSimulation" and by the server core's simulation mode.

#include "provider/CDatabase.h"
#include "provider/cDebugDataReader.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QObject>
#include <QTimer>

class cHemsManagerLoadControlSimulationDbusInterface;

class cLoadControlSimulation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString json_loadLimits READ json_loadLimits)
public:
    static constexpr const char* kObjectPath = "/LoadControlSimulation";
    static constexpr const char* kFakePcid = "424242";

    cLoadControlSimulation(CDatabase& provider, QDBusConnection& connection, QObject* parent = nullptr);
    ~cLoadControlSimulation() override;

    // Registers "/LoadControlSimulation" once; after a failure a later call tries again.
    void Init();
    bool isRunning() const { return m_running; }

    QString json_loadLimits() const;
    QJsonArray createJSONCurrentLimitValuesForDBus() const;
    QString createStringBaseJsonCurrentLimits() const;

signals:
    // Stays inside the process: the interface declares no signals.
    void LoadLimitUpdate(QString json_loadLimits);

public slots:
    void onUpdateDatabaseData(int databaseUpdateId);
    void onUpdateTimer();
    void runSimulation();
    void stopSimulation();

private:
    void setICanFakeData();
    void initializeCurrentLimits();

    CDatabase& m_provider;
    QDBusConnection& m_connection;
    cHemsManagerLoadControlSimulationDbusInterface* m_adaptor = nullptr;
    bool m_running = false;
    QTimer m_timer;
    cDebugDataReader m_reader;
};
