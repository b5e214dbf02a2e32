#pragma once
// Process base class of the daemons: the application object with the event loop, an
// orderly stop on termination signals, the init-done hook and a watchdog timer. Readiness
// and watchdog keep-alives reach systemd when NOTIFY_SOCKET is set.

#include <QCoreApplication>
#include <QString>

class QSocketNotifier;
class QTimer;

class CProcess : public QCoreApplication
{
    Q_OBJECT
public:
    CProcess(int& argc, char** argv);
    ~CProcess() override;

    // SIGTERM and SIGINT end the event loop (exit code 0) once it runs; the handler itself
    // only writes the signal number into a pipe.
    void setupSignalHandler(const QString& name);

    // Marks the end of start-up and tells systemd READY=1; later calls do nothing.
    virtual void onInitDone();
    bool isInitDone() const { return m_initDone; }

    int watchdogIntervalMs() const;

Q_SIGNALS:
    void sigTerminationRequested(int signalNumber);

public Q_SLOTS:
    virtual void onWdtTimer();

private Q_SLOTS:
    void onSignalPipeReadable();

private:
    QString m_name;
    QTimer* m_watchdog = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_initDone = false;
};
