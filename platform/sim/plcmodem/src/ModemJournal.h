// The modem host program's journal as the station's modem supervision reads it: numbered
// lines of one interface, written to a file that grows line by line. The numbering starts
// again when the host program restarts.
#pragma once

#include <cstdint>
#include <string>

namespace plcmodem {

class CModemJournal
{
public:
    // hostInterface: the station's interface the lines name; modemMac: the modem's own address.
    CModemJournal(std::string path, std::string hostInterface, std::string modemMac);
    ~CModemJournal();
    CModemJournal(const CModemJournal&) = delete;
    CModemJournal& operator=(const CModemJournal&) = delete;

    bool Open();
    // The boot loader has loaded the firmware: the modem resets.
    bool ResetStarted();
    // The firmware runs: the modem is up.
    bool FirmwareRunning();
    // The host program starts again: numbering from 1, then the boot loader's line.
    bool HostRestarted();

private:
    bool write(const std::string& address, const std::string& text);

    std::string m_path;
    std::string m_interface;
    std::string m_mac;
    int m_fd = -1;
    uint64_t m_index = 0;
};

} // namespace plcmodem
