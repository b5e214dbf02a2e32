// DataTransfer both ways: the CSMS's requests go to the handler of their vendor id; the
// vehicle's data go out as "de.ostra" messages of their own.

#include "CChargePointImpl.h"

#include "requests/VendorTransfer.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "core/CDatabase.h"

#include <stdexcept>

using S = chargepoint::RegistrationState;
namespace msg = ocpp2::message;

namespace ocpp2 {
// The one vendor handler, entered in the registry before main runs.
const TDataTransferRegistrar<OstraDataTransferStub> class_registered_OstraDataTransferStub(
    OstraDataTransferStub::VendorId());
} // namespace ocpp2

void CChargePointImpl::OnDataTransferRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                             const msg::DataTransferRequest& request)
{
    msg::DataTransferResponse response;
    response.status = ocpp2_enum_decl::DataTransferStatusEnum::UnknownVendorId;
    ocpp2::SecurityEvents events;
    try {
        ocpp2::IDataTransferStub& stub = ocpp2::IDataTransferStub::GetInstance(request.vendorId.toStdString());
        if (auto* handler = dynamic_cast<ocpp2::IVendorRequestHandler*>(&stub))
            handler->HandleRequest(request, m_power.data(), m_hub, m_connector, response, events);
        else
            response = stub.OnDataTransfer(request);
    } catch (const std::exception&) {
        qInfo("[CChargePointImpl] Invalid vendor ID.");
        ocpp2::type::StatusInfo info;
        info.reasonCode = QStringLiteral("InvalidValue");
        info.additionalInfo = QStringLiteral("Invalid vendor ID");
        response.statusInfo = info;
    }
    // The events reach the CSMS before the answer that caused them.
    while (!events.isEmpty()) {
        const auto event = events.takeFirst();
        qInfo("[CChargePointImpl] Triggering Security Event ->%s", qPrintable(event.first.toString()));
        RaiseSecurityEvent(event.first, event.second);
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::SendVendorMessage(msg::DataTransferRequest& request, const QString& messageId,
                                         const QJsonObject& data)
{
    request.vendorId = QStringLiteral("de.ostra");
    request.messageId = messageId;
    request.data = data;
    QString id;
    m_proxy.Request(request, &id, guaranteed(), 0, true, 1);
}

void CChargePointImpl::SendPowerStatusUpdate()
{
    if (m_registration.state() != S::NormalOp || !m_connector.HasTransaction())
        return;
    const scc::data::PowerStatusEV status = m_hub.GetPowerStatusEV();
    if (!status.isValid()) {
        qWarning("[CChargePointImpl] Power Status EV Data is not ready to be sent to the CSMS");
        return;
    }
    QJsonObject data;
    data.insert(QStringLiteral("chargingRate"), status.chargingRate);
    data.insert(QStringLiteral("departureTime"), status.departureTime.toString());
    data.insert(QStringLiteral("endOfChargeTime"), status.endOfChargeTime.toString());
    data.insert(QStringLiteral("currentPowerRange"), status.currentPowerRange);
    data.insert(QStringLiteral("profileCharging"), status.profileCharging);
    data.insert(QStringLiteral("timerCharging"), status.timerCharging);
    SendVendorMessage(m_powerStatusUpdate, QStringLiteral("PowerStatusUpdate"), data);
}

void CChargePointImpl::SendChargeParameterUpdate()
{
    if (m_registration.state() != S::NormalOp || !m_connector.HasTransaction())
        return;
    const scc::data::CChargeParameter p = m_hub.GetChargeParameter();
    if (!p.isValid()) {
        qWarning("[CChargePointImpl] ChargeParam EV Data is not ready to be sent to the CSMS");
        return;
    }
    QJsonObject data;
    const std::pair<const char*, int> numbers[] = {{"targetSoc", p.targetSoc},
                                                   {"targetEnergyRequest", p.targetEnergyRequest},
                                                   {"evCapaClass", p.evCapaClass},
                                                   {"numberOfPhases", p.numberOfPhases},
                                                   {"minPower", p.minPower},
                                                   {"minEnergyRequest", p.minEnergyRequest},
                                                   {"maxEnergyRequest", p.maxEnergyRequest}};
    for (const auto& [key, value] : numbers)
        data.insert(QLatin1String(key), value);
    data.insert(QStringLiteral("ownCurrentRequest"), p.ownCurrentRequest);
    data.insert(QStringLiteral("symmCurrentOnly"), p.symmCurrentsOnly);
    SendVendorMessage(m_chargeParameterUpdate, QStringLiteral("ChargeParameterUpdate"), data);
}

void CChargePointImpl::SendEVDetailsUpdate()
{
    if (m_registration.state() != S::NormalOp || !m_connector.HasTransaction())
        return;
    const scc::data::CConnectedCarDetails car = m_hub.GetConnectedCarDetails();
    if (car.brand.isEmpty() || car.model.isEmpty() || car.pcid.isEmpty()) {
        qWarning("[CChargePointImpl] Connected Car Details missing data");
        return;
    }
    QJsonObject data;
    data.insert(QStringLiteral("EVBrand"), car.brand);
    data.insert(QStringLiteral("EVModel"), car.model);
    data.insert(QStringLiteral("PCID"), car.pcid);
    SendVendorMessage(m_evDetailsUpdate, QStringLiteral("EVDetailsUpdate"), data);
}
