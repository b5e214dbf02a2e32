#pragma once
// The charge point's parts a transaction needs around it, as tests and benchmarks stand them in.

#include "core/DeviceModelDataSource.h"
#include "core/ISequenceNumberSource.h"
#include "setup/CBaseConfiguration.h"

namespace txtest {

class Sequence : public ISequenceNumberSource
{
public:
    int NextSequenceNumber() override { return next++; }
    int next = 0;
};

class ModelSource : public devicemodel::IModelDataSource
{
public:
    bool ReadEichrechtEnabled() const override { return false; }
    double ReadMaxPower() const override { return 11000; }
};

class TestSetup : public CProductSetup
{
public:
    TestSetup() : CProductSetup(QPointer<cBranding>()) {}
};

} // namespace txtest
