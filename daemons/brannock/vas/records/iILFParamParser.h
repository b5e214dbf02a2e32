#pragma once
// The five records the vehicle posts to the value-added services: read from a request
// body with an HTTP status as the verdict, written back as compact JSON.

#include <QString>

class iILFParamParser
{
public:
    virtual ~iILFParamParser() = default;
    // False (and an empty text) when a mandatory field is unset.
    virtual bool toJson(QString& json) const = 0;
    // 200 complete, 201 accepted with a missing parameter, 400 rejected (record cleared).
    virtual int fromJson(const QString& json) = 0;
    virtual bool isValid() const = 0;
    virtual void clear() = 0;
};
