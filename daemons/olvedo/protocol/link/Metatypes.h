#pragma once
// Qt metatypes of the OCPP 1.6 protocol layer, so that its values cross queued connections
// between the daemon's threads under the names its signals use.

namespace ocpp16 {

// The layer's types under their full names and aliases, then the websocket layer's.
void RegisterMetatypes();

// The types the daemon's start-up registers after the energy-meter facade's, as far as the
// rooms built so far define them.
void RegisterDaemonMetatypes();

} // namespace ocpp16
