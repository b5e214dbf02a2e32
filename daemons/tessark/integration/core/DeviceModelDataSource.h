#pragma once
// The device model's view of the hub: the two values it reads.

namespace devicemodel {

class IModelDataSource
{
public:
    virtual bool ReadEichrechtEnabled() const = 0;
    virtual double ReadMaxPower() const = 0;
    virtual ~IModelDataSource() = default;
};

} // namespace devicemodel
