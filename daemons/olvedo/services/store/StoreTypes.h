#pragma once
// The records the data store holds for the daemon's components: the SECC daemon's session
// view, the co-processor's measurements and identification, measurands with their phases.

#include "ocpp/MeterAvailability.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The charging session as the SECC daemon sees it.
struct V2GStatus
{
    double SessionEnergy = 0.0;    // Wh
    double SessionEnergyV2G = 0.0; // Wh
    int ChargeState = 0;
    int Soc = 0; // percent
    int HMICurrentLimit = 0;
    bool PLCEnabled = false;
    int PowerLimitL1 = 0;
};

// Per-phase measurements of the co-processor, clamped by the co-processor reader.
struct IcanMeterValues
{
    double currentL1 = 0, currentL2 = 0, currentL3 = 0;
    double importPowerL1 = 0, importPowerL2 = 0, importPowerL3 = 0;
    double exportPowerL1 = 0, exportPowerL2 = 0, exportPowerL3 = 0;
    double voltageL1 = 0, voltageL2 = 0, voltageL3 = 0;
    double relayTemperature = 0;
    int gridFrequency = 0;
    double currentLimitL1 = 0, currentLimitL2 = 0, currentLimitL3 = 0;
    double maxPower = 0;
    QDateTime timestamp; // UTC of the last refresh
};

// The station's identification texts, as the co-processor reader assembles them.
struct DeviceIdentificationData
{
    QString comSoftwareVersion;
    QString comHardwareVersion;
    QString powerSoftwareVersion;
    QString powerHardwareVersion;
    QString partNumber;
    QString koramIdentification;
    QString serialNumber;
    QString country;
    QString deviceType;
    QString productionTimestamp;
};

// An OCPP 1.6 measurand with the phases it is reported on (empty: every phase); both by
// their index in the OCPP 1.6 lists.
struct MeasurandPhases
{
    int measurand = 0;
    QList<int> phases;
    bool operator==(const MeasurandPhases& other) const
    {
        return measurand == other.measurand && phases == other.phases;
    }
};

// The id tag of the last identification and its type.
struct IdentificationInfo
{
    QString idTag;
    int identificationType = -1;
};


Q_DECLARE_METATYPE(MeasurandPhases)
