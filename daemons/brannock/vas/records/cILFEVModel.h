#pragma once
// The vehicle's brand and model as posted to the value-added services.

#include "vas/records/RecordField.h"
#include "vas/records/iILFParamParser.h"

#include <QString>

class cILFEVModel : public iILFParamParser
{
    VAS_RECORD_FIELD(QString, EVBrand)
    VAS_RECORD_FIELD(QString, EVModel)

public:
    cILFEVModel() = default;
    cILFEVModel(const cILFEVModel& other);
    cILFEVModel& operator=(const cILFEVModel& other);

    bool toJson(QString& json) const override;
    int fromJson(const QString& json) override;
    bool isValid() const override { return true; }
    void clear() override;
};
