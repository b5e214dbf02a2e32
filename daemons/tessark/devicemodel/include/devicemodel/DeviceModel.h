#pragma once
// The station's device model as one object: the 27 components, the per-item work of
// GetVariables and SetVariables, and the selections and entries of the reports. It sends
// nothing; the charge point builds and sends the messages.

#include "devicemodel/AuthTxControllers.h"
#include "devicemodel/ChargingControllers.h"
#include "devicemodel/CommControllers.h"
#include "devicemodel/LinkComponents.h"
#include "devicemodel/StationComponents.h"
#include "messages/DeviceModel.h"
#include "messages/Monitoring.h"

#include <QSet>

#include <array>
#include <vector>

namespace devicemodel {

class DeviceModel
{
public:
    DeviceModel(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    static constexpr int kComponentCount = 27;
    using ComponentList = std::array<IComponent*, kComponentCount>;

    // In list order, which differs from construction order.
    const ComponentList& GetComponents() const { return m_components; }

    // The first component of the list that matches the record (its evse applied to all).
    IComponent* FindComponent(const ocpp2::type::Component& component) const;
    IVariable* FindComponentVariable(const QString& componentName, const QString& componentInstance,
                                     const ocpp2::type::Variable& variable) const;

    void GetVariable(const ocpp2::type::GetVariableData& request,
                     std::vector<ocpp2::type::GetVariableResult>& results) const;
    // Fills the result's status; returns the variable to write, or null. Writes nothing.
    IVariable* SetVariable(const ocpp2::type::Component& component, const ocpp2::type::Variable& variable,
                           ocpp2::type::SetVariableResult& result) const;

    bool CollectReport(const ocpp2::message::GetReportRequest& request, QVector<IVariable*>& selected) const;
    // The base report's variables; false for a base outside the enumeration.
    bool CollectBaseReport(ocpp2::type::ReportBaseEnum base, QVector<IVariable*>& selected) const;
    QVector<IVariable*> CollectAlertVariables(IComponent& component) const;
    void MakeReportData(const IVariable& variable, ocpp2::type::ReportData& data, bool withCharacteristics) const;

    // Monitors. Times are passed in; persist hands changes to the persistency provider.
    bool SetVariableMonitoring(const ocpp2::type::SetMonitoringData& data, ocpp2::type::SetMonitoringResult& result,
                               const ocpp::type::DateTime& now,
                               ocpp2::type::EventNotificationEnum notificationType, bool persist);
    ocpp2::type::ClearMonitoringStatusEnum ClearMonitor(int id, bool persist);
    ocpp2::type::GenericDeviceModelStatusEnum SetMonitoringBase(ocpp2::type::MonitoringBaseEnum base, bool persist,
                                                                const ocpp::type::DateTime& now);
    bool ApplyPredefinedMonitor(int id, IVariable& variable, int severity, double value, bool transactional,
                                ocpp2::type::MonitorEnum type, const ocpp::type::DateTime& now,
                                ocpp2::type::EventNotificationEnum notificationType);
    void CollectMonitoringReport(const ocpp2::message::GetMonitoringReportRequest& request,
                                 std::vector<ocpp2::type::MonitoringData>& data) const;
    // The one-second step: due periodic monitors up to the level become events, those more
    // severe than OfflineQueuingSeverity allows into the first list, the others into the second.
    void ProcessPeriodicMonitors(const ocpp::type::DateTime& now, bool transactionRunning, int monitoringLevel,
                                 int& eventCounter, std::vector<ocpp2::type::EventData>& lessSevere,
                                 std::vector<ocpp2::type::EventData>& queued);
    ocpp2::cmodel::MonitoringRecord* FindMonitor(int id) const;
    int NextMonitorId();
    // Where the id count resumes.
    void SetLastMonitorId(int id) { m_lastMonitorId = id; }
    const std::vector<ocpp2::cmodel::PreDefinedMonitorRecord>& GetPredefinedMonitors(
        ocpp2::type::MonitoringBaseEnum base) const;

    // One list per monitoring base ("All", "FactoryDefault", "HardWiredOnly").
    using PredefinedLists = std::array<std::vector<ocpp2::cmodel::PreDefinedMonitorRecord>, 3>;
    // The text of the predefined monitors file into the lists; reading stops at the first
    // bad element, keeping the records read before.
    static void ParsePredefinedMonitors(const QByteArray& text, PredefinedLists& lists);

    // Never read out, never monitored: recognised by identity.
    bool IsWriteOnly(const IVariable* variable) const
    {
        return variable == &SecurityCtrlr.BasicAuthPassword || variable == &DataLinkLte.simPin;
    }

private:
    // GetVariables and SetVariables matching: the evse counts only for EVSE and Connector.
    bool MatchesForItem(const IComponent* component, const ocpp2::type::Component& requested,
                        bool emptyInstanceMatchesAll) const;

    // Reads the predefined monitors file; stops at the first bad element.
    void ReadPredefinedMonitors();

    int m_lastMonitorId = 0;
    PredefinedLists m_predefined;
    IModelDataSource* m_source;
    IModelPersistencyProvider* m_persistency;

public:
    COCPPCommCtrlr OCPPCommCtrlr;
    CISO15118Ctrlr ISO15118Ctrlr;
    CDeviceDataCtrlr DeviceDataCtrlr;
    CClockCtrlr ClockCtrlr;
    CSecurityCtrlr SecurityCtrlr;
    CAuthCtrlr AuthCtrlr;
    CAuthCacheCtrlr AuthCacheCtrlr;
    CLocalAuthListCtrlr LocalAuthListCtrlr;
    CTxCtrlr TxCtrlr;
    CSampledDataCtrlr SampledDataCtrlr;
    CAlignedDataCtrlr AlignedDataCtrlr;
    CReservationCtrlr ReservationCtrlr;
    CSmartChargingCtrlr SmartChargingCtrlr;
    CTariffCostCtrlr TariffCostCtrlr;
    CMonitoringCtrlr MonitoringCtrlr;
    CDisplayMessageCtrlr DisplayMessageCtrlr;
    CDTCCtrlr DTCCtrlr;
    CChargingStation ChargingStation;
    CEVSE EVSE;
    CConnector Connector;
    CDataLinkLte DataLinkLte;
    CDataLinkEthernet DataLinkEthernet;
    CDataLinkWlan DataLinkWlan;
    CGridConnectionPoint GridConnectionPoint;
    CTemperatureSensor TemperatureSensor;
    CFiscalMetering FiscalMetering;
    CConnectorPlugRetentionLock ConnectorPlugRetentionLock;

private:
    ComponentList m_components;
    mutable QSet<const IVariable*> m_cutLogged;
};

} // namespace devicemodel
