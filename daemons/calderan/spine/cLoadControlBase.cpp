#include "spine/cLoadControlBase.h"

#include <QDebug>

using namespace zez_datagram;

std::vector<FunctionProperty> cLoadControlBase::functions(bool partialWrite)
{
    FunctionProperty descriptions;
    descriptions.setFunction(Function(Function::loadControlLimitDescriptionListData));
    PossibleOperations readOnly;
    readOnly.setRead(PossibleOperationsRead{});
    descriptions.setPossibleOperations(readOnly);

    FunctionProperty limits;
    limits.setFunction(Function(Function::loadControlLimitListData));
    PossibleOperations readWrite = readOnly;
    PossibleOperationsWrite write;
    if (partialWrite)
        write.setPartial(ElementTag{});
    readWrite.setWrite(write);
    limits.setPossibleOperations(readWrite);
    return {descriptions, limits};
}

Cmd cLoadControlBase::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    if (type == CmdData::loadControlLimitDescriptionListData)
        return createLimitDescriptionDataResponse();
    if (type == CmdData::loadControlLimitListData)
        return createLimitListDataResponse();
    return {};
}

bool cLoadControlBase::GenericFeature_onWrite(CmdData::Type type, const zez_spine::DatagramRecord& record)
{
    return type == CmdData::loadControlLimitListData && handleLoadControlWrite(record);
}

bool cLoadControlBase::handlePendingDatagramResponse(const zez_spine::DatagramRecord&, const zez_spine::DatagramMemo&)
{
    qCritical("[LoadControl Feature] Pending Datagram Response - not implemented yet!");
    return true;
}

bool cLoadControlBase::allowBinding(const FeatureAddress& client)
{
    const QString device = QString::fromStdString(client.getDevice());
    if (getBindings().empty()) {
        qWarning() << "[LoadControl Feature] Allow binding of client " << device;
        return true;
    }
    qWarning() << "[LoadControl Feature] Deny binding of client " << device;
    return false;
}

std::shared_ptr<LoadControlLimitListData> cLoadControlBase::writtenLimits(const zez_spine::DatagramRecord& record) const
{
    if (!m_provider.GetHeartbeatRunning()) {
        qWarning("[LoadControl Feature] Received Load Limits but Heartbeat is missing!");
        return nullptr;
    }
    auto written = record.getDatagram().getCmd().getDataAs<LoadControlLimitListData>();
    if (!written || !written->isLoadControlLimitDataSet() || written->getLoadControlLimitData().empty())
        return nullptr;
    return written;
}

void cLoadControlBase::onUpdateDatabaseData(int id)
{
    if (id == LoadControlLimits)
        GenericFeature_notifyClients(createLimitListDataResponse(), false);
}
