// One vehicle run: SECC discovery on the interface, the connection, the session with its
// control-pilot hook, signals and the overall time limit.
#pragma once

#include <string>
#include <vector>

namespace evsim {

struct Options
{
    std::string iface;
    bool tls = false;
    std::string caFile;
    int chargeSeconds = 10;
    std::string onState; // the hook: /bin/sh -c '<onState> C' and '<onState> B'
    int timeoutSeconds = 0; // 0: no overall limit
    bool verbose = false;
    // Instead of the session: these bytes once connected, then the wait for the SECC to end
    // the connection (a test's malformed frame).
    std::vector<uint8_t> hostileBytes;
};

// SDP: the standard's 50 requests, 250 ms apart; the hook's bound.
constexpr int kSdpAttempts = 50;
constexpr int kSdpWaitMs = 250;
constexpr int kConnectMs = 5000;
constexpr int kHookMs = 10000;

// Runs the session; the exit status: 0 complete, 1 failed.
int run(const Options& options);

} // namespace evsim
