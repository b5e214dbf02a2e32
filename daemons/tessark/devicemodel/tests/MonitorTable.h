#pragma once
// A recording stand-in of the monitor table: custom monitors by id, removal marks for
// predefined ids, and the start-up sequence the charge point runs over it.

#include "StationModel.h"

#include <QMap>

namespace dmtest {

class MonitorTable : public RecordingProvider
{
public:
    struct Row
    {
        QString component; // unique name
        QString variable;  // unique key
        type::EventNotificationEnum origin;
        type::VariableMonitoring monitor;
        bool removed = false;
    };

    void ClearMonitors() override
    {
        rows.clear();
        ++clears;
    }
    void RemoveMonitor(int id, bool predefined) override
    {
        if (predefined)
            rows[id] = Row{QString(), QString(), {}, {}, true};
        else
            rows.remove(id);
    }
    void StoreCustomMonitor(const MonitoringRecord& record) override
    {
        rows[record.monitor.id] = Row{record.variable->GetComponent()->GetUniqueName(),
                                      record.variable->GetUniqueKey(), record.eventNotificationType, record.monitor,
                                      false};
    }

    QList<int> Marks() const
    {
        QList<int> ids;
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->removed)
                ids.append(it.key());
        }
        return ids;
    }

    // The stored base without persisting, the marked ids cleared, the stored custom monitors
    // put back on their components; rows naming what is not there are skipped.
    void StartUp(devicemodel::DeviceModel& model, type::MonitoringBaseEnum base, const ocpp::type::DateTime& now) const
    {
        model.SetMonitoringBase(base, false, now);
        for (int id : Marks())
            model.ClearMonitor(id, false);
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->removed)
                continue;
            for (IComponent* component : model.GetComponents()) {
                if (component->GetUniqueName() != it->component)
                    continue;
                auto* variable = const_cast<IVariable*>(component->FindVariableByKey(it->variable));
                if (!variable)
                    continue;
                type::SetMonitoringResult result;
                component->AddMonitor(*variable, it->monitor, it->origin, now, result);
            }
        }
    }

    QMap<int, Row> rows;
    int clears = 0;
};

} // namespace dmtest
