// evsim: an ISO 15118-2 vehicle for tests and the local run. See README.md.

#include "Runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: evsim --iface IFNAME [--tls [--ca FILE]] [--charge-seconds N] [--on-state CMD]\n"
    "             [--timeout-s N] [--verbose] [--hostile-hex HEX]\n"
    "\n"
    "An ISO 15118-2 vehicle: SECC discovery on IFNAME (it needs an IPv6 link-local address;\n"
    "SLAC is done before, e.g. by plc-utils' pev), V2GTP over TCP or TLS 1.2, and an AC session\n"
    "with external payment from the handshake to SessionStop. One line per step on stdout.\n"
    "\n"
    "  --iface IFNAME        the interface towards the SECC\n"
    "  --tls                 ask for TLS and use it\n"
    "  --ca FILE             verify the SECC's certificate against FILE (PEM); without it the\n"
    "                        certificate is accepted and its subject printed\n"
    "  --charge-seconds N    ChargingStatus loop length (default 10; 0: until SIGTERM/SIGINT)\n"
    "  --on-state CMD        control-pilot hook: runs /bin/sh -c 'CMD C' when S2 closes and\n"
    "                        'CMD B' when it opens; a non-zero exit fails the session\n"
    "  --timeout-s N         fail when the session is not complete within N s (default: none)\n"
    "  --verbose             the EXI of every message in hex on stderr\n"
    "  --hostile-hex HEX     instead of the session: send these bytes once connected and wait\n"
    "                        for the SECC to end the connection (exit 0 when it does)\n"
    "  --help                this text\n"
    "\n"
    "Exit status: 0 session complete, 1 session failed, 2 bad arguments.\n";

bool number(const char* text, int* out)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > 1000000)
        return false;
    *out = int(value);
    return true;
}

int usage(const std::string& problem)
{
    std::fprintf(stderr, "evsim: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    evsim::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--tls") {
            options.tls = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--iface" && value) {
            options.iface = argv[++i];
        } else if (arg == "--ca" && value) {
            options.caFile = argv[++i];
        } else if (arg == "--on-state" && value) {
            options.onState = argv[++i];
        } else if (arg == "--charge-seconds") {
            if (!number(value, &options.chargeSeconds))
                return usage("--charge-seconds takes a number of seconds");
            ++i;
        } else if (arg == "--hostile-hex" && value) {
            const std::string hex = argv[++i];
            bool valid = !hex.empty() && hex.size() % 2 == 0;
            for (size_t at = 0; valid && at < hex.size(); at += 2) {
                const std::string pair = hex.substr(at, 2);
                char* end = nullptr;
                options.hostileBytes.push_back(uint8_t(std::strtoul(pair.c_str(), &end, 16)));
                valid = end == pair.c_str() + 2;
            }
            if (!valid)
                return usage("--hostile-hex takes bytes in hex");
        } else if (arg == "--timeout-s") {
            if (!number(value, &options.timeoutSeconds))
                return usage("--timeout-s takes a number of seconds");
            ++i;
        } else {
            return usage("unknown or incomplete argument: " + arg);
        }
    }
    if (options.iface.empty())
        return usage("--iface is required");
    if (!options.caFile.empty() && !options.tls)
        return usage("--ca needs --tls");
    return evsim::run(options);
}
