/*
 * Puts a listening server under load from badly behaved and normal clients and counts how it
 * copes. soakListener() runs three phases in turn: clients that leave in the middle of a request,
 * clients that stall until the server drops them, and complete exchanges. The connections come
 * from connectWithin(), which bounds the connect time, and the counts go into a SoakResult that
 * expectSoakServed() compares with the plan. A smaller plan from warmUpOf() can be run first,
 * before memory is measured.
 */
#include "stationtest/ListenerSoak.h"
#include "stationtest/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <vector>

namespace stationtest {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Connects without blocking on a full backlog: -1 when not connected within the time.
int connectWithin(const SoakPlan& plan, int timeoutMs)
{
    const bool ipv6 = !plan.ipv6Address.empty();
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_storage storage{};
    socklen_t length = sizeof(sockaddr_in);
    if (ipv6) {
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(std::uint16_t(plan.port));
        ::inet_pton(AF_INET6, plan.ipv6Address.c_str(), &address.sin6_addr);
        // An IPv6 link-local address is ambiguous without its interface; scope 0 leaves the choice
        // open for other addresses.
        address.sin6_scope_id = plan.ipv6Interface.empty() ? 0 : ::if_nametoindex(plan.ipv6Interface.c_str());
        length = sizeof address;
    } else {
        reinterpret_cast<sockaddr_in&>(storage) = loopback(plan.port);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        // A connect under way shows its outcome by the socket becoming writable, and that happens
        // on refusal too. SO_ERROR tells the two apart: only 0 means connected.
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || ::poll(&entry, 1, timeoutMs) != 1
            || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Back to blocking: the non-blocking mode served the connect only, and sendAll() relies on
    // send waiting for room.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
        // turns a connection closed by the server into a plain error instead of a SIGPIPE that
        // would end the test.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// Waits until the server ended each connection (end of stream or reset); the ones it did
// are closed and taken out. Bytes the server sends before its end are read and dropped.
void awaitDrops(std::vector<int>& open, int& dropped, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!open.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Time is up: the connections left in open are the ones the server still holds, and the
        // caller has to close them.
        if (left.count() <= 0)
            return;
        std::vector<pollfd> entries;
        for (int fd : open)
            entries.push_back(pollfd{fd, POLLIN, 0});
        // Waits at most a second at a time, then works out the remaining time anew. A time-out or
        // an interrupted poll just leads to the next round.
        if (::poll(entries.data(), entries.size(), int(std::min<long long>(left.count(), 1000))) <= 0)
            continue;
        std::vector<int> still;
        for (const pollfd& entry : entries) {
            if (!entry.revents) {
                still.push_back(entry.fd);
                continue;
            }
            char sink[4096];
            const ssize_t n = ::recv(entry.fd, sink, sizeof sink, MSG_DONTWAIT);
            // Data or a passing condition keeps the connection in the list. A return of 0 is the
            // end of the stream and any other error, such as a reset, also counts as dropped.
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) {
                still.push_back(entry.fd);
                continue;
            }
            ::close(entry.fd);
            ++dropped;
        }
        open.swap(still);
    }
}

// A blocking connection with a receive time-out, for whole exchanges.
int connectForExchange(const SoakPlan& plan, int receiveTimeoutMs)
{
    const int fd = connectWithin(plan, 5000);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Seconds and microseconds are separate: 2500 ms becomes 2 s and 500000 us.
    timeval limit{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

} // namespace

// The caller owns the returned descriptor; -1 means that there was no connection within five
// seconds.
int connectLoopbackTcp(int port, int receiveTimeoutMs)
{
    SoakPlan plan;
    plan.port = port;
    return connectForExchange(plan, receiveTimeoutMs);
}

SoakResult soakListener(const SoakPlan& plan)
{
    SoakResult result;
    // STATION_SOAK_TRACE=1: each phase's length on stderr, to see where a slow run spends it.
    const bool trace = qEnvironmentVariableIsSet("STATION_SOAK_TRACE");
    QElapsedTimer phase;
    phase.start();
    const auto mark = [&](const char* name) {
        if (trace)
            std::fprintf(stderr, "[soak] %s: %lld ms\n", name, phase.restart());
    };
    // Half-open: the request is cut short and the client goes at once.
    for (int done = 0; done < plan.halfOpen;) {
        std::vector<int> batch;
        // At least one per batch: with a batch size of 0 the inner loop would never advance done
        // and the outer one would not end.
        for (int i = 0; i < std::max(1, plan.halfOpenBatch) && done < plan.halfOpen; ++i, ++done) {
            const int fd = connectWithin(plan, 2000);
            if (fd < 0)
                continue;
            if (plan.begin ? plan.begin(fd) : sendAll(fd, plan.partial))
                ++result.halfOpenSent;
            batch.push_back(fd);
        }
        for (int fd : batch)
            ::close(fd);
    }
    mark("half-open");
    // Slow: all at once, each stops after its first bytes and waits for the server to end it.
    std::vector<int> slow;
    for (int i = 0; i < plan.slow; ++i) {
        const int fd = connectWithin(plan, 2000);
        if (fd < 0)
            continue;
        if (plan.begin)
            plan.begin(fd);
        else
            sendAll(fd, plan.partial);
        slow.push_back(fd);
    }
    const int opened = int(slow.size());
    mark("slow opened");
    awaitDrops(slow, result.slowDropped, plan.slowDropWithinMs);
    // What awaitDrops() left over. With 50 planned, 48 opened and 45 ended by the server, slowHeld
    // is 3 and slowDropped 45 + 2 = 47.
    result.slowHeld = int(slow.size());
    result.slowDropped += plan.slow - opened; // never let in: nothing held
    for (int fd : slow)
        ::close(fd);
    mark("slow dropped");
    // Complete requests, one connection each.
    for (int i = 0; i < plan.completeRequests; ++i) {
        const int fd = connectForExchange(plan, 5000);
        if (fd < 0)
            continue;
        // Without a complete callback no request counts as answered, though the connections are
        // still made.
        if (plan.complete && plan.complete(fd))
            ++result.completeAnswered;
        ::close(fd);
    }
    mark("complete");
    return result;
}

// Keeps everything but the three counts, which are capped, never raised: with clients at 5, 200
// becomes 5 and 0 stays 0.
SoakPlan warmUpOf(const SoakPlan& plan, int clients)
{
    SoakPlan warmUp = plan;
    warmUp.halfOpen = std::min(plan.halfOpen, clients);
    warmUp.slow = std::min(plan.slow, clients);
    warmUp.completeRequests = std::min(plan.completeRequests, clients);
    return warmUp;
}

void expectSoakServed(const SoakPlan& plan, const SoakResult& result)
{
    EXPECT_EQ(result.halfOpenSent, plan.halfOpen);
    // Clients that were never let in do not fail this check, as they hold nothing.
    EXPECT_EQ(result.slowHeld, 0);
    EXPECT_EQ(result.completeAnswered, plan.completeRequests);
}

void expectResidentGrowthBelow(long beforeKiB, long afterKiB, long boundKiB)
{
    std::printf("resident %ld KiB before, %ld KiB after (bound: %ld KiB more)\n", beforeKiB, afterKiB, boundKiB);
    // The figures are printed in any case, but under a sanitizer, whose own memory use distorts
    // them, nothing is asserted.
    if (residentBoundsUnchecked()) {
        std::printf("resident bound not checked under a sanitizer\n");
        return;
    }
    // The bound itself is already too much: from 20000 to 20900 KiB passes a bound of 1000, to
    // 21000 does not.
    EXPECT_LT(afterKiB - beforeKiB, boundKiB) << beforeKiB << " KiB before, " << afterKiB << " KiB after";
}

} // namespace stationtest
