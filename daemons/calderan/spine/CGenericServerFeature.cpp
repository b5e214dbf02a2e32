#include "spine/CGenericServerFeature.h"

#include <QDebug>

using namespace zez_datagram;

namespace {
QString addressText(const FeatureAddress& address)
{
    return QString::fromStdString(address.toString());
}

void describe(NetworkManagementFeatureDescriptionData& d, std::vector<uint32_t> entity, uint32_t number, bool server,
              FeatureType type, const QString& text)
{
    d.setFeatureAddress(FeatureAddress({}, entity, number));
    d.setRole(server ? Role(Role::server) : Role(Role::client));
    d.setFeatureType(type);
    d.setDescription(text.toStdString());
}
} // namespace

bool CGenericServerFeature::handleDatagram(const zez_spine::DatagramRecord& record)
{
    const Datagram datagram = record.getDatagram();
    if (datagram.isEmpty()) {
        qCritical("[Generic Feature] datagram is not valid");
        return false;
    }
    const CmdData::Type type = datagram.getCmdDataType();
    const int classifier = datagram.getCmdClassifier();
    switch (classifier) {
    case CmdClassifier::read:
        return answerRead(record);
    case CmdClassifier::write:
        return answerWrite(record);
    case CmdClassifier::reply:
        return GenericFeature_onReply(type, record);
    case CmdClassifier::notify:
        return GenericFeature_onNotify(type, record);
    case CmdClassifier::call:
        return GenericFeature_onCall(type, record);
    case CmdClassifier::result:
        return GenericFeature_onResult(type, record);
    default: {
        const QString text = QString::fromStdString(datagram.getHeader().getCmdClassifier().toString());
        qCritical() << (classifier == CmdClassifier::UNKNOWN ? "[Generic Feature] Unexpected classifier '"
                                                             : "[Generic Feature] Unknown classifier '")
                    << text << "' : '" << int(type) << "' at feature '"
                    << addressText(getFullFeatureAddress()) << "'";
        return false;
    }
    }
}

bool CGenericServerFeature::answerRead(const zez_spine::DatagramRecord& record)
{
    Header header = record.getDatagram().getHeader();
    if (header.isEmpty()) {
        qWarning("[Generic Feature] Header empty!");
        return false;
    }
    header.changeToReply(CmdClassifier::reply);
    const Cmd cmd = GenericFeature_onRead(record.getDatagram().getCmdDataType(), record);
    if (cmd.isEmpty()) {
        qWarning() << "[Generic Feature] Could not create a cmd pointer for read "
                   << int(record.getDatagram().getCmdDataType());
        return false;
    }
    return sendDatagram(Datagram(header, cmd));
}

bool CGenericServerFeature::answerWrite(const zez_spine::DatagramRecord& record)
{
    const Datagram& datagram = record.getDatagram();
    const bool allowed = getBindings().empty() || hasBinding(datagram.getSourceAddress());
    uint32_t error = 0;
    std::string description;
    if (!allowed) {
        qCritical() << "[Generic Feature] Write rejected because another client has binding on at feature "
                    << addressText(getFullFeatureAddress());
        error = 1;
        description = "Another client has binding";
    } else if (!GenericFeature_onWrite(datagram.getCmdDataType(), record)) {
        qCritical() << "[Generic Feature] Write rejected at feature " << addressText(getFullFeatureAddress());
        error = 1;
        description = "Write failed";
    }
    return sendDatagram(datagram.createResult(error, description));
}

bool CGenericServerFeature::handlePendingDatagramResponse(const zez_spine::DatagramRecord&,
                                                          const zez_spine::DatagramMemo&)
{
    qWarning("[Generic Feature] Unexpected handlePendingDatagramResponse");
    return false;
}

bool CGenericServerFeature::GenericFeature_notifyClients(const Cmd& cmd, bool pending)
{
    if (cmd.isEmpty())
        return false;
    const FeatureAddress own = getFullFeatureAddress();
    for (const SubscriptionManagementEntryData& entry : getSubscriptions()) {
        const FeatureAddress& client = entry.getClientAddress();
        if (!isConnected(client.getDevice()))
            continue;
        const Datagram datagram(Header(own, client, CmdClassifier::notify), cmd);
        if (pending) {
            if (sendPendingDatagram(datagram) == 1)
                return true;
            qWarning() << "[Generic Feature] Failed to notify client with pending Datagram "
                       << QString::fromStdString(client.getDevice());
        } else {
            if (sendDatagram(datagram))
                return true;
            qWarning() << "[Generic Feature] Failed to notify client " << QString::fromStdString(client.getDevice());
        }
    }
    return false;
}

Cmd CGenericServerFeature::GenericFeature_createResultData(int errorNumber, const QString& description)
{
    ResultData result;
    result.setErrorNumber(uint32_t(errorNumber));
    if (errorNumber != 0 && !description.isEmpty())
        result.setDescription(description.toStdString());
    return Cmd(result);
}

FunctionProperty CGenericServerFeature::GenericFeature_createFunction(Function function, bool write, bool partialWrite)
{
    FunctionProperty property;
    property.setFunction(function);
    PossibleOperations operations;
    operations.setRead(PossibleOperationsRead{});
    if (write) {
        PossibleOperationsWrite writable;
        if (partialWrite)
            writable.setPartial(ElementTag{});
        operations.setWrite(writable);
    }
    property.setPossibleOperations(operations);
    return property;
}

void CGenericServerFeature::GenericFeature_createBaseFeatureDescription(NetworkManagementFeatureDescriptionData& d,
                                                                        HEMS::eDeviceFeatures number, bool server,
                                                                        FeatureType type, const QString& text)
{
    describe(d, {0}, uint32_t(number), server, type, text);
}

void CGenericServerFeature::GenericFeature_createBaseFeatureDescription(NetworkManagementFeatureDescriptionData& d,
                                                                        HEMS::eEVSEFeatures number, bool server,
                                                                        FeatureType type, const QString& text)
{
    describe(d, {1}, uint32_t(number), server, type, text);
}

void CGenericServerFeature::GenericFeature_createBaseFeatureDescription(NetworkManagementFeatureDescriptionData& d,
                                                                        HEMS::eEVFeatures number, bool server,
                                                                        FeatureType type, const QString& text)
{
    describe(d, {1, 1}, uint32_t(number), server, type, text);
}
