// The service object in this process, on a store whose failures are injected through the
// object factory: storage failures reach a recording trouble-code service as one
// SetDTCActive(0x100028, "") per code, whenever that service comes; the update-controller
// gate follows the stand-in's property and signal.

#include "errorhandler/cErrorHandler.h"
#include "facade/Api_DB.h"
#include "facade/PersistMgrObjFactory.h"
#include "lmdb_db/LMDB_DB.h"
#include "service/dBusDbAPI.h"
#include "updatecontroller/IUpdateControllerReader.h"

#include "buspeers/ScriptedPeer.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/ThreadObjects.h"
#include "stationtest/Wait.h"

#include <QByteArray>
#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

const QString kFaultwarden = QStringLiteral("de.tolvik.Faultwarden");
const QString kController = QStringLiteral("de.Velmora.systemController");
std::atomic<bool> g_failInit{false};
std::atomic<bool> g_failBackup{false};

// The real store, except that a key "fail<code>" makes every write, update and read of it
// answer that code, and DB_Init of an application database fails while g_failInit is set.
class InjectingStore : public ILMDB_DB
{
public:
    explicit InjectingStore(quint32 hash)
        : m_store(hash)
        , m_hash(hash)
    {
    }

    DBErrorCode initDB() override
    {
        if (g_failInit && !Api_DB::isReservedHash(m_hash))
            return DBErrorCode::NotInitialised;
        return m_store.initDB();
    }
    DBErrorCode deleteKey(const QString& key) override { return m_store.deleteKey(key); }
    DBErrorCode createSurviveDBBackup() override
    {
        return g_failBackup ? DBErrorCode::FileError : m_store.createSurviveDBBackup();
    }
    DBErrorCode checkAndLoadBackupJson(QJsonObject& backup) override { return m_store.checkAndLoadBackupJson(backup); }
    DBErrorCode openTranDB(bool readOnly) override { return m_store.openTranDB(readOnly); }
    DBErrorCode commit() override { return m_store.commit(); }
    DBErrorCode deleteDBFiles() override { return m_store.deleteDBFiles(); }
    DBErrorCode deleteBackupFile() override { return m_store.deleteBackupFile(); }
    DBErrorCode writeString(const QString& k, const QString& v) override { return pick(k, m_store.writeString(k, v)); }
    DBErrorCode readString(const QString& k, QString& v) override { return pick(k, m_store.readString(k, v)); }
    DBErrorCode updateString(const QString& k, const QString& v) override { return pick(k, m_store.updateString(k, v)); }
    DBErrorCode writeRaw(const QString& k, const QByteArray& v) override { return pick(k, m_store.writeRaw(k, v)); }
    DBErrorCode readRaw(const QString& k, QByteArray& v) override { return pick(k, m_store.readRaw(k, v)); }
    DBErrorCode updateRaw(const QString& k, const QByteArray& v) override { return pick(k, m_store.updateRaw(k, v)); }
    DBErrorCode writeInt32(const QString& k, qint32 v) override { return pick(k, m_store.writeInt32(k, v)); }
    DBErrorCode readInt32(const QString& k, qint32& v) override { return pick(k, m_store.readInt32(k, v)); }
    DBErrorCode updateInt32(const QString& k, qint32 v) override { return pick(k, m_store.updateInt32(k, v)); }
    DBErrorCode writeUInt32(const QString& k, quint32 v) override { return pick(k, m_store.writeUInt32(k, v)); }
    DBErrorCode readUInt32(const QString& k, quint32& v) override { return pick(k, m_store.readUInt32(k, v)); }
    DBErrorCode updateUInt32(const QString& k, quint32 v) override { return pick(k, m_store.updateUInt32(k, v)); }
    DBErrorCode writeInt64(const QString& k, qint64 v) override { return pick(k, m_store.writeInt64(k, v)); }
    DBErrorCode readInt64(const QString& k, qint64& v) override { return pick(k, m_store.readInt64(k, v)); }
    DBErrorCode updateInt64(const QString& k, qint64 v) override { return pick(k, m_store.updateInt64(k, v)); }
    DBErrorCode writeUInt64(const QString& k, quint64 v) override { return pick(k, m_store.writeUInt64(k, v)); }
    DBErrorCode readUInt64(const QString& k, quint64& v) override { return pick(k, m_store.readUInt64(k, v)); }
    DBErrorCode updateUInt64(const QString& k, quint64 v) override { return pick(k, m_store.updateUInt64(k, v)); }
    QJsonObject dataDump() override { return m_store.dataDump(); }
    DBErrorCode dataFill(const QJsonObject& dump) override { return m_store.dataFill(dump); }
    DBErrorCode writeKeyToSurviveList(const QString& key) override { return m_store.writeKeyToSurviveList(key); }
    DBErrorCode deleteKeyFromSurviveList(const QString& key) override { return m_store.deleteKeyFromSurviveList(key); }

    void closeEnv() { m_store.closeEnv(); }

private:
    static DBErrorCode pick(const QString& key, DBErrorCode real)
    {
        if (!key.startsWith(QLatin1String("fail")))
            return real;
        return DBErrorCode(key.mid(4).toInt());
    }

    LMDB_DB m_store;
    quint32 m_hash;
};

class InjectingFactory : public PersistMgrObjFactory
{
public:
    Api_DB* createDatabase(quint32 hash) override
    {
        auto* store = new InjectingStore(hash);
        stores.append(store);
        return new Api_DB(store);
    }
    QList<InjectingStore*> stores;
};

InjectingFactory& factory()
{
    static InjectingFactory instance;
    return instance;
}

QList<QVariantList> dtcCalls(const buspeers::ScriptedPeer& peer)
{
    QList<QVariantList> calls;
    for (const auto& call : peer.callsOf(QStringLiteral("SetDTCActive"))) {
        EXPECT_EQ(call.signature, QStringLiteral("is"));
        calls.append(call.arguments);
    }
    return calls;
}

const QVariantList kEmmcDefective{1048616, QString()};

class VaultKeeperService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        g_failInit = false;
        g_failBackup = false;
        QDir(station::qpath(QStringLiteral("/media/persistence/"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/"))));
        setProcessObjFactory(&factory());
    }

    void TearDown() override
    {
        stopService();
        setProcessObjFactory(nullptr);
    }

    // The registry outlives the service: closing every environment lets the next service
    // open its databases afresh, as after a restart.
    void stopService()
    {
        service.reset();
        for (InjectingStore* store : factory().stores)
            store->closeEnv();
    }

    void startService()
    {
        service.reset(new dBusDbAPI(&factory()));
        // The worker threads' Init runs from the main loop.
        stationtest::waitFor([] { return false; }, 100);
    }

    quint32 registerApp(const QString& name)
    {
        uint hash = 0;
        EXPECT_EQ(service->registerToDB(name, hash), 1);
        return hash;
    }

    std::unique_ptr<dBusDbAPI> service;
};

TEST_F(VaultKeeperService, FailureReachesTroubleCodeServiceThatCameFirst)
{
    buspeers::ScriptedPeer faultwarden(kFaultwarden);
    ASSERT_TRUE(faultwarden.start());
    startService();
    const quint32 hash = registerApp(QStringLiteral("app"));

    // Answers to the caller are no failures of the storage.
    int unused = 0;
    EXPECT_EQ(service->readIntFromDB(hash, QStringLiteral("absent"), unused), -100);
    EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("fail-98"), 1, false, true), -98);
    EXPECT_EQ(service->writeIntToDB(hash, QString(), 1, false, true), -92);
    uint none = 7;
    EXPECT_EQ(service->registerToDB(QString(), none), -92);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("fail-97"), 1, false, true), -97);
    ASSERT_TRUE(faultwarden.waitForCall(QStringLiteral("SetDTCActive"), 5000));
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(dtcCalls(faultwarden), QList<QVariantList>{kEmmcDefective});

    // While the service is up, every failure is sent.
    EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("fail-97"), 1, false, true), -97);
    ASSERT_TRUE(faultwarden.waitForCall(QStringLiteral("SetDTCActive"), 5000, 2));
}

TEST_F(VaultKeeperService, FailuresWaitOncePerCodeForTheTroubleCodeService)
{
    startService();
    const quint32 hash = registerApp(QStringLiteral("app"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("fail-97"), 1, true, true), -97);
    QString text;
    EXPECT_EQ(service->readMsgFromDB(hash, QStringLiteral("fail-96"), text), -96);
    EXPECT_EQ(service->readMsgFromDB(hash, QStringLiteral("fail-99"), text), -99);

    buspeers::ScriptedPeer faultwarden(kFaultwarden);
    ASSERT_TRUE(faultwarden.start());
    ASSERT_TRUE(faultwarden.waitForCall(QStringLiteral("SetDTCActive"), 5000, 3));
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(dtcCalls(faultwarden), (QList<QVariantList>{kEmmcDefective, kEmmcDefective, kEmmcDefective}));

    // Gone and back: the failure in between is sent on its return.
    stationtest::LogCapture log;
    faultwarden.stop();
    faultwarden.clearCalls();
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("void cErrorHandler::onDTCServiceStopped() DTC Service was stopped during runtime")); },
        5000));
    EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("fail-97"), 1, true, true), -97);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("virtual void cErrorHandler::onNewError(int) could not report error_code -97 DTC buffered")); },
        5000))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg,
                             QStringLiteral("could not allocate Faultwarden dbus interface object")));
    ASSERT_TRUE(faultwarden.start());
    ASSERT_TRUE(faultwarden.waitForCall(QStringLiteral("SetDTCActive"), 5000));
    EXPECT_EQ(dtcCalls(faultwarden), QList<QVariantList>{kEmmcDefective});
    EXPECT_TRUE(log.contains(QStringLiteral("void cErrorHandler::onDTCServiceStarted() Faultwarden up, flushing error buffer")));
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("flushErrorBuffer reporting error code -97")); },
                                     5000));
}

TEST_F(VaultKeeperService, RegistrationAnswersTheHashWhenTheDatabaseCannotOpen)
{
    startService();
    QList<int> problems;
    QObject::connect(service.get(), &dBusDbAPI::DbInitProblem, [&](int code) { problems.append(code); });
    g_failInit = true;
    uint hash = 0;
    EXPECT_EQ(service->registerToDB(QStringLiteral("late"), hash), -99);
    EXPECT_NE(hash, 0u);
    EXPECT_EQ(problems, QList<int>{-99});
    g_failInit = false;
    uint again = 0;
    EXPECT_EQ(service->registerToDB(QStringLiteral("late"), again), 1);
    EXPECT_EQ(again, hash);
}

// With one application registered, "key2" would take index record key1 and its hash record
// key2, the place of the next index: every later registration would fail until a restart.
TEST_F(VaultKeeperService, RegistrationOfAnIndexKeyNameIsRefusedWithoutAJam)
{
    startService();
    QList<int> problems;
    QObject::connect(service.get(), &dBusDbAPI::DbInitProblem, [&](int code) { problems.append(code); });
    registerApp(QStringLiteral("first"));
    for (const char* name : {"key2", "key1", "key0"}) {
        uint hash = 7;
        EXPECT_EQ(service->registerToDB(QString::fromLatin1(name), hash), -90) << name;
        EXPECT_EQ(hash, 0u);
    }
    EXPECT_TRUE(problems.isEmpty());
    for (const char* name : {"second", "third", "fourth"})
        EXPECT_NE(registerApp(QString::fromLatin1(name)), 0u) << name;
}

// The daemon's own settings and the registration table are no application's database: a
// generic write, survive change or delete there is refused and changes nothing, also after
// a restart.
TEST_F(VaultKeeperService, GenericWritesToReservedDatabasesAreRefused)
{
    startService();
    const quint32 app = registerApp(QStringLiteral("app"));
    const QString demo = QString::fromLatin1(dBusDbAPI::kDemoModeKey);
    const struct
    {
        const char* name;
        std::function<int(uint)> call;
    } writes[] = {
        {"writeIntToDB", [&](uint h) { return service->writeIntToDB(h, demo, 1, true, true); }},
        {"writeIntToDB surviving", [&](uint h) { return service->writeIntToDB(h, demo, 1, true, true, true); }},
        {"writeUIntToDB", [&](uint h) { return service->writeUIntToDB(h, demo, 1, true, true); }},
        {"writeInt64ToDB", [&](uint h) { return service->writeInt64ToDB(h, demo, 1, true, true); }},
        {"writeUInt64ToDB", [&](uint h) { return service->writeUInt64ToDB(h, demo, 1, true, true); }},
        {"writeMsgToDB", [&](uint h) { return service->writeMsgToDB(h, demo, QStringLiteral("x"), true, true); }},
        {"writeRawToDB", [&](uint h) { return service->writeRawToDB(h, demo, QByteArray(4, 1), true, true); }},
        {"writeRawToDB key1", [&](uint h) { return service->writeRawToDB(h, QStringLiteral("key1"), "x", true, true); }},
        {"deleteKeyDB", [&](uint h) { return service->deleteKeyDB(h, demo); }},
        {"deleteKeyDB key0", [&](uint h) { return service->deleteKeyDB(h, QStringLiteral("key0")); }},
    };
    for (const auto& write : writes) {
        for (const uint reserved : {uint(Api_DB::kDaemonHash), uint(Api_DB::kRegistrationHash)})
            EXPECT_EQ(write.call(reserved), -90) << write.name << " " << reserved;
    }
    EXPECT_FALSE(service->demoModeEnable());

    stopService();
    startService();
    EXPECT_FALSE(service->demoModeEnable());
    EXPECT_EQ(service->writeIntToDB(app, QStringLiteral("k"), 5, false, true), 1);
    int value = 0;
    EXPECT_EQ(service->readIntFromDB(app, QStringLiteral("k"), value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_NE(registerApp(QStringLiteral("later")), 0u);
}

TEST_F(VaultKeeperService, WorkersEndInTheirOwnThreads)
{
    // Qt's D-Bus thread may post to a worker's proxies and watchers until they are destroyed,
    // and wake the thread they live in: so they go while that thread still runs.
    stationtest::ForeignDestructions foreign(
        {QStringLiteral("UpdateControllerReaderThread"), QStringLiteral("ErrorHandlerThread")});
    buspeers::ScriptedPeer controller(kController);
    controller.setProperty(QStringLiteral("isUpdateOngoing"), false);
    controller.setProperty(QStringLiteral("updateState"), 0);
    ASSERT_TRUE(controller.start());
    startService();
    ASSERT_TRUE(stationtest::waitFor([&] { return service->updateControllerReader()->isInitialized(); }, 5000));
    stopService();
    EXPECT_GE(foreign.seen(), 2);
    const QStringList faults = foreign.found() + foreign.alive();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VaultKeeperService, UpdateControllerGatesResetAndDemoMode)
{
    startService();
    IUpdateControllerReader* reader = service->updateControllerReader();
    ASSERT_NE(reader, nullptr);
    // Not reached yet: a reset may run, demo mode may not change.
    EXPECT_FALSE(reader->isInitialized());
    EXPECT_TRUE(reader->checkFactoryResetAbility());
    EXPECT_TRUE(reader->checkSwUpdateOngoing());

    buspeers::ScriptedPeer controller(kController);
    controller.setProperty(QStringLiteral("isUpdateOngoing"), true);
    controller.setProperty(QStringLiteral("updateState"), 2);
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return reader->isInitialized(); }, 5000));
    ASSERT_TRUE(controller.waitForCall(QStringLiteral("Get"), 5000, 2));
    stationtest::waitFor([&] { return !reader->checkFactoryResetAbility(); }, 2000);
    EXPECT_FALSE(reader->checkFactoryResetAbility());
    EXPECT_TRUE(reader->checkSwUpdateOngoing());
    service->setDemoModeEnable(true);
    EXPECT_FALSE(service->demoModeEnable());

    ASSERT_TRUE(controller.emitSignal(QStringLiteral("/UpdateController"),
                                      QStringLiteral("de.Velmora.sysCtrl.UpdateController"),
                                      QStringLiteral("isUpdateOngoingChanged"), {false}));
    EXPECT_TRUE(stationtest::waitFor([&] { return reader->checkFactoryResetAbility(); }, 5000));
    EXPECT_FALSE(reader->checkSwUpdateOngoing());
    QList<bool> changes;
    QObject::connect(service.get(), &dBusDbAPI::demoModeChanged, [&](bool on) { changes.append(on); });
    service->setDemoModeEnable(true);
    service->setDemoModeEnable(true);
    EXPECT_TRUE(service->demoModeEnable());
    EXPECT_EQ(changes, QList<bool>{true});
    service->setDemoModeEnable(false);

    // Leaving the bus during an update: a reset is allowed again.
    ASSERT_TRUE(controller.emitSignal(QStringLiteral("/UpdateController"),
                                      QStringLiteral("de.Velmora.sysCtrl.UpdateController"),
                                      QStringLiteral("isUpdateOngoingChanged"), {true}));
    EXPECT_TRUE(stationtest::waitFor([&] { return !reader->checkFactoryResetAbility(); }, 5000));
    controller.stop();
    EXPECT_TRUE(stationtest::waitFor([&] { return !reader->isInitialized(); }, 5000));
    EXPECT_TRUE(reader->checkFactoryResetAbility());
    EXPECT_TRUE(reader->checkSwUpdateOngoing());
}

TEST_F(VaultKeeperService, FullResetWithoutDatabasesOnDiskAnswersDbFailure)
{
    startService();
    QList<int> resets;
    QObject::connect(service.get(), &dBusDbAPI::FactoryResetReinit, [&](int code) { resets.append(code); });
    QDir persistence(station::qpath(QStringLiteral("/media/persistence/")));
    for (const QString& entry : persistence.entryList({QStringLiteral("perDB_*")}, QDir::Dirs | QDir::Files))
        ASSERT_TRUE(QDir(persistence.filePath(entry)).removeRecursively());

    EXPECT_EQ(service->factoryReset(0), -97);
    EXPECT_EQ(resets, QList<int>{-97});
    bool flag = true;
    EXPECT_EQ(service->readAfterFactoryResetFlag(flag), DBErrorCode::Ok);
    EXPECT_FALSE(flag);
}

TEST_F(VaultKeeperService, FailedDeletionStillClearsTheFlagAndSignalsTheCode)
{
    startService();
    const quint32 hash = registerApp(QStringLiteral("app"));
    EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("k"), 5, false, true), 1);
    QList<int> resets;
    QObject::connect(service.get(), &dBusDbAPI::FactoryResetReinit, [&](int code) { resets.append(code); });
    g_failBackup = true;
    EXPECT_EQ(service->factoryReset(0), -93);
    EXPECT_EQ(resets, QList<int>{-93});
    bool flag = true;
    EXPECT_EQ(service->readAfterFactoryResetFlag(flag), DBErrorCode::Ok);
    EXPECT_FALSE(flag);
    int value = 0;
    EXPECT_EQ(service->readIntFromDB(hash, QStringLiteral("k"), value), 1);
    EXPECT_EQ(value, 5);
}

// A database this run never touched is not initialised: the partial reset answers the
// store's error for the backup and deletes nothing.
TEST_F(VaultKeeperService, PartialResetOfAnUntouchedDatabaseKeepsIt)
{
    startService();
    const quint32 hash = registerApp(QStringLiteral("app"));
    EXPECT_EQ(service->writeIntToDB(hash, QStringLiteral("k"), 5, false, true), 1);
    stopService();
    startService();
    EXPECT_EQ(service->factoryReset(hash), -97);
    int value = 0;
    EXPECT_EQ(service->readIntFromDB(hash, QStringLiteral("k"), value), 1);
    EXPECT_EQ(value, 5);
}

TEST_F(VaultKeeperService, ResetRefusedInDemoMode)
{
    buspeers::ScriptedPeer controller(kController);
    controller.setProperty(QStringLiteral("isUpdateOngoing"), false);
    controller.setProperty(QStringLiteral("updateState"), 0);
    ASSERT_TRUE(controller.start());
    startService();
    const quint32 hash = registerApp(QStringLiteral("app"));
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            service->setDemoModeEnable(true);
            return service->demoModeEnable();
        },
        5000));
    EXPECT_EQ(service->factoryReset(0), -90);
    EXPECT_EQ(service->factoryReset(hash), -90);
    service->setDemoModeEnable(false);
}

} // namespace
