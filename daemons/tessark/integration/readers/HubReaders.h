#pragma once
// Places the readers built so far in the hub: co-processor, SECC daemon, charge
// authorization, provider-backend client and trouble-code daemon. Before the hub starts its
// threads.

class CDatabase;

namespace readers {

void InstallHubReaders(CDatabase& hub);

} // namespace readers
