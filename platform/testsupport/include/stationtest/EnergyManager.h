#pragma once
// The local run (scripts/station.sh) as the end-to-end tests drive it, and an energy manager
// paired with its HEMS manager the way a user pairs one: the trust entry written by the daemon's
// own trust store into the persistency service, read by the daemon when the local run starts it
// again. The energy manager is the node SHIP peer inside the station's network namespace.

#include "ShipPeer.h"
#include "stationtest/DaemonRunner.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stationtest {

QString stationSource();
QString fileText(const QString& path);
// A command's standard output, run to its end (stderr apart).
QString commandOutput(const QString& program, const QStringList& arguments, int timeoutMs = 20000);
// A command inside the running station's network (its loopback serves REST, Modbus and SHIP).
QString inLocalRun(const QString& root, const QStringList& command, int timeoutMs = 20000);

// The local run started with the built tree; its root and bus address once it runs. A failed
// test keeps its root (the path is printed).
struct LocalRun
{
    explicit LocalRun(const QStringList& options = {});
    ~LocalRun();
    // Waits for "station: running" and reads the root and the bus address.
    bool start();
    DaemonRunner process;
    QString root;
    QString bus;
};

const std::string kEnergyManagerDevice = "d:_i:47110_HEMS-1";
const std::string kEnergyManagerShipId = "HEMS-Test-1";

// The entry as the HEMS manager records a pairing the user confirmed.
bool pairEnergyManager(const QString& busAddress, const eebustest::PemCredentials& peer);
// SIGKILL to the HEMS manager once it has served its name for a while, and the local run's
// restart of it: the daemon then reads the trust store written before.
bool restartHemsManager(LocalRun& run);
// The subject key identifier of a PEM certificate, as SHIP names a node: lower-case hex.
std::string skiOf(const QString& certificateFile);
// The station's own SHIP certificate in the local run.
QString stationShipCertificate(const QString& root);

nlohmann::json spineAddress(const std::string& device, const std::vector<uint32_t>& entity, uint32_t feature);
// A datagram of the energy manager's feature to one of the station's.
nlohmann::json spineDatagram(const std::string& station, const char* classifier, uint32_t sourceFeature,
                             const std::vector<uint32_t>& entity, uint32_t feature, const nlohmann::json& cmd, int counter);
// The first member of that name in SPINE's array-of-members form, searched at any depth.
const nlohmann::json* spineMember(const nlohmann::json& record, const std::string& name);

// The energy manager as the station's network sees it (the SHIP port is the namespace's).
class EnergyManager
{
public:
    EnergyManager(const QString& root, const eebustest::PemCredentials& own, const std::string& stationSki);
    // Node runs under the namespace's entry command: it is told to go, not signalled.
    ~EnergyManager();
    // Connects until the station's device is read; its SPINE address then.
    bool connect(int attempts);
    // Until the peer saw its connection end.
    bool connected() const { return m_peer && m_peer->waitExit(0) == -2 && m_peer->events("closed").empty(); }
    const std::string& stationDevice() const { return m_device; }
    eebustest::ShipPeer& peer() { return *m_peer; }
    // Sends; the message counter of the datagram, 0 when it was not sent.
    int send(const char* classifier, uint32_t sourceFeature, const std::vector<uint32_t>& entity, uint32_t feature,
             const nlohmann::json& cmd);
    // A SHIP data message whose text is given as is (the SPINE datagram inside it included).
    bool sendRawData(const std::string& text);
    // Sends and waits for the station's answer to it (reply or result): its datagram.
    std::optional<nlohmann::json> ask(const char* classifier, uint32_t sourceFeature, const std::vector<uint32_t>& entity,
                                      uint32_t feature, const nlohmann::json& cmd, int timeoutMs = 15000);

private:
    QString m_root;
    eebustest::PemCredentials m_own;
    std::string m_stationSki;
    std::unique_ptr<eebustest::ShipPeer> m_peer;
    std::string m_device;
    int m_counter = 1000;
};

} // namespace stationtest
