// The two texts the charge point takes from outside at start: the previous run's stop code
// from the status file and the CSMS URL of a connection profile with its credentials.

#include "core/ConnectionProfiles.h"
#include "core/Startup.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<int> code = chargepoint::StopCodeOf(text)) {
        const int reason = chargepoint::BootReasonOfStopCode(*code);
        if (reason != chargepoint::Watchdog && reason != chargepoint::ApplicationReset && reason != chargepoint::PowerUp)
            std::abort();
    }
    const chargepoint::UrlCredentials url = chargepoint::SplitCredentials(QString::fromUtf8(text.data(), int(size)));
    // What the log shows never carries the credentials.
    if (!url.bare.userInfo().isEmpty())
        std::abort();
    (void)chargepoint::StationIdOf(url.bare);
    return 0;
}
