#pragma once
// While the grid regulation holds the station back: the store's safe-mode flag, and the
// watch over the detected phases' voltages and the grid frequency against the country's bands.

#include <QObject>

class iDatabase;

namespace libCommon {
class ITimer;
}

namespace V2G::GridRegulation {

class cGridRegulation;

class cGridSafeMode : public QObject
{
    Q_OBJECT
public:
    cGridSafeMode(iDatabase& store, cGridRegulation* regulation);
    void start();
    void stop();
    bool isActive() const { return m_active; }

private:
    iDatabase& m_store;
    bool m_active = false;
};

class cGridSupervision : public QObject
{
    Q_OBJECT
public:
    cGridSupervision(iDatabase& store, cGridRegulation* regulation);

    void start(bool initial);
    void stop();
    bool isGridFaultActive() const;
    bool isActive() const { return m_active; }
    bool isInitial() const { return m_initial; }

signals:
    void sigGridFault();
    void sigStartGridRegulationAfterInitialCheck(bool initialCheckStatus);
    // A running fault timer was stopped because its value came back before the fault time.
    void sigViolationEnded();

public slots:
    void onDatabaseUpdate(int dbUpid);
    void onVoltageFaultTimeout();
    void onFrequencyFaultTimeout();
    void onStartInitialGridSupervision();

private:
    struct Band;
    void loadSettings();
    bool voltageOutOfBand() const;
    bool frequencyOutOfBand() const;
    void voltageUpdate();
    void frequencyUpdate();
    void update(const Band& band);
    int delayRemaining() const;

    cGridRegulation* m_regulation;
    iDatabase& m_store;
    libCommon::ITimer* m_voltageFaultTimer;
    libCommon::ITimer* m_frequencyFaultTimer;
    libCommon::ITimer* m_initialSupervisionFaultTimer;
    double m_overFrequency = 0.0;
    double m_underFrequency = 0.0;
    double m_overVoltage = 0.0;
    double m_underVoltage = 0.0;
    bool m_active = false;
    // A fault timer ran out and its value has not been seen in band since; kept per
    // quantity so that the other one, in band, does not report the fault at once.
    bool m_voltageFaultPending = false;
    bool m_frequencyFaultPending = false;
    int m_initialInterval = 0;
    bool m_initial = false;
};

} // namespace V2G::GridRegulation
