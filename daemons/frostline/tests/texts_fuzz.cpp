// The peers' texts over any bytes: co-processor temperatures, energy-meter array, light details.

#include "core/PeerTexts.h"

#include "types/ican/PowerBoardRecords.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Each input is decoded once and goes through all three readers; their results are dropped, so a
// run fails by crashing, not by a wrong value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static's initialiser runs once per process, so the silent handler is installed on the
    // first input.
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    iCan::data::CICANTempChanged temperatures;
    if (peertexts::readICanTemperatures(text, temperatures) == peertexts::ICanTemperatures::Read)
        (void)peertexts::plausibleICanTemperature(temperatures.RelayPathTemp);
    (void)peertexts::energyMeterTemperature(text);
    (void)peertexts::lightLevel(text);
    return 0;
}
