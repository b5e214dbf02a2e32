// The entity under its guard from several threads, and supervisors deleted by their own sink;
// built with ThreadSanitizer and with AddressSanitizer (the library compiled in).

#include "SilentEnvironment.h"
#include "VectorsFile.h"

#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes framed(const std::string& hex, uint16_t type = 0x8001)
{
    Bytes payload;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        payload.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    Bytes out{0x01, 0xFE, uint8_t(type >> 8), uint8_t(type), 0, 0, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<Bytes> capturedSession()
{
    std::ifstream in(norrowtest::vectorsFile());
    const auto vectors = nlohmann::json::parse(in, nullptr, false);
    std::vector<Bytes> out;
    if (vectors.is_object())
        for (const auto& v : vectors["vectors"])
            if (v["capture"] == "ISO-2_AC_DS5366" && v["direction"] == "EV->EVSE")
                out.push_back(framed(v["exi_hex"].get<std::string>()));
    return out;
}

struct Sink : VV2GTPEntity::ISupervisorSink
{
    std::function<void(long)> action;
    std::atomic<int> fired{0};
    void OnTimerEvent(long event) override
    {
        ++fired;
        if (action)
            action(event);
    }
};

} // namespace

TEST(Guard, FourThreadsThroughTheGuard)
{
    const std::vector<Bytes> session = capturedSession();
    ASSERT_EQ(session.size(), 10u);
    StationEnvironment app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5});
    app.entity = &entity;
    app.presetSessionId = 0x0899A6647929A1B0ull;
    Sink sink;
    {
        VV2GTPLock lock(entity);
        entity.CreateSupervisor(1, 20, sink);
    }
    std::atomic<bool> done{false};
    const auto send = [&](const Bytes& bytes, ReceiveSocketType socket) {
        VV2GRawMessage m{};
        std::copy(bytes.begin(), bytes.end(), m.data);
        m.count = uint32_t(bytes.size());
        VV2GTPLock lock(entity);
        return entity.Receive(&m, socket);
    };
    std::thread v2g([&] {
        for (int round = 0; round < 20; ++round)
            for (const Bytes& message : session)
                send(message, ReceiveSocketV2GTP);
        done = true;
    });
    std::thread timer([&] {
        // At least the supervisor's period, however the threads are scheduled.
        for (int tick = 0; !done || tick < 5; ++tick) {
            VV2GTPLock lock(entity);
            entity.MainFunction(10);
        }
    });
    std::thread discovery([&] {
        const Bytes request{0x01, 0xFE, 0x90, 0x00, 0, 0, 0, 2, 0x10, 0x00};
        while (!done)
            send(request, ReceiveSocketDiscovery);
    });
    std::thread application([&] {
        while (!done) {
            VV2GTPLock lock(entity);
            const uint64_t sid = entity.SCC_GetSessionId();
            entity.SCC_SetRCD(sid, false, true);
            entity.SCC_GetProtocolState();
        }
    });
    for (std::thread* t : {&v2g, &timer, &discovery, &application})
        t->join();
    EXPECT_EQ(app.stops.load(), 20);
    EXPECT_GE(sink.fired.load(), 1);
}

TEST(Guard, SessionDeletedByItsOwnTimerLeavesNoDanglingEntry)
{
    StationEnvironment app;
    VV2GTPEntity entity(&app, AF_INET6, "fe80::1", EvseIdType{}, {});
    Sink sink;
    auto* before = entity.CreateSupervisor(1, 10, sink);
    auto* own = entity.CreateSupervisor(2, 10, sink);
    auto* other = entity.CreateSupervisor(3, 20, sink);
    sink.action = [&](long event) {
        if (event != 2)
            return;
        for (VV2GTPEntity::TimeSupervisor* s : {own, before, other}) {
            entity.RemoveSupervisor(s);
            delete s;
        }
    };
    for (int i = 0; i < 5; ++i)
        entity.MainFunction(10);
    EXPECT_EQ(sink.fired.load(), 1);
}
