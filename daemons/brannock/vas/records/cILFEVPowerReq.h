#pragma once
// The vehicle's own-current request as posted to the value-added services; an object with a
// parent, so it is not copied.

#include "vas/records/RecordField.h"
#include "vas/records/iILFParamParser.h"

#include <QObject>

class cILFEVPowerReq : public QObject, public iILFParamParser
{
    VAS_RECORD_FIELD(bool, EVOwnCurrentReq)

public:
    explicit cILFEVPowerReq(QObject* parent = nullptr) : QObject(parent) {}

    bool toJson(QString& json) const override;
    int fromJson(const QString& json) override;
    bool isValid() const override;
    void clear() override;
};
