// Prints payloads built from the station's device model, for the schema validation.
//   tessark_devicemodel_dump [--eichrecht] <base>        NotifyReportRequest of that report base
//   tessark_devicemodel_dump [--eichrecht] getvariables  GetVariablesResponse for every variable
//   tessark_devicemodel_dump [--eichrecht] setvariables FILE
//                                  SetVariablesResponse for the SetVariablesRequest in FILE
//   tessark_devicemodel_dump [--eichrecht] monitoring    {action: payload} of a monitoring session
// The model runs over a test data source (calibration law from --eichrecht) with no stored values.

#include "devicemodel/DeviceModel.h"
#include "messages/DeviceModel.h"

#include <nlohmann/json.hpp>

#include "keysmith/CSecurityModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <iostream>

namespace {

// Builds one payload per run from a freshly constructed device model and prints it as indented
// JSON on standard output, with messages on standard error. main provisions a temporary station
// root, sets up the data source and the store, constructs the model over them and picks a builder
// by the mode argument. The builders drive the model through its request handling calls and
// collect the results in message types that convert to JSON. The root has to exist before the
// model is used, and the calibration law flag has to be set before the model is constructed.
struct DumpSource : devicemodel::IModelDataSource
{
    bool ReadEichrechtEnabled() const override { return eichrecht; }
    double ReadMaxPower() const override { return 11000.0; }
    bool eichrecht = false;
};

// Drops everything it is told to store, so values and monitors set during a run last only as long
// as the model in this process.
struct NoStore : ocpp2::cmodel::IModelPersistencyProvider
{
    void StoreVariable(const ocpp2::cmodel::IVariable&) override {}
    void ClearModelVariables() override {}
    void ClearMonitors() override {}
    void RemoveMonitor(int, bool) override {}
    void StoreCustomMonitor(const ocpp2::cmodel::MonitoringRecord&) override {}
    void ClearPersistentVariables() override {}
};

// Every variable, each asked for its actual value, MinSet and MaxSet.
nlohmann::json getVariables(devicemodel::DeviceModel& model)
{
    ocpp2::message::GetVariablesResponse response;
    for (ocpp2::cmodel::IComponent* component : model.GetComponents()) {
        // qAsConst selects the const access to the variable list, which is enough for reading.
        for (const ocpp2::cmodel::IVariable* variable : qAsConst(*component).GetVariables()) {
            ocpp2::type::GetVariableData item;
            item.component = component->ToComponentType();
            item.variable = variable->ToVariableType();
            // -1 stands for a request without an attribute type. Each variable is queried three
            // times, so a component with 4 variables leads to 12 queries.
            for (int attribute : {-1, 2, 3}) {
                item.attributeType.reset();
                if (attribute >= 0)
                    item.attributeType = ocpp2::type::AttributeEnum::fromNumber(attribute);
                model.GetVariable(item, response.getVariableResult);
            }
        }
    }
    return response;
}

// The charge point's handling: the variable found, then the value applied as a CSMS write.
nlohmann::json setVariables(devicemodel::DeviceModel& model, const nlohmann::json& requestJson)
{
    const auto request = requestJson.get<ocpp2::message::SetVariablesRequest>();
    ocpp2::message::SetVariablesResponse response;
    // Items are applied in request order to the same model, so a later item meets the values that
    // earlier ones have set.
    for (const auto& item : request.setVariableData) {
        ocpp2::type::SetVariableResult result;
        result.attributeType = item.attributeType;
        // Returns null when there is no variable to write; the result then goes out with what the
        // model put into it.
        ocpp2::cmodel::IVariable* variable = model.SetVariable(item.component, item.variable, result);
        if (variable) {
            // An absent attribute type counts like number 0. Any other is refused before the value
            // is applied, so such an item changes nothing. The status is overwritten only on
            // refusal; otherwise the one from the model stands.
            if (item.attributeType && item.attributeType->number() != 0)
                result.attributeStatus = ocpp2_enum_decl::SetVariableStatusEnum::NotSupportedAttributeType;
            else if (!variable->SetValueFromString(item.attributeValue, false))
                result.attributeStatus = ocpp2_enum_decl::SetVariableStatusEnum::Rejected;
        }
        response.setVariableResult.push_back(std::move(result));
    }
    return response;
}

// A station root of its own with a hardware-bound key, as a provisioned station has one, so
// that a written password is enciphered as on the station.
bool provisionStationRoot(const QTemporaryDir& root)
{
    // Each failed step ends the set-up with false, and main then stops before a model is built.
    if (!root.isValid())
        return false;
    // Set before the first key call and before main constructs the model, so that neither runs
    // with an earlier value of the variable.
    qputenv("STATION_ROOT", QFile::encodeName(root.path()));
    QDir dir(root.path());
    // mkpath also creates missing parents, so the one nested entry makes all three levels of the
    // path under which the key blob is written.
    for (const char* sub : {"run", "tmp", "media/persistence/secrets"}) {
        if (!dir.mkpath(QLatin1String(sub)))
            return false;
    }
    // Kept in a named variable because the export receives a bare pointer into its buffer.
    const QByteArray blob = QFile::encodeName(root.path() + QStringLiteral("/media/persistence/secrets/caam_key_blob.bin"));
    const int32_t serial = CSecurityModule::GenerateNewCAAMKey();
    // A serial of 0 or below means that no key was made, and the export is then not attempted. The
    // export itself reports success with 0.
    return serial > 0 && CSecurityModule::ExportCAAMKey(serial, blob.constData()) == 0;
}

// Empty instance texts stand for "no instance". The id is left unset unless the caller names one,
// as only the last item of the session does.
ocpp2::type::SetMonitoringData monitorOf(const char* component, const char* instance, const char* variable,
                                         const char* variableInstance, int type, double value, int severity,
                                         std::optional<int> id = std::nullopt)
{
    ocpp2::type::SetMonitoringData data;
    data.component.name = QString::fromLatin1(component);
    data.component.instance = QString::fromLatin1(instance);
    data.variable.name = QString::fromLatin1(variable);
    data.variable.instance = QString::fromLatin1(variableInstance);
    data.type = ocpp2::type::MonitorEnum::fromNumber(type);
    data.value = value;
    data.severity = severity;
    data.id = id;
    return data;
}

// Monitors set (accepted and refused), cleared, reported, and their periodic events.
nlohmann::json monitoring(devicemodel::DeviceModel& model)
{
    // A fixed time makes the timestamps set from it the same on every run. It is also the time at
    // which the monitors are set, which the periodic step below counts from.
    const auto start = ocpp::type::DateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    const auto custom = ocpp2::type::EventNotificationEnum(ocpp2_enum_decl::EventNotificationEnum::CustomMonitor);
    // The order is part of the session, since one model handles the items in turn. The fifth item,
    // for example, repeats the first in everything but the value, 9000 instead of 7000, and so
    // meets the monitor state that the first left behind.
    const ocpp2::type::SetMonitoringData items[] = {
        monitorOf("EVSE", "", "Power", "", 0, 7000, 3),
        monitorOf("EVSE", "", "ACVoltage", "L1", 3, 10, 8),
        monitorOf("DataLink", "WLAN", "ipV4", "", 2, 0, 5),
        monitorOf("DTCCtrlr", "", "Fatal", "", 2, 0, 1),
        monitorOf("EVSE", "", "Power", "", 0, 9000, 3),
        monitorOf("ChargingStation", "", "GroundMonitoring", "", 0, 1, 2),
        monitorOf("EVSE", "", "ACVoltage", "L2", 3, 0, 2),
        monitorOf("Toaster", "", "Power", "", 2, 1, 2),
        monitorOf("EVSE", "", "Nothing", "", 2, 1, 2),
        monitorOf("DataLink", "LTE", "simPin", "", 2, 1, 2),
        monitorOf("EVSE", "", "ACVoltage", "L1", 3, 20, 4, 4711),
    };
    ocpp2::message::SetVariableMonitoringResponse set;
    // Each item gets its own result, whether accepted or refused, so the response has as many
    // entries as the list, in the same order.
    for (const auto& item : items) {
        ocpp2::type::SetMonitoringResult result;
        model.SetVariableMonitoring(item, result, start, custom, false);
        set.setMonitoringResult.push_back(result);
    }
    ocpp2::message::ClearVariableMonitoringResponse clear;
    // Clearing comes after setting and before the report, so the report shows the monitors that
    // are left. The requested id is copied into each result, so an answer can be matched to its
    // id.
    for (int id : {1003, 99}) {
        ocpp2::type::ClearMonitoringResult result;
        result.id = id;
        result.status = model.ClearMonitor(id, false);
        clear.clearMonitoringResult.push_back(result);
    }
    ocpp2::message::GetMonitoringReportResponse report;
    report.status = ocpp2_enum_decl::GenericDeviceModelStatusEnum::Accepted;
    ocpp2::message::NotifyMonitoringReportRequest notify;
    notify.generatedAt = start;
    notify.requestId = 2;
    notify.tbc = false;
    // The request is left at its defaults, so the report is collected without any criteria or
    // component list chosen here.
    model.CollectMonitoringReport(ocpp2::message::GetMonitoringReportRequest(), notify.monitor);
    ocpp2::message::NotifyEventRequest events;
    events.generatedAt = start;
    events.tbc = false;
    int counter = 0;
    std::vector<ocpp2::type::EventData> queued;
    // The periodic run takes place at 12:00:10, ten seconds after the monitors were set. The time
    // is passed in, so the program does not have to wait for it.
    model.ProcessPeriodicMonitors(ocpp::type::DateTime(start.m_time.addSecs(10)), false, 9, counter, events.eventData,
                                  queued);
    // The model hands back events in two lists; the queued ones are appended so that both kinds
    // end up in the one payload.
    events.eventData.insert(events.eventData.end(), queued.begin(), queued.end());
    // A list of pairs that each start with a string becomes a JSON object, here with the action
    // names as keys.
    return {{"SetVariableMonitoringResponse", set},
            {"ClearVariableMonitoringResponse", clear},
            {"GetMonitoringReportResponse", report},
            {"NotifyMonitoringReportRequest", notify},
            {"NotifyEventRequest", events}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Lives until main returns and then removes its directory. Being declared before the model, it
    // outlasts it.
    QTemporaryDir root;
    if (!provisionStationRoot(root)) {
        std::cerr << "no station root with a key\n";
        return 1;
    }
    DumpSource source;
    NoStore store;
    int arg = 1;
    // The option is recognised only as the first argument. With "--eichrecht getvariables", arg
    // moves from 1 to 2 and points at the mode.
    if (arg < argc && std::strcmp(argv[arg], "--eichrecht") == 0) {
        source.eichrecht = true;
        ++arg;
    }
    // Exit code 2 stands for a wrong call, such as a missing mode or an unknown base; 1 stands for
    // a failure while working.
    if (arg >= argc) {
        std::cerr << "usage: tessark_devicemodel_dump [--eichrecht] <base>|getvariables|setvariables FILE\n";
        return 2;
    }
    devicemodel::DeviceModel model(&source, nullptr, &store);
    const std::string mode = argv[arg];
    // Covers reading, building and printing: malformed JSON in FILE, for example, throws in parse
    // and ends with exit code 1.
    try {
        if (mode == "getvariables") {
            std::cout << getVariables(model).dump(2) << std::endl;
            return 0;
        }
        if (mode == "monitoring") {
            std::cout << monitoring(model).dump(2) << std::endl;
            return 0;
        }
        // Without a FILE argument this branch is skipped, and the word is tried as a report base
        // below.
        if (mode == "setvariables" && arg + 1 < argc) {
            std::ifstream file(argv[arg + 1]);
            std::cout << setVariables(model, nlohmann::json::parse(file)).dump(2) << std::endl;
            return 0;
        }
        ocpp2::type::ReportBaseEnum base;
        if (!base.fromString(QString::fromStdString(mode))) {
            std::cerr << "unknown report base " << mode << "\n";
            return 2;
        }
        QVector<ocpp2::cmodel::IVariable*> selected;
        model.CollectBaseReport(base, selected);
        ocpp2::message::NotifyReportRequest report;
        report.generatedAt = ocpp::type::DateTime();
        report.requestId = 1;
        // The whole inventory goes into a single message, hence sequence number 0 and nothing to
        // be continued.
        report.seqNo = 0;
        report.tbc = false;
        // Sized in advance so that each entry is filled in place, at the same index as its
        // variable in the selection.
        report.reportData.resize(selected.size());
        for (int i = 0; i < selected.size(); ++i)
            model.MakeReportData(*selected[i], report.reportData[i], true);
        std::cout << nlohmann::json(report).dump(2) << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
