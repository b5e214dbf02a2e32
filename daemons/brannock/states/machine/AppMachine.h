#pragma once
// Owner side of the application machine: logs every event with the state it meets, runs the
// 500 ms do-action cycle, and turns the power board's control-pilot state into plug and
// charge events, debouncing the error states F and 15 into evEvseError.

#include "states/machine/AppsStatesTypes.h"
#include "states/machine/BasisStateMachine.h"

#include <QString>

class iDatabase;
class iSCC;
class SccDBusApp;

class AppMachine : public BasisStateMachine
{
    Q_OBJECT
public:
    static constexpr int kDoActionCycleMs = 500;
    static constexpr int kDebounceExtraMs = 3000;

    explicit AppMachine(QObject* parent = nullptr);
    ~AppMachine() override;

    // Null keeps what was set before.
    void setDatabase(iDatabase* database);
    void setSCC(iSCC* scc);
    void setDBusApp(SccDBusApp* app) { m_dbusApp = app; }

    virtual void init() = 0;
    virtual int processEvent(int event) = 0;

    libCommon::ITimer* debounceTimer() const { return m_debounce; }
    libCommon::ITimer* cycleTimer() const { return m_cycle; }

signals:
    void signalAppMachineEvent(AppsStates::APPSSTATEMACHINE_EVENT_T msg);

public slots:
    void processMachineEvent(int event) override;
    void processSccEvent(int event);
    void onDoActionCycleTimeout() override;
    virtual QString getNameByState(int state) = 0;
    virtual QString getNameByEvent(int evt) = 0;
    virtual int getInnermostActiveState() = 0;
    void startMachine() override;
    virtual void tmrCPErrorStateDebounceExpiry();
    void onDatabaseUpdate(int dataUpdateId);

protected:
    iDatabase* m_database = nullptr;
    iSCC* m_scc = nullptr;
    SccDBusApp* m_dbusApp = nullptr;

private:
    void onEvseState(int state);
    QString stateText(int state) const;

    libCommon::ITimer* m_debounce = nullptr;
    libCommon::ITimer* m_cycle = nullptr;
};
