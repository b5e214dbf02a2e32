#pragma once
// One form for every listener's hold test: many clients that leave mid-request, slow clients
// that stop mid-request and stay, and complete requests, against a server on 127.0.0.1; the
// test then checks what the server holds afterwards (resident set, connections), not a time.

#include <functional>
#include <string>

namespace stationtest {

struct SoakPlan
{
    int port = 0;
    // Instead of 127.0.0.1: an IPv6 address, with the interface a link-local one is reached on.
    std::string ipv6Address;
    std::string ipv6Interface;
    // The first bytes of a request, never finished.
    std::string partial;
    // Instead of sending `partial`: begins a request on the connected descriptor and stops
    // (a TLS handshake, then part of a header); false when it could not.
    std::function<bool(int fd)> begin;
    // One whole exchange on a fresh connected descriptor (the helper closes it): true when
    // the answer was right.
    std::function<bool(int fd)> complete;
    int halfOpen = 10000;
    // Half-open clients open at once before they go (beyond a server's connection limit the
    // rest are refused: 1 has each one served).
    int halfOpenBatch = 200;
    int slow = 1000;
    int completeRequests = 10000;
    // How long a slow client may wait for the server to drop it (the server's header time-out
    // and some slack); a client still open then counts as held.
    int slowDropWithinMs = 30000;
};

struct SoakResult
{
    int halfOpenSent = 0;   // half-open clients that connected and sent their bytes
    int slowDropped = 0;    // slow clients the server closed
    int slowHeld = 0;       // slow clients still open when the wait ended
    int completeAnswered = 0;
};

// Runs the three kinds one after the other. Clients go in batches so that the test binary
// keeps within its descriptors.
SoakResult soakListener(const SoakPlan& plan);

// The same plan with `clients` of each kind: a warm-up, so that what the first requests
// allocate for good is not counted as what clients hold.
SoakPlan warmUpOf(const SoakPlan& plan, int clients);

// The checks of every hold test: each half-open client got its bytes out, no slow client is
// still held, each complete request was answered (as gtest expectations).
void expectSoakServed(const SoakPlan& plan, const SoakResult& result);

// The resident set grew by less than boundKiB (a gtest expectation, the figures printed).
// Not checked in a sanitizer build: its quarantine of freed memory and its shadow memory
// grow the resident set by design.
void expectResidentGrowthBelow(long beforeKiB, long afterKiB, long boundKiB);

// A blocking TCP connection to 127.0.0.1:port with a receive time-out; -1 when refused.
int connectLoopbackTcp(int port, int receiveTimeoutMs = 5000);

} // namespace stationtest
