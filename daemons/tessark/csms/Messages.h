#pragma once
// Every OCPP 2.0.1 payload record, and the action name of each record this side sends.

#include "csms/Actions.h"

#include "messages/Authorization.h"
#include "messages/Certificates.h"
#include "messages/DeviceModel.h"
#include "messages/DisplayMessages.h"
#include "messages/EmptyPayloads.h"
#include "messages/Firmware.h"
#include "messages/Monitoring.h"
#include "messages/Provisioning.h"
#include "messages/SmartCharging.h"
#include "messages/Transactions.h"

#include <type_traits>

namespace ocpp2 {

template <typename T>
struct ActionOf;

#define TESSARK_OUTGOING_REQUEST(Name)                                                                                 \
    template <>                                                                                                        \
    struct ActionOf<message::Name##Request>                                                                            \
    {                                                                                                                  \
        static constexpr const char* name = #Name;                                                                     \
    };
#define TESSARK_OUTGOING_RESPONSE(Name)                                                                                \
    template <>                                                                                                        \
    struct ActionOf<message::Name##Response>                                                                           \
    {                                                                                                                  \
        static constexpr const char* name = #Name;                                                                     \
    };
TESSARK_CP_ACTIONS(TESSARK_OUTGOING_REQUEST)
TESSARK_CSMS_ACTIONS(TESSARK_OUTGOING_RESPONSE)
#undef TESSARK_OUTGOING_REQUEST
#undef TESSARK_OUTGOING_RESPONSE

// Flags an instance fixes for every caller: transaction and security events must survive
// outages; the boot notification is what the gateway waits for, so it never waits itself.
template <typename T>
constexpr bool kAlwaysGuaranteed = std::is_same_v<T, message::TransactionEventRequest> ||
                                   std::is_same_v<T, message::SecurityEventNotificationRequest>;
template <typename T>
constexpr bool kNeverWaitsForBoot = std::is_same_v<T, message::BootNotificationRequest>;

} // namespace ocpp2
