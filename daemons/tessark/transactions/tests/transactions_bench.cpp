// The transaction against the bare libraries doing the same work (targets 1.4x and 1.8x), each
// taking turns with its baseline in short batches:
// - a TransactionEvent sent through the CSMS link with its running-transaction save against
//   bare SQLite doing the same two writes: the insert of the same frame into the gateway
//   cache's message table (a TransactionEvent is kept until the CSMS answers it) and the
//   replace of the event's text in the settings (until 2026-12-28 the replace alone);
// - the idle 100 ms tick against an empty slot called through the same queued timer path.

#include "TransactionDoubles.h"

#include "core/CChargingTransactionSM.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/DeviceModelDataSource.h"

#include "csms/CCentralSystemProxy.h"
#include "csms/IGatewayLink.h"
#include "devicemodel/AuthTxControllers.h"
#include "devicemodel/CommControllers.h"
#include "devicemodel/StationComponents.h"
#include "setup/CBaseConfiguration.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

class Link : public ocpp2::IGatewayLink
{
public:
    unsigned Enqueue(const QByteArray&, bool, bool, bool) override { return ++count; }
    bool IsSendQueueEmpty() const override { return true; }
    bool IsConnected() const override { return true; }
    bool IsBootAccepted() const override { return true; }
    unsigned count = 0;
};

using txtest::ModelSource;
using txtest::Sequence;
using txtest::TestSetup;

struct Parts
{
    Parts()
    {
        persistency.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData());
        setup.SetUseExternalEM(false);
        V2GStatus status;
        status.v2gState = 3;
        hub.SetV2GStatus(status);
        ocppcomm.MessageAttemptsTransactionEvent.SetValueFromString(QStringLiteral("3"), true);
        sampled.TxStartedMeasurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true);
        sm = std::make_unique<CChargingTransactionSM>(proxy, persistency, components, hub, facade, sequence);
        sm->Init();
        idle = std::make_unique<CChargingTransactionSM>(proxy, persistency, components, hub, facade, sequence);
        ocpp2::type::AuthorizationData token;
        token.idToken.idToken = QStringLiteral("04A1B2C3D4E5F6");
        token.idToken.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
        sm->Start(token, std::nullopt, ocpp2_enum_decl::TriggerReasonEnum::Authorized, std::nullopt);
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        sqlite3_open_v2(persistency.FilePath(ocpp2::DatabaseFile::Settings).toUtf8().constData(), &bare,
                        SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_open_v2(persistency.FilePath(ocpp2::DatabaseFile::GatewayCache).toUtf8().constData(), &bareCache,
                        SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Parts()
    {
        sqlite3_close(bareCache);
        sqlite3_close(bare);
    }

    stationtest::ScratchRoot root;
    COcpp2Persistency persistency;
    TestSetup setup;
    CDatabase hub{setup};
    QDBusConnection bus{QString()};
    CEnergyMeterFacade facade{hub, bus};
    Link link;
    ocpp2::CCentralSystemProxy proxy{&link, &persistency};
    Sequence sequence;
    ModelSource source;
    devicemodel::CConnector connector{1, 1, nullptr, nullptr, nullptr};
    devicemodel::CTxCtrlr tx{nullptr, nullptr};
    devicemodel::CAuthCtrlr auth{&source, nullptr, nullptr};
    devicemodel::COCPPCommCtrlr ocppcomm{nullptr, nullptr};
    devicemodel::CSampledDataCtrlr sampled{nullptr, nullptr, nullptr};
    devicemodel::CAlignedDataCtrlr aligned{&source, nullptr, nullptr};
    TransactionComponents components{connector, tx, auth, ocppcomm, sampled, aligned};
    std::unique_ptr<CChargingTransactionSM> sm;
    std::unique_ptr<CChargingTransactionSM> idle;
    sqlite3* bare = nullptr;
    sqlite3* bareCache = nullptr;
};

std::unique_ptr<Parts>& parts()
{
    static std::unique_ptr<Parts> p;
    if (!p)
        p = std::make_unique<Parts>();
    return p;
}

bool transactionEventSendAndSave()
{
    parts()->sm->TriggerTransactionEventAndRestoreTriggerReason(ocpp2_enum_decl::TriggerReasonEnum::ChargingStateChanged);
    return true;
}

bool bareQueueInsertAndSettingReplace()
{
    static const char kInsert[] = "INSERT INTO `tbl_proxymsg` (`msgid`, `packid`, `action`, `timeoutseconds`, "
                                  "`isrequest`, `msg`, `tcreate`, `retrycounter`) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";
    static const char kReplace[] =
        "INSERT INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES (?1, ?2, ?3, ?4);";
    Parts& p = *parts();
    static const std::string text = nlohmann::json(p.sm->CurrentEvent()).dump();
    // Message ids stay unique over the benchmark's repeated runs.
    static long round = 0;
    const std::string id = "bare-" + std::to_string(++round);
    const std::string frame = "[2,\"" + id + "\",\"TransactionEvent\"," + text + ']';
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(p.bareCache, kInsert, sizeof kInsert, &s, nullptr);
    sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, round);
    sqlite3_bind_text(s, 3, "TransactionEvent", -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 4, 30);
    sqlite3_bind_int(s, 5, 1);
    sqlite3_bind_text(s, 6, frame.c_str(), int(frame.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 7, "2026-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 8, 0);
    const bool inserted = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    sqlite3_prepare_v2(p.bare, kReplace, sizeof kReplace, &s, nullptr);
    sqlite3_bind_int(s, 1, 1013);
    sqlite3_bind_text(s, 2, "BareRunningTransaction", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 4, 2);
    const bool replaced = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return inserted && replaced;
}

class EmptySlot : public QObject
{
public:
    void onTimer() { benchmark::ClobberMemory(); }
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    if (parts()->sm->GetState() != TransactionState::TransactionOngoingCarPluggedIn) {
        std::fprintf(stderr, "no transaction running\n");
        return 1;
    }
    // Each side and its baseline take turns in short batches: the disk's latency and the
    // machine's busy spells fall on both.
    const stationtest::AlternatedPair save("BM_TransactionEventSendAndSave", "BM_BareQueueInsertAndSettingReplace",
                                           transactionEventSendAndSave, bareQueueInsertAndSettingReplace);
    CChargingTransactionSM* idle = parts()->idle.get();
    EmptySlot slot;
    const stationtest::AlternatedPair tick(
        "BM_IdleTick", "BM_EmptyTimerSlot",
        [idle] { return QMetaObject::invokeMethod(idle, &CChargingTransactionSM::onTimer, Qt::DirectConnection); },
        [&slot] { return QMetaObject::invokeMethod(&slot, &EmptySlot::onTimer, Qt::DirectConnection); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    parts().reset();
    qInstallMessageHandler(nullptr);
    bool ok = save.report("", 1.4);
    ok = tick.report("", 1.8) && ok;
    return ok ? 0 : 1;
}
