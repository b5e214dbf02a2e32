#pragma once
// One active error as the charge point reports it: the trouble code and its OCPP 1.6
// ChargePointErrorCode (the index in the OCPP list, 0 ConnectorLockFailure .. 15 WeakSignal;
// -1 while none).

#include <QList>
#include <QMetaType>

namespace ocpp {

struct ErrorPair
{
    int dtc = 0;
    int errorCode = -1;
    bool operator==(const ErrorPair& other) const { return dtc == other.dtc && errorCode == other.errorCode; }
};

} // namespace ocpp

Q_DECLARE_METATYPE(ocpp::ErrorPair)
Q_DECLARE_METATYPE(QList<ocpp::ErrorPair>)
