/*
 * Builds twelve readers over the hub's database and hands each one to the hub under its own
 * EReader slot, paired with a callback that enters the reader later. Constructing and installing
 * happen here, while the readers' Init or Start runs only when the hub invokes the callback. The
 * hub owns the readers from then on.
 */
#include "readers/HubReaders.h"

#include "core/CDatabase.h"
#include "readers/CDBICanSync.h"
#include "readers/CDBPermiraSync.h"
#include "readers/CDBSaltmarshSync.h"
#include "readers/CDBSysCtrlSync.h"
#include "readers/CDBV2GSync.h"
#include "readers/CDTCSync.h"
#include "readers/CDBCemSync.h"
#include "readers/CEEBusSync.h"
#include "readers/CEthernetSync.h"
#include "readers/CLTESync.h"
#include "readers/CSystemDeviceTemperaturesSync.h"
#include "readers/CWlanSync.h"

#include <memory>

namespace readers {

namespace {

template <typename Reader, typename Start>
void Install(CDatabase& hub, EReader slot, Start start)
{
    auto reader = std::make_unique<Reader>(hub.Database());
    // Taken before the move, which leaves reader empty; the callback's pointer stays valid only as
    // long as the hub keeps the reader.
    Reader* raw = reader.get();
    hub.InstallReader(slot, std::move(reader), [raw, start] { (raw->*start)(); });
}

} // namespace

void InstallHubReaders(CDatabase& hub)
{
    Install<CDBICanSync>(hub, EReader::ICan, &CDBICanSync::Init);
    Install<CDBV2GSync>(hub, EReader::V2G, &CDBV2GSync::Init);
    Install<CDBPermiraSync>(hub, EReader::Permira, &CDBPermiraSync::Init);
    // This reader and the device temperatures are entered through Start, not Init.
    Install<CDBSaltmarshSync>(hub, EReader::Saltmarsh, &CDBSaltmarshSync::Start);
    Install<CDTCSync>(hub, EReader::Dtc, &CDTCSync::Init);
    Install<CDBSysCtrlSync>(hub, EReader::SysCtrl, &CDBSysCtrlSync::Init);
    Install<CDBCemSync>(hub, EReader::Cem, &CDBCemSync::Init);
    Install<CEEBusSync>(hub, EReader::EEBus, &CEEBusSync::Init);
    Install<CSystemDeviceTemperaturesSync>(hub, EReader::DeviceTemperatures, &CSystemDeviceTemperaturesSync::Start);
    Install<CEthernetSync>(hub, EReader::Ethernet, &CEthernetSync::Init);
    Install<CLTESync>(hub, EReader::Lte, &CLTESync::Init);
    Install<CWlanSync>(hub, EReader::Wlan, &CWlanSync::Init);
}

} // namespace readers
