// The update states as the CSMS sees them.

#include "core/Firmware.h"

#include <gtest/gtest.h>

TEST(FirmwareStatus, EveryUpdateStateHasItsReport)
{
    // FirmwareStatus indexes: 0 Downloaded, 1 DownloadFailed, 2 Downloading, 3 Idle,
    // 4 InstallationFailed, 5 Installing, 6 Installed; -1 nothing is reported.
    const int expected[] = {3, 0, -1, -1, 5, 5, 5, 4, -1, -1, 2, 1, -1, 6, -1, -1, -1};
    for (unsigned int state = 0; state < sizeof(expected) / sizeof(expected[0]); ++state)
        EXPECT_EQ(cp16::FirmwareStatusFor(state), expected[state]) << state;
    // States the table does not know read as Idle.
    EXPECT_EQ(cp16::FirmwareStatusFor(17), 3);
    EXPECT_EQ(cp16::FirmwareStatusFor(0xffffffffu), 3);
}
