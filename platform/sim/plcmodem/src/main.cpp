// plcmodem: the station's powerline modem on one port of the local run's bridge. Answers the
// station's and the vehicle's HomePlug management messages and writes the host program's
// journal lines the station's modem supervision waits for.

#include "ModemJournal.h"
#include "plcmodem/PlcModem.h"

#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// The defaults named here repeat those in main and in Options; a change to one needs the same
// change here. The text goes to stdout for --help and to stderr after a usage error.
const char kUsage[] =
    "usage: plcmodem --station MAC [options]\n"
    "The station's powerline modem on a network interface: answers key, link-status and\n"
    "amplitude-map requests and turns every vehicle's sound into an attenuation profile for the\n"
    "station. The link is up while the vehicle's key is the one the station set last.\n"
    "\n"
    "  --station MAC            the station's address (attenuation profiles go there)\n"
    "  --interface NAME         the modem's port (default plc0)\n"
    "  --station-interface NAME the station's interface the journal lines name (default eth1)\n"
    "  --journal FILE           where the host program's journal lines go\n"
    "                           (default $STATION_PLC_JOURNAL; none when both are unset)\n"
    "  --attenuation N          every group of a profile, in dB (default 20)\n"
    "  --boot-ms N              how long a reset takes until the firmware runs (default 4000)\n"
    "  --help                   this text\n"
    "\n"
    "Signals: SIGUSR1 resets the modem (its link goes down, the journal shows the reset and,\n"
    "--boot-ms later, the running firmware); SIGHUP restarts the host program (its line numbers\n"
    "start again); SIGTERM and SIGINT stop it.\n";

// Exactly six conversions must succeed. Five groups give 5, and a trailing character is caught by
// the last conversion and gives 7, so both are refused. The address is written only on success.
bool parseMac(const char* text, plcmodem::Mac& mac)
{
    unsigned b[6];
    char tail;
    if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = uint8_t(b[i]);
    return true;
}

bool parseNumber(const char* text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Refuses overflow (errno), text without digits (end == text), trailing characters such as in
    // "20x", and values above max. "-1" wraps to the largest unsigned long and fails the range
    // check.
    if (errno || end == text || *end || value > max)
        return false;
    out = value;
    return true;
}

std::string interfaceMac(const std::string& name)
{
    // The ioctl only needs some socket to ask through; nothing is sent on this one.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    // Six pairs of digits and five colons make 17 characters, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

// Returns 2, the exit status of a wrong command line; main returns 1 when the interface, the
// journal or the socket fails.
int usageError(const char* what)
{
    std::fprintf(stderr, "plcmodem: %s\n%s", what, kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    plcmodem::Options options;
    bool haveStation = false;
    std::string interface = "plc0";
    std::string stationInterface = "eth1";
    // Read before the options, so --journal overrides the environment.
    const char* fromEnvironment = std::getenv("STATION_PLC_JOURNAL");
    std::string journalPath = fromEnvironment ? fromEnvironment : "";
    unsigned long bootMs = 4000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Options other than --help take a value, so this check comes before the name is looked
        // at: an unknown option at the very end is reported as missing its value.
        if (i + 1 >= argc)
            return usageError(("missing value of " + arg).c_str());
        const char* value = argv[++i];
        unsigned long number = 0;
        if (arg == "--station") {
            if (!parseMac(value, options.station))
                return usageError("--station takes an address like 02:00:00:00:00:5e");
            haveStation = true;
        } else if (arg == "--interface") {
            interface = value;
        } else if (arg == "--station-interface") {
            stationInterface = value;
        } else if (arg == "--journal") {
            journalPath = value;
        } else if (arg == "--attenuation") {
            if (!parseNumber(value, 255, number))
                return usageError("--attenuation takes 0 to 255");
            options.attenuation = uint8_t(number);
        } else if (arg == "--boot-ms") {
            if (!parseNumber(value, 600000, number))
                return usageError("--boot-ms takes 0 to 600000");
            bootMs = number;
        } else {
            return usageError(("unknown option " + arg).c_str());
        }
    }
    if (!haveStation)
        return usageError("--station is required");

    // Signals are taken one at a time by this thread; the modem's thread never sees them.
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGUSR1, SIGHUP, SIGTERM, SIGINT})
        sigaddset(&handled, s);
    // Must come before modem.Start, since a new thread inherits the signal mask of its creator.
    // Blocked signals stay pending until the loop below takes them, and repeats of one that is
    // already pending merge into one.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);

    // Checked before the journal is opened, so a wrong interface name does not leave a new journal
    // file behind.
    const std::string modemMac = interfaceMac(interface);
    if (modemMac.empty()) {
        std::fprintf(stderr, "plcmodem: no interface %s\n", interface.c_str());
        return 1;
    }
    std::unique_ptr<plcmodem::CModemJournal> journal;
    if (!journalPath.empty()) {
        journal = std::make_unique<plcmodem::CModemJournal>(journalPath, stationInterface, modemMac);
        if (!journal->Open()) {
            std::fprintf(stderr, "plcmodem: cannot write %s: %s\n", journalPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    plcmodem::CPlcModem modem(interface, options);
    if (!modem.Start()) {
        std::fprintf(stderr, "plcmodem: cannot open %s: %s\n", interface.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("plcmodem: modem %s on %s, journal %s\n", modemMac.c_str(), interface.c_str(),
                journalPath.empty() ? "none" : journalPath.c_str());
    // Stdout is fully buffered when it goes to a file, so without the flush a reader of that file
    // would not see the line while the program runs.
    std::fflush(stdout);

    // Powered up: the boot loader loads the firmware, which then runs.
    bool booting = journal && journal->ResetStarted();
    // Splits milliseconds into seconds and nanoseconds: 1500 gives 1 s and 500000000 ns.
    timespec bootLeft{time_t(bootMs / 1000), long(bootMs % 1000) * 1000000L};
    if (journal && bootMs == 0) {
        journal->FirmwareRunning();
        booting = false;
    }
    for (;;) {
        siginfo_t info{};
        // The wait has a time limit only while a boot is under way. When it passes without a
        // signal, the call fails with EAGAIN and the firmware line is due.
        const int s = booting ? sigtimedwait(&handled, &info, &bootLeft) : sigwaitinfo(&handled, &info);
        if (s < 0 && errno == EAGAIN) {
            // Only the timed wait reports EAGAIN, and booting is true only with a journal, so the
            // pointer is set here.
            journal->FirmwareRunning();
            booting = false;
            continue;
        }
        if (s < 0)
            continue; // EINTR
        if (s == SIGTERM || s == SIGINT)
            break;
        // Both SIGUSR1 and SIGHUP clear the keys, with or without a journal. This comes before the
        // journal lines, so whoever sees the reset there finds the link already down.
        modem.Reset();
        std::printf("plcmodem: %s\n", s == SIGUSR1 ? "reset" : "host program restarted");
        std::fflush(stdout);
        if (!journal)
            continue;
        booting = s == SIGUSR1 ? journal->ResetStarted() : journal->HostRestarted();
        // A signal during a boot starts the full boot time again, so the interrupted boot gets no
        // firmware line of its own.
        bootLeft = timespec{time_t(bootMs / 1000), long(bootMs % 1000) * 1000000L};
        if (bootMs == 0) {
            journal->FirmwareRunning();
            booting = false;
        }
    }
    modem.Stop();
    return 0;
}
