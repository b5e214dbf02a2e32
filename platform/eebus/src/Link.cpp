// The link: transport connections in, node management, pending requests and their
// time-outs, datagrams to the features. Everything that arrives is worked off in the
// link's one thread; sends go out in the caller's thread.

#include "Cores.h"

namespace zez_spine {

using namespace zez_datagram;

namespace detail {

namespace {

bool isRequest(int classifier)
{
    return classifier == CmdClassifier::read || classifier == CmdClassifier::write || classifier == CmdClassifier::call;
}

bool isNodeManagement(const FeatureAddress& address)
{
    return address.getEntity() == std::vector<uint32_t>{0} && address.getFeature() == 0;
}

} // namespace

LinkCore::LinkCore() = default;

LinkCore::~LinkCore()
{
    stop();
}

void LinkCore::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable() || m_stopping)
        return;
    m_thread = std::thread([this] { run(); });
}

void LinkCore::stop()
{
    std::map<std::string, Connection> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
        m_pending.clear();
        connections.swap(m_connections);
        m_device.reset();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // closed from one of its own callbacks
        else
            m_thread.join();
    }
    for (auto& [id, connection] : connections)
        connection.transport->closeConnection();
}

void LinkCore::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void LinkCore::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        std::vector<Pending> expiredRequests;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.deadline <= now) {
                expiredRequests.push_back(std::move(it->second));
                it = m_pending.erase(it);
            } else {
                next = std::min(next, it->second.deadline);
                ++it;
            }
        }
        if (!expiredRequests.empty()) {
            lock.unlock();
            for (const Pending& pending : expiredRequests)
                expired(pending);
            lock.lock();
            continue;
        }
        if (next == std::chrono::steady_clock::time_point::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, next);
    }
}

void LinkCore::onTransportConnectionAdded(std::shared_ptr<TransportConnection> connection)
{
    if (connection)
        post([this, connection] { connectionAdded(connection); });
}

void LinkCore::onDatagramReceived(const Datagram& datagram, const std::string& connectionId)
{
    post([this, datagram, connectionId] { datagramReceived(datagram, connectionId); });
}

void LinkCore::onTransportConnectionClosed(const std::string& connectionId)
{
    post([this, connectionId] { connectionClosed(connectionId); });
}

void LinkCore::setDevice(const std::shared_ptr<DeviceCore>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device = device;
}

std::shared_ptr<DeviceCore> LinkCore::device() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device && !m_device->closed() ? m_device : nullptr;
}

void LinkCore::setTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeout = timeout;
}

bool LinkCore::isConnected(const std::string& device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [id, connection] : m_connections) {
        if (connection.device == device)
            return true;
    }
    return false;
}

std::vector<std::string> LinkCore::connectionIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [id, connection] : m_connections)
        out.push_back(id);
    return out;
}

std::string LinkCore::remoteDevice(const std::string& connectionId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_connections.find(connectionId);
    return it == m_connections.end() ? std::string() : it->second.device;
}

void LinkCore::prepare(Datagram& datagram)
{
    Header& header = datagram.header();
    if (!header.isMsgCounterSet())
        header.setMsgCounter(nextCounter());
    if (!header.isSpecificationVersionSet())
        header.setSpecificationVersion(Header::kSpecificationVersion);
    if (!header.getAddressSource().isDeviceSet()) {
        auto device = this->device();
        if (device) {
            FeatureAddress source = header.getAddressSource();
            source.setDevice(device->deviceAddress());
            header.setAddressSource(source);
        }
    }
}

bool LinkCore::send(Datagram datagram, const std::shared_ptr<Feature>& requester, uint64_t* counter)
{
    if (datagram.isEmpty())
        return false;
    const std::string device = datagram.getDestinationAddress().getDevice();
    std::string connectionId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, connection] : m_connections) {
            if (!device.empty() && connection.device == device) {
                connectionId = id;
                break;
            }
        }
        // A peer that has not told its device yet is still reachable when it is the only one.
        if (connectionId.empty() && m_connections.size() == 1 &&
            (device.empty() || m_connections.begin()->second.device.empty()))
            connectionId = m_connections.begin()->first;
    }
    if (connectionId.empty()) {
        ZEZ_LOG(DEBUG, kLogId, "no connection to device '" << device << "'");
        return false;
    }
    return sendOn(connectionId, std::move(datagram), requester ? Kind::FeatureRequest : Kind::StackRequest, requester,
                  counter);
}

bool LinkCore::sendOn(const std::string& connectionId, Datagram datagram, Kind kind,
                      const std::shared_ptr<Feature>& requester, uint64_t* counter)
{
    prepare(datagram);
    std::shared_ptr<TransportConnection> transport;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(connectionId);
        if (m_stopping || it == m_connections.end())
            return false;
        transport = it->second.transport;
        if (kind != Kind::StackRequest) {
            const uint64_t msgCounter = datagram.getHeader().getMsgCounter();
            m_pending[msgCounter] = Pending{connectionId, kind, requester,
                                            DatagramMemo(msgCounter, datagram.getCmdDataType(), datagram.getDestinationAddress()),
                                            std::chrono::steady_clock::now() + m_timeout};
        }
    }
    m_wake.notify_one();
    if (counter)
        *counter = datagram.getHeader().getMsgCounter();
    transport->sendDatagram(datagram);
    return true;
}

Datagram LinkCore::nodeManagementRequest(const std::string& device, CmdClassifier classifier,
                                         std::shared_ptr<CmdData> data) const
{
    const auto own = this->device();
    const FeatureAddress source(own ? own->deviceAddress() : std::string(), {0}, 0);
    FeatureAddress destination;
    if (!device.empty())
        destination.setDevice(device);
    destination.setEntity({0});
    destination.setFeature(0);
    const auto type = data->getType();
    Cmd cmd(std::move(data));
    cmd.setFunction(Function::fromString(CmdData::typeName(type)));
    return Datagram(Header(source, destination, classifier), cmd);
}

bool LinkCore::announce()
{
    const auto own = device();
    if (!own)
        return false;
    std::vector<std::pair<std::string, std::string>> peers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, connection] : m_connections) {
            if (!connection.device.empty())
                peers.emplace_back(id, connection.device);
        }
    }
    const auto primary = own->primary();
    const auto nodeManagement = primary ? primary->getNodeManagementFeature() : nullptr;
    bool sent = true;
    for (const auto& [id, device] : peers) {
        auto discovery = std::make_shared<NodeManagementDetailedDiscoveryData>(own->discovery());
        sent = sendOn(id, nodeManagementRequest(device, CmdClassifier::notify, discovery), Kind::StackRequest, nullptr,
                      nullptr) && sent;
        if (nodeManagement) {
            auto useCases = std::make_shared<NodeManagementUseCaseData>(nodeManagement->getUseCaseData());
            sent = sendOn(id, nodeManagementRequest(device, CmdClassifier::notify, useCases), Kind::StackRequest,
                          nullptr, nullptr) && sent;
        }
    }
    return sent;
}

void LinkCore::connectionAdded(const std::shared_ptr<TransportConnection>& transport)
{
    const std::string id = transport->getId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connections.count(id)) {
            ZEZ_LOG(WARN, kLogId, "connection '" << id << "' is known already");
            return;
        }
        m_connections[id] = Connection{transport, {}, {}};
    }
    ZEZ_LOG(INFO, kLogId, "new connection '" << id << "'");
    const auto own = device();
    if (auto callback = own ? own->callback() : nullptr)
        callback->onConnected(id);
    sendOn(id, nodeManagementRequest({}, CmdClassifier::read, std::make_shared<NodeManagementDetailedDiscoveryData>()),
           Kind::Discovery, nullptr, nullptr);
    sendOn(id, nodeManagementRequest({}, CmdClassifier::read, std::make_shared<NodeManagementUseCaseData>()),
           Kind::UseCases, nullptr, nullptr);
}

void LinkCore::connectionClosed(const std::string& connectionId)
{
    Connection connection;
    bool deviceGone = false;
    std::vector<Pending> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(connectionId);
        if (it == m_connections.end())
            return;
        connection = std::move(it->second);
        m_connections.erase(it);
        deviceGone = !connection.device.empty();
        for (const auto& [id, other] : m_connections) {
            if (other.device == connection.device)
                deviceGone = false;
        }
        for (auto p = m_pending.begin(); p != m_pending.end();) {
            if (p->second.connectionId == connectionId) {
                dropped.push_back(std::move(p->second));
                p = m_pending.erase(p);
            } else {
                ++p;
            }
        }
    }
    ZEZ_LOG(INFO, kLogId, "connection '" << connectionId << "' closed");
    const auto own = device();
    auto callback = own ? own->callback() : nullptr;
    if (callback)
        callback->onDisconnect(connectionId);
    if (own) {
        for (const auto& feature : own->features()) {
            if (auto server = std::dynamic_pointer_cast<ServerFeature>(feature))
                server->dropConnection(connectionId);
        }
    }
    if (deviceGone && own) {
        for (const auto& feature : own->features()) {
            if (auto server = std::dynamic_pointer_cast<ServerFeature>(feature))
                server->dropDevice(connection.device);
        }
        const std::vector<std::string> devices{connection.device};
        if (callback)
            callback->onRemovedDevices(devices);
        for (const auto& feature : own->features())
            feature->onRemovedDevices(devices);
    }
    for (const Pending& pending : dropped) {
        if (pending.kind != Kind::FeatureRequest)
            continue;
        if (auto feature = pending.requester.lock())
            feature->timeoutHandler(pending.memo);
    }
}

void LinkCore::expired(const Pending& pending)
{
    switch (pending.kind) {
    case Kind::Discovery: {
        ZEZ_LOG(WARN, kLogId, "no detailed discovery from connection '" << pending.connectionId << "'");
        const auto own = device();
        if (auto callback = own ? own->callback() : nullptr)
            callback->onDetailedDiscoveryFailed(pending.connectionId);
        break;
    }
    case Kind::FeatureRequest:
        if (auto feature = pending.requester.lock())
            feature->timeoutHandler(pending.memo);
        break;
    default:
        ZEZ_LOG(INFO, kLogId, "no answer to request " << pending.memo.getMsgCounter());
        break;
    }
}

void LinkCore::datagramReceived(const Datagram& datagram, const std::string& connectionId)
{
    const auto own = device();
    if (!own)
        return;
    if (datagram.isEmpty()) {
        ZEZ_LOG(WARN, kLogId, "unreadable datagram from connection '" << connectionId << "' dropped");
        return;
    }
    if (!datagram.isHeaderValid()) {
        ZEZ_LOG(WARN, kLogId, "datagram with an incomplete header from connection '" << connectionId << "' dropped");
        return;
    }
    const Header& header = datagram.getHeader();
    std::string source = header.getAddressSource().getDevice();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(connectionId);
        if (it == m_connections.end()) {
            ZEZ_LOG(WARN, kLogId, "datagram from unknown connection '" << connectionId << "' dropped");
            return;
        }
        if (it->second.device.empty())
            it->second.device = source;
        else if (source.empty())
            source = it->second.device;
    }
    const DatagramRecord record(datagram, source, connectionId);
    const int classifier = datagram.getCmdClassifier();

    if ((classifier == CmdClassifier::reply || classifier == CmdClassifier::result) && header.isMsgCounterReferenceSet()) {
        std::optional<Pending> pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_pending.find(header.getMsgCounterReference());
            if (it != m_pending.end() && it->second.connectionId == connectionId) {
                pending = std::move(it->second);
                m_pending.erase(it);
            }
        }
        if (pending) {
            answerPending(*pending, record);
            return;
        }
    }

    const FeatureAddress& destination = header.getAddressDestination();
    if (destination.isDeviceSet() && destination.getDevice() != own->deviceAddress()) {
        ZEZ_LOG(WARN, kLogId, "datagram for device '" << destination.getDevice() << "' dropped");
        if (isRequest(classifier))
            result(record, 5, "Destination unreachable");
        return;
    }
    if (!datagram.isPayloadValid()) {
        ZEZ_LOG(WARN, kLogId, "datagram " << header.getMsgCounter() << " without a readable command");
        if (isRequest(classifier))
            result(record, 1, "Command not understood");
        return;
    }
    if (isNodeManagement(destination)) {
        nodeManagement(record);
        return;
    }
    const auto feature = own->findFeature(destination.getEntity(), destination.getFeature());
    if (!feature) {
        ZEZ_LOG(WARN, kLogId, "datagram for unknown feature " << destination.toString());
        if (isRequest(classifier))
            result(record, 4, "Destination unknown");
        return;
    }
    if (!feature->handleDatagram(record))
        ZEZ_LOG(DEBUG, kLogId, "feature " << destination.toString() << " did not handle " << header.getMsgCounter());
}

void LinkCore::answerPending(const Pending& pending, const DatagramRecord& record)
{
    const Datagram& datagram = record.getDatagram();
    switch (pending.kind) {
    case Kind::FeatureRequest:
        if (auto feature = pending.requester.lock())
            feature->handlePendingDatagramResponse(record, pending.memo);
        return;
    case Kind::Discovery:
        if (datagram.isReply()) {
            if (auto data = datagram.getCmd().getDataAs<NodeManagementDetailedDiscoveryData>()) {
                discovered(record, *data);
                return;
            }
        }
        ZEZ_LOG(WARN, kLogId, "detailed discovery of connection '" << pending.connectionId << "' failed");
        if (auto own = device()) {
            if (auto callback = own->callback())
                callback->onDetailedDiscoveryFailed(pending.connectionId);
        }
        return;
    case Kind::UseCases:
        if (datagram.isReply()) {
            if (auto data = datagram.getCmd().getDataAs<NodeManagementUseCaseData>())
                useCasesReceived(record, *data);
        }
        return;
    case Kind::StackRequest:
        return;
    }
}

void LinkCore::discovered(const DatagramRecord& record, const NodeManagementDetailedDiscoveryData& data)
{
    const DetailedDiscovery discovery(data);
    std::string device = discovery.getDeviceAddress();
    if (device.empty())
        device = record.getSourceDevice();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(record.getConnectionId());
        if (it == m_connections.end())
            return;
        it->second.device = device;
        it->second.discovery = discovery;
    }
    const auto own = this->device();
    if (!own)
        return;
    if (auto callback = own->callback()) {
        callback->onNewDevices({device});
        callback->onDetailedDiscovery(device, discovery);
    }
    for (const auto& feature : own->features())
        feature->onDetailedDiscovery(device, discovery);
    const auto primary = own->primary();
    const auto nodeManagement = primary ? primary->getNodeManagementFeature() : nullptr;
    if (nodeManagement && nodeManagement->subscribesToPeers()) {
        SubscriptionManagementRequestCall request;
        request.setClientAddress(FeatureAddress(own->deviceAddress(), {0}, 0));
        request.setServerAddress(FeatureAddress(device, {0}, 0));
        request.setServerFeatureType(FeatureType::NodeManagement);
        auto call = std::make_shared<NodeManagementSubscriptionRequestCall>();
        call->setSubscriptionRequest(request);
        sendOn(record.getConnectionId(), nodeManagementRequest(device, CmdClassifier::call, call), Kind::StackRequest,
               nullptr, nullptr);
    }
}

void LinkCore::discoveryChanged(const DatagramRecord& record, const NodeManagementDetailedDiscoveryData& data)
{
    const DetailedDiscoveryPartial partial(data);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_connections.find(record.getConnectionId());
        if (it == m_connections.end())
            return;
        it->second.discovery = it->second.discovery.getMergedDetailedDiscovery(partial);
    }
    const auto own = device();
    if (!own)
        return;
    if (auto callback = own->callback())
        callback->onDetailedDiscoveryPartial(record.getSourceDevice(), partial);
    for (const auto& feature : own->features())
        feature->onDetailedDiscoveryPartial(record.getSourceDevice(), partial);
}

void LinkCore::useCasesReceived(const DatagramRecord& record, const NodeManagementUseCaseData& data)
{
    const UseCaseDiscovery discovery(data);
    const auto own = device();
    if (!own)
        return;
    if (auto callback = own->callback())
        callback->onUseCaseDiscovery(record.getSourceDevice(), discovery);
    for (const auto& feature : own->features())
        feature->onUseCaseDiscovery(record.getSourceDevice(), discovery);
}

void LinkCore::reply(const DatagramRecord& record, std::shared_ptr<CmdData> data, Function function)
{
    Header header = record.getDatagram().getHeader();
    header.changeToReply(CmdClassifier::reply);
    Cmd cmd(std::move(data));
    cmd.setFunction(function);
    sendOn(record.getConnectionId(), Datagram(header, cmd), Kind::StackRequest, nullptr, nullptr);
}

void LinkCore::result(const DatagramRecord& record, uint32_t errorNumber, const std::string& description)
{
    sendOn(record.getConnectionId(), record.getDatagram().createResult(errorNumber, description), Kind::StackRequest,
           nullptr, nullptr);
}

void LinkCore::nodeManagement(const DatagramRecord& record)
{
    const auto own = device();
    if (!own)
        return;
    const Datagram& datagram = record.getDatagram();
    const int classifier = datagram.getCmdClassifier();
    const auto primary = own->primary();
    const auto nodeManagement = primary ? primary->getNodeManagementFeature() : nullptr;
    switch (datagram.getCmdDataType()) {
    case CmdData::nodeManagementDetailedDiscoveryData: {
        const auto data = datagram.getCmd().getDataAs<NodeManagementDetailedDiscoveryData>();
        if (classifier == CmdClassifier::read)
            return reply(record, std::make_shared<NodeManagementDetailedDiscoveryData>(own->discovery()),
                         Function::nodeManagementDetailedDiscoveryData);
        if (classifier == CmdClassifier::reply)
            return discovered(record, *data);
        if (classifier == CmdClassifier::notify)
            return discoveryChanged(record, *data);
        break;
    }
    case CmdData::nodeManagementUseCaseData:
        if (classifier == CmdClassifier::read)
            return reply(record,
                         std::make_shared<NodeManagementUseCaseData>(nodeManagement ? nodeManagement->getUseCaseData()
                                                                                    : NodeManagementUseCaseData{}),
                         Function::nodeManagementUseCaseData);
        if (classifier == CmdClassifier::reply || classifier == CmdClassifier::notify)
            return useCasesReceived(record, *datagram.getCmd().getDataAs<NodeManagementUseCaseData>());
        break;
    case CmdData::nodeManagementSubscriptionData:
        if (classifier == CmdClassifier::read) {
            auto data = std::make_shared<NodeManagementSubscriptionData>();
            std::vector<SubscriptionManagementEntryData> entries;
            for (const auto& feature : own->features()) {
                if (auto server = std::dynamic_pointer_cast<ServerFeature>(feature)) {
                    const auto list = server->getSubscriptions();
                    entries.insert(entries.end(), list.begin(), list.end());
                }
            }
            data->setSubscriptionEntry(entries);
            return reply(record, data, Function::nodeManagementSubscriptionData);
        }
        break;
    case CmdData::nodeManagementBindingData:
        if (classifier == CmdClassifier::read) {
            auto data = std::make_shared<NodeManagementBindingData>();
            std::vector<BindingManagementEntryData> entries;
            for (const auto& feature : own->features()) {
                if (auto server = std::dynamic_pointer_cast<ServerFeature>(feature)) {
                    const auto list = server->getBindings();
                    entries.insert(entries.end(), list.begin(), list.end());
                }
            }
            data->setBindingEntry(entries);
            return reply(record, data, Function::nodeManagementBindingData);
        }
        break;
    case CmdData::nodeManagementSubscriptionRequestCall:
    case CmdData::nodeManagementSubscriptionDeleteCall:
        if (classifier == CmdClassifier::call)
            return subscriptionCall(record);
        break;
    case CmdData::nodeManagementBindingRequestCall:
    case CmdData::nodeManagementBindingDeleteCall:
        if (classifier == CmdClassifier::call)
            return bindingCall(record);
        break;
    default:
        break;
    }
    if (isRequest(classifier))
        result(record, 6, "Command not supported");
}

namespace {

// The client's address as the peer meant it: its own device when it left that out.
FeatureAddress clientOf(const FeatureAddress& address, const std::string& sourceDevice)
{
    FeatureAddress client = address;
    if (!client.isDeviceSet())
        client.setDevice(sourceDevice);
    return client;
}

} // namespace

void LinkCore::subscriptionCall(const DatagramRecord& record)
{
    const auto own = device();
    const Datagram& datagram = record.getDatagram();
    FeatureAddress clientAddress, serverAddress;
    std::optional<FeatureType> type;
    const bool request = datagram.getCmdDataType() == CmdData::nodeManagementSubscriptionRequestCall;
    if (request) {
        const auto& call = datagram.getCmd().getDataAs<NodeManagementSubscriptionRequestCall>()->getSubscriptionRequest();
        if (!call.isClientAddressSet() || !call.isServerAddressSet())
            return result(record, 1, "Client or server address missing");
        clientAddress = call.getClientAddress();
        serverAddress = call.getServerAddress();
        if (call.isServerFeatureTypeSet())
            type = call.getServerFeatureType();
    } else {
        const auto& call = datagram.getCmd().getDataAs<NodeManagementSubscriptionDeleteCall>()->getSubscriptionDelete();
        if (!call.isClientAddressSet() || !call.isServerAddressSet())
            return result(record, 1, "Client or server address missing");
        clientAddress = call.getClientAddress();
        serverAddress = call.getServerAddress();
    }
    const FeatureAddress client = clientOf(clientAddress, record.getSourceDevice());
    const auto server = std::dynamic_pointer_cast<ServerFeature>(own->findFeature(serverAddress.getEntity(), serverAddress.getFeature()));
    if (!server || server->getRole() != Role::server)
        return result(record, 4, "Server feature unknown");
    if (!request) {
        server->removeSubscription(client);
        return result(record, 0, {});
    }
    if (type && *type != server->getFeatureType())
        return result(record, 7, "Server feature type does not match");
    if (!server->allowSubscription(client))
        return result(record, 7, "Subscription not allowed");
    if (server->addSubscription(client, record.getConnectionId(), m_entryId) == ServerFeature::Subscribed::Full)
        return result(record, 7, "Too many subscriptions");
    ++m_entryId;
    result(record, 0, {});
}

void LinkCore::bindingCall(const DatagramRecord& record)
{
    const auto own = device();
    const Datagram& datagram = record.getDatagram();
    FeatureAddress clientAddress, serverAddress;
    std::optional<FeatureType> type;
    const bool request = datagram.getCmdDataType() == CmdData::nodeManagementBindingRequestCall;
    if (request) {
        const auto& call = datagram.getCmd().getDataAs<NodeManagementBindingRequestCall>()->getBindingRequest();
        if (!call.isClientAddressSet() || !call.isServerAddressSet())
            return result(record, 1, "Client or server address missing");
        clientAddress = call.getClientAddress();
        serverAddress = call.getServerAddress();
        if (call.isServerFeatureTypeSet())
            type = call.getServerFeatureType();
    } else {
        const auto& call = datagram.getCmd().getDataAs<NodeManagementBindingDeleteCall>()->getBindingDelete();
        if (!call.isClientAddressSet() || !call.isServerAddressSet())
            return result(record, 1, "Client or server address missing");
        clientAddress = call.getClientAddress();
        serverAddress = call.getServerAddress();
    }
    const FeatureAddress client = clientOf(clientAddress, record.getSourceDevice());
    const auto server = std::dynamic_pointer_cast<ServerFeature>(own->findFeature(serverAddress.getEntity(), serverAddress.getFeature()));
    if (!server || server->getRole() != Role::server)
        return result(record, 4, "Server feature unknown");
    if (!request) {
        server->removeBinding(client);
        return result(record, 0, {});
    }
    if (type && *type != server->getFeatureType())
        return result(record, 7, "Server feature type does not match");
    if (!server->allowBinding(client))
        return result(record, 7, "Binding not allowed");
    bool alreadyBound = false;
    if (!server->addBinding(client, m_entryId++, alreadyBound) && alreadyBound)
        return result(record, 7, "Another client has binding");
    result(record, 0, {});
}

} // namespace detail

SpineLink::SpineLink() : m_core(std::make_shared<detail::LinkCore>())
{
    m_core->start();
}

SpineLink::~SpineLink()
{
    close();
}

void SpineLink::setMainDevice(const std::shared_ptr<SmartDevice>& device)
{
    if (device) {
        device->m_core->setLink(m_core);
        m_core->setDevice(device->m_core);
    } else {
        m_core->setDevice(nullptr);
    }
}

void SpineLink::close()
{
    m_core->stop();
}

std::shared_ptr<TransportConnectionHandler> SpineLink::getConnectionHandler() const
{
    return m_core;
}

void SpineLink::setResponseTimeout(std::chrono::milliseconds timeout)
{
    m_core->setTimeout(timeout);
}

std::vector<std::string> SpineLink::getConnectionIds() const
{
    return m_core->connectionIds();
}

std::string SpineLink::getRemoteDevice(const std::string& connectionId) const
{
    return m_core->remoteDevice(connectionId);
}

} // namespace zez_spine
