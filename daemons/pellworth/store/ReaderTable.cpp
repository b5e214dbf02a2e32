#include "store/ReaderTable.h"

#include "readers/SystemDeviceTemperaturesReader.h"
#include "readers/cConfigControllerReader.h"
#include "readers/cEnergyMeterStatusReader.h"
#include "readers/cErrorStatusReader.h"
#include "readers/cOcppStatusReader.h"
#include "readers/cPermiraReader.h"
#include "readers/cPowerControllerReader.h"
#include "readers/cRPMsgReader.h"
#include "readers/cRfidCardsReader.h"
#include "readers/cSCCReader.h"
#include "readers/cWebServerReader.h"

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
        {"LanguageControllerReader", nullptr, true},
        {"PowerControllerReader", make<cPowerControllerReader>, true},
        {"ConfigControllerReader", make<cConfigControllerReader>, true},
        {"CemControllerReader", nullptr, true},
        {"FieldBridgeControllerReader", nullptr, true},
        {"SCCReader", make<cSCCReader>, true},
        {"WebServerReader", make<cWebServerReader>, true},
        {"UpdateControllerReader", nullptr, true},
        {"EthernetStatusReader", nullptr, true},
        {"PermiraReader", make<cPermiraReader>, true},
        {"ErrorStatusReader", make<cErrorStatusReader>, true},
        {"WifiStatusReader", nullptr, true},
        {"NetworkStatusReader", nullptr, true},
        {kOcppReaderThreadName, make<cOcppStatusReader>, false},
        {"RfidCardsReader", make<cRfidCardsReader>, true},
        {"HotspotStatusReader", nullptr, true},
        {"TimeSyncReader", nullptr, true},
        {"CalderanReader", nullptr, true},
        {"LteStatusReader", nullptr, true},
        {"LedStatusReader", nullptr, true},
        {"EnergyMeterStatusReader", make<cEnergyMeterStatusReader>, true},
        {"SystemDeviceTemperaturesReader", make<SystemDeviceTemperaturesReader>, true},
    };
    return table;
}
