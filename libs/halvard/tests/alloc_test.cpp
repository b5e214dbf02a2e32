// Allocations of the library per message: once a session has run, a further AC session
// allocates nothing beyond the buffers the entity and protocol object keep.

#include "SessionSupport.h"
#include "SilentEnvironment.h"
#include "halvard/VV2GTPEntity.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Replaces the global allocation functions with counting ones and replays captured AC requests
// through one entity, three rounds in a row. The two atomics link both halves: the test raises the
// flag around a single call, and operator new adds to the counter while the flag is up. The
// station's callbacks run inside that call, so their work is measured along with the library's.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

} // namespace

// Counts every allocation of the binary while a test asks for it.
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // has to return a usable pointer even for size zero.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwarding means an array allocation is counted once, in the scalar form.
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using halvardtest::Bytes;
using halvardtest::fromHex;

struct Request
{
    std::string name;
    VV2GRawMessage framed;
};

std::vector<Request> capturedRequests()
{
    std::vector<Request> requests;
    for (const auto& v : halvardtest::vectors()["vectors"]) {
        if (v["capture"] != "ISO-2_AC_DS5366" || v["direction"] != "EV->EVSE")
            continue;
        const Bytes exi = fromHex(v["exi_hex"].get<std::string>());
        const Bytes framed = halvardtest::frame(exi);
        Request r{v["message"].get<std::string>(), {}};
        r.framed.count = uint32_t(framed.size());
        std::copy(framed.begin(), framed.end(), r.framed.data);
        requests.push_back(r);
    }
    return requests;
}

// Sends every response to nowhere and counts the responses; reads the request's texts
// inside the indications, as an application does.
class CountingStation : public StationEnvironment
{
public:
    int sent = 0;
    int textsRead = 0;
    // A member buffer, so that reading a text adds no allocation of the station's own to the
    // count.
    char text[128];

    void IndSupportedAppProtocol(int) override
    {
        textsRead += entity->SCC_GetSupportedAppProtocolReqNamespace(0, text, sizeof text);
    }
    void IndSessionSetup(uint64_t sid, const char* evccId) override
    {
        textsRead += entity->SCC_GetSessionSetupReqEVID(text, sizeof text);
        StationEnvironment::IndSessionSetup(sid, evccId);
    }
    void IndChargeParameterDiscoveryAC(uint64_t sid, double e, uint32_t departure, int unit) override
    {
        // Adds 1 for a result of zero or more, whereas the two indications above add the getter's
        // return value itself.
        textsRead += entity->SCC_GetChargingMode(text, sizeof text) >= 0;
        StationEnvironment::IndChargeParameterDiscoveryAC(sid, e, departure, unit);
    }
    void IndSessionStop(uint64_t sid) override
    {
        textsRead += entity->SCC_GetChargingSession(text, sizeof text) >= 0;
        StationEnvironment::IndSessionStop(sid);
    }
    int SendV2GMessage(VV2GRawMessage* message, bool onConnection) override
    {
        ++sent;
        return StationEnvironment::SendV2GMessage(message, onConnection);
    }
};

TEST(Allocations, AcSessionAllocatesNothingPerMessageOnceItRan)
{
    const std::vector<Request> requests = capturedRequests();
    ASSERT_EQ(requests.size(), 10u);
    CountingStation station;
    VV2GTPEntity entity{&station, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};
    // The entity takes the station's address and the station needs the entity's, so this link can
    // only be closed after both exist.
    station.entity = &entity;
    station.presetSessionId = 0x0899A6647929A1B0ull;

    // The first session sets up the protocol object and the values it keeps.
    for (int round = 0; round < 3; ++round) {
        station.sent = 0;
        for (const Request& r : requests) {
            // Rounds 0 and 1 only warm up; round 2 is measured.
            const bool counting = round == 2;
            g_allocations = 0;
            g_counting = counting;
            const bool received = entity.Receive(&r.framed, ReceiveSocketV2GTP);
            // Counting stops before the assertions, because building their messages may allocate.
            // The result is kept in a variable for the same reason.
            g_counting = false;
            ASSERT_TRUE(received) << r.name;
            if (counting) {
                EXPECT_EQ(g_allocations.load(), 0) << r.name;
            }
        }
        ASSERT_EQ(station.sent, 10) << round;
        // Unlike sent, textsRead is not reset, so the four texts of each round add up to 4, 8 and
        // 12.
        ASSERT_EQ(station.textsRead, 4 * (round + 1)) << round;
        ASSERT_EQ(entity.SCC_GetProtocolState(), 0);
    }
}

} // namespace
