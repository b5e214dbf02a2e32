#pragma once
// What the services' tests share: the per-binary station with the real persistency daemon and
// a client registered as the daemon, the peer fakes (this system's daemons) and the stand-in
// (the outside services), each started once for the binary.

#include "config/CChargePointConfiguration.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace olvtest {

inline const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
inline const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
inline const QString kEeprom = QStringLiteral("de.Velmora.RPMsg.EEPController");
inline const QString kScc = QStringLiteral("de.tolvik.SCC");
inline const QString kPermira = QStringLiteral("de.Velmora.permira");
inline const QString kSaltmarsh = QStringLiteral("de.tolvik.Saltmarsh");
inline const QString kSystemController = QStringLiteral("de.Velmora.systemController");
inline const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");

// The persistency daemon and a client registered as the OCPP 1.6 daemon.
struct Persistency
{
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    QDBusConnection bus{QString()};
    std::unique_ptr<PersistencyDbusInterface> proxy;
    std::unique_ptr<cBusLink> link;
    std::unique_ptr<PersClient::VaultClient> client;
};

inline Persistency& persistency()
{
    static Persistency p = [] {
        Persistency made;
        stationtest::station();
        EXPECT_TRUE(stationtest::startVaultKeeper(made.daemon));
        made.bus = station::connectPrivateBus(QStringLiteral("olvedo-services-test"));
        made.proxy = std::make_unique<PersistencyDbusInterface>(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"),
                                                                made.bus);
        made.link = std::make_unique<cBusLink>(*made.proxy);
        made.client = std::make_unique<PersClient::VaultClient>(*made.link);
        EXPECT_TRUE(stationtest::waitFor([&] { return made.link->isServiceAvailable(); }, 5000));
        EXPECT_TRUE(made.client->registerApp(QStringLiteral("Olvedo")));
        return made;
    }();
    return p;
}

// The peer fakes, started with every service off the bus.
inline standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(
            QStringList{QStringLiteral("--without"), kCoprocessor, QStringLiteral("--without"), kScc,
                        QStringLiteral("--without"), kPermira, QStringLiteral("--without"), kSaltmarsh},
            QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// The outside services, started with the system controller and connection manager off.
inline standin::StandinClient& outside()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{
            QStringLiteral("--without"), kSystemController, QStringLiteral("--without"), kConnectionManager});
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// Puts a service of the fakes or the stand-in on or off the bus, waiting for the change.
inline bool setRegistered(standin::StandinClient& sim, const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    return sim.setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

// The arguments of each emission of a signal, recorded in the test's thread (queued from others).
template <typename... Args>
class Recorder
{
public:
    template <typename Sender, typename Signal>
    Recorder(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this](Args... args) { m_calls.append(QVariantList{QVariant::fromValue(args)...}); });
    }
    int count() const { return m_calls.size(); }
    const QVariantList& at(int i) const { return m_calls.at(i); }

private:
    QObject m_context;
    QList<QVariantList> m_calls;
};

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return stationtest::waitFor(condition, timeoutMs);
}

// Property reads and writes of one property as dbus-monitor saw them (the fakes record method
// calls only), each as its printed arguments.
inline QStringList propertyCalls(const stationtest::DbusMonitor& monitor, const char* member, const char* property)
{
    return monitor.arguments(QString::fromLatin1(member)).filter(QLatin1Char('"') + QLatin1String(property) + QLatin1Char('"'));
}

// The store with the real configuration over the real persistency daemon, its readers not yet
// started; the store's notices are counted in the test's thread.
class StoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configuration = std::make_unique<ocpp::CChargePointConfiguration>(persistency().client.get());
        store = std::make_unique<CDatabase>(&setup, configuration.get(), persistency().client.get());
        QObject::connect(store.get(), &CDatabase::sigUpdate, &context, [this](DatabaseId id) { notices.append(id); });
    }
    void TearDown() override { store.reset(); }

    int noticed(DatabaseId id) const { return notices.count(id); }
    QString stored(const QString& key)
    {
        QString value;
        persistency().client->read(key, value, QString());
        return value;
    }
    // Returns once the reader's thread has handled everything queued to it so far, its start
    // included: the first call ends in the running event loop, so the start was posted before
    // the second one.
    static void settle(QObject* reader)
    {
        QMetaObject::invokeMethod(reader, [] {}, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(reader, [] {}, Qt::BlockingQueuedConnection);
    }
    // Runs a slot of a reader in its thread, as the store's queued connections do.
    template <typename... Args>
    static void invoke(QObject* reader, const char* slot, Args... args)
    {
        QMetaObject::invokeMethod(reader, slot, Qt::QueuedConnection, args...);
    }

    CProductSetup setup;
    std::unique_ptr<ocpp::CChargePointConfiguration> configuration;
    std::unique_ptr<CDatabase> store;
    QObject context;
    QList<DatabaseId> notices;
};

} // namespace olvtest
