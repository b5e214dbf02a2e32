#include "spine/CBillEVSE_Server.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QDebug>
#include <QJsonObject>

#include <cmath>
#include <limits>

using namespace zez_datagram;
namespace BillKeys = jsonkeys_HEMS_Mgr::json_BillListData;

namespace {
// Timers belong to the feature's thread; a write arrives in the link's.
void invokeOnTimer(libCommon::ITimer* timer, const char* method)
{
    QMetaObject::invokeMethod(timer, method, Qt::AutoConnection);
}
} // namespace

CBillEVSE_Server::CBillEVSE_Server(IEEBusDataProvider& provider, QObject* parent, std::shared_ptr<ILpcClock> clock)
    : QObject(parent), provider(provider), m_clock(clock ? std::move(clock) : std::make_shared<CSteadyLpcClock>()),
      m_updateTimer(m_clock->makeTimer()), m_fallbackTimer(m_clock->makeTimer())
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVSEFeatures::Bill, true, FeatureType::Bill,
                                                QStringLiteral("Bill Feature for EVSE"));
    d.setSupportedFunction({GenericFeature_createFunction(Function::billConstraintsListData, false),
                            GenericFeature_createFunction(Function::billDescriptionListData, false),
                            GenericFeature_createFunction(Function::billListData, true)});
    setFeatureDescription(d);

    m_updateTimer->setInterval(kUpdateIntervalMs);
    connect(m_updateTimer.get(), &libCommon::ITimer::timeout, this, &CBillEVSE_Server::timerObserver);
    m_fallbackTimer->setInterval(kFallbackIntervalMs);
    connect(m_fallbackTimer.get(), &libCommon::ITimer::timeout, this, &CBillEVSE_Server::fallbackTrigger);
    connect(this, &CBillEVSE_Server::triggerManualUpdateRequired, this, &CBillEVSE_Server::timerObserver);
    if (provider.GetCarConnected())
        m_updateTimer->start();
}

Cmd CBillEVSE_Server::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    switch (type) {
    case CmdData::billListData:
        return createBillListDataResponse();
    case CmdData::billDescriptionListData:
        return createBillDescriptionDataResponse();
    case CmdData::billConstraintsListData:
        return createBillConstraintsDataResponse();
    default:
        qWarning() << "[Bill Feature] Unexpected read " << int(type);
        return {};
    }
}

bool CBillEVSE_Server::GenericFeature_onWrite(CmdData::Type type, const zez_spine::DatagramRecord& record)
{
    return type == CmdData::billListData && handleBillListDataWrite(record);
}

Cmd CBillEVSE_Server::createBillListDataResponse() const
{
    BillData bill;
    provider.GetChargingSummaryData(bill);
    zez_datagram::BillListData list;
    list.setBillData({bill});
    return Cmd(list);
}

Cmd CBillEVSE_Server::createBillDescriptionDataResponse() const
{
    BillDescriptionData description;
    description.setBillId(kBillId);
    description.setBillWriteable(true);
    description.setSupportedBillType({BillType(BillType::chargingSummary)});
    description.setUpdateRequired(isUpdateRequired());
    BillDescriptionListData list;
    list.setBillDescriptionData({description});
    return Cmd(list);
}

Cmd CBillEVSE_Server::createBillConstraintsDataResponse() const
{
    BillConstraintsData constraints;
    constraints.setBillId(kBillId);
    constraints.setPositionCountMax(2);
    constraints.setPositionCountMin(0);
    BillConstraintsListData list;
    list.setBillConstraintsData({constraints});
    return Cmd(list);
}

bool CBillEVSE_Server::isUpdateRequired() const
{
    QMutexLocker lock(&m_mutex);
    return updateRequired;
}

void CBillEVSE_Server::changeUpdateRequired(bool required)
{
    QMutexLocker lock(&m_mutex);
    if (required == updateRequired)
        return;
    qInfo().noquote() << "[CBillEVSE_Server] HEMS update is required: " << (required ? "true" : "false");
    updateRequired = required;
    BillDescriptionData description;
    description.setBillId(kBillId);
    description.setBillWriteable(true);
    description.setSupportedBillType({BillType(BillType::chargingSummary)});
    description.setUpdateRequired(required);
    BillDescriptionListData list;
    list.setBillDescriptionData({description});
    GenericFeature_notifyClients(Cmd(list), false);
    invokeOnTimer(m_fallbackTimer.get(), "stop");
    if (required)
        invokeOnTimer(m_fallbackTimer.get(), "start");
}

void CBillEVSE_Server::timerObserver()
{
    changeUpdateRequired(true);
}

void CBillEVSE_Server::fallbackTrigger()
{
    changeUpdateRequired(false);
}

void CBillEVSE_Server::onUpdateDatabaseData(int id)
{
    if (id == eDataUpdateId::CarConnected) {
        if (provider.GetCarConnected()) {
            qInfo("[Bill Feature] Start Notifications");
            m_updateTimer->start();
            // A new session starts without the last one's bill.
            provider.SetChargingSummaryData(BillData{});
            provider.SetBillListData(QJsonObject{});
            provider.SetGridElectricPercentage(0);
            provider.SetSelfProducedEnergyPercentage(0);
        } else {
            qInfo("[Bill Feature] Stop Notifications");
            emit triggerManualUpdateRequired();
            m_updateTimer->stop();
        }
    } else if (id == eDataUpdateId::BillUpdate) {
        m_updateTimer->stop();
        emit triggerManualUpdateRequired();
        m_updateTimer->start();
    }
}

bool CBillEVSE_Server::handleBillListDataWrite(const zez_spine::DatagramRecord& record)
{
    const auto written = record.getDatagram().getCmd().getDataAs<zez_datagram::BillListData>();
    if (!written || !written->isBillDataSet()) {
        qCritical("Could not get data from BillListData");
        return false;
    }
    bool result = false;
    for (const BillData& bill : written->getBillData()) {
        if (!bill.isBillIdSet() || bill.getBillId() != kBillId)
            continue;
        double totalValue = std::numeric_limits<double>::quiet_NaN();
        if (bill.isTotalSet() && !setCost(bill.getTotal(), totalValue))
            qWarning("[CBillEVSE_Server] Could not set Cost from BillListData");
        if (bill.isPositionSet())
            setEnergyConsumption(bill.getPosition(), totalValue);
        provider.SetChargingSummaryData(bill);
        provider.IncrementBillDataChangedId();
        result = true;
        break;
    }
    changeUpdateRequired(false);
    return result;
}

bool CBillEVSE_Server::setCost(const BillPosition& total, double& totalValue)
{
    QJsonObject bills;
    bool costSet = false;
    const std::vector<BillCost>& costs = total.getCost();
    if (costs.size() == 1 && costs.front().isCurrencySet() && costs.front().isCostSet()) {
        const ZezScaledNumber cost(costs.front().getCost());
        if (cost.isValid()) {
            bills.insert(BillKeys::jsonkey_Currency, QString::fromStdString(costs.front().getCurrency().toString()));
            bills.insert(BillKeys::jsonkey_Cost, cost.toDouble());
            costSet = true;
        }
    }
    bool valueSet = false;
    const std::vector<BillValue>& values = total.getValue();
    if (values.size() == 1) {
        if (!values.front().isValueSet())
            return false;
        const ZezScaledNumber value(values.front().getValue());
        if (value.isValid()) {
            bills.insert(BillKeys::jsonkey_Value, value.toDouble());
            totalValue = value.toDouble();
            qInfo() << "[CBillEVSE_Server] New Total of Bill " << totalValue;
            valueSet = true;
        }
    }
    if (!costSet || !valueSet)
        return false;
    provider.SetBillListData(bills);
    qWarning("[CBillEVSE_Server] Set Bill List");
    return true;
}

void CBillEVSE_Server::setEnergyConsumption(const std::vector<BillPosition>& positions, double totalValue)
{
    provider.SetGridElectricPercentage(0);
    provider.SetSelfProducedEnergyPercentage(0);
    // The shares are parts of the total energy; without it there is nothing to part.
    if (std::isnan(totalValue)) {
        qWarning("[CBillEVSE_Server] No total value - energy shares not set");
        return;
    }
    for (const BillPosition& position : positions) {
        if (!position.isPositionTypeSet()) {
            qWarning("[CBillEVSE_Server] Position Type not set!");
            continue;
        }
        const std::vector<BillValue>& values = position.getValue();
        const std::vector<BillCost>& costs = position.getCost();
        if (values.empty() || costs.empty() || !values.front().isValuePercentageSet() ||
            !costs.front().isCostPercentageSet()) {
            qWarning("[CBillEVSE_Server] Value and Cost not set!");
            continue;
        }
        const ZezScaledNumber percentage(values.front().getValuePercentage());
        const double amount = totalValue * percentage.toDouble() / 100.0;
        if (position.getPositionType() == BillPositionType::gridElectricEnergy) {
            provider.SetGridElectricPercentage(amount);
            qWarning() << "[CBillEVSE_Server] Set Grid Produced Energy " << amount;
        } else if (position.getPositionType() == BillPositionType::selfProducedElectricEnergy) {
            provider.SetSelfProducedEnergyPercentage(amount);
            qWarning() << "[CBillEVSE_Server] Set Self Produced Energy " << amount;
        }
    }
}
