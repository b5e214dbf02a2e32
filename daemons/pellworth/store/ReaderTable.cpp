#include "store/ReaderTable.h"

// The readers fill in their factories as they arrive; the names and the start order are fixed.
const tReaderTable& readerTable()
{
    static const tReaderTable table{
        {"RPMsgReader", nullptr, true},
        {"LanguageControllerReader", nullptr, true},
        {"PowerControllerReader", nullptr, true},
        {"ConfigControllerReader", nullptr, true},
        {"CemControllerReader", nullptr, true},
        {"FieldBridgeControllerReader", nullptr, true},
        {"SCCReader", nullptr, true},
        {"WebServerReader", nullptr, true},
        {"UpdateControllerReader", nullptr, true},
        {"EthernetStatusReader", nullptr, true},
        {"PermiraReader", nullptr, true},
        {"ErrorStatusReader", nullptr, true},
        {"WifiStatusReader", nullptr, true},
        {"NetworkStatusReader", nullptr, true},
        {kOcppReaderThreadName, nullptr, false},
        {"RfidCardsReader", nullptr, true},
        {"HotspotStatusReader", nullptr, true},
        {"TimeSyncReader", nullptr, true},
        {"CalderanReader", nullptr, true},
        {"LteStatusReader", nullptr, true},
        {"LedStatusReader", nullptr, true},
        {"EnergyMeterStatusReader", nullptr, true},
        {"SystemDeviceTemperaturesReader", nullptr, true},
    };
    return table;
}
