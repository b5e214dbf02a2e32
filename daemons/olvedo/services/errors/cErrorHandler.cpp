/*
 * Mirrors the active trouble codes of the Faultwarden daemon in a fatal and a non-fatal list and
 * reports both by signals. A full read at init or service start replaces the lists, while later
 * updates only change them; both paths meet in applyDtcs. In the other direction, the daemon's own
 * error events are translated to trouble codes and sent out without waiting for an answer. They do
 * not touch the lists directly: a change shows up only once Faultwarden reports it back.
 */
#include "errors/cErrorHandler.h"

#include "errors/ErrorTables.h"

#include "clients/frame/ReaderBus.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "messages/Types.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

QString codeName(int errorCode)
{
    return ocpp::type::EnumText(ocpp::type::Enum::ChargePointErrorCode, errorCode);
}

} // namespace

cErrorHandler::cErrorHandler(tBusLink<FaultwardenDbusInterface>& client, QObject* parent)
    : QObject(parent), m_client(client)
{
    // Queued connections can carry these types only once they are registered under the names used
    // in the signals.
    qRegisterMetaType<ocpp::ErrorPair>("ocpp::ErrorPair");
    qRegisterMetaType<QList<ocpp::ErrorPair>>("QList<ocpp::ErrorPair>");
    qRegisterMetaType<ocpp16::ErrorId>("ocpp16::ErrorId");
    // A direct connection runs the handler inside the emitting call, which therefore blocks until
    // GetDTCs is answered or times out.
    connect(&m_client, &cBusLink::serviceStarted, this, &cErrorHandler::onFaultwardenServiceStarted, Qt::DirectConnection);
}

void cErrorHandler::init()
{
    qInfo("[cErrorHandler] going to init cErrorHandler");
    if (initMappingTable())
        qInfo("[cErrorHandler] successfully initialized mapping table for ocpp error codes");
    else
        qInfo("[cErrorHandler] could not initialize mapping table for ocpp error codes");
    // The mapping tables must be filled by now, since processActiveDtcs drops every code that is
    // in neither of them. If the service is absent, the read is left to its serviceStarted signal.
    if (reachable(m_client.getRef())) {
        qInfo("[cErrorHandler] Faultwarden client is valid - read immeditaley");
        onFaultwardenServiceStarted();
    } else {
        qWarning("[cErrorHandler] Faultwarden client is not valid!");
    }
}

bool cErrorHandler::initMappingTable()
{
    m_fatalMap = errortables::FatalMap();
    m_nonFatalMap = errortables::NonFatalMap();
    return true;
}

bool cErrorHandler::reachable(FaultwardenDbusInterface& proxy)
{
    // A proxy made while the daemon was there stays valid after it left: ask the bus too.
    return proxy.isValid() && readers::IsRegistered(proxy.connection(), proxy.service());
}

// Gives null, after a warning, when the service cannot be reached. The callers then drop their
// request; nothing is kept for a later attempt.
FaultwardenDbusInterface* cErrorHandler::usableProxy()
{
    FaultwardenDbusInterface& proxy = m_client.getRef();
    if (reachable(proxy))
        return &proxy;
    qWarning("[cErrorHandler] Faultwarden client is not valid!");
    return nullptr;
}

// Blocks for at most the reply timeout. Nullopt means no valid answer, which callers must keep
// apart from an answer that lists no codes.
std::optional<QString> cErrorHandler::readDtcs()
{
    FaultwardenDbusInterface& proxy = m_client.getRef();
    // Bounded: the main thread also keeps the CSMS's answer deadlines.
    proxy.setTimeout(m_replyTimeoutMs);
    QDBusPendingReply<QString> reply = proxy.GetDTCs();
    reply.waitForFinished();
    if (!reply.isValid()) {
        qWarning().noquote() << "[cErrorHandler] no answer to GetDTCs: " + reply.error().name();
        return std::nullopt;
    }
    return reply.value();
}

// A missing answer or a text that is not a JSON object leaves both lists as they were and emits
// nothing; they are cleared only once a usable document is at hand.
void cErrorHandler::onFaultwardenServiceStarted()
{
    const std::optional<QString> text = readDtcs();
    if (!text)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return;
    // The full list of a daemon that (re)started is the whole truth: a code that was active
    // before it left and is no longer listed active must not stay, or a connector would be
    // reported faulted for good.
    m_fatal.clear();
    m_nonFatal.clear();
    applyDtcs(document.object());
}

// Works on top of the present lists, so a code the update does not mention keeps its state.
void cErrorHandler::onUpdatedDtcsList(QString dtcs, bool)
{
    const QJsonDocument document = QJsonDocument::fromJson(dtcs.toUtf8());
    if (document.isObject())
        applyDtcs(document.object());
}

// Passive codes are removed before active ones are added, so a code named in both arrays ends up
// active. A missing array counts as no change.
void cErrorHandler::applyDtcs(const QJsonObject& object)
{
    const QJsonValue passive = object.value(QLatin1String("passive_dtcs"));
    if (passive.isArray()) {
        for (const QJsonValue& element : passive.toArray()) {
            const int code = element.toInt(0);
            // A code can be in both lists, so both are searched: 0 is the fatal one, 1 the
            // non-fatal one.
            for (int list : {0, 1}) {
                if (!(list == 0 ? isInFatalList(code) : isInNonFatalList(code)))
                    continue;
                if (removeError(code, list))
                    qInfo().noquote() << "[CErrorHandler] Successfully deleted error " + QString::number(code)
                                             + " from active dtc list";
                else
                    qInfo().noquote() << "[CErrorHandler] Could not delete error " + QString::number(code)
                                             + " from active dtc list!";
            }
        }
    }
    const QJsonValue active = object.value(QLatin1String("active_dtcs"));
    if (active.isArray())
        processActiveDtcs(active.toArray());
    // Both lists go out in full after each document, even when nothing changed.
    emit sigUpdatedErrorCodeList(m_nonFatal);
    emit sigUpdatedFatalErrorCodeList(m_fatal);
}

// Adds the codes that are not yet listed, so repeated reports create no duplicates. An element
// that is not a number reads as 0, which is in neither table and is ignored.
void cErrorHandler::processActiveDtcs(const QJsonArray& codes)
{
    for (const QJsonValue& element : codes) {
        const int code = element.toInt(0);
        // Tested once, before either append, because some codes belong to both tables: 0xC00201 is
        // added to the fatal and the non-fatal list in the same pass. Testing again after the
        // first append would lose the second entry.
        if (isInFatalList(code) || isInNonFatalList(code))
            continue;
        if (m_fatalMap.contains(code)) {
            const int errorCode = m_fatalMap.value(code);
            m_fatal.append({code, errorCode});
            qInfo().noquote() << "[cErrorHandler] got dtc: " + QString::number(code) + " with error code "
                                     + codeName(errorCode) + " in fatal error code list";
        }
        if (m_nonFatalMap.contains(code)) {
            const int errorCode = m_nonFatalMap.value(code);
            m_nonFatal.append({code, errorCode});
            qInfo().noquote() << "[cErrorHandler] got dtc: " + QString::number(code) + " with error code "
                                     + codeName(errorCode) + " in non fatal error code list";
        }
    }
}

bool cErrorHandler::isInFatalList(int code)
{
    return std::any_of(m_fatal.cbegin(), m_fatal.cend(), [code](const ocpp::ErrorPair& p) { return p.dtc == code; });
}

bool cErrorHandler::isInNonFatalList(int code)
{
    return std::any_of(m_nonFatal.cbegin(), m_nonFatal.cend(), [code](const ocpp::ErrorPair& p) { return p.dtc == code; });
}

// Returns false when the code is not in the chosen list. Removal compares whole pairs, which
// matches by code as well, since a table gives each code one error code.
bool cErrorHandler::removeError(int code, int list)
{
    QList<ocpp::ErrorPair>& errors = list == 0 ? m_fatal : m_nonFatal;
    const auto found = std::find_if(errors.cbegin(), errors.cend(), [code](const ocpp::ErrorPair& p) { return p.dtc == code; });
    if (found == errors.cend())
        return false;
    errors.removeAll(*found);
    return true;
}

void cErrorHandler::onNewError(eErrorId id, bool isActive)
{
    if (isActive) {
        qInfo() << "[cErrorHandler] going to set dtc active:" << int(id);
        setDtcActive(id);
    } else {
        qInfo() << "[cErrorHandler] going to set dtc passive:" << int(id);
        setDtcPassive(id);
    }
}

void cErrorHandler::setDtcActive(eErrorId id, unsigned int)
{
    if (FaultwardenDbusInterface* proxy = usableProxy())
        proxy->SetDTCActive(errortables::TroubleCodeOf(int(id)), QString()); // not waited for
}

void cErrorHandler::setDtcPassive(eErrorId id, unsigned int)
{
    if (FaultwardenDbusInterface* proxy = usableProxy())
        proxy->SetDTCPassive(errortables::TroubleCodeOf(int(id)));
}

void cErrorHandler::purgeDtcs()
{
    if (FaultwardenDbusInterface* proxy = usableProxy())
        proxy->PurgeDTCs();
}

// Connecting clears the websocket error; a lost connection is only noted here and raises no
// trouble code.
void cErrorHandler::onWebsocketConnectedChanged(bool isConnected)
{
    m_isConnected = isConnected;
    if (isConnected)
        setDtcPassive(OcppWebsocketError);
}

// Asks Faultwarden afresh and passes its document on unfiltered, without using or changing the two
// lists. The object is empty when there is no answer or the text is not a JSON object.
void cErrorHandler::getDtcs(QJsonObject& dtcs)
{
    const std::optional<QString> text = readDtcs();
    dtcs = text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}
