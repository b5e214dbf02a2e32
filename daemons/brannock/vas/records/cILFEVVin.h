#pragma once
// The vehicle's VIN as posted to the value-added services.

#include "vas/records/RecordField.h"
#include "vas/records/iILFParamParser.h"

#include <QString>

class cILFEVVin : public iILFParamParser
{
    VAS_RECORD_FIELD(QString, Vin)

public:
    bool toJson(QString& json) const override;
    int fromJson(const QString& json) override;
    bool isValid() const override;
    void clear() override;
};
