#pragma once
// SPINE devices on the stack: the device with its entities and features, the link that
// carries it over the transport connections, and the callbacks through which the stack
// reports remote devices. The link runs one thread of its own; every callback to the
// owner and to the features comes from that thread.

#include "zez/zez_datagram.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zez_spine {

namespace detail {
class DeviceCore;
class LinkCore;
} // namespace detail

// One transport connection (a SHIP connection with data exchange, or a loopback).
class TransportConnection
{
public:
    virtual ~TransportConnection() = default;
    virtual std::string getId() const = 0;
    virtual void sendDatagram(const zez_datagram::Datagram& datagram) = 0;
    virtual void closeConnection() = 0;
};

// The link's side of the transport: the transport reports its connections and what they
// received. Calls return at once; the link works them off in its thread.
class TransportConnectionHandler
{
public:
    virtual ~TransportConnectionHandler() = default;
    virtual void onTransportConnectionAdded(std::shared_ptr<TransportConnection> connection) = 0;
    // The datagram as parsed, also an empty one (an unreadable text), with its connection.
    virtual void onDatagramReceived(const zez_datagram::Datagram& datagram, const std::string& connectionId) = 0;
    virtual void onTransportConnectionClosed(const std::string& connectionId) = 0;
};

// A received datagram with where it came from.
class DatagramRecord
{
public:
    DatagramRecord() = default;
    DatagramRecord(zez_datagram::Datagram datagram, std::string sourceDevice, std::string connectionId)
        : m_datagram(std::move(datagram)), m_sourceDevice(std::move(sourceDevice)), m_connectionId(std::move(connectionId))
    {
    }
    const zez_datagram::Datagram& getDatagram() const { return m_datagram; }
    const std::string& getSourceDevice() const { return m_sourceDevice; }
    const std::string& getConnectionId() const { return m_connectionId; }

private:
    zez_datagram::Datagram m_datagram;
    std::string m_sourceDevice;
    std::string m_connectionId;
};

// What the stack remembers of a request sent with sendPendingDatagram.
class DatagramMemo
{
public:
    DatagramMemo() = default;
    DatagramMemo(uint64_t msgCounter, zez_datagram::CmdData::Type cmdType, zez_datagram::FeatureAddress destination)
        : m_msgCounter(msgCounter), m_cmdType(cmdType), m_destination(std::move(destination)), m_empty(false)
    {
    }
    bool isEmpty() const { return m_empty; }
    uint64_t getMsgCounter() const { return m_msgCounter; }
    zez_datagram::CmdData::Type getCmdType() const { return m_cmdType; }
    const zez_datagram::FeatureAddress& getDestination() const { return m_destination; }

private:
    uint64_t m_msgCounter = 0;
    zez_datagram::CmdData::Type m_cmdType = zez_datagram::CmdData::none;
    zez_datagram::FeatureAddress m_destination;
    bool m_empty = true;
};

// The owner's view of remote devices. The texts of onConnected, onDisconnect and
// onDetailedDiscoveryFailed are transport connection ids; the others are device addresses.
class DeviceCallbackInterface
{
public:
    virtual ~DeviceCallbackInterface() = default;
    virtual void onConnected(const std::string& connectionId) {}
    virtual void onDisconnect(const std::string& connectionId) {}
    virtual void onDetailedDiscoveryFailed(const std::string& connectionId) {}
    virtual void onNewDevices(const std::vector<std::string>& devices) {}
    virtual void onRemovedDevices(const std::vector<std::string>& devices) {}
    virtual void onDetailedDiscovery(const std::string& device, const zez_datagram::DetailedDiscovery& discovery) {}
    virtual void onDetailedDiscoveryPartial(const std::string& device,
                                            const zez_datagram::DetailedDiscoveryPartial& partial)
    {
    }
    virtual void onUseCaseDiscovery(const std::string& device, const zez_datagram::UseCaseDiscovery& discovery) {}
};

class Feature
{
public:
    virtual ~Feature();
    virtual void onDetailedDiscovery(const std::string& device, const zez_datagram::DetailedDiscovery& discovery) {}
    virtual void onDetailedDiscoveryPartial(const std::string& device,
                                            const zez_datagram::DetailedDiscoveryPartial& partial)
    {
    }
    virtual void onUseCaseDiscovery(const std::string& device, const zez_datagram::UseCaseDiscovery& discovery) {}
    virtual void onRemovedDevices(const std::vector<std::string>& devices) {}
    // The device is closed or the feature was removed from it.
    virtual void onClose() {}
    // Every datagram addressed to the feature that answers none of its pending requests.
    virtual bool handleDatagram(const DatagramRecord& record) { return false; }
    // The reply or result to a request sent with sendPendingDatagram.
    virtual bool handlePendingDatagramResponse(const DatagramRecord& record, const DatagramMemo& memo) { return false; }
    // No answer in time (or the connection ended first); called once per request.
    virtual bool timeoutHandler(const DatagramMemo& memo) { return true; }

    // Once, before the feature is added to an entity; a second call is refused.
    bool setFeatureDescription(const zez_datagram::NetworkManagementFeatureDescriptionData& description);
    const zez_datagram::NetworkManagementFeatureDescriptionData& getFeatureDescription() const { return m_description; }
    // The description's address with the device's address.
    zez_datagram::FeatureAddress getFullFeatureAddress() const;
    zez_datagram::FeatureType getFeatureType() const { return m_description.getFeatureType(); }
    zez_datagram::Role getRole() const { return m_description.getRole(); }
    uint32_t getFeatureNumber() const { return m_description.getFeatureAddress().getFeature(); }
    // Whether a transport connection to that remote device is up.
    bool isConnected(const std::string& device) const;
    // Numbers the datagram (when it has no message counter) and hands it to the connection
    // of its destination device; true when handed over.
    bool sendDatagram(const zez_datagram::Datagram& datagram);
    // As sendDatagram, and the answer or the time-out comes back to this feature. 1 when
    // sent, 0 when not.
    int64_t sendPendingDatagram(const zez_datagram::Datagram& datagram);

protected:
    Feature() = default;
    std::shared_ptr<detail::DeviceCore> core() const;

private:
    friend class Entity;
    friend class detail::DeviceCore;
    void attach(const std::weak_ptr<detail::DeviceCore>& core);

    zez_datagram::NetworkManagementFeatureDescriptionData m_description;
    bool m_described = false;
    mutable std::mutex m_coreMutex;
    std::weak_ptr<detail::DeviceCore> m_core;
};

class ServerFeature : public Feature
{
public:
    virtual bool allowSubscription(const zez_datagram::FeatureAddress& client) { return true; }
    virtual bool allowBinding(const zez_datagram::FeatureAddress& client) { return true; }

    std::vector<zez_datagram::SubscriptionManagementEntryData> getSubscriptions() const;
    std::vector<zez_datagram::BindingManagementEntryData> getBindings() const;
    bool hasBinding(const zez_datagram::FeatureAddress& client) const;

    // Subscriptions to one server feature that one connection may ask for, and all connections
    // together: a peer asking for ever new client addresses must not grow the list for good.
    static constexpr size_t kMaxSubscriptionsPerConnection = 16;
    static constexpr size_t kMaxSubscriptions = 64;

private:
    friend class detail::LinkCore;
    enum class Subscribed { Added, Exists, Full };
    // The connection asked on counts for the bounds, and its end drops the entry, whatever
    // device the client address names.
    Subscribed addSubscription(const zez_datagram::FeatureAddress& client, const std::string& connectionId, uint64_t id);
    // False when the entry exists already or another client is bound.
    bool addBinding(const zez_datagram::FeatureAddress& client, uint64_t id, bool& alreadyBound);
    void removeSubscription(const zez_datagram::FeatureAddress& client);
    void removeBinding(const zez_datagram::FeatureAddress& client);
    void dropDevice(const std::string& device);
    void dropConnection(const std::string& connectionId);
    // Keeps the entries for which keep(index) holds; m_listMutex held.
    template <typename Keep>
    void keepSubscriptions(Keep keep);

    mutable std::mutex m_listMutex;
    std::vector<zez_datagram::SubscriptionManagementEntryData> m_subscriptions;
    // The connection each subscription was asked on, in the same order.
    std::vector<std::string> m_requesters;
    std::vector<zez_datagram::BindingManagementEntryData> m_bindings;
};

class ClientFeature : public Feature
{
public:
    // Asks the server's device to subscribe this feature to the server feature. With pending
    // the result comes to handlePendingDatagramResponse (or the time-out to timeoutHandler);
    // without, nobody hears it. Returns the request's message counter, 0 when not sent.
    uint64_t subscribe(const zez_datagram::FeatureAddress& server, zez_datagram::FeatureType type, bool pending = true);
    // The subscription request sent with that message counter, forgotten now; null when none.
    std::shared_ptr<zez_datagram::SubscriptionManagementRequestCall> killPendingSubscription(uint64_t msgCounter);

private:
    std::mutex m_pendingMutex;
    std::vector<std::pair<uint64_t, zez_datagram::SubscriptionManagementRequestCall>> m_pendingSubscriptions;
};

// The node management of entity 0 (feature 0): the stack answers discovery, use-case,
// subscription and binding requests itself; the owner sets the use-case announcement.
class PrimaryNodeManagementFeature : public Feature
{
public:
    // With subscribeToPeers the stack subscribes to each peer's node management after its
    // discovery, to hear its changes.
    explicit PrimaryNodeManagementFeature(bool subscribeToPeers = false);
    bool subscribesToPeers() const { return m_subscribeToPeers; }
    // Replaces the whole announcement; SmartDevice::initialize publishes it.
    void setUseCaseData(const zez_datagram::NodeManagementUseCaseData& data);
    zez_datagram::NodeManagementUseCaseData getUseCaseData() const;

private:
    bool m_subscribeToPeers;
    mutable std::mutex m_dataMutex;
    zez_datagram::NodeManagementUseCaseData m_useCaseData;
};

// The device classification server of entity 0 (feature 1): answers reads of the
// manufacturer data.
class DeviceClassificationFeature : public ServerFeature
{
public:
    DeviceClassificationFeature();
    void setManufacturerData(const zez_datagram::DeviceClassificationManufacturerData& data);
    zez_datagram::DeviceClassificationManufacturerData getManufacturerData() const;
    bool handleDatagram(const DatagramRecord& record) override;

private:
    mutable std::mutex m_dataMutex;
    zez_datagram::DeviceClassificationManufacturerData m_data;
};

class Entity
{
public:
    explicit Entity(const zez_datagram::NetworkManagementEntityDescriptionData& description);
    Entity(const std::vector<uint32_t>& address, zez_datagram::EntityType type, const std::string& description = {});
    virtual ~Entity();

    const std::vector<uint32_t>& getEntity() const { return m_address; }
    zez_datagram::NetworkManagementEntityDescriptionData getDescription() const;
    // False without a feature description or when the number is taken on this entity.
    bool addFeature(const std::shared_ptr<Feature>& feature);
    bool removeFeature(uint32_t featureNumber);
    std::vector<std::shared_ptr<Feature>> getFeatures() const;
    std::shared_ptr<Feature> getFeature(uint32_t featureNumber) const;

protected:
    friend class SmartDevice;
    friend class detail::DeviceCore;
    void attach(const std::weak_ptr<detail::DeviceCore>& core);
    // Features whose address names another entity are refused.
    bool ownsAddress(const zez_datagram::FeatureAddress& address) const;

private:
    std::vector<uint32_t> m_address;
    zez_datagram::NetworkManagementEntityDescriptionData m_description;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Feature>> m_features;
    std::weak_ptr<detail::DeviceCore> m_core;
};

// Entity 0, the device information, with the node management and the classification.
class PrimaryDeviceInformationEntity : public Entity
{
public:
    PrimaryDeviceInformationEntity();
    bool setNodeManagementFeature(const std::shared_ptr<PrimaryNodeManagementFeature>& feature);
    bool setDeviceClassificationFeature(const std::shared_ptr<DeviceClassificationFeature>& feature);
    std::shared_ptr<PrimaryNodeManagementFeature> getNodeManagementFeature() const { return m_nodeManagement; }

private:
    std::shared_ptr<PrimaryNodeManagementFeature> m_nodeManagement;
};

class SmartDevice
{
public:
    // The callback object is not owned; it must outlive the link's use of the device (close
    // the link first).
    SmartDevice(const zez_datagram::NetworkManagementDeviceDescriptionData& description,
                DeviceCallbackInterface* callback);
    ~SmartDevice();
    SmartDevice(const SmartDevice&) = delete;
    SmartDevice& operator=(const SmartDevice&) = delete;

    std::string getDeviceAddress() const;
    void setPrimaryDeviceInformationEntity(const std::shared_ptr<PrimaryDeviceInformationEntity>& entity);
    // False when the address is taken or is entity 0's.
    bool addEntity(const std::shared_ptr<Entity>& entity);
    bool removeEntity(const std::vector<uint32_t>& address);
    bool removeFeature(const std::vector<uint32_t>& entityAddress, uint32_t featureNumber);
    std::vector<std::shared_ptr<Entity>> getEntities() const;
    // A device address, entity 0 with its node management, unique entity addresses and
    // unique feature numbers per entity, every feature described.
    bool validate() const;
    // Announces the current discovery and use-case data to every connected peer.
    bool initialize();
    // Detaches the device: no more datagrams or callbacks reach it or its features.
    void close();
    // The discovery data the node management answers with.
    zez_datagram::NodeManagementDetailedDiscoveryData getDetailedDiscoveryData() const;

private:
    friend class SpineLink;
    std::shared_ptr<detail::DeviceCore> m_core;
};

class SpineLink
{
public:
    SpineLink();
    ~SpineLink();
    SpineLink(const SpineLink&) = delete;
    SpineLink& operator=(const SpineLink&) = delete;

    void setMainDevice(const std::shared_ptr<SmartDevice>& device);
    // Closes every transport connection, stops the link's thread and forgets the device.
    void close();
    std::shared_ptr<TransportConnectionHandler> getConnectionHandler() const;
    // How long a pending request (and the discovery of a new peer) may wait: 10 s.
    void setResponseTimeout(std::chrono::milliseconds timeout);
    std::vector<std::string> getConnectionIds() const;
    // The remote device learnt on that connection; empty while unknown.
    std::string getRemoteDevice(const std::string& connectionId) const;

private:
    std::shared_ptr<detail::LinkCore> m_core;
};

} // namespace zez_spine
