/*
 * Plays the remote side of a SPINE conversation over a loopback connection. A test builds a
 * datagram text, sends it with its own message counter, and then waits for the answer that refers
 * to that counter. Incoming texts are parsed and appended to a list under the mutex, and waiting
 * calls scan that list and mark what they hand out. The free functions walk the JSON without
 * throwing on absent parts, so that predicates can run them over whatever has arrived.
 */
#include "SpinePeer.h"

namespace eebustest {

zez_datagram::NetworkManagementDeviceDescriptionData chargingStationDescription(const std::string& device)
{
    using namespace zez_datagram;
    NetworkManagementDeviceDescriptionData description;
    DeviceAddress address;
    address.setDevice(device);
    description.setDeviceAddress(address);
    description.setDeviceType(DeviceType::ChargingStation);
    description.setNetworkFeatureSet(NetworkManagementFeatureSet::smart);
    return description;
}

// A record such as [{"header":[]},{"payload":[]}] is searched item by item, and the first member
// with that name wins. The pointer leads into the record, so it is valid only as long as the
// record lives unchanged.
const json* element(const json& record, const std::string& name)
{
    if (!record.is_array())
        return nullptr;
    for (const json& item : record) {
        if (item.is_object()) {
            const auto it = item.find(name);
            if (it != item.end())
                return &*it;
        }
    }
    return nullptr;
}

const json* header(const json& datagram)
{
    const auto it = datagram.find("datagram");
    return it == datagram.end() ? nullptr : element(*it, "header");
}

// The path is datagram, payload, cmd, then the first entry. That entry is again a record, for
// example [{"function":"x"},{"y":[]}], and further commands in the same datagram are ignored.
const json* command(const json& datagram)
{
    const auto it = datagram.find("datagram");
    if (it == datagram.end())
        return nullptr;
    const json* payload = element(*it, "payload");
    const json* cmds = payload ? element(*payload, "cmd") : nullptr;
    return cmds && cmds->is_array() && !cmds->empty() ? &cmds->front() : nullptr;
}

std::string classifier(const json& datagram)
{
    const json* h = header(datagram);
    const json* c = h ? element(*h, "cmdClassifier") : nullptr;
    return c && c->is_string() ? c->get<std::string>() : std::string();
}

// 0 stands for a missing or non-integer counter, so a caller cannot tell it from a real 0.
uint64_t msgCounter(const json& datagram)
{
    const json* h = header(datagram);
    const json* c = h ? element(*h, "msgCounter") : nullptr;
    return c && c->is_number_unsigned() ? c->get<uint64_t>() : 0;
}

std::string dataName(const json& datagram)
{
    const json* cmd = command(datagram);
    if (!cmd)
        return {};
    for (const json& item : *cmd) {
        for (auto it = item.begin(); it != item.end(); ++it) {
            if (it.key() != "function" && it.key() != "filter")
                return it.key();
        }
    }
    return {};
}

const json* data(const json& datagram)
{
    const json* cmd = command(datagram);
    const std::string name = dataName(datagram);
    return cmd && !name.empty() ? element(*cmd, name) : nullptr;
}

// The callback captures this, so the peer must outlive any delivery by the connection. The handler
// is the receiving end for what the peer sends.
SpinePeer::SpinePeer(std::string connectionId, std::shared_ptr<zez_spine::TransportConnectionHandler> handler,
                     std::string device)
    : m_id(std::move(connectionId)), m_device(std::move(device))
{
    m_connection = std::make_shared<zez_spine::LoopbackConnection>(m_id, std::move(handler),
                                                                   [this](const std::string& text) { onText(text); });
}

void SpinePeer::open()
{
    m_connection->open();
}

void SpinePeer::close()
{
    m_connection->closeConnection();
}

void SpinePeer::sendText(const std::string& text)
{
    m_connection->deliver(text);
}

// sourceEntityFeature and destination are comma-separated members placed inside an array, such as
// {"entity":[0]},{"feature":0}; the source gets this device's address put in front, the
// destination nothing. cmd is one whole command, itself an array. The first call numbers its
// datagram 1001, since the counter is raised before use.
std::string SpinePeer::datagram(const std::string& cls, const std::string& sourceEntityFeature,
                                const std::string& destination, const std::string& cmd, uint64_t* counter,
                                std::optional<uint64_t> reference)
{
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        number = ++m_counter;
    }
    if (counter)
        *counter = number;
    std::string text = R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":")" +
                       m_device + R"("},)" + sourceEntityFeature + R"(]},{"addressDestination":[)" + destination +
                       R"(]},{"msgCounter":)" + std::to_string(number) + "}";
    if (reference)
        text += R"(,{"msgCounterReference":)" + std::to_string(*reference) + "}";
    text += R"(,{"cmdClassifier":")" + cls + R"("}]},{"payload":[{"cmd":[)" + cmd + "]}]}]}";
    return text;
}

void SpinePeer::onText(const std::string& text)
{
    // With exceptions off, text that is not JSON becomes a discarded value. It is still stored and
    // counted, but the helpers find no header or command in it.
    json parsed = json::parse(text, nullptr, false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Both lists grow together under one lock, because m_used[i] tells whether m_received[i]
        // was taken.
        m_received.push_back(std::move(parsed));
        m_used.push_back(false);
    }
    m_arrived.notify_all();
}

// The predicate runs with the mutex held, so it must not call methods of this peer that lock it,
// such as received(). The result is a copy, since a later arrival may move the stored elements.
std::optional<json> SpinePeer::waitFor(const std::function<bool(const json&)>& match, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        for (std::size_t i = 0; i < m_received.size(); ++i) {
            if (!m_used[i] && match(m_received[i])) {
                m_used[i] = true;
                return m_received[i];
            }
        }
        if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A datagram can arrive just as the deadline passes, so the list is scanned once more
            // before giving up.
            for (std::size_t i = 0; i < m_received.size(); ++i) {
                if (!m_used[i] && match(m_received[i])) {
                    m_used[i] = true;
                    return m_received[i];
                }
            }
            return std::nullopt;
        }
    }
}

std::optional<json> SpinePeer::answerTo(uint64_t counter, int timeoutMs)
{
    return waitFor(
        [&](const json& d) {
            const json* h = header(d);
            const json* reference = h ? element(*h, "msgCounterReference") : nullptr;
            return reference && *reference == counter;
        },
        timeoutMs);
}

// A result without an error number gives -2, which keeps it apart from -1 for no result at all.
std::pair<int, std::string> resultOf(const std::optional<json>& answer)
{
    if (!answer || classifier(*answer) != "result")
        return {-1, "no result"};
    const json* result = data(*answer);
    const json* number = result ? element(*result, "errorNumber") : nullptr;
    const json* text = result ? element(*result, "description") : nullptr;
    return {number ? number->get<int>() : -2, text ? text->get<std::string>() : std::string()};
}

bool SpinePeer::answerRead(const std::string& name, const std::string& replyCmd, int timeoutMs)
{
    const auto request = waitFor([&](const json& d) { return classifier(d) == "read" && dataName(d) == name; }, timeoutMs);
    if (!request)
        return false;
    // The reply goes from entity 0, feature 0 to the same place at the station, whatever the
    // request's addresses were. A read with counter 57 is answered with msgCounterReference 57.
    sendText(datagram("reply", R"({"entity":[0]},{"feature":0})",
                      R"({"entity":[0]},{"feature":0})", replyCmd, nullptr, msgCounter(*request)));
    return true;
}

// Includes datagrams already taken by waitFor.
std::vector<json> SpinePeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::size_t SpinePeer::receivedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

} // namespace eebustest
