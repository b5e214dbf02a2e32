#pragma once
// Where the trouble-code daemon is served: its service name is its interface name.

#include "clients/persistency/FaultwardenDbusInterface.h"

namespace dtclink {

inline QString faultwardenService()
{
    return QString::fromLatin1(FaultwardenDbusInterface::staticInterfaceName());
}

inline QString faultwardenPath()
{
    return QStringLiteral("/");
}

} // namespace dtclink
