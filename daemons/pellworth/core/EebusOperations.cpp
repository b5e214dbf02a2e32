// Pairing with the EEBus devices of a home energy manager.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/hems/HemsShipDbusInterface.h"

#include <QDebug>

#include <algorithm>

void cOpenAPIHandler::getConnectionEebus()
{
    if (auto* request = caller())
        request->getConnectionEebusResponse(pellworth::fill::modelOf<OpenAPI::OAIEEBUSDevice>(m_store.GetEEBusConfigurationJson()));
}

void cOpenAPIHandler::getConnectionEebusAvailable()
{
    auto* request = caller();
    if (!request)
        return;
    QList<OpenAPI::OAIEEBUSDevice> devices;
    for (const sEEBusDevice& device : m_store.GetAvailableEEBusDevicesList())
        devices.append(pellworth::fill::modelOf<OpenAPI::OAIEEBUSDevice>(device.json()));
    request->getConnectionEebusAvailableResponse(devices);
}

void cOpenAPIHandler::getConnectionEebusPaired()
{
    auto* request = caller();
    if (!request)
        return;
    QList<OpenAPI::OAIPairedEEBUSDevice> devices;
    for (const sEEBusPairedDevice& device : m_store.GetPairedEEBusDevicesList())
        devices.append(pellworth::fill::modelOf<OpenAPI::OAIPairedEEBUSDevice>(device.json()));
    request->getConnectionEebusPairedResponse(devices);
}

void cOpenAPIHandler::postConnectionEebusPaired(QString eebus_device_ski)
{
    auto* request = caller();
    if (!request)
        return;
    const char* const where = "virtual void cOpenAPIHandler::postConnectionEebusPaired(QString)";
    auto proxy = pellworth::direct::proxy<HemsShipDbusInterface>(QStringLiteral("de.tolvik.HEMS_Mgr"),
                                                                  QStringLiteral("/ShipController"));
    if (!proxy->isValid())
        qWarning() << "[cOpenAPIHandler] " << where << " interface is not valid";

    // "name.ski" names the device by its SKI alone; any other text is the SKI as it stands. An
    // SKI is hex, sent in either case: the energy manager's side holds it in lower case.
    QString ski = eebus_device_ski;
    const QStringList parts = eebus_device_ski.split(QLatin1Char('.'));
    if (parts.size() == 2)
        ski = parts.at(1);
    ski = ski.toLower();
    qInfo().noquote() << "EEBusPaired Connect to  " << ski;

    pellworth::direct::whenAnswered(this, request, proxy->connectTo(ski, QString()), [where](auto* asked, const QDBusMessage& reply) {
        if (pellworth::direct::yes(reply))
            return asked->postConnectionEebusPairedResponse();
        qWarning() << "[cOpenAPIHandler] " << where << " [EEBUS] error";
        // Not confirmed: the client learns it rather than waiting for an answer that never comes.
        pellworth::answer::status(asked, 500);
    });
}

void cOpenAPIHandler::deleteConnectionEebusPaired(QString eebus_device_ski)
{
    auto* request = caller();
    if (!request)
        return;
    qInfo().noquote() << "deleteConnectionEebusPaired" << "EEBUS Connnection needs to be deleted" << eebus_device_ski;
    if (eebus_device_ski.contains(QLatin1Char('.'))) {
        qInfo() << "old style delete";
        Q_EMIT deleteConnectionEebusDeviceSig(eebus_device_ski);
    } else {
        const QList<sEEBusPairedDevice> paired = m_store.GetPairedEEBusDevicesList();
        const auto found = std::find_if(paired.begin(), paired.end(),
                                        [&](const sEEBusPairedDevice& device) {
                                            return device.ski.compare(eebus_device_ski, Qt::CaseInsensitive) == 0;
                                        });
        if (found != paired.end()) {
            const QString nameAndSki = found->name + QLatin1Char('.') + found->ski;
            qInfo().noquote() << "Found device to be deleted " << nameAndSki;
            Q_EMIT deleteConnectionEebusDeviceSig(nameAndSki);
        } else {
            // A device not paired does not exist: as for a card, the client learns it.
            qWarning().noquote() << "Could not delete EEBus Device " << eebus_device_ski;
            return pellworth::answer::status(request, 404);
        }
    }
    answerAfterWrites(request, &OpenAPI::OAIServerCodeGenApiRequest::deleteConnectionEebusPairedResponse);
}
