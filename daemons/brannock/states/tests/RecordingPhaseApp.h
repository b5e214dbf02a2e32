#pragma once
// A stand-in for the application object behind the served SECC interface as phase switching
// sees it: its three signals and the requests land in one trace, with the thread each signal
// came from; requests and triggers are answered with values the test sets. Safe across threads.

#include "states/phase/iPhaseSwitchApp.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>

class RecordingPhaseApp : public iPhaseSwitchApp
{
    Q_OBJECT
public:
    RecordingPhaseApp()
    {
        connect(this, &iPhaseSwitchApp::sigPhaseSwitchStarted, this, [this] { record("started"); }, Qt::DirectConnection);
        connect(this, &iPhaseSwitchApp::sigPhaseSwitchPending, this, [this] { record("pending"); }, Qt::DirectConnection);
        connect(this, &iPhaseSwitchApp::sigPhaseSwitchCompleted, this, [this] { record("completed"); },
                Qt::DirectConnection);
    }

    bool methRequestPhaseSwitch(int numberOfPhases) override
    {
        record(QStringLiteral("request(%1)").arg(numberOfPhases));
        return accept;
    }
    bool methTriggerPhaseSwitch(int numberOfPhases) override
    {
        record(QStringLiteral("trigger(%1)").arg(numberOfPhases));
        return acceptTrigger;
    }
    bool isPhaseSwitchImpossible() const override { return impossible; }
    void methTriggerAutomaticPhaseSwitch() override { record(QStringLiteral("automatic")); }

    void record(const QString& entry)
    {
        QMutexLocker lock(&m_mutex);
        m_trace.append(entry);
        m_threads.insert(QThread::currentThread()->objectName());
    }
    QStringList trace() const
    {
        QMutexLocker lock(&m_mutex);
        return m_trace;
    }
    QSet<QString> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_trace.clear();
        m_threads.clear();
    }

    std::atomic<bool> accept{true};
    std::atomic<bool> acceptTrigger{true};
    std::atomic<bool> impossible{false};

private:
    mutable QMutex m_mutex;
    QStringList m_trace;
    QSet<QString> m_threads;
};
