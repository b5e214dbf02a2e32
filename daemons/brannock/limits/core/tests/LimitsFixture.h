/*
 * Gives the limit tests their surroundings, partly real and partly recorded. PersistencyPeer runs
 * the actual persistency daemon with a client on a private bus, while MemoryVault serves where a
 * plain string map is enough. PowerBoardRecorder and RecordingBuffer take the place of receivers
 * and keep their calls in public vectors for the test to compare. ManualClock yields whatever
 * instant the test puts in its public field.
 */
#pragma once
// What the limit tests share: the brand's features in the scratch root, a stand-in for the
// power-board reader that records the limits it would send, and a BPT buffer that records
// what the consolidation stores in it.

#include "core/store/cDatabase.h"
#include "vaultclient/VaultClient.h"

#include "libCommon/ITimeProvider.h"
#include "vas/buffer/cZQMaxCurrent.h"

#include "buslink/cBusLink.h"
#include "clients/branding/cBranding.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// The real persistency daemon on the binary's private bus, and a client registered as the
// SECC daemon's application.
struct PersistencyPeer
{
    static inline const QString service = QStringLiteral("de.tolvik.PMNG");
    static inline const QString app = QStringLiteral("Brannock");

    // Also brings the service back after stop(): the daemon is started anew, but connection,
    // proxy, link and client are built once and kept, so a test can follow the same client across
    // a restart. False means that the daemon did not start, the link saw no service within 5
    // seconds or the registration failed.
    bool start()
    {
        stationtest::station();
        if (!stationtest::startVaultKeeper(daemon))
            return false;
        if (!client) {
            bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("limits-vault")));
            proxy = std::make_shared<PersistencyDbusInterface>(service, QStringLiteral("/"), *bus);
            link = std::make_shared<cBusLink>(*proxy);
            client = std::make_unique<PersClient::VaultClient>(*link);
        }
        return stationtest::waitFor([this] { return link->isServiceAvailable(); }, 5000) && client->registerApp(app);
    }
    // Needs an earlier start(), as the daemon pointer is used unchecked. The wait for the bus name
    // to go, up to 5 seconds, keeps a following start() from meeting the old service.
    void stop()
    {
        daemon->terminate();
        stationtest::waitFor([] { return !stationtest::busNameOwned(service); }, 5000);
    }
    ~PersistencyPeer()
    {
        // Torn down from the user to the used, since the client was built on the link and the link
        // on the proxy. The daemon goes last, so the service is not stopped before the client is
        // gone.
        client.reset();
        link.reset();
        proxy.reset();
        if (daemon)
            daemon->terminate();
    }

    std::unique_ptr<stationtest::DaemonRunner> daemon;
    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<PersistencyDbusInterface> proxy;
    std::shared_ptr<cBusLink> link;
    std::unique_ptr<PersClient::VaultClient> client;
};

// The process's brand object reads these enabled features next time it is asked.
inline bool useFeatures(const QStringList& enabled)
{
    // Pointers to the brand object taken before this call dangle afterwards, so choose the
    // features before creating anything that keeps one.
    delete cBranding::instance().data();
    QJsonArray list;
    for (const QString& name : enabled)
        list.append(QJsonObject{{"feature", name}, {"enabled", true}, {"value", ""}});
    const auto& root = stationtest::stationWithoutBus().root;
    return root.makeDir("/media/persistence/config/branding")
           && root.writeFile("/media/persistence/config/branding/featurelist.json", QJsonDocument(list).toJson());
}

class PowerBoardRecorder : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE bool SendPhaseLimitToiCan(int phaseNumber, double phaseLimit)
    {
        calls.emplace_back(phaseNumber, phaseLimit);
        return true;
    }
    // The calls queued so far, delivered and taken; queued store updates may queue more calls
    // while they are delivered.
    std::vector<std::pair<int, double>> take()
    {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        // Leaves calls empty, so a test sees just what came since the previous take();
        // ConsolidationRig uses that to drop the limits sent during its setup.
        return std::exchange(calls, {});
    }
    std::vector<std::pair<int, double>> calls;
};

class RecordingBuffer final : public cZQMaxCurrent
{
public:
    explicit RecordingBuffer(iBPTCurrentStore& store) : cZQMaxCurrent(store) {}
    ~RecordingBuffer() = default;
    bool setLimit(eZQLimitType type, const QList<double>& values, bool dischargeMode) override
    {
        // The base class is not called, so the values end here. Entries stay in call order until
        // the test clears them.
        items.push_back({type, values, dischargeMode});
        return true;
    }
    struct Item
    {
        eZQLimitType type;
        QList<double> values;
        bool dischargeMode;
    };
    std::vector<Item> items;
};

inline const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// The clock the tests move by hand.
class ManualClock : public libCommon::ITimeProvider
{
public:
    // Both getters derive from the same field, so local time and epoch seconds name one instant;
    // assigning now.addSecs(60) to now moves both by a minute.
    QDateTime getCurrentTime() const override { return now.toLocalTime(); }
    qint64 getCurrentTimeSecs() const override { return now.toSecsSinceEpoch(); }
    QDateTime now = kNow;
};

// An in-memory persistency for the rules that do not depend on the service.
class MemoryVault : public PersClient::iVaultClient
{
public:
    bool isConnected() const override { return true; }
    bool read(const QString& key, QString& value, const QString& defaultValue) override
    {
        // A missing key gives the default value and false, so a caller can tell a stored value
        // equal to the default from none.
        value = values.value(key, defaultValue);
        return values.contains(key);
    }
    // Only strings are supported: the other overloads return false without writing the output, not
    // even the default.
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString&, int&, const int&) override { return false; }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    bool storeValue(const QString& key, const QString& value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        values[key] = value;
        return true;
    }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, int, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool deleteRecord(const QString& key) override { return values.remove(key) > 0; }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }
    QMap<QString, QString> values;
};
