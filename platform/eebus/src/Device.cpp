// The device, its entities and the feature bases.

#include "Cores.h"

#include <set>

namespace zez_spine {

using namespace zez_datagram;

// ---- features ----

Feature::~Feature() = default;

// The description can be set once; a later call changes nothing and returns false.
// Entity::addFeature() takes only described features, so from then on m_description is fixed and
// the other methods read it without a lock.
bool Feature::setFeatureDescription(const NetworkManagementFeatureDescriptionData& description)
{
    if (m_described)
        return false;
    m_description = description;
    m_described = true;
    return true;
}

// Called by the entity on adding and on removal. An empty reference detaches the feature, after
// which core() gives null and sending fails.
void Feature::attach(const std::weak_ptr<detail::DeviceCore>& core)
{
    std::lock_guard<std::mutex> lock(m_coreMutex);
    m_core = core;
}

// The lock covers only the step from weak to shared. The caller's copy then keeps the device core
// alive for the rest of its work.
std::shared_ptr<detail::DeviceCore> Feature::core() const
{
    std::lock_guard<std::mutex> lock(m_coreMutex);
    return m_core.lock();
}

// The device name comes from the core, so a description may leave it out. While the feature is
// detached the address comes back as it was described.
FeatureAddress Feature::getFullFeatureAddress() const
{
    FeatureAddress address = m_description.getFeatureAddress();
    if (auto device = core())
        address.setDevice(device->deviceAddress());
    return address;
}

bool Feature::isConnected(const std::string& device) const
{
    auto deviceCore = core();
    auto link = deviceCore ? deviceCore->link() : nullptr;
    return link && link->isConnected(device);
}

// Passes no requester, so the link doesn't make the datagram pending; sendPendingDatagram() is the
// way for requests that wait for an answer. The result is also false when the feature is detached
// or the device closed.
bool Feature::sendDatagram(const Datagram& datagram)
{
    auto deviceCore = core();
    auto link = deviceCore ? deviceCore->link() : nullptr;
    return link && link->send(datagram, nullptr);
}

// Returns 1 when the link took the datagram and 0 otherwise, not the message counter.
int64_t Feature::sendPendingDatagram(const Datagram& datagram)
{
    auto deviceCore = core();
    auto link = deviceCore ? deviceCore->link() : nullptr;
    if (!link)
        return 0;
    // The link needs a shared_ptr to this feature, which is fetched from the device by address.
    // The comparison catches the case in which another object, or none, sits at that address, as
    // the request would then be filed for the wrong feature.
    const auto self = deviceCore->findFeature(m_description.getFeatureAddress().getEntity(), getFeatureNumber());
    if (self.get() != this)
        return 0;
    return link->send(datagram, self) ? 1 : 0;
}

// Returns a copy, so the caller can walk it without holding m_listMutex.
std::vector<SubscriptionManagementEntryData> ServerFeature::getSubscriptions() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_subscriptions;
}

std::vector<BindingManagementEntryData> ServerFeature::getBindings() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_bindings;
}

bool ServerFeature::hasBinding(const FeatureAddress& client) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (const auto& binding : m_bindings) {
        if (binding.getClientAddress() == client)
            return true;
    }
    return false;
}

// m_requesters runs parallel to m_subscriptions: entry i was asked for over connection
// m_requesters[i]. A change has to touch both lists at the same index and under m_listMutex.
ServerFeature::Subscribed ServerFeature::addSubscription(const FeatureAddress& client, const std::string& connectionId,
                                                        uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    // The bounds keep this walk short.
    size_t own = 0;
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        // A client already in the list gets Exists even when the list is full, because the limits
        // are checked after the walk.
        if (m_subscriptions[i].getClientAddress() == client)
            return Subscribed::Exists;
        if (m_requesters[i] == connectionId)
            ++own;
    }
    // The first limit counts only the entries asked for over this connection, the second the whole
    // list.
    if (own >= kMaxSubscriptionsPerConnection || m_subscriptions.size() >= kMaxSubscriptions)
        return Subscribed::Full;
    SubscriptionManagementEntryData entry;
    entry.setSubscriptionId(id);
    entry.setClientAddress(client);
    // This takes m_coreMutex while m_listMutex is held. Code that takes them the other way round
    // could deadlock with it.
    entry.setServerAddress(getFullFeatureAddress());
    m_subscriptions.push_back(entry);
    m_requesters.push_back(connectionId);
    return Subscribed::Added;
}

// Allows one binding at a time. False with alreadyBound false means that this client holds it
// already; false with alreadyBound true means that another client does.
bool ServerFeature::addBinding(const FeatureAddress& client, uint64_t id, bool& alreadyBound)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    alreadyBound = false;
    for (const auto& binding : m_bindings) {
        if (binding.getClientAddress() == client)
            return false;
        alreadyBound = true;
    }
    if (alreadyBound)
        return false;
    BindingManagementEntryData entry;
    entry.setBindingId(id);
    entry.setClientAddress(client);
    entry.setServerAddress(getFullFeatureAddress());
    m_bindings.push_back(entry);
    return true;
}

void ServerFeature::removeSubscription(const FeatureAddress& client)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        if (m_subscriptions[i].getClientAddress() == client) {
            m_subscriptions.erase(m_subscriptions.begin() + std::ptrdiff_t(i));
            m_requesters.erase(m_requesters.begin() + std::ptrdiff_t(i));
            // addSubscription() admits a client only once, so there is no second match to look
            // for.
            return;
        }
    }
}

void ServerFeature::removeBinding(const FeatureAddress& client)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(),
                                    [&](const auto& e) { return e.getClientAddress() == client; }),
                     m_bindings.end());
}

// Removes the entries for which keep(i) is false, in place and without changing the order; the
// caller holds m_listMutex. Keeping 0 and 2 of three entries moves entry 2 to place 1 and cuts
// both lists to length 2. kept never exceeds i, so keep(i) reads an entry that hasn't been
// overwritten yet.
template <typename Keep>
void ServerFeature::keepSubscriptions(Keep keep)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        if (!keep(i))
            continue;
        // Avoids moving an entry onto itself, which could leave it empty.
        if (kept != i) {
            m_subscriptions[kept] = std::move(m_subscriptions[i]);
            m_requesters[kept] = std::move(m_requesters[i]);
        }
        ++kept;
    }
    m_subscriptions.resize(kept);
    m_requesters.resize(kept);
    // Erasing keeps the capacity: what a departed peer made the list grow to is given back.
    m_subscriptions.shrink_to_fit();
    m_requesters.shrink_to_fit();
}

// Forgets the subscriptions and bindings of a whole device, matched by the device name in the
// client address.
void ServerFeature::dropDevice(const std::string& device)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    keepSubscriptions([&](size_t i) { return m_subscriptions[i].getClientAddress().getDevice() != device; });
    m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(),
                                    [&](const auto& e) { return e.getClientAddress().getDevice() == device; }),
                     m_bindings.end());
}

// Matches the connection that asked, whatever device the client address names. Bindings store no
// connection and stay as they are; dropDevice() handles those.
void ServerFeature::dropConnection(const std::string& connectionId)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    keepSubscriptions([&](size_t i) { return m_requesters[i] != connectionId; });
}

// Asks the server's device for a subscription and returns the message counter of the request, or 0
// if it wasn't sent. The counter is the key for killPendingSubscription().
uint64_t ClientFeature::subscribe(const FeatureAddress& server, FeatureType type, bool pending)
{
    auto deviceCore = core();
    auto link = deviceCore ? deviceCore->link() : nullptr;
    // The destination below is built from the server's device name, so an address without one
    // can't be used.
    if (!link || !server.isDeviceSet())
        return 0;
    SubscriptionManagementRequestCall request;
    request.setClientAddress(getFullFeatureAddress());
    request.setServerAddress(server);
    request.setServerFeatureType(type);
    auto data = std::make_shared<NodeManagementSubscriptionRequestCall>();
    data->setSubscriptionRequest(request);
    Cmd cmd{std::shared_ptr<CmdData>(data)};
    cmd.setFunction(Function::nodeManagementSubscriptionRequestCall);
    // Both ends are feature 0 of entity 0, the node management. The two features to be connected
    // travel inside the request.
    const FeatureAddress source(deviceCore->deviceAddress(), {0}, 0);
    const FeatureAddress destination(server.getDevice(), {0}, 0);
    Datagram datagram(Header(source, destination, CmdClassifier::call), cmd);
    // The number is drawn here and not left to the link, because the request is filed under it
    // before it is sent.
    const uint64_t counter = link->nextCounter();
    datagram.header().setMsgCounter(counter);
    datagram.header().setAckRequest(true);
    {
        // Filed before sending, since the answer is worked off on the link's thread and may arrive
        // before send() returns. The lock ends with this block; held any longer, it would deadlock
        // with killPendingSubscription() below.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingSubscriptions.emplace_back(counter, request);
    }
    std::shared_ptr<Feature> requester;
    if (pending)
        requester = deviceCore->findFeature(getFeatureDescription().getFeatureAddress().getEntity(), getFeatureNumber());
    if (!link->send(datagram, requester)) {
        // Takes back the entry made above, or it would stay in the list without a request under
        // way.
        killPendingSubscription(counter);
        return 0;
    }
    return counter;
}

// Takes the request out of the list and hands it over, so a second call with the same counter
// gives null, as does an unknown counter.
std::shared_ptr<SubscriptionManagementRequestCall> ClientFeature::killPendingSubscription(uint64_t msgCounter)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (auto it = m_pendingSubscriptions.begin(); it != m_pendingSubscriptions.end(); ++it) {
        if (it->first == msgCounter) {
            auto request = std::make_shared<SubscriptionManagementRequestCall>(it->second);
            m_pendingSubscriptions.erase(it);
            return request;
        }
    }
    return nullptr;
}

namespace {

FunctionProperty readable(Function function, bool writable = false)
{
    FunctionProperty property;
    property.setFunction(function);
    PossibleOperations operations;
    operations.setRead(PossibleOperationsRead{});
    if (writable)
        operations.setWrite(PossibleOperationsWrite{});
    property.setPossibleOperations(operations);
    return property;
}

} // namespace

// Describes itself completely, which uses up the one setFeatureDescription() call. The address has
// no device name; getFullFeatureAddress() and DeviceCore::discovery() put it in.
PrimaryNodeManagementFeature::PrimaryNodeManagementFeature(bool subscribeToPeers) : m_subscribeToPeers(subscribeToPeers)
{
    NetworkManagementFeatureDescriptionData description;
    description.setFeatureAddress(FeatureAddress({}, {0}, 0));
    description.setFeatureType(FeatureType::NodeManagement);
    description.setRole(Role::special);
    // Calls carry no read or write operation.
    const auto call = [](Function function) {
        FunctionProperty property;
        property.setFunction(function);
        property.setPossibleOperations(PossibleOperations{});
        return property;
    };
    description.setSupportedFunction({
        readable(Function::nodeManagementDetailedDiscoveryData),
        readable(Function::nodeManagementUseCaseData),
        readable(Function::nodeManagementSubscriptionData),
        readable(Function::nodeManagementBindingData),
        call(Function::nodeManagementSubscriptionRequestCall),
        call(Function::nodeManagementSubscriptionDeleteCall),
        call(Function::nodeManagementBindingRequestCall),
        call(Function::nodeManagementBindingDeleteCall),
    });
    description.setDescription("Node Management");
    setFeatureDescription(description);
}

void PrimaryNodeManagementFeature::setUseCaseData(const NodeManagementUseCaseData& data)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_useCaseData = data;
}

// Returns a copy made under the lock, so a concurrent setUseCaseData() can't change it while the
// caller reads.
NodeManagementUseCaseData PrimaryNodeManagementFeature::getUseCaseData() const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_useCaseData;
}

// Takes number 1 in entity 0, because number 0 belongs to node management and addFeature() refuses
// a number twice.
DeviceClassificationFeature::DeviceClassificationFeature()
{
    NetworkManagementFeatureDescriptionData description;
    description.setFeatureAddress(FeatureAddress({}, {0}, 1));
    description.setFeatureType(FeatureType::DeviceClassification);
    description.setRole(Role::server);
    description.setSupportedFunction({readable(Function::deviceClassificationManufacturerData)});
    description.setDescription("Device Classification");
    setFeatureDescription(description);
}

void DeviceClassificationFeature::setManufacturerData(const DeviceClassificationManufacturerData& data)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_data = data;
}

DeviceClassificationManufacturerData DeviceClassificationFeature::getManufacturerData() const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_data;
}

// Answers reads of the manufacturer data. Another classifier gives false with nothing sent; for a
// read the result tells whether the link took the answer.
bool DeviceClassificationFeature::handleDatagram(const DatagramRecord& record)
{
    const Datagram& request = record.getDatagram();
    if (request.getCmdClassifier() != CmdClassifier::read)
        return false;
    if (request.getCmdDataType() != CmdData::deviceClassificationManufacturerData) {
        // Another function is answered with an error and not passed over, so the peer learns the
        // outcome of its read.
        return sendDatagram(request.createResult(6, "Function not supported"));
    }
    Header header = request.getHeader();
    // Swaps the addresses and makes the request's counter the reference by which the peer can
    // match the answer.
    header.changeToReply(CmdClassifier::reply);
    Cmd cmd{getManufacturerData()};
    cmd.setFunction(Function::deviceClassificationManufacturerData);
    return sendDatagram(Datagram(header, cmd));
}

// ---- entities ----

Entity::Entity(const NetworkManagementEntityDescriptionData& description)
    : m_address(description.getEntityAddress().getEntity()), m_description(description)
{
}

// Writes the same address into the description, so that it agrees with m_address.
Entity::Entity(const std::vector<uint32_t>& address, EntityType type, const std::string& description)
    : m_address(address)
{
    EntityAddress entityAddress;
    entityAddress.setEntity(address);
    m_description.setEntityAddress(entityAddress);
    m_description.setEntityType(type);
    if (!description.empty())
        m_description.setDescription(description);
}

Entity::~Entity() = default;

NetworkManagementEntityDescriptionData Entity::getDescription() const
{
    return m_description;
}

// Compares the entity part and asks for a feature number, but ignores the device, which
// descriptions may leave empty.
bool Entity::ownsAddress(const FeatureAddress& address) const
{
    return address.getEntity() == m_address && address.isFeatureSet();
}

// Refuses null, a feature without description, one described for another entity and a feature
// number that is already in use.
bool Entity::addFeature(const std::shared_ptr<Feature>& feature)
{
    if (!feature || !feature->m_described || !ownsAddress(feature->getFeatureDescription().getFeatureAddress()))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& existing : m_features) {
        if (existing == feature || existing->getFeatureNumber() == feature->getFeatureNumber())
            return false;
    }
    m_features.push_back(feature);
    // Done under m_mutex, so a concurrent Entity::attach() can't leave the new feature with an
    // outdated core. In an entity that isn't part of a device yet the reference is empty, and
    // attach() supplies it later.
    feature->attach(m_core);
    return true;
}

bool Entity::removeFeature(uint32_t featureNumber)
{
    // The feature is taken out under the lock but closed outside it, so onClose() may call back
    // into this entity without a deadlock. This shared_ptr keeps it alive until then.
    std::shared_ptr<Feature> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_features.begin(); it != m_features.end(); ++it) {
            if ((*it)->getFeatureNumber() == featureNumber) {
                removed = *it;
                m_features.erase(it);
                break;
            }
        }
    }
    if (!removed)
        return false;
    // Detached first, so core() is already null inside onClose() and sendDatagram() fails there.
    removed->attach({});
    removed->onClose();
    return true;
}

std::vector<std::shared_ptr<Feature>> Entity::getFeatures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_features;
}

std::shared_ptr<Feature> Entity::getFeature(uint32_t featureNumber) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& feature : m_features) {
        if (feature->getFeatureNumber() == featureNumber)
            return feature;
    }
    return nullptr;
}

// Reaches the features that are in the entity now; later ones get the core from addFeature().
void Entity::attach(const std::weak_ptr<detail::DeviceCore>& core)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_core = core;
    for (const auto& feature : m_features)
        feature->attach(core);
}

PrimaryDeviceInformationEntity::PrimaryDeviceInformationEntity()
    : Entity({0}, EntityType::DeviceInformation, "Device Information")
{
}

bool PrimaryDeviceInformationEntity::setNodeManagementFeature(const std::shared_ptr<PrimaryNodeManagementFeature>& feature)
{
    // The old feature has to go first, because addFeature() refuses a second feature with number
    // 0.
    if (m_nodeManagement)
        removeFeature(0);
    if (!addFeature(feature))
        return false;
    m_nodeManagement = feature;
    return true;
}

bool PrimaryDeviceInformationEntity::setDeviceClassificationFeature(const std::shared_ptr<DeviceClassificationFeature>& feature)
{
    // Frees the number that the new feature wants. With null nothing is removed, and addFeature()
    // returns false.
    if (feature)
        removeFeature(feature->getFeatureNumber());
    return addFeature(feature);
}

// ---- device ----

namespace detail {

DeviceCore::DeviceCore(const NetworkManagementDeviceDescriptionData& description, DeviceCallbackInterface* callback)
    : m_description(description), m_callback(callback)
{
}

void DeviceCore::setPrimary(const std::shared_ptr<PrimaryDeviceInformationEntity>& entity)
{
    // Only the exchange happens under m_mutex. Attaching takes the locks of the entity and its
    // features, so it waits until m_mutex is free.
    std::shared_ptr<PrimaryDeviceInformationEntity> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_primary;
        m_primary = entity;
    }
    // Setting the same entity again must not detach it. Passing null only takes the current entity
    // away.
    if (previous && previous != entity)
        previous->attach({});
    if (entity)
        entity->attach(weak_from_this());
}

bool DeviceCore::addEntity(const std::shared_ptr<Entity>& entity)
{
    // Address {0} is kept for the primary entity, which comes in through setPrimary().
    if (!entity || entity->getEntity().empty() || entity->getEntity() == std::vector<uint32_t>{0})
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& existing : m_entities) {
            if (existing == entity || existing->getEntity() == entity->getEntity())
                return false;
        }
        m_entities.push_back(entity);
    }
    // The reference is usable because SmartDevice creates the core with make_shared.
    entity->attach(weak_from_this());
    return true;
}

bool DeviceCore::removeEntity(const std::vector<uint32_t>& address)
{
    std::shared_ptr<Entity> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entities.begin(); it != m_entities.end(); ++it) {
            if ((*it)->getEntity() == address) {
                removed = *it;
                m_entities.erase(it);
                break;
            }
        }
    }
    if (!removed)
        return false;
    // The features lose their core before they are told, and m_mutex is already free, so onClose()
    // runs with no lock of this class held.
    removed->attach({});
    for (const auto& feature : removed->getFeatures())
        feature->onClose();
    return true;
}

std::shared_ptr<PrimaryDeviceInformationEntity> DeviceCore::primary() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_primary;
}

std::vector<std::shared_ptr<Entity>> DeviceCore::entities() const
{
    // Returns a snapshot, so callers can walk the entities and take their locks without holding
    // m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Entity>> out;
    if (m_primary)
        out.push_back(m_primary);
    out.insert(out.end(), m_entities.begin(), m_entities.end());
    return out;
}

std::vector<std::shared_ptr<Feature>> DeviceCore::features() const
{
    std::vector<std::shared_ptr<Feature>> out;
    for (const auto& entity : entities()) {
        const auto features = entity->getFeatures();
        out.insert(out.end(), features.begin(), features.end());
    }
    return out;
}

// The first entity with this address decides: if it lacks the feature the result is null, and no
// other entity is searched.
std::shared_ptr<Feature> DeviceCore::findFeature(const std::vector<uint32_t>& entity, uint32_t feature) const
{
    for (const auto& candidate : entities()) {
        if (candidate->getEntity() == entity)
            return candidate->getFeature(feature);
    }
    return nullptr;
}

// Built afresh on each call, so it shows the entities and features present at that moment, with
// the features in the order of their entities.
NodeManagementDetailedDiscoveryData DeviceCore::discovery() const
{
    NodeManagementDetailedDiscoveryData data;
    NodeManagementSpecificationVersionList versions;
    versions.setSpecificationVersion({Header::kSpecificationVersion});
    data.setSpecificationVersionList(versions);
    NodeManagementDetailedDiscoveryDeviceInformation device;
    device.setDescription(m_description);
    data.setDeviceInformation(device);
    std::vector<NodeManagementDetailedDiscoveryEntityInformation> entityInformation;
    std::vector<NodeManagementDetailedDiscoveryFeatureInformation> featureInformation;
    const std::string address = deviceAddress();
    for (const auto& entity : entities()) {
        NetworkManagementEntityDescriptionData description = entity->getDescription();
        EntityAddress entityAddress;
        entityAddress.setDevice(address);
        entityAddress.setEntity(entity->getEntity());
        // The device name is put into a copy of the description; the one stored in the entity
        // stays unchanged. The features below are treated the same way.
        description.setEntityAddress(entityAddress);
        NodeManagementDetailedDiscoveryEntityInformation info;
        info.setDescription(description);
        entityInformation.push_back(info);
        for (const auto& feature : entity->getFeatures()) {
            NetworkManagementFeatureDescriptionData featureDescription = feature->getFeatureDescription();
            FeatureAddress featureAddress = featureDescription.getFeatureAddress();
            featureAddress.setDevice(address);
            featureDescription.setFeatureAddress(featureAddress);
            NodeManagementDetailedDiscoveryFeatureInformation featureInfo;
            featureInfo.setDescription(featureDescription);
            featureInformation.push_back(featureInfo);
        }
    }
    data.setEntityInformation(entityInformation);
    data.setFeatureInformation(featureInformation);
    return data;
}

DeviceCallbackInterface* DeviceCore::callback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // After close() callers get null, so they have to test the pointer on each use.
    return m_closed ? nullptr : m_callback;
}

void DeviceCore::setLink(const std::weak_ptr<LinkCore>& link)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = link;
}

std::shared_ptr<LinkCore> DeviceCore::link() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null when the device is closed, when no link was set and when the link is gone. A result
    // keeps the link alive as long as the caller holds it.
    return m_closed ? nullptr : m_link.lock();
}

void DeviceCore::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing sets this back, so a setLink() after closing doesn't make link() return anything but
    // null.
    m_closed = true;
    m_link.reset();
}

bool DeviceCore::closed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

} // namespace detail

SmartDevice::SmartDevice(const NetworkManagementDeviceDescriptionData& description, DeviceCallbackInterface* callback)
    : m_core(std::make_shared<detail::DeviceCore>(description, callback))
{
}

SmartDevice::~SmartDevice()
{
    close();
}

std::string SmartDevice::getDeviceAddress() const
{
    return m_core->deviceAddress();
}

void SmartDevice::setPrimaryDeviceInformationEntity(const std::shared_ptr<PrimaryDeviceInformationEntity>& entity)
{
    m_core->setPrimary(entity);
}

bool SmartDevice::addEntity(const std::shared_ptr<Entity>& entity)
{
    return m_core->addEntity(entity);
}

bool SmartDevice::removeEntity(const std::vector<uint32_t>& address)
{
    return m_core->removeEntity(address);
}

bool SmartDevice::removeFeature(const std::vector<uint32_t>& entityAddress, uint32_t featureNumber)
{
    for (const auto& entity : m_core->entities()) {
        if (entity->getEntity() == entityAddress)
            return entity->removeFeature(featureNumber);
    }
    return false;
}

std::vector<std::shared_ptr<Entity>> SmartDevice::getEntities() const
{
    return m_core->entities();
}

// Checks what has to hold before the device is announced: an address, a primary entity with node
// management, unique entity addresses, unique feature numbers within an entity, and for each
// feature a type and an address inside its entity.
bool SmartDevice::validate() const
{
    if (m_core->deviceAddress().empty())
        return false;
    const auto primary = m_core->primary();
    if (!primary || !primary->getNodeManagementFeature())
        return false;
    std::set<std::vector<uint32_t>> addresses;
    for (const auto& entity : m_core->entities()) {
        // insert() gives false in second when the key is already there, which reveals a duplicate.
        if (!addresses.insert(entity->getEntity()).second)
            return false;
        std::set<uint32_t> numbers;
        for (const auto& feature : entity->getFeatures()) {
            if (!numbers.insert(feature->getFeatureNumber()).second ||
                !feature->getFeatureDescription().isFeatureTypeSet() ||
                feature->getFeatureDescription().getFeatureAddress().getEntity() != entity->getEntity())
                return false;
        }
    }
    return true;
}

// The order counts: without a link nothing is checked, and nothing is announced unless validate()
// passes.
bool SmartDevice::initialize()
{
    auto link = m_core->link();
    return link && validate() && link->announce();
}

void SmartDevice::close()
{
    // A later call ends here, so closing by hand and then destroying the device doesn't send
    // onClose() to the features again.
    if (m_core->closed())
        return;
    // The core is closed before the features are told, so they find no link in onClose() and can't
    // send from there.
    m_core->close();
    for (const auto& feature : m_core->features())
        feature->onClose();
}

NodeManagementDetailedDiscoveryData SmartDevice::getDetailedDiscoveryData() const
{
    return m_core->discovery();
}

} // namespace zez_spine
