#include "store/ReaderTable.h"

#include "readers/SystemDeviceTemperaturesReader.h"
#include "readers/cCalderanReader.h"
#include "readers/cCemControllerReader.h"
#include "readers/cConfigControllerReader.h"
#include "readers/cEnergyMeterStatusReader.h"
#include "readers/cErrorStatusReader.h"
#include "readers/cEthernetStatusReader.h"
#include "readers/cFieldBridgeControllerReader.h"
#include "readers/cHotspotStatusReader.h"
#include "readers/cLanguageControllerReader.h"
#include "readers/cLedStatusReader.h"
#include "readers/cLteStatusReader.h"
#include "readers/cNetworkStatusReader.h"
#include "readers/cOcppStatusReader.h"
#include "readers/cPermiraReader.h"
#include "readers/cPowerControllerReader.h"
#include "readers/cRPMsgReader.h"
#include "readers/cRfidCardsReader.h"
#include "readers/cSCCReader.h"
#include "readers/cTimeSyncReader.h"
#include "readers/cUpdateControllerReader.h"
#include "readers/cWebServerReader.h"
#include "readers/cWifiStatusReader.h"

namespace {

template <typename Reader>
std::unique_ptr<QObject> make(IDatabase& database)
{
    return std::make_unique<Reader>(&database);
}

} // namespace

// The readers fill in their factories as they arrive; the names and the start order are fixed.
const tReaderTable& readerTable()
{
    static const tReaderTable table{
        {"RPMsgReader", make<cRPMsgReader>, true},
        {"LanguageControllerReader", make<cLanguageControllerReader>, true},
        {"PowerControllerReader", make<cPowerControllerReader>, true},
        {"ConfigControllerReader", make<cConfigControllerReader>, true},
        {"CemControllerReader", make<cCemControllerReader>, true},
        {"FieldBridgeControllerReader", make<cFieldBridgeControllerReader>, true},
        {"SCCReader", make<cSCCReader>, true},
        {"WebServerReader", make<cWebServerReader>, true},
        {"UpdateControllerReader", make<cUpdateControllerReader>, true},
        {"EthernetStatusReader", make<cEthernetStatusReader>, true},
        {"PermiraReader", make<cPermiraReader>, true},
        {"ErrorStatusReader", make<cErrorStatusReader>, true},
        {"WifiStatusReader", make<cWifiStatusReader>, true},
        {"NetworkStatusReader", make<cNetworkStatusReader>, true},
        {kOcppReaderThreadName, make<cOcppStatusReader>, false},
        {"RfidCardsReader", make<cRfidCardsReader>, true},
        {"HotspotStatusReader", make<cHotspotStatusReader>, true},
        {"TimeSyncReader", make<cTimeSyncReader>, true},
        {"CalderanReader", make<cCalderanReader>, true},
        {"LteStatusReader", make<cLteStatusReader>, true},
        {"LedStatusReader", make<cLedStatusReader>, true},
        {"EnergyMeterStatusReader", make<cEnergyMeterStatusReader>, true},
        {"SystemDeviceTemperaturesReader", make<SystemDeviceTemperaturesReader>, true},
    };
    return table;
}
