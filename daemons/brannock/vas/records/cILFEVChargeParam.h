#pragma once
// The vehicle's charge parameters as posted to the value-added services.

#include "vas/records/RecordField.h"
#include "vas/records/iILFParamParser.h"

#include <cstdint>

class cILFEVChargeParam : public iILFParamParser
{
    VAS_RECORD_FIELD(int32_t, EVCapaClass)
    VAS_RECORD_FIELD(int32_t, EVMinPower)
    VAS_RECORD_FIELD(int32_t, EVTargetEnergyReq)
    VAS_RECORD_FIELD(int32_t, EVMinEnergyReq)
    VAS_RECORD_FIELD(int32_t, EVMaxEnergyReq)
    VAS_RECORD_FIELD(bool, EVOwnCurrentReq)
    VAS_RECORD_FIELD(bool, EVSymmCurrentsOnly)
    VAS_RECORD_FIELD(int32_t, EVNumCurrentPhases)
    VAS_RECORD_FIELD(int32_t, EVTargetSoc)

public:
    bool toJson(QString& json) const override;
    int fromJson(const QString& json) override;
    bool isValid() const override;
    void clear() override;
};
