#pragma once
// What the request handlers of the charge point share: the short names of the types they use
// and the names of enumeration values in their log lines, with the fallbacks for values
// outside their tables.

#include "core/ConnectorStatus.h"
#include "core/Registration.h"
#include "messages/Enums.h"

#include <QString>

namespace requests {

using S = chargepoint::RegistrationState;
using chargepoint::StateName;
namespace msg = ocpp2::message;
namespace type = ocpp2::type;
using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;
using TokenType = ocpp2_enum_decl::IdTokenEnum;

// The value's name, or "?" when it lies outside the table.
template <typename E>
QString EnumText(const E& value)
{
    return value.isSet() ? value.toString() : QStringLiteral("?");
}

// The connector status name, "<Undefined>" when unset.
inline QString StatusName(const ocpp2::type::ConnectorStatusEnum& status)
{
    return status.isSet() ? ConnectorStatusText(status) : QStringLiteral("<Undefined>");
}

} // namespace requests
