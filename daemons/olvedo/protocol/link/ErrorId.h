#pragma once
// The error ids the daemon's error handler turns into trouble codes; every room of the daemon
// raises them, so they live at the bottom. The error handler names this type as its eErrorId.

#include <QMetaType>

namespace ocpp16 {

enum ErrorId : int {
    NoError = 0,
    CsmsConnectionError = 1,   // trouble code 0x402001: TLS files or settings refused
    CsmsUnreachable = 2,
    BootNotAccepted = 3,
    StartRefused = 4,          // trouble code 0x402004
    UnreadableMessage = 5,     // pulsed around a CALLERROR the station sends
    WebsocketError = 6,        // trouble code 0x402006: handshake, frame or keep-alive failure
    TransactionError = 7,      // trouble code 0x300400
};

} // namespace ocpp16

Q_DECLARE_METATYPE(ocpp16::ErrorId)
