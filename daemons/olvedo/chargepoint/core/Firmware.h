#pragma once
// The system controller's update states as the CSMS sees them.

namespace cp16 {

// The update states the charge point acts on.
enum UpdateState : unsigned int {
    UpdateFailed = 7,
    UpdateDownloading = 10,
    UpdateDownloadingFailed = 11,
    UpdateSuccessful = 13,
};

// The FirmwareStatus index (0 Downloaded ... 6 Installed) reported for an update state; -1
// for the states the CSMS is not told about. States beyond the table read as Idle.
int FirmwareStatusFor(unsigned int updateState);

} // namespace cp16
