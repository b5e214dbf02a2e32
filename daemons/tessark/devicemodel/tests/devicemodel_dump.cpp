// Prints payloads built from the station's device model, for the schema validation.
//   tessark_devicemodel_dump [--eichrecht] <base>        NotifyReportRequest of that report base
//   tessark_devicemodel_dump [--eichrecht] getvariables  GetVariablesResponse for every variable
//   tessark_devicemodel_dump [--eichrecht] setvariables FILE
//                                  SetVariablesResponse for the SetVariablesRequest in FILE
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

struct DumpSource : devicemodel::IModelDataSource
{
    bool ReadEichrechtEnabled() const override { return eichrecht; }
    double ReadMaxPower() const override { return 11000.0; }
    bool eichrecht = false;
};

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
        for (const ocpp2::cmodel::IVariable* variable : qAsConst(*component).GetVariables()) {
            ocpp2::type::GetVariableData item;
            item.component = component->ToComponentType();
            item.variable = variable->ToVariableType();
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
    for (const auto& item : request.setVariableData) {
        ocpp2::type::SetVariableResult result;
        result.attributeType = item.attributeType;
        ocpp2::cmodel::IVariable* variable = model.SetVariable(item.component, item.variable, result);
        if (variable) {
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
    if (!root.isValid())
        return false;
    qputenv("STATION_ROOT", QFile::encodeName(root.path()));
    QDir dir(root.path());
    for (const char* sub : {"run", "tmp", "media/persistence/secrets"}) {
        if (!dir.mkpath(QLatin1String(sub)))
            return false;
    }
    const QByteArray blob = QFile::encodeName(root.path() + QStringLiteral("/media/persistence/secrets/caam_key_blob.bin"));
    const int32_t serial = CSecurityModule::GenerateNewCAAMKey();
    return serial > 0 && CSecurityModule::ExportCAAMKey(serial, blob.constData()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!provisionStationRoot(root)) {
        std::cerr << "no station root with a key\n";
        return 1;
    }
    DumpSource source;
    NoStore store;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--eichrecht") == 0) {
        source.eichrecht = true;
        ++arg;
    }
    if (arg >= argc) {
        std::cerr << "usage: tessark_devicemodel_dump [--eichrecht] <base>|getvariables|setvariables FILE\n";
        return 2;
    }
    devicemodel::DeviceModel model(&source, nullptr, &store);
    const std::string mode = argv[arg];
    try {
        if (mode == "getvariables") {
            std::cout << getVariables(model).dump(2) << std::endl;
            return 0;
        }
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
        report.seqNo = 0;
        report.tbc = false;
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
