#include "ModemJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace plcmodem {

namespace {
// The boot loader answers on the modem's local address before its firmware runs.
const char kBootAddress[] = "00:B0:52:00:00:01";
const char kFirmware[] = "MAC-QCA7005-3.2.0.01-01-20200101-CS";
} // namespace

CModemJournal::CModemJournal(std::string path, std::string hostInterface, std::string modemMac)
    : m_path(std::move(path)), m_interface(std::move(hostInterface)), m_mac(std::move(modemMac))
{
}

CModemJournal::~CModemJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CModemJournal::Open()
{
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

bool CModemJournal::ResetStarted()
{
    return write(kBootAddress, "BootLoader is running")
           && write(kBootAddress, "Write /lib/firmware/qca/QCA700x.nvm (1) (1a2b:3c4d)");
}

bool CModemJournal::FirmwareRunning()
{
    return write(m_mac, std::string(kFirmware) + " is running");
}

bool CModemJournal::HostRestarted()
{
    m_index = 0;
    return ResetStarted();
}

bool CModemJournal::write(const std::string& address, const std::string& text)
{
    // One write per line: a reader that follows the file never sees half of one.
    const std::string line = std::to_string(++m_index) + ' ' + m_interface + ' ' + address + ' ' + text + '\n';
    return m_fd >= 0 && ::write(m_fd, line.data(), line.size()) == ssize_t(line.size());
}

} // namespace plcmodem
