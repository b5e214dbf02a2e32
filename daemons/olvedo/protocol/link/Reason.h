#pragma once
// Why a transaction stopped, as it crosses queued connections: an index of the Reason table of
// the records (-1 while none).

#include <QMetaType>

namespace ocpp::type {

struct Reason
{
    qint32 value = -1;
    bool operator==(const Reason& other) const { return value == other.value; }
};

} // namespace ocpp::type

Q_DECLARE_METATYPE(ocpp::type::Reason)
