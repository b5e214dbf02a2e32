#pragma once
// The energy manager's plain structure of one meter reading. Per phase it holds current
// before power (the JSON record holds power first).

namespace CEM {

struct CEnergyMeterMeasurement
{
    double energyImportedInKilowattHours = 0.0;
    double energyExportedInKilowattHours = 0.0;
    double frequencyInHertz = 0.0;
    double totalPowerInWatts = 0.0; // not carried by the JSON record
    double voltageL1InVolts = 0.0;
    double currentL1InAmperes = 0.0;
    double powerL1InWatts = 0.0;
    double voltageL2InVolts = 0.0;
    double currentL2InAmperes = 0.0;
    double powerL2InWatts = 0.0;
    double voltageL3InVolts = 0.0;
    double currentL3InAmperes = 0.0;
    double powerL3InWatts = 0.0;
};

} // namespace CEM
