#pragma once
// The monitor table of a real settings file behind the daemon's store: custom monitors as
// rows, cleared predefined monitors as marker rows, and the charge point's start-up sequence
// read back from it.

#include "SqliteModelStore.h"

#include "devicemodel/DeviceModel.h"

#include <vector>

namespace dmtest {

class SqliteMonitorTable : public SqliteModelStore
{
public:
    void ClearMonitors() override { Store().ClearMonitors(); }
    void RemoveMonitor(int id, bool predefined) override { Store().RemoveMonitor(id, predefined); }
    void StoreCustomMonitor(const MonitoringRecord& record) override { Store().StoreCustomMonitor(record); }

    // The stored base without persisting, the marked ids cleared, the stored custom monitors
    // put back on their components; rows naming what is not there are skipped.
    void StartUp(devicemodel::DeviceModel& model, type::MonitoringBaseEnum base, const ocpp::type::DateTime& now)
    {
        model.SetMonitoringBase(base, false, now);
        QList<int> cleared;
        Store().LoadClearedPredefinedMonitors(cleared);
        for (int id : cleared)
            model.ClearMonitor(id, false);
        const auto& components = model.GetComponents();
        Store().LoadCustomMonitors(now, std::vector<IComponent*>(components.begin(), components.end()));
    }
};

} // namespace dmtest
