/*
 * Declares the state behind a device and its link: DeviceCore keeps the entity tree, the callback
 * and the way to the link, while LinkCore keeps the connections, the pending requests and the task
 * queue of its thread. An outgoing datagram goes from a feature through DeviceCore::link() to
 * LinkCore::send(). The device points to the link weakly and the link holds the device strongly,
 * so the two don't keep each other alive. Each class has a mutex of its own.
 */
#pragma once
// The shared insides of a device and of a link. Features and entities reach the link
// through their device's core; the link's thread works off everything that arrives.

#include "zez/zez_logging.h"
#include "zez/zez_spine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <thread>

namespace zez_spine::detail {

constexpr const char* kLogId = "SPINE";

// Gives its entities weak references to itself through weak_from_this(), so it has to be owned by
// a shared_ptr; otherwise the entities would get an empty reference.
class DeviceCore : public std::enable_shared_from_this<DeviceCore>
{
public:
    DeviceCore(const zez_datagram::NetworkManagementDeviceDescriptionData& description,
               DeviceCallbackInterface* callback);

    // Reads only the const description and takes no lock, so it may be called while other locks
    // are held.
    std::string deviceAddress() const { return m_description.getDeviceAddress().getDevice(); }
    const zez_datagram::NetworkManagementDeviceDescriptionData& description() const { return m_description; }

    void setPrimary(const std::shared_ptr<PrimaryDeviceInformationEntity>& entity);
    bool addEntity(const std::shared_ptr<Entity>& entity);
    bool removeEntity(const std::vector<uint32_t>& address);
    std::shared_ptr<PrimaryDeviceInformationEntity> primary() const;
    // Entity 0 first, then the others in the order they were added.
    std::vector<std::shared_ptr<Entity>> entities() const;
    std::vector<std::shared_ptr<Feature>> features() const;
    std::shared_ptr<Feature> findFeature(const std::vector<uint32_t>& entity, uint32_t feature) const;
    zez_datagram::NodeManagementDetailedDiscoveryData discovery() const;

    // Null once the device is closed. The pointer is raw and not owned, so its target has to
    // outlive its use.
    DeviceCallbackInterface* callback() const;
    void setLink(const std::weak_ptr<LinkCore>& link);
    std::shared_ptr<LinkCore> link() const;
    // Works one way: m_closed is not reset, and link() and callback() return null from then on.
    void close();
    bool closed() const;

private:
    const zez_datagram::NetworkManagementDeviceDescriptionData m_description;
    mutable std::mutex m_mutex;
    DeviceCallbackInterface* m_callback;
    std::shared_ptr<PrimaryDeviceInformationEntity> m_primary;
    // Without entity 0, which sits in m_primary; addEntity() refuses the address {0}.
    std::vector<std::shared_ptr<Entity>> m_entities;
    std::weak_ptr<LinkCore> m_link;
    bool m_closed = false;
};

class LinkCore : public TransportConnectionHandler, public std::enable_shared_from_this<LinkCore>
{
public:
    LinkCore();
    ~LinkCore() override;
    void start();
    void stop();

    void onTransportConnectionAdded(std::shared_ptr<TransportConnection> connection) override;
    void onDatagramReceived(const zez_datagram::Datagram& datagram, const std::string& connectionId) override;
    void onTransportConnectionClosed(const std::string& connectionId) override;

    void setDevice(const std::shared_ptr<DeviceCore>& device);
    std::shared_ptr<DeviceCore> device() const;
    void setTimeout(std::chrono::milliseconds timeout);
    bool isConnected(const std::string& device) const;
    std::vector<std::string> connectionIds() const;
    std::string remoteDevice(const std::string& connectionId) const;

    // Sends to the connection of the destination device; a requester makes it pending.
    bool send(zez_datagram::Datagram datagram, const std::shared_ptr<Feature>& requester, uint64_t* counter = nullptr);
    // The atomic post-increment gives concurrent callers distinct numbers. The first is 1, which
    // leaves 0 free for ClientFeature::subscribe() to report failure.
    uint64_t nextCounter() { return m_msgCounter++; }
    // Discovery and use-case data to every peer whose device is known.
    bool announce();

private:
    enum class Kind { FeatureRequest, Discovery, UseCases, StackRequest };
    struct Connection
    {
        std::shared_ptr<TransportConnection> transport;
        std::string device;
        zez_datagram::DetailedDiscovery discovery;
    };
    struct Pending
    {
        std::string connectionId;
        Kind kind;
        // Weak, so a waiting request doesn't keep a removed feature alive; it has to be locked and
        // tested for null before use.
        std::weak_ptr<Feature> requester;
        DatagramMemo memo;
        // A steady clock isn't moved by changes of the system time, which would otherwise shorten
        // or stretch the wait.
        std::chrono::steady_clock::time_point deadline;
    };

    void post(std::function<void()> task);
    void run();
    // Numbers and addresses the datagram and hands it over; under no lock.
    bool sendOn(const std::string& connectionId, zez_datagram::Datagram datagram, Kind kind,
                const std::shared_ptr<Feature>& requester, uint64_t* counter);
    void prepare(zez_datagram::Datagram& datagram);

    void connectionAdded(const std::shared_ptr<TransportConnection>& connection);
    void datagramReceived(const zez_datagram::Datagram& datagram, const std::string& connectionId);
    void connectionClosed(const std::string& connectionId);
    void expired(const Pending& pending);
    void answerPending(const Pending& pending, const DatagramRecord& record);

    void nodeManagement(const DatagramRecord& record);
    void discovered(const DatagramRecord& record, const zez_datagram::NodeManagementDetailedDiscoveryData& data);
    void discoveryChanged(const DatagramRecord& record, const zez_datagram::NodeManagementDetailedDiscoveryData& data);
    void useCasesReceived(const DatagramRecord& record, const zez_datagram::NodeManagementUseCaseData& data);
    void subscriptionCall(const DatagramRecord& record);
    void bindingCall(const DatagramRecord& record);
    void reply(const DatagramRecord& record, std::shared_ptr<zez_datagram::CmdData> data, zez_datagram::Function function);
    void result(const DatagramRecord& record, uint32_t errorNumber, const std::string& description);
    zez_datagram::Datagram nodeManagementRequest(const std::string& device, zez_datagram::CmdClassifier classifier,
                                                 std::shared_ptr<zez_datagram::CmdData> data) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::map<std::string, Connection> m_connections;
    std::map<uint64_t, Pending> m_pending;
    std::shared_ptr<DeviceCore> m_device;
    std::chrono::milliseconds m_timeout{10000};
    bool m_stopping = false;
    // Has to be joined or detached before this object is destroyed, because the destructor of a
    // joinable std::thread ends the program.
    std::thread m_thread;
    std::atomic<uint64_t> m_msgCounter{1};
    std::atomic<uint64_t> m_entryId{1};
};

} // namespace zez_spine::detail
