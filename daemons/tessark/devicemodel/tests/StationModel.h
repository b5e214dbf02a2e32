#pragma once
// The station's device model over a test data source (settable calibration-law flag and
// maximum power), with a recording observer and store, in a scratch root that holds a
// hardware-bound key as a provisioned station does.

#include "ModelFixture.h"

#include "devicemodel/DeviceModel.h"
#include "keysmith/CSecurityModule.h"

#include <stationtest/ScratchRoot.h>

#include <memory>

namespace dmtest {

struct TestDataSource : devicemodel::IModelDataSource
{
    bool ReadEichrechtEnabled() const override
    {
        ++eichrechtReads;
        return eichrecht;
    }
    double ReadMaxPower() const override { return maxPower; }

    bool eichrecht = false;
    double maxPower = 11000.0;
    mutable int eichrechtReads = 0;
};

// Makes the station's key once and keeps its blob where the device model looks for it.
inline bool ProvisionHardwareKey(const stationtest::ScratchRoot& root)
{
    const QString dir = QStringLiteral("/media/persistence/secrets");
    if (!root.makeDir(dir))
        return false;
    const QByteArray blob = root.file(dir + QStringLiteral("/caam_key_blob.bin")).toLocal8Bit();
    const int32_t serial = CSecurityModule::GenerateNewCAAMKey();
    return serial > 0 && CSecurityModule::ExportCAAMKey(serial, blob.constData()) == 0;
}

class StationModel
{
public:
    explicit StationModel(bool eichrecht = false, double maxPower = 11000.0)
    {
        source.eichrecht = eichrecht;
        source.maxPower = maxPower;
        provisioned = ProvisionHardwareKey(root);
        model = std::make_unique<devicemodel::DeviceModel>(&source, &observer, &provider);
    }

    stationtest::ScratchRoot root;
    bool provisioned = false;
    TestDataSource source;
    RecordingObserver observer;
    RecordingProvider provider;
    std::unique_ptr<devicemodel::DeviceModel> model;
};

inline QString TextOf(const IVariable& variable)
{
    QString text;
    variable.GetValueString(text);
    return text;
}

inline type::Component ComponentRecord(const QString& name, const QString& instance = QString(),
                                       std::optional<int> evse = std::nullopt,
                                       std::optional<int> connector = std::nullopt)
{
    type::Component c;
    c.name = name;
    c.instance = instance;
    if (evse) {
        c.evse = type::EVSE();
        c.evse->id = *evse;
        c.evse->connectorId = connector;
    }
    return c;
}

inline type::Variable VariableRecord(const QString& name, const QString& instance = QString())
{
    type::Variable v;
    v.name = name;
    v.instance = instance;
    return v;
}

} // namespace dmtest
