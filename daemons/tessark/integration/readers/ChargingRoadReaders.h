#pragma once
// Places the readers of the charging road in the hub: co-processor, SECC daemon, charge
// authorization and provider-backend client. Before the hub starts its threads.

class CDatabase;

namespace readers {

void InstallChargingRoadReaders(CDatabase& hub);

} // namespace readers
