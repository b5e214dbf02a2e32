/*
 * Drives a complete local run of the station and plays an energy manager that talks to it.
 * LocalRun starts the station script and reads the root directory and bus address from its output;
 * the helpers use these to run commands inside the run, pair a certificate or restart a process.
 * EnergyManager then controls a ShipPeer inside the run: connect() has to succeed first, as it
 * creates the peer and learns the device address that send() and ask() put into each datagram.
 * Answers are matched to requests by message counter.
 */
#include "stationtest/EnergyManager.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "ship/TrustStore.h"
#include "stationtest/LocalRunRoot.h"
#include "stationtest/Process.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <zez/zez_ship.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>

#include <signal.h>

namespace stationtest {

using nlohmann::json;

QString stationSource() { return QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")); }

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString commandOutput(const QString& program, const QStringList& arguments, int timeoutMs)
{
    DaemonRunner runner(program, arguments);
    if (!runner.start())
        return {};
    // The result is not looked at: after a time-out the output so far is returned, and the
    // runner's destructor kills the program.
    runner.waitForExit(timeoutMs);
    return runner.output();
}

// Everything after "--" is the command to run inside the local run that lives at root.
QString inLocalRun(const QString& root, const QStringList& command, int timeoutMs)
{
    return commandOutput(QStringLiteral("bash"),
                         QStringList{stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("enter"),
                                     QStringLiteral("--root"), root, QStringLiteral("--")}
                             + command,
                         timeoutMs);
}

// The caller's options come before the fixed ones, which make the script use the programs already
// built in STATION_BINARY_DIR.
LocalRun::LocalRun(const QStringList& options)
    : process(QStringLiteral("bash"), QStringList{stationSource() + QStringLiteral("/scripts/station.sh")} + options
                                          + QStringList{QStringLiteral("--no-build"), QStringLiteral("--build-dir"),
                                                        QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"))})
{
    process.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
}

LocalRun::~LocalRun()
{
    // SIGTERM gives the script up to 30 seconds to end. Only then is the root handed over together
    // with the output, which is complete by that point.
    process.terminate(SIGTERM, 30000);
    endLocalRunRoot(root, process.output());
}

bool LocalRun::start()
{
    // The script's "running" line is awaited first, as root and bus are read from the output once
    // and not looked for again.
    if (!process.start()
        || !waitFor([&] { return process.output().contains(QLatin1String("station: running")); }, 60000))
        return false;
    root = QRegularExpression(QStringLiteral("station: root (\\S+)")).match(process.output()).captured(1);
    bus = QRegularExpression(QStringLiteral("station: bus address (\\S+)")).match(process.output()).captured(1);
    return !root.isEmpty() && !bus.isEmpty();
}

// Adds the peer's certificate to the trust store over the bus. True only when connecting,
// registering, reading the certificate, adding the entry and writing the store all succeeded.
bool pairEnergyManager(const QString& busAddress, const eebustest::PemCredentials& peer)
{
    bool written = false;
    {
        // The inner scope ends the life of the connection object and of everything built on it
        // before disconnectFromBus(): Qt keeps a connection open while objects still refer to it.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("energy-manager-pairing"));
        PersistencyDbusInterface proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus);
        cBusLink link(proxy);
        PersClient::VaultClient vault(link);
        QFile certificate(QString::fromStdString(peer.certificateFile));
        if (bus.isConnected() && vault.registerApp(QStringLiteral("Calderan")) && certificate.open(QIODevice::ReadOnly)) {
            TrustStore store(vault);
            // Read before the entry is added, as write() afterwards stores this object's state.
            store.read();
            written = store.addToTrustStore(QString::fromStdString(kEnergyManagerShipId + "." + peer.ski),
                                            QSslCertificate(certificate.readAll(), QSsl::Pem),
                                            TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8})
                      && store.write();
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("energy-manager-pairing"));
    return written;
}

bool restartHemsManager(LocalRun& run)
{
    const pid_t calderan = fileText(run.root + QStringLiteral("/run/Calderan.pid")).trimmed().toInt();
    if (calderan <= 0)
        return false;
    // Counted before the kill: the line may already be there from an earlier restart, so only a
    // higher count shows a new one.
    const int restarts = run.process.output().count(QLatin1String("station: Calderan runs again"));
    // Killed once it has served its name for a while, so that it had read the trust store.
    const bool served = waitFor(
        [&] {
            return commandOutput(QStringLiteral("ps"), {QStringLiteral("-o"), QStringLiteral("etimes="), QStringLiteral("-p"),
                                                        QString::number(calderan)})
                           .trimmed()
                           .toInt()
                       >= 3
                   && commandOutput(QStringLiteral("busctl"), {QStringLiteral("--address=") + run.bus, QStringLiteral("status"),
                                                               QStringLiteral("de.tolvik.HEMS_Mgr")})
                          .contains(QStringLiteral("PID=%1\n").arg(calderan));
        },
        30000);
    // Held as the run's child: the pid file may name a process that has ended.
    return served && HeldProcess::childOf(run.process.pid(), calderan).signal(SIGKILL)
           && waitFor([&] { return run.process.output().count(QLatin1String("station: Calderan runs again")) > restarts; },
                      60000);
}

std::string skiOf(const QString& certificateFile)
{
    const QString output = commandOutput(QStringLiteral("openssl"),
                                         {QStringLiteral("x509"), QStringLiteral("-in"), certificateFile, QStringLiteral("-noout"),
                                          QStringLiteral("-ext"), QStringLiteral("subjectKeyIdentifier")});
    // The first line of the output is the extension's title, the second the key identifier: "
    // A1:B2:C3" becomes "a1b2c3". If openssl fails or prints a single line, the result is empty.
    return output.section(QLatin1Char('\n'), 1).remove(QLatin1Char(':')).trimmed().toLower().toStdString();
}

QString stationShipCertificate(const QString& root) { return root + QStringLiteral("/media/persistence/secrets/hemsmgr.crt"); }

// A list of objects with one key each, not one object: nlohmann's json sorts the keys of an
// object, while an array keeps the order written here. Entity {1} with feature 2 gives the device,
// then "entity": [1], then "feature": 2.
json spineAddress(const std::string& device, const std::vector<uint32_t>& entity, uint32_t feature)
{
    return json::array({{{"device", device}}, {{"entity", entity}}, {{"feature", feature}}});
}

json spineDatagram(const std::string& station, const char* classifier, uint32_t sourceFeature,
                   const std::vector<uint32_t>& entity, uint32_t feature, const json& cmd, int counter)
{
    const json header = json::array({{{"specificationVersion", "1.3.0"}},
                                     {{"addressSource", spineAddress(kEnergyManagerDevice, {1}, sourceFeature)}},
                                     {{"addressDestination", spineAddress(station, entity, feature)}},
                                     {{"msgCounter", counter}},
                                     {{"cmdClassifier", classifier}},
                                     {{"ackRequest", true}}});
    // The nesting is datagram, then a list of header and payload, then a cmd list that holds the
    // one command given.
    return {{"datagram", json::array({{{"header", header}}, {{"payload", json::array({{{"cmd", json::array({cmd})}}})}}})}};
}

// Searches depth first and returns the first match, preferring a key of the object at hand over
// one nested inside it. The pointer leads into record and is valid only as long as record lives
// and stays unchanged.
const json* spineMember(const json& record, const std::string& name)
{
    if (record.is_object()) {
        const auto it = record.find(name);
        if (it != record.end())
            return &*it;
        for (const auto& item : record.items())
            if (const json* found = spineMember(item.value(), name))
                return found;
    } else if (record.is_array()) {
        for (const json& item : record)
            if (const json* found = spineMember(item, name))
                return found;
    }
    return nullptr;
}

EnergyManager::EnergyManager(const QString& root, const eebustest::PemCredentials& own, const std::string& stationSki)
    : m_root(root), m_own(own), m_stationSki(stationSki)
{
    // A peer whose connection ended has left: telling it to go must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
}

EnergyManager::~EnergyManager()
{
    // -2 says that the peer still runs; one that has ended is not sent a command.
    if (m_peer && m_peer->waitExit(0) == -2)
        m_peer->command({{"cmd", "exit"}});
}

bool EnergyManager::connect(int attempts)
{
    // Cleared so that a failed reconnect cannot leave the old device in use; an empty m_device is
    // what keeps the loop going.
    m_device.clear();
    for (int attempt = 0; attempt < attempts && m_device.empty(); ++attempt) {
        m_peer = std::make_unique<eebustest::ShipPeer>();
        // A peer that cannot even be started ends the method at once; further attempts are only
        // made when no discovery arrived or it named no device.
        if (!m_peer->start({"--cert", m_own.certificateFile, "--key", m_own.keyFile, "--trust", m_stationSki, "--connect",
                            "wss://127.0.0.1:4711/ship/"},
                           {"bash", stationSource().toStdString() + "/scripts/station.sh", "enter", "--root",
                            m_root.toStdString(), "--"}))
            return false;
        if (const auto discovery = m_peer->waitEvent("discovery", {}, scaled(6000))) {
            m_device = discovery->value("device", "");
        } else {
            // Asked to leave, then stopped within two seconds, so that the next attempt does not
            // meet the old peer.
            m_peer->command({{"cmd", "exit"}});
            m_peer->stop(2000);
        }
    }
    return !m_device.empty();
}

int EnergyManager::send(const char* classifier, uint32_t sourceFeature, const std::vector<uint32_t>& entity,
                        uint32_t feature, const json& cmd)
{
    // Raised before use, and the value sent is returned, so that the caller can recognise the
    // answer. A return of 0 means the command did not reach the peer, and ask() gives up on it.
    const int counter = ++m_counter;
    const json datagram = spineDatagram(m_device, classifier, sourceFeature, entity, feature, cmd, counter);
    return m_peer->command({{"cmd", "send"}, {"datagram", datagram}}) ? counter : 0;
}

bool EnergyManager::sendRawData(const std::string& text)
{
    return m_peer->command({{"cmd", "raw"}, {"type", 2}, {"text", text}});
}

std::optional<json> EnergyManager::ask(const char* classifier, uint32_t sourceFeature, const std::vector<uint32_t>& entity,
                                       uint32_t feature, const json& cmd, int timeoutMs)
{
    const int counter = send(classifier, sourceFeature, entity, feature, cmd);
    if (!counter)
        return std::nullopt;
    // The reference can sit at different depths, hence the recursive search. After sending counter
    // 7, datagrams that refer to another counter or to none are passed over until one refers to 7
    // or the time is up.
    const auto answer = m_peer->waitEvent(
        "datagram",
        [&](const json& event) {
            const json datagram = event.value("datagram", json());
            const json* reference = spineMember(datagram, "msgCounterReference");
            return reference && *reference == counter;
        },
        timeoutMs);
    return answer ? std::optional<json>(answer->value("datagram", json())) : std::nullopt;
}

} // namespace stationtest
