// shipdevice: a charging station's SPINE device (entity 0 and the EVSE entity with its nine
// features) served over SHIP, to try an energy manager against the stack. It trusts the SKIs
// given with --trust and nobody else, and prints one line per event on stdout:
//   listening <port> ski <own SKI>
//   connected <peer SKI> <connection id>
//   usecases <peer device> <actor>:<use case>[,<actor>:<use case>...]
//   disconnected <connection id>
//   removed <peer device>
//   closed <peer SKI> <code> <reason>

#include "zez/zez_default_ship_transport.h"
#include "zez/zez_logging.h"
#include "zez/zez_ship.h"
#include "zez/zez_spine.h"

#include "SpineOverShip.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

using namespace zez_datagram;
using zez_ship::Bytes;

namespace {

// The device description and the use case addresses both take this address, so they cannot drift
// apart.
const char* const kDevice = "d:_i:48213_SHIPDEVICE-1";

std::mutex g_outputMutex;

// Called from the main thread and from the callbacks of the stack, so the lock keeps lines whole.
// std::endl flushes each one, because a program reading the pipe waits for it.
void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::cout << line << std::endl;
}

// Turns what the link finds out about peers into output lines. The device gets it as a raw
// pointer, so it must outlive the device.
class Callbacks : public zez_spine::DeviceCallbackInterface
{
public:
    void onDisconnect(const std::string& connectionId) override { say("disconnected " + connectionId); }
    void onRemovedDevices(const std::vector<std::string>& devices) override
    {
        for (const std::string& device : devices)
            say("removed " + device);
    }
    void onUseCaseDiscovery(const std::string& device, const UseCaseDiscovery& discovery) override
    {
        std::string list;
        // The actor is repeated for each of its use cases: an actor A supporting x and y, followed
        // by B supporting z, prints A:x,A:y,B:z.
        for (const UseCaseInformationData& information : discovery.getRemoteUseCaseData().getUseCaseInformation())
            for (const UseCaseSupport& support : information.getUseCaseSupport())
                list += (list.empty() ? "" : ",") + information.getActor() + ":" + support.getUseCaseName();
        say("usecases " + device + " " + list);
    }
};

// Reading is offered for every function described here, writing only on request.
FunctionProperty function(Function::Value name, bool writable = false)
{
    PossibleOperations operations;
    operations.setRead(PossibleOperationsRead());
    if (writable)
        operations.setWrite(PossibleOperationsWrite());
    FunctionProperty property;
    property.setFunction(name);
    property.setPossibleOperations(operations);
    return property;
}

// The address is always in entity 1, so a description made here fits only the EVSE entity built
// below. An empty function list, as the client features pass, leaves the supported functions
// unset.
NetworkManagementFeatureDescriptionData describe(uint32_t number, FeatureType type, Role role,
                                                 std::vector<FunctionProperty> functions)
{
    NetworkManagementFeatureDescriptionData description;
    description.setFeatureAddress(FeatureAddress({}, {1}, number));
    description.setFeatureType(type);
    description.setRole(role);
    if (!functions.empty())
        description.setSupportedFunction(functions);
    return description;
}

// The EVSE entity's features are described only, which is all a peer needs to find them; a
// request for their data gets an error result.
class DescribedServer : public zez_spine::ServerFeature
{
public:
    explicit DescribedServer(const NetworkManagementFeatureDescriptionData& description)
    {
        setFeatureDescription(description);
    }
    bool handleDatagram(const zez_spine::DatagramRecord& record) override
    {
        const int classifier = record.getDatagram().getCmdClassifier();
        // Requests are answered with error number 7 and a text. Other classifiers, such as reply,
        // notify and result, return false without an answer being sent from here.
        if (classifier != CmdClassifier::read && classifier != CmdClassifier::write && classifier != CmdClassifier::call)
            return false;
        return sendDatagram(record.getDatagram().createResult(7, "no data behind this feature"));
    }
};

// The client counterpart of DescribedServer: it sets its description and adds no handling of its
// own.
class DescribedClient : public zez_spine::ClientFeature
{
public:
    explicit DescribedClient(const NetworkManagementFeatureDescriptionData& description)
    {
        setFeatureDescription(description);
    }
};

// Describes one use case of one actor as available, located at entity 1 of this device. The
// scenario numbers are passed on as given.
UseCaseInformationData useCase(const std::string& actor, const std::string& name, std::vector<uint32_t> scenarios)
{
    UseCaseSupport support;
    support.setUseCaseName(name);
    support.setUseCaseVersion("1.0.0");
    support.setUseCaseAvailable(true);
    support.setScenarioSupport(std::move(scenarios));
    UseCaseInformationData information;
    information.setActor(actor);
    FeatureAddress address;
    address.setDevice(kDevice);
    address.setEntity({1});
    information.setAddress(address);
    information.setUseCaseSupport({support});
    return information;
}

// Builds the whole device from the inside out: entity 0 with node management and manufacturer
// data, then the EVSE entity with its features. Returns null as soon as a part is refused or the
// finished device does not validate, so the caller has to check before using it.
std::shared_ptr<zez_spine::SmartDevice> buildDevice(zez_spine::DeviceCallbackInterface* callbacks)
{
    using S = DescribedServer;
    using C = DescribedClient;
    NetworkManagementDeviceDescriptionData description;
    DeviceAddress address;
    address.setDevice(kDevice);
    description.setDeviceAddress(address);
    description.setDeviceType(DeviceType::ChargingStation);
    description.setNetworkFeatureSet(NetworkManagementFeatureSet::smart);
    auto device = std::make_shared<zez_spine::SmartDevice>(description, callbacks);

    auto entity0 = std::make_shared<zez_spine::PrimaryDeviceInformationEntity>();
    auto nodeManagement = std::make_shared<zez_spine::PrimaryNodeManagementFeature>(false);
    NodeManagementUseCaseData useCases;
    // Both use cases point at entity 1, which is added further down; the address here and the
    // entity's own number have to agree.
    useCases.setUseCaseInformation({useCase("ControllableSystem", "limitationOfPowerConsumption", {1, 2, 3, 4}),
                                    useCase("EVSE", "evseCommissioningAndConfiguration", {1, 2})});
    nodeManagement->setUseCaseData(useCases);
    auto classification = std::make_shared<zez_spine::DeviceClassificationFeature>();
    DeviceClassificationManufacturerData manufacturer;
    manufacturer.setBrandName("Station");
    manufacturer.setDeviceName("shipdevice");
    manufacturer.setSerialNumber("1");
    manufacturer.setVendorCode("48213");
    classification->setManufacturerData(manufacturer);
    if (!entity0->setNodeManagementFeature(nodeManagement) || !entity0->setDeviceClassificationFeature(classification))
        return nullptr;
    device->setPrimaryDeviceInformationEntity(entity0);

    // The number {1} must equal the entity in the addresses that describe() writes.
    auto evse = std::make_shared<zez_spine::Entity>(std::vector<uint32_t>{1}, EntityType::EVSE,
                                                    "Electric Vehicle Supply Equipment");
    // The first argument of describe is the feature's number within the entity, 1 to 9 without
    // repeats. Features 3 and 5 are the client side of types also served by 1 and 2. Only the key
    // values, the bill list and the load control limits are marked writable.
    const std::vector<std::shared_ptr<zez_spine::Feature>> features{
        std::make_shared<S>(describe(1, FeatureType::DeviceClassification, Role::server,
                                     {function(Function::deviceClassificationManufacturerData)})),
        std::make_shared<S>(describe(2, FeatureType::DeviceDiagnosis, Role::server,
                                     {function(Function::deviceDiagnosisStateData),
                                      function(Function::deviceDiagnosisHeartbeatData)})),
        std::make_shared<C>(describe(3, FeatureType::DeviceClassification, Role::client, {})),
        std::make_shared<S>(describe(4, FeatureType::DeviceConfiguration, Role::server,
                                     {function(Function::deviceConfigurationKeyValueDescriptionListData),
                                      function(Function::deviceConfigurationKeyValueListData, true)})),
        std::make_shared<C>(describe(5, FeatureType::DeviceDiagnosis, Role::client, {})),
        std::make_shared<S>(describe(6, FeatureType::Bill, Role::server, {function(Function::billListData, true)})),
        std::make_shared<S>(describe(7, FeatureType::LoadControl, Role::server,
                                     {function(Function::loadControlLimitDescriptionListData),
                                      function(Function::loadControlLimitListData, true)})),
        std::make_shared<S>(describe(8, FeatureType::Measurement, Role::server,
                                     {function(Function::measurementDescriptionListData),
                                      function(Function::measurementListData)})),
        std::make_shared<S>(describe(9, FeatureType::ElectricalConnection, Role::server,
                                     {function(Function::electricalConnectionDescriptionListData),
                                      function(Function::electricalConnectionParameterDescriptionListData)})),
    };
    for (const auto& feature : features)
        if (!evse->addFeature(feature))
            return nullptr;
    // Validation comes last, when all entities and features are in place.
    if (!device->addEntity(evse) || !device->validate())
        return nullptr;
    return device;
}

// Lower-cases each entry because SKIs are later compared as exact strings. "AB12,,cd34" gives ab12
// and cd34: empty items are skipped and duplicates collapse in the set. Blanks are not trimmed, so
// they would become part of an entry.
std::set<std::string> splitSkis(const std::string& text)
{
    std::set<std::string> out;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty()) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            for (char& c : item)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out.insert(item);
        }
    return out;
}

// Returns 2 so that main can end with it directly; 1 is used for failures after the options were
// accepted.
int usage()
{
    std::cerr << "usage: shipdevice --cert <PEM> --key <PEM> [--port <port, 0: any; 4711>] "
                 "[--trust <ski>[,<ski>...]] [--bind <address>] [--connect wss://host:port/path] "
                 "[--max-connections <n>; 4] [--state <directory the stack keeps its files in>]\n";
    return 2;
}

} // namespace

// Parses the options, loads the credentials, builds the device, then serves until SIGINT or
// SIGTERM. The locals are destroyed in reverse order, so the stack goes before the device and the
// link, and the callbacks go last.
int main(int argc, char** argv)
{
    std::string certificatePath, keyPath, trust, bind, connect, state;
    long port = 4711;
    long maxConnections = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, so a last argument standing alone leads to the usage text,
        // whatever it is.
        if (i + 1 >= argc)
            return usage();
        // Moves past the value, so the loop's own step lands on the next option. When an option is
        // repeated, the last value counts.
        const std::string value = argv[++i];
        if (option == "--cert")
            certificatePath = value;
        else if (option == "--key")
            keyPath = value;
        else if (option == "--trust")
            trust = value;
        else if (option == "--bind")
            bind = value;
        else if (option == "--connect")
            connect = value;
        else if (option == "--state")
            state = value;
        else if (option == "--port") {
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            // strtol leaves end at the first character it could not use, so "80x" is refused for
            // the x. A number too large for long comes back as the limit of long and fails the
            // range test.
            if (*end != '\0' || port < 0 || port > 65535)
                return usage();
        } else if (option == "--max-connections") {
            char* end = nullptr;
            maxConnections = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || maxConnections < 1 || maxConnections > 64)
                return usage();
        } else
            return usage();
    }
    if (certificatePath.empty() || keyPath.empty())
        return usage();
    Bytes certificate = eebustools::certificateFileDer(certificatePath);
    Bytes key = eebustools::privateKeyFileDer(keyPath);
    // An empty result stands for a file that could not be opened, parsed or encoded; the message
    // does not tell which of the two files it was.
    if (certificate.empty() || key.empty()) {
        std::cerr << "shipdevice: cannot read the certificate or the key\n";
        return 1;
    }

    // Signals are taken by sigwait below; the stack's threads inherit the mask.
    sigset_t signals;
    // The mask has to be set before the link and the stack are created, since threads started
    // earlier would not have it. Left unblocked, either signal would by default end the process
    // without the shutdown at the end of main.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Runs on connection threads, which is why it goes through say() and its lock. It captures
    // nothing, so copies of it can outlive this scope.
    const auto report = [](const std::string& event, const std::string& ski, const std::string& detail) {
        say(event + " " + ski + " " + detail);
    };
    Callbacks callbacks;
    zez_spine::SpineLink link;
    std::shared_ptr<zez_spine::SmartDevice> device = buildDevice(&callbacks);
    if (!device) {
        std::cerr << "shipdevice: device not valid\n";
        return 1;
    }
    // The device is set and initialized before the stack starts, so it is in place when the first
    // connection reaches the link.
    link.setMainDevice(device);
    device->initialize();

    zez_default_ship_transport::ShipTransportConfiguration transport;
    transport.listenAddress = bind;
    // The casts here and below lose nothing, as parsing limited the port to 0 to 65535 and the
    // connections to 1 to 64.
    transport.port = static_cast<uint32_t>(port);
    transport.shipId = "Station-Wallbox-shipdevice";
    transport.maxConnections = static_cast<int32_t>(maxConnections);
    transport.workingDirectory = state;
    // The same set goes to the security handler and to the node factory, so the trust level the
    // stack looks up and the one a node gives a certificate rest on the same list.
    const std::set<std::string> trusted = splitSkis(trust);
    zez_ship::ShipStack stack(
        transport.getShipConfiguration(),
        std::make_shared<eebustools::FixedSecurity>(std::move(certificate), std::move(key), trusted),
        std::make_shared<eebustools::SpineShipFactory>(trusted, link.getConnectionHandler(), report));
    // The steps run in this order and the first failure skips the rest. initialize() reports
    // success as 0, the other two as true. Without --bind the list of addresses is empty.
    if (stack.initialize() != 0
        || !stack.initializeServer(bind.empty() ? std::vector<std::string>{} : std::vector<std::string>{bind},
                                   static_cast<uint16_t>(port), "/ship/")
        || !stack.startServer()) {
        std::cerr << "shipdevice: cannot serve SHIP on port " << port << "\n";
        return 1;
    }
    // The port is asked from the stack, because with --port 0 the one in use is not known before
    // the server has started.
    say("listening " + std::to_string(stack.getServerPort()) + " ski " + stack.getSki());
    // A failed connect is only reported on stderr; the program goes on serving incoming
    // connections.
    if (!connect.empty() && !stack.connectTo(zez_ship::Uri(connect), {}))
        std::cerr << "shipdevice: cannot connect to " << connect << "\n";

    int signal = 0;
    // Blocks the main thread until one of the two signals is pending; the work goes on in other
    // threads meanwhile.
    sigwait(&signals, &signal);
    // The stack goes down before the link is closed, because its nodes hand messages and closings
    // to the link's handler.
    stack.shutdown();
    link.close();
    return 0;
}
