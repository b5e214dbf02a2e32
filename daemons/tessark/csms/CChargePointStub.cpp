/*
 * Routes a CSMS message by its type, and a request or result then by its action name, to one typed
 * virtual handler. OnDatagram looks the action up in one of two static tables, and the row it
 * finds runs a template that reads the JSON payload into a record and calls the handler with it. A
 * request that is unknown, breaks its schema or cannot be read is answered through the proxy with
 * a CALLERROR, while an unreadable result becomes a local OnCallError. TESSARK_CP_ACTIONS and
 * TESSARK_CSMS_ACTIONS generate both the default handlers and the table rows, so the two stay in
 * step.
 */
#include "csms/CChargePointStub.h"

#include "csms/CCentralSystemProxy.h"
#include "csms/SchemaCheck.h"

#include "logwell/DLT_Logs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ocpp2 {

// Pure virtual in the header, yet it needs a body because every derived destructor calls it.
CChargePointStub::~CChargePointStub() = default;

// By default a result is read and then dropped, so a charge point overrides only the results it
// acts on.
#define TESSARK_RESPONSE_HANDLER(Name)                                                                                 \
    void CChargePointStub::On##Name##Response(CCentralSystemProxy&, const QString&, const message::Name##Response&)   \
    {                                                                                                                  \
    }
TESSARK_CP_ACTIONS(TESSARK_RESPONSE_HANDLER)
#undef TESSARK_RESPONSE_HANDLER

#define TESSARK_REQUEST_HANDLER(Name)                                                                                  \
    void CChargePointStub::On##Name##Request(CCentralSystemProxy& proxy, const QString& msgId,                        \
                                             const message::Name##Request&)                                            \
    {                                                                                                                  \
        OnRequestNotSupported(proxy, msgId);                                                                           \
    }
TESSARK_CSMS_ACTIONS(TESSARK_REQUEST_HANDLER)
#undef TESSARK_REQUEST_HANDLER

void CChargePointStub::OnRequestNotSupported(CCentralSystemProxy& proxy, const QString& msgId)
{
    // Answering here closes the CALL at once instead of leaving it open until the proxy's
    // incomingTimeout runs out.
    proxy.SendError(msgId, ocpp::ErrorCode::NotSupported, QStringLiteral("Message handling not implemented yet"));
}

// One table row: the action name as sent on the wire and the template instance that knows its
// record type.
struct CChargePointStub::Entry
{
    const char* action;
    void (CChargePointStub::*dispatch)(const ocpp::COcppDatagram&, CCentralSystemProxy&);
};

// Reads the payload, then runs the handler; a JSON-library error of either is returned as text.
template <typename Record, void (CChargePointStub::*Handler)(CCentralSystemProxy&, const QString&, const Record&)>
bool CChargePointStub::decodeAndHandle(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy, QString& error)
{
    // The handler runs inside the try as well, so false does not prove that it never started.
    // Exceptions of other types pass through to the caller of OnDatagram.
    try {
        Record record{};
        from_json(dgram.payload, record);
        (this->*Handler)(proxy, dgram.messageId, record);
        return true;
    } catch (const nlohmann::json::exception& e) {
        // Copied because the text of what() ends with the exception.
        error = QString::fromUtf8(e.what());
        return false;
    }
}

template <typename Record, void (CChargePointStub::*Handler)(CCentralSystemProxy&, const QString&, const Record&)>
void CChargePointStub::dispatchRequest(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy)
{
    // The payload is read before the handler is known to exist: an unreadable request is a
    // protocol error whatever the charge point implements.
    QString error;
    // On success nothing is sent from here: the answer is left to the handler.
    if (decodeAndHandle<Record, Handler>(dgram, proxy, error))
        return;
    qCritical("[ChargePointStub] Got CSMS request %s but failed to deserialize payload: %s",
              dgram.action.toLatin1().constData(), qUtf8Printable(error));
    proxy.SendError(dgram.messageId, ocpp::ErrorCode::ProtocolError,
                    QStringLiteral("Failed to deserialize payload: ") + error);
}

template <typename Record, void (CChargePointStub::*Handler)(CCentralSystemProxy&, const QString&, const Record&)>
void CChargePointStub::dispatchResponse(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy)
{
    QString error;
    if (decodeAndHandle<Record, Handler>(dgram, proxy, error))
        return;
    // A CALLERROR may answer only a CALL: an unreadable answer is refused locally, and the
    // charge point hears of it as of an error answer.
    qCritical("[ChargePointStub] Got CSMS response %s but failed to deserialize payload: %s",
              dgram.action.toLatin1().constData(), qUtf8Printable(error));
    proxy.ReportUndecodableAnswer();
    // The copy keeps the message id and action, so OnCallError can still tell which request
    // failed.
    ocpp::COcppDatagram refused = dgram;
    refused.messageType = ocpp::MessageType::CallError;
    refused.errorCode = QString::fromLatin1(ocpp::ErrorCodeToString(ocpp::ErrorCode::ProtocolError));
    refused.errorDescription = QStringLiteral("Failed to deserialize payload: ") + error;
    OnCallError(refused, proxy);
}

// Binary search over [begin, end), which must be sorted ascending in strcmp order. For an unknown
// action lower_bound gives the next greater row or end, hence the equality test after it.
const CChargePointStub::Entry* CChargePointStub::find(const Entry* begin, const Entry* end, const QByteArray& action)
{
    const Entry* it = std::lower_bound(begin, end, action.constData(), [](const Entry& e, const char* name) {
        return std::strcmp(e.action, name) < 0;
    });
    // strcmp stops at a zero byte; the length check keeps "Reset\0x" from matching "Reset".
    if (it != end && std::strcmp(it->action, action.constData()) == 0 && std::strlen(it->action) == size_t(action.size()))
        return it;
    return nullptr;
}

void CChargePointStub::OnDatagram(const ocpp::COcppDatagram& dgram, CCentralSystemProxy& proxy)
{
#define TESSARK_REQUEST_ENTRY(Name)                                                                                    \
    {#Name, &CChargePointStub::dispatchRequest<message::Name##Request, &CChargePointStub::On##Name##Request>},
#define TESSARK_RESPONSE_ENTRY(Name)                                                                                   \
    {#Name, &CChargePointStub::dispatchResponse<message::Name##Response, &CChargePointStub::On##Name##Response>},
    // For the name Reset a row reads {"Reset", dispatchRequest<message::ResetRequest,
    // OnResetRequest>}. The handler pointers name virtual methods, so the call reaches the
    // override of the derived class. Rows keep the order of the action list, which therefore has
    // to be sorted for find.
    static const Entry requests[] = {TESSARK_CSMS_ACTIONS(TESSARK_REQUEST_ENTRY)};
    static const Entry responses[] = {TESSARK_CP_ACTIONS(TESSARK_RESPONSE_ENTRY)};
#undef TESSARK_REQUEST_ENTRY
#undef TESSARK_RESPONSE_ENTRY

    // Held in a local because the search and the log lines use its raw bytes.
    const QByteArray action = dgram.action.toUtf8();
    switch (dgram.messageType) {
    case ocpp::MessageType::Call:
        if (const Entry* entry = find(std::begin(requests), std::end(requests), action)) {
            // A request its schema forbids is refused before anything acts on it.
            const SchemaVerdict verdict = CheckCsmsRequest(entry->action, dgram.payload);
            if (!verdict.valid) {
                qWarning("[ChargePointStub] CSMS request %s refused by its schema: %s", entry->action,
                         qUtf8Printable(verdict.description));
                // The check picks the error code, and the handler never sees the request.
                proxy.SendError(dgram.messageId, verdict.code, verdict.description);
                return;
            }
            (this->*entry->dispatch)(dgram, proxy);
        } else {
            // NotImplemented means the action is in no row; a listed action without an override
            // gets NotSupported instead.
            proxy.SendError(dgram.messageId, ocpp::ErrorCode::NotImplemented,
                            QString::asprintf("Unknown CALL action %s", action.constData()));
        }
        break;
    case ocpp::MessageType::CallResult:
        // A CALLRESULT frame carries only an id and a payload, so dgram.action has to be filled in
        // from the matching request before this call.
        if (const Entry* entry = find(std::begin(responses), std::end(responses), action))
            (this->*entry->dispatch)(dgram, proxy);
        else
            qCWarning(svc, "[ChargePointStub] Got CALLRESULT for an unexpected action %s", action.constData());
        break;
    case ocpp::MessageType::CallError:
        // Needs no table, since one handler takes the errors of all actions.
        OnCallError(dgram, proxy);
        break;
    default:
        break;
    }
}

} // namespace ocpp2
