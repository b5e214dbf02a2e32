// The values behind the main interface on "/": the user's availability switches, the
// use-case information and the bill as compact JSON.
#include "core/cEEBusServer.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace zez_datagram;
namespace names = jsonkeys_HEMS_Mgr::json_useCaseInfo;

namespace {

template <typename Json>
QString compact(const Json& json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

} // namespace

bool cEEBusServer::loadControlAvailable() const
{
    return m_configuration.m_currentUserSettings.GetBoolValue(cConfigurationHandler::Setting_LoadControlAvailable);
}

bool cEEBusServer::selfConsumptionAvailable() const
{
    return m_configuration.m_currentUserSettings.GetBoolValue(cConfigurationHandler::Setting_SelfConsumptionAvailable);
}

bool cEEBusServer::coordinatedChargingAvailable() const
{
    return m_configuration.m_currentUserSettings.GetBoolValue(
        cConfigurationHandler::Setting_CoordinatedChargingAvailable);
}

void cEEBusServer::setAvailability(const QString& key, bool available, const char* what)
{
    qInfo("[EEBus Server] Set %s availability %s", what, available ? "true" : "false");
    auto& settings = m_configuration.m_currentUserSettings;
    // An absent setting reads false: setting it false changes nothing to store.
    if (settings.GetBoolValue(key) == available)
        return;
    settings.Set(key, available);
    m_configuration.saveCurrentUserSettings();
    emit m_configuration.updateDeviceDescriptor();
}

void cEEBusServer::setLoadControlAvailable(bool available)
{
    setAvailability(cConfigurationHandler::Setting_LoadControlAvailable, available, "load control");
}

void cEEBusServer::setSelfConsumptionAvailable(bool available)
{
    setAvailability(cConfigurationHandler::Setting_SelfConsumptionAvailable, available, "self consumption");
}

void cEEBusServer::setCoordinatedChargingAvailable(bool available)
{
    setAvailability(cConfigurationHandler::Setting_CoordinatedChargingAvailable, available, "coordinated charging");
}

QString cEEBusServer::json_useCaseInfo() const
{
    const auto entry = [](const QString& name, bool running, bool available) {
        return QJsonObject{{names::jsonkey_useCaseName, name},
                           {names::jsonkey_isRunning, running},
                           {names::jsonkey_isAvailable, available}};
    };
    return compact(QJsonArray{
        entry(names::useCaseNameLoadControl, m_loadControlRunning, loadControlAvailable()),
        entry(names::useCaseNameSelfConsumption, m_selfConsumptionRunning, selfConsumptionAvailable()),
        entry(names::useCaseNameCoordinatedCharging, m_coordinatedChargingRunning, coordinatedChargingAvailable()),
    });
}

QString cEEBusServer::billChargingSummary() const
{
    BillData bill;
    m_database.GetChargingSummaryData(bill);
    if (bill.getBillType() != BillType::chargingSummary)
        return QStringLiteral("{}");
    const BillPosition& total = bill.getTotal();
    QJsonObject summary{
        {QStringLiteral("StartTime"), QString::fromStdString(total.getTimePeriod().getStartTime())},
        {QStringLiteral("EndTime"), QString::fromStdString(total.getTimePeriod().getEndTime())},
    };
    if (total.getValue().empty())
        qWarning("Did not get a value for WH");
    else
        summary.insert(QStringLiteral("ValueWH"), ZezScaledNumber(total.getValue().front().getValue()).toDouble());
    if (total.getCost().empty())
        qWarning("Did not get a value for Cost");
    else
        summary.insert(QStringLiteral("ValueCost"), ZezScaledNumber(total.getCost().front().getCost()).toDouble());
    return compact(summary);
}

QString cEEBusServer::propBillingSummary() const
{
    QJsonObject bills;
    m_database.GetBillListData(bills);
    return compact(bills);
}
