#pragma once
// Places the readers in the hub: co-processor, SECC daemon, charge
// authorization, provider-backend client, trouble-code daemon, system controller, energy
// manager, EEBus, device temperatures, Ethernet, LTE and WLAN. Before the hub starts its
// threads.

class CDatabase;

namespace readers {

void InstallHubReaders(CDatabase& hub);

} // namespace readers
