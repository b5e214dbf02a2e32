#pragma once
// Follows the co-processor's iCAN application from its current records on: phase energy,
// current limits, the meter's energy, and whether the power board measures with an external
// meter.

#include "cDBSync.h"

#include <QTimer>

class iCanDbusInterface;

class cDBICanSync : public cDBSync
{
    Q_OBJECT
public:
    explicit cDBICanSync(iDatabase* store, QObject* parent = nullptr);

    void stopReading() override;

    // The wait before the identification is read again (the co-processor not yet ready).
    void setRetryInterval(int ms) { m_retry.setInterval(ms); }

public Q_SLOTS:
    void Init();
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanAvailable();
    void onICanSig_iCanMeterChanged(const QString& json_meter);
    void onICanSig_IcanEnergyChanged(const QString& energy);
    void onICanSig_CurrentLimitChanged(const QString& currentLimit);

private Q_SLOTS:
    void readICanData();

private:
    iCanDbusInterface* m_proxy = nullptr;
    QTimer m_retry; // one pending retry at most, also when the service starts again
};
