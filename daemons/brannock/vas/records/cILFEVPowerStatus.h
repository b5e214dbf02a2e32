#pragma once
// The vehicle's power status as posted to the value-added services.

#include "vas/records/RecordField.h"
#include "vas/records/iILFParamParser.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

class cILFEVPowerStatus : public iILFParamParser
{
    VAS_RECORD_FIELD(int32_t, Soc)
    VAS_RECORD_FIELD(int32_t, CurPowerRange)
    VAS_RECORD_FIELD(QDateTime, EndOfChargeTime)
    VAS_RECORD_FIELD(QDateTime, DepartTime)
    VAS_RECORD_FIELD(int32_t, ChargingRate)
    VAS_RECORD_FIELD(int32_t, EVLedColour)
    VAS_RECORD_FIELD(QString, EVLedState)
    // Set by the request handler, never taken from a body.
    VAS_RECORD_FIELD(bool, TimerCharging)
    VAS_RECORD_FIELD(bool, ProfileCharging)

public:
    bool toJson(QString& json) const override;
    int fromJson(const QString& json) override;
    bool isValid() const override;
    void clear() override;
};
