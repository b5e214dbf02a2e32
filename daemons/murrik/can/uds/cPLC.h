#pragma once
// The powerline test runner: starts the platform's EVSE-side SLAC program, watches its output
// for a match that reached the charging state, and starts or stops the SECC daemon's unit.
// The program's process lives on the runner's own thread, so its output is read whichever
// thread asks; every wait is bounded and no call sleeps.

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QProcess;

class cPLC : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWaitMs = 30000;

    cPLC();
    cPLC(const QString& interfaceName, const QString& iniFileName, int waitMs = kWaitMs);
    ~cPLC() override;

    bool iniFileExists();
    bool hasIniFile() const { return m_hasIniFile; }
    // The running flag after the call: true only when the program really started.
    bool callEvse();
    bool stopEvse();
    // True only when the unit command ended normally with code 0 within the wait.
    bool controlSeccService(bool start);

    bool isRunning() const { return m_running; }
    bool chargingReached() const { return _chargingReached.load(); }
    const QString& iniFileName() const { return _iniFileName; }

public slots:
    void checkOutput();

private:
    // Runs the work on the process thread and waits for it.
    void onProcessThread(const std::function<void()>& work);
    void startThread();
    bool startEvse();
    void finishEvse();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_hasIniFile{false};
    std::atomic<bool> _chargingReached{false};
    QString m_interfaceName;
    QString m_unused1;
    QString m_unused2;
    QString _iniFileName;
    int m_waitMs = kWaitMs;
    QThread m_thread;
    QObject* m_context = nullptr;
    QProcess* m_process = nullptr;
};
