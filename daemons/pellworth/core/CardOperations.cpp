// RFID cards and the vehicles allowed to charge. Lists are read from the store; single entries
// are read and written in the charge authorization daemon directly.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/auth/CNFCAuthorizationBusLink.h"
#include "clients/auth/CPnCAuthorizationBusLink.h"

#include <logwell/DLT_Logs.h>
#include <vantor/dispatch/HttpAdapter.h>

#include <utility>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDebug>
#include <QHttpEngine/QHttpSocket>
#include <QJsonArray>

#include <algorithm>
#include <QJsonDocument>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;
namespace direct = pellworth::direct;

namespace {

const QString kAuthorizationService = QStringLiteral("de.Velmora.permira");

template <typename Proxy>
std::unique_ptr<Proxy> reachable(const QString& path)
{
    auto made = pellworth::direct::proxy<Proxy>(kAuthorizationService, path);
    if (!made->isValid() || !made->connection().isConnected())
        return nullptr;
    return made;
}
auto cards() { return reachable<CNFCAuthorizationBusLink>(QStringLiteral("/nfcAuthorizationInterface")); }
auto vehicles() { return reachable<CPnCAuthorizationBusLink>(QStringLiteral("/PnCAuthorizationInterface")); }

// The reply's first value when it is a text; empty for an error, no reply or any other value.
QString textOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || reply.arguments().constFirst().userType() != QMetaType::QString)
        return {};
    return reply.arguments().constFirst().toString();
}

// The status with a plain text body.
void answerText(Request* request, int status, const QByteArray& body)
{
    QHttpSocket* socket = request->getRawSocket();
    if (socket && socket->isOpen())
        vantor::http::writeBody(socket, status, "text/plain", body);
}

// The new entry's id: the reply holds the int in a structure or as itself; 0 when nothing
// converts or the call failed.
int entryId(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QVariant value = reply.arguments().first();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        int id = 0;
        if (argument.currentType() == QDBusArgument::StructureType) {
            argument.beginStructure();
            argument >> id;
            argument.endStructure();
        }
        return id;
    }
    return value.toInt();
}

int decimalOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

OpenAPI::OAIVehicleRead vehicleOf(const QJsonObject& entry)
{
    OpenAPI::OAIVehicleRead vehicle;
    vehicle.setId(QString::number(entry.value(QLatin1String("id")).toInt(0)));
    vehicle.setName(entry.value(QLatin1String("UserDefinedName")).toString());
    vehicle.setBrand(entry.value(QLatin1String("brand")).toString());
    vehicle.setModel(entry.value(QLatin1String("model")).toString());
    vehicle.setImageUri(entry.value(QLatin1String("image")).toString());
    return vehicle;
}

} // namespace

void cOpenAPIHandler::getRfidCards()
{
    Request* request = caller();
    if (!request)
        return;
    QList<OpenAPI::OAIRfidCardKnown> list;
    for (const QJsonValue& entry : m_store.GetRfidCardsList()) {
        const QJsonObject from = entry.toObject();
        QJsonObject card;
        for (const auto& [to, key] : {std::pair{"id", "ID"}, {"shortName", "Name"}, {"uuid", "UUID"}})
            if (from.contains(QLatin1String(key)))
                card.insert(QLatin1String(to), from.value(QLatin1String(key)));
        OpenAPI::OAIRfidCardKnown known;
        known.fromJsonObject(card);
        list.append(known);
    }
    request->getRfidCardsResponse(list);
}

void cOpenAPIHandler::getRfidCardsCard(QString rfidCardId)
{
    Request* request = caller();
    if (!request)
        return;
    auto service = cards();
    if (!service) {
        qCWarning(svc) << "[cOpenAPIHandler] " << "virtual void cOpenAPIHandler::getRfidCardsCard(QString)"
                       << "[DBus] DBus is not valid";
        return answer::status(request, 404);
    }
    direct::whenAnswered(this, request, service->methGetNFCCardInfo(rfidCardId), [](Request* asked, const QDBusMessage& reply) {
        const QJsonObject card = QJsonDocument::fromJson(textOf(reply).toUtf8()).object();
        if (card.isEmpty())
            return answer::status(asked, 404);
        OpenAPI::OAIRfidCardKnown known;
        known.setId(card.value(QLatin1String("ID")).toString());
        known.setUuid(card.value(QLatin1String("UUID")).toString());
        known.setShortName(card.value(QLatin1String("Name")).toString());
        asked->getRfidCardsCardResponse(known);
    });
}

void cOpenAPIHandler::getRfidCardsLastRead()
{
    Request* request = caller();
    if (!request)
        return;
    const QString state = m_store.GetRfidReadingUpdateStatusJson().value(QLatin1String("state")).toString();
    const bool read = state == QLatin1String("success") || state == QLatin1String("detectedKnown");
    if (!read || _rfidReadingTimedOut)
        return answer::noContent(request);
    _rfidReadingTimer.stop();
    OpenAPI::OAIRfidCardLastRead last;
    last.fromJsonObject(m_store.GetRfidCardLastReadJson());
    request->getRfidCardsLastReadResponse(last);
}

void cOpenAPIHandler::postRfidCards(OpenAPI::OAIRfidCardNew card)
{
    Request* request = caller();
    if (!request)
        return;
    if (!card.is_short_name_Set() || !card.is_short_name_Valid() || !card.is_uuid_Set() || !card.is_uuid_Valid()
        || !card.isSet() || !card.isValid() || card.getShortName().isEmpty())
        return answerText(request, 422, "Content is Unprocessable");
    auto service = cards();
    if (!service) {
        qCWarning(svc).noquote() << "[cOpenAPIHandler] - postRfidCards: dbus is not connected";
        return answer::status(request, 500);
    }
    direct::whenAnswered(this, request, service->methAddNFCCard(card.getShortName(), card.getUuid()),
                         [](Request* added, const QDBusMessage& reply) {
        const QString id = textOf(reply);
        if (id.isEmpty()) {
            qCWarning(svc).noquote() << "[cOpenAPIHandler] - postRfidCards: nfc card error";
            return answer::json(added, 422,
                                QJsonDocument(QJsonArray{QJsonObject{{"property", "uuid"}, {"error", "wrongFormat"}}}));
        }
        OpenAPI::OAIPost_rfid_cards_200_response created;
        created.setId(id);
        added->postRfidCardsResponse(created);
    });
}

void cOpenAPIHandler::putRfidCardsCard(QString rfidCardId, OpenAPI::OAIRfidCardWrite card)
{
    Request* request = caller();
    if (!request)
        return;
    if (!card.is_uuid_Valid() || !card.is_short_name_Valid())
        return answer::status(request, 422);
    auto service = cards();
    if (!service) {
        qCWarning(svc) << "[cOpenAPIHandler] "
                       << "virtual void cOpenAPIHandler::putRfidCardsCard(QString, OpenAPI::OAIRfidCardWrite)"
                       << " Error in Update RFID Card";
        return answer::status(request, 422);
    }
    direct::whenAnswered(this, request, service->methUpdateNFCCard(card.getShortName(), card.getUuid(), rfidCardId),
                         [](Request* updated, const QDBusMessage& reply) {
        if (!direct::yes(reply))
            return answer::status(updated, 422);
        updated->putRfidCardsCardResponse();
    });
}

void cOpenAPIHandler::deleteRfidCardsCard(QString rfidCardId)
{
    Request* request = caller();
    if (!request)
        return;
    // Only a card the store lists can go: anything else does not exist.
    const QJsonArray known = m_store.GetRfidCardsList();
    const bool listed = std::any_of(known.begin(), known.end(), [&rfidCardId](const QJsonValue& entry) {
        return entry.toObject().value(QLatin1String("ID")).toString() == rfidCardId;
    });
    if (!listed)
        return answer::status(request, 404);
    emit deleteRfidCardsCardSig(rfidCardId);
    answerAfterWrites(request, &Request::deleteRfidCardsCardResponse);
}

void cOpenAPIHandler::putRfidCardsReadingEnable()
{
    Request* request = caller();
    if (!request)
        return;
    _rfidReadingTimedOut = false;
    emit InitiateRegisterRFID();
    answerAfterWrites(request, &Request::putRfidCardsReadingEnableResponse);
    _rfidReadingTimer.start(_rfidReadingTimeoutMs);
}

void cOpenAPIHandler::getVehicleListVehicles()
{
    Request* request = caller();
    if (!request)
        return;
    QList<OpenAPI::OAIVehicleRead> list;
    for (const QJsonValue& entry : m_store.GetVehicleList())
        list.append(vehicleOf(entry.toObject()));
    request->getVehicleListVehiclesResponse(list);
}

void cOpenAPIHandler::getVehicleListVehicle(QString vehicleId)
{
    Request* request = caller();
    if (!request)
        return;
    // On the decimal text: "07" is not vehicle 7.
    for (const QJsonValue& entry : m_store.GetVehicleList()) {
        const OpenAPI::OAIVehicleRead vehicle = vehicleOf(entry.toObject());
        if (vehicle.getId() == vehicleId)
            return request->getVehicleListVehicleResponse(vehicle);
    }
    answer::status(request, 404);
}

void cOpenAPIHandler::getVehiclesPlugged()
{
    Request* request = caller();
    if (!request)
        return;
    const QString state = m_store.GetActualChargingState();
    const bool plc = m_store.GetConnectionPlcEnabledJson().value(QLatin1String("enabled")).toBool(false);
    if (state == QLatin1String("Unplugged") || state == QLatin1String("Error") || !plc)
        return answer::noContent(request);
    OpenAPI::OAIPluggedVehicle vehicle;
    vehicle.fromJsonObject(m_store.GetConnectedCarDetailsJson());
    request->getVehiclesPluggedResponse(vehicle);
}

bool cOpenAPIHandler::isVehicleNameInUse(const QString& name) const
{
    for (const QJsonValue& entry : m_store.GetVehicleList())
        if (entry.toObject().value(QLatin1String("UserDefinedName")) == QJsonValue(name))
            return true;
    return false;
}

void cOpenAPIHandler::postVehicleListVehicle(OpenAPI::OAIVehicleWrite vehicle)
{
    Request* request = caller();
    if (!request)
        return;
    const char* const operation = "virtual void cOpenAPIHandler::postVehicleListVehicle(OpenAPI::OAIVehicleWrite)";
    auto service = vehicles();
    if (!service) {
        qWarning().noquote() << operation << " dbus is not connected";
        return answer::status(request, 500);
    }
    if (!vehicle.is_name_Set() || !vehicle.is_name_Valid() || vehicle.getName().isEmpty()) {
        qInfo().noquote() << operation << " Argument does not have the correct format!";
        return answer::status(request, 400);
    }
    if (isVehicleNameInUse(vehicle.getName())) {
        qInfo().noquote() << operation << " The desired vehicle name is already used before!";
        return answer::status(request, 422);
    }
    // Called untyped: the daemon answers with the int alone or wrapped in a structure.
    const QDBusPendingCall added = service->asyncCallWithArgumentList(
        QStringLiteral("methAddCurrentCarToWhiteList"), {vehicle.getName(), vehicle.getBrand(), vehicle.getModel()});
    direct::whenAnswered(this, request, added, [this, operation, image = vehicle.getImageUri()](Request* asked,
                                                                                              const QDBusMessage& reply) {
        const int id = entryId(reply);
        if (id == -1) {
            qInfo().noquote() << operation << " Vehicle is not connected!";
            return answer::status(asked, 409);
        }
        if (id < 1) {
            qInfo().noquote() << operation << " Cannot add vehicle to list! ID error code:" << id;
            return answer::status(asked, 422);
        }
        // The vehicle stays added whatever becomes of its image.
        const auto answerAdded = [operation, id](Request* done, bool withImage) {
            if (!withImage)
                qInfo().noquote() << operation << " Vehicle added but could not add vehicle image to entry!";
            OpenAPI::OAIPost_vehicle_list_vehicle_200_response created;
            created.setId(QString::number(id));
            done->postVehicleListVehicleResponse(created);
        };
        auto service = vehicles();
        if (!service)
            return answerAdded(asked, false);
        direct::whenAnswered(this, asked, service->methAddImageToIndividualWhiteListEntry(id, image),
                             [answerAdded](Request* done, const QDBusMessage& imaged) {
                                 answerAdded(done, direct::yes(imaged));
                             });
    });
}

void cOpenAPIHandler::putVehicleListVehicle(QString vehicleId, OpenAPI::OAIVehicleWrite vehicle)
{
    Request* request = caller();
    if (!request)
        return;
    if (!vehicle.is_brand_Valid() || !vehicle.is_name_Valid() || !vehicle.is_model_Valid())
        return answer::status(request, 422);
    auto service = vehicles();
    if (!service) {
        qCWarning(svc) << "[cOpenAPIHandler] "
                       << "virtual void cOpenAPIHandler::putVehicleListVehicle(QString, OpenAPI::OAIVehicleWrite)"
                       << " Error in Update Vehicle";
        return answer::status(request, 422);
    }
    direct::whenAnswered(this, request,
                         service->methUpdateVehicleDetails(decimalOrZero(vehicleId), vehicle.getName(),
                                                           vehicle.getBrand(), vehicle.getModel()),
                         [](Request* updated, const QDBusMessage& reply) {
                             if (!direct::yes(reply))
                                 return answer::status(updated, 422);
                             updated->putVehicleListVehicleResponse();
                         });
}

void cOpenAPIHandler::deleteVehicleListVehicle(QString vehicleId)
{
    Request* request = caller();
    if (!request)
        return;
    auto service = vehicles();
    if (!service)
        return answer::status(request, 422);
    direct::whenAnswered(this, request, service->methDeleteIndividualWhiteListEntry(decimalOrZero(vehicleId)),
                         [](Request* removed, const QDBusMessage& reply) {
                             if (!direct::yes(reply))
                                 return answer::status(removed, 422);
                             removed->deleteVehicleListVehicleResponse();
                         });
}
