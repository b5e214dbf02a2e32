#pragma once
// Qt metatypes of the OCPP 1.6 protocol layer, so that its values cross queued connections
// between the daemon's threads under the names its signals use.

namespace ocpp16 {

// The layer's types under their full names and aliases, then the websocket layer's.
void RegisterMetatypes();

} // namespace ocpp16
