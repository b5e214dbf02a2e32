#pragma once
// Mirrors the thermal-management daemon's current reduction (derating) into the store.

#include "core/readers/cServiceReader.h"

class frostLineDbusInterface;

class cThermoReader : public cServiceReader
{
    Q_OBJECT
public:
    explicit cThermoReader(iDatabase& store, QObject* parent = nullptr);
    ~cThermoReader() override;

    // The first reading always runs in the reader's thread; no result.
    bool start(QDBusConnection& connection) override;

signals:
    void sig_initialThermoStart();

public slots:
    void onThermSig_ThermoDecrease(double inPowerDecrease);
    void onThermoServiceStarted();
    void onThermoServiceStopped();

private:
    frostLineDbusInterface* m_thermo = nullptr;
};
