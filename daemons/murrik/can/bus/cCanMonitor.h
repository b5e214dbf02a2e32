#pragma once
// Watches the power board's heartbeat counter (0..7, one step per message): wrong successors
// and missing periods are reported, and their end. Runs on the "iCanMonitor" thread.

#include "logwell/SmartLog.h"

#include <QMutex>
#include <QObject>
#include <QTimer>

class cCanMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstCheckMs = 300000;
    static constexpr int kPeriodMs = 1500;
    static constexpr unsigned kTolerated = 10;
    static constexpr unsigned kLogLevel = 4;

    struct Keys
    {
        int error;    // wrong values
        int watcher;  // first value, missing periods, stuck, recovered
    };

    cCanMonitor(ISmartLoggerKeyBase& logKeys, Keys keys, QObject* parent = nullptr, int firstCheckMs = kFirstCheckMs,
                int periodMs = kPeriodMs);

    bool inError() const;

Q_SIGNALS:
    // Declared for the trouble-code debounce; the monitor only logs.
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);

public Q_SLOTS:
    void oniCanInitialized();
    void onHandleHeartBeatValue(int heartbeatValue);
    void onCheckHeartbeatCyclicity();

private:
    void log(const QString& text, int key);

    ISmartLoggerKeyBase& m_logKeys;
    const Keys m_keys;
    const int m_periodMs;
    mutable QMutex m_mutex;
    QTimer* m_timer;
    bool m_enabled = false;
    bool m_firstValueSeen = false;
    bool m_error = false;
    int m_lastValue = -1;
    unsigned m_wrongValues = 0;
    unsigned m_missingPeriods = 0;
};
