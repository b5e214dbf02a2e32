#pragma once
// Follows the energy meter: its imported energy, the external meter total of a session.

#include "cDBSync.h"

class CEnergyMeterBuslinkInterface;

class cDBEnergyMeterSync : public cDBSync
{
    Q_OBJECT
public:
    explicit cDBEnergyMeterSync(iDatabase* store, QObject* parent = nullptr);

    // Start routine, run in the reader's thread.
    void Init();
    void stopReading() override;

private Q_SLOTS:
    void onEnergyMeterServiceStarted();
    void onEnergyMeterServiceStopped();

public Q_SLOTS:
    void onEnergyImportedChanged(const QString& energyImported);

private:
    void readEnergyImported();

    CEnergyMeterBuslinkInterface* m_proxy = nullptr;
};
