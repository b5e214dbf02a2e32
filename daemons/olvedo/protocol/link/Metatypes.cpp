/*
 * Registers the link's enums and datagram type with Qt's meta-type system under full and short
 * names, so that they can be found by string and carried by queued signals.
 */
#include "link/Metatypes.h"

#include "link/CWSGateway.h"
#include "link/OcppDatagram.h"
#include "link/Reason.h"

#include "sendal/ConnectionWorker.h"

#include <QMetaType>

namespace ocpp16 {

namespace {

// A full name first, then its aliases, all naming one id.
template <typename T>
void registerNamed(const char* fullName, std::initializer_list<const char*> aliases = {})
{
    // Qt 5 looks up string-based types by their spelling, so each alias needs its own entry.
    const int id = qRegisterMetaType<T>(fullName);
    for (const char* alias : aliases)
        QMetaType::registerTypedef(alias, id);
}

} // namespace

void RegisterMetatypes()
{
    // The type lives in ocpp16, yet its name here begins with ocpp, so lookups must use this
    // spelling.
    registerNamed<WebsocketGatewayStatus>("ocpp::WebsocketGatewayStatus", {"WebsocketGatewayStatus"});
    registerNamed<WebsocketGatewayConnectionStatus>("ocpp::WebsocketGatewayConnectionStatus",
                                                    {"WebsocketGatewayConnectionStatus"});
    registerNamed<MessageType>("ocpp::MessageType", {"MessageType"});
    registerNamed<CallAction>("ocpp::CallAction", {"CallAction"});
    registerNamed<COcppDatagram>("ocpp::COcppDatagram", {"COcppDatagram"});
    registerNamed<ocpp::type::Reason>("ocpp::type::Reason", {"type::Reason", "Reason"});
    websocket::RegisterMetatypes();
}

} // namespace ocpp16
