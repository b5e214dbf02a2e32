#pragma once
// The types the daemon's start-up registers after the protocol layer's and the energy-meter
// facade's, so that its queued connections between threads carry them.

namespace ocpp16 {

// In this order, each under its name: the store's ids, the authorization's source, the error
// ids, the error pairs and their list, the certificate usage under both names, the connector's
// error code, the authorization data, the process state, the upload process's result and error
// type and the secure key paths. Registering twice is harmless.
void RegisterDaemonMetatypes();

} // namespace ocpp16
