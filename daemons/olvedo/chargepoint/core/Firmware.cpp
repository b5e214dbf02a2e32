#include "core/Firmware.h"

namespace cp16 {

namespace {
enum FirmwareStatus : int { Downloaded = 0, DownloadFailed, Downloading, Idle, InstallationFailed, Installing, Installed };
constexpr int kNone = -1;
} // namespace

int FirmwareStatusFor(unsigned int updateState)
{
    static const int table[] = {
        Idle,               // 0 Idle
        Downloaded,         // 1 Extracting
        kNone,              // 2 Verifying
        kNone,              // 3 Verified
        Installing,         // 4 Flashing Comm Controller
        Installing,         // 5 Prepare Power Controller Update
        Installing,         // 6 Flashing Power Controller
        InstallationFailed, // 7 Failed
        kNone,              // 8 ComUpdateFinished
        kNone,              // 9 PwrUpdateFinished
        Downloading,        // 10 Downloading
        DownloadFailed,     // 11 Downloading Failed
        kNone,              // 12 Update available for install
        Installed,          // 13 Update successful
        kNone,              // 14 PostponedByCharging
        kNone,              // 15 Download available
        kNone,              // 16 ExtractionFinished
    };
    return updateState < sizeof(table) / sizeof(table[0]) ? table[updateState] : Idle;
}

} // namespace cp16
