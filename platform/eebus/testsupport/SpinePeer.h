#pragma once
// A scripted remote SPINE device for tests: it sits behind a loopback connection of the
// link, sends datagram texts written by hand and reads what the link sends with a JSON
// parser of its own, never with the stack's.

#include "zez/zez_loopback.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace eebustest {

using json = nlohmann::json;

// The value of an element of a SPINE record (an array of one-member objects); null if absent.
const json* element(const json& record, const std::string& name);
// Header and first command of a datagram text's JSON; null when absent.
const json* header(const json& datagram);
const json* command(const json& datagram);
std::string classifier(const json& datagram);
uint64_t msgCounter(const json& datagram);
// The name and the value of the command's data element (the one that is not "function" or "filter").
std::string dataName(const json& datagram);
const json* data(const json& datagram);

// Error number and description of a result; -1 and "no result" for anything else.
std::pair<int, std::string> resultOf(const std::optional<json>& answer);

// The description of the station's device: a smart charging station at that address.
zez_datagram::NetworkManagementDeviceDescriptionData chargingStationDescription(const std::string& device);

class SpinePeer
{
public:
    SpinePeer(std::string connectionId, std::shared_ptr<zez_spine::TransportConnectionHandler> handler,
              std::string device);

    const std::string& device() const { return m_device; }
    const std::string& connectionId() const { return m_id; }
    void open();
    void close();
    void sendText(const std::string& text);
    // A datagram text from this device's feature to the station's, with a fresh message
    // counter (returned through counter) and, for an answer, the reference.
    std::string datagram(const std::string& cls, const std::string& sourceEntityFeature,
                         const std::string& destination, const std::string& cmd, uint64_t* counter = nullptr,
                         std::optional<uint64_t> reference = std::nullopt);

    // The first received datagram that matches and was not taken yet; taken now. Waits up to
    // timeoutMs.
    std::optional<json> waitFor(const std::function<bool(const json&)>& match, int timeoutMs = 5000);
    // The station's answer (reply or result) to the datagram sent with that message counter.
    std::optional<json> answerTo(uint64_t counter, int timeoutMs = 3000);
    // Waits for the station's read of data element `name` and answers it with the reply cmd.
    bool answerRead(const std::string& name, const std::string& replyCmd, int timeoutMs = 5000);
    std::vector<json> received() const;
    std::size_t receivedCount() const;

private:
    void onText(const std::string& text);

    const std::string m_id;
    const std::string m_device;
    std::shared_ptr<zez_spine::LoopbackConnection> m_connection;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<json> m_received;
    std::vector<bool> m_used;
    uint64_t m_counter = 1000;
};

} // namespace eebustest
