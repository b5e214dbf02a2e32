#pragma once
// The charge point over its real parts: the hub, the SQLite files in the scratch root, the
// websocket gateway and the private bus; the trouble codes it raises recorded; its monotonic
// clock the real one plus a skew the test moves forward over long waits.

#include "CChargePointImpl.h"

#include "NoErrors.h"
#include "TransactionDoubles.h"

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/IErrorHandler.h"
#include "core/SettingKey.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace cptest {

// The trouble codes the charge point raises, by id.
class RecordedErrors : public NoErrors
{
public:
    void SetDtcActive(eErrorId id) override { active[id] = true; }
    void SetDtcPassive(eErrorId id) override { active[id] = false; }
    void onNewError(eErrorId id, bool isActive) override { active[id] = isActive; }
    bool isActive(eErrorId id) const
    {
        const auto it = active.find(id);
        return it != active.end() && it->second;
    }
    std::map<eErrorId, bool> active;
};

inline ocpp2::type::NetworkConnectionProfile profile(const QString& url, int version = 3, int messageTimeout = 2)
{
    ocpp2::type::NetworkConnectionProfile p;
    p.ocppCsmsUrl = url;
    p.messageTimeout = messageTimeout;
    p.securityProfile = 0;
    p.ocppVersion.setNumber(version);
    p.ocppTransport.setNumber(0);
    p.ocppInterface.setNumber(0);
    return p;
}

// A vehicle plugged in and a transaction started for a token of the type; true once it runs.
inline bool startPluggedTransaction(CDatabase& hub, CChargePointImpl& cp, const char* tokenType = "ISO14443")
{
    V2GStatus plugged;
    plugged.v2gState = 3;
    hub.SetV2GStatus(plugged);
    ocpp2::type::AuthorizationData owner;
    owner.idToken.idToken = QStringLiteral("AABBCCDD");
    owner.idToken.type.fromString(QLatin1String(tokenType));
    return cp.Connector().StartTransaction(owner, ocpp2_enum_decl::TriggerReasonEnum::Authorized, std::nullopt)
           && stationtest::waitFor([&] { return cp.Connector().HasTransaction(); }, 3000);
}

class ChargePointTest : public ::testing::Test
{
protected:
    static int key(ocpp2::SettingKey k) { return static_cast<int>(k); }

    void SetUp() override
    {
        stationtest::station();
        ocpp::RegisterMetatypes();
        bus = station::connectPrivateBus(QStringLiteral("chargepoint-test"));
        store = std::make_unique<COcpp2Persistency>();
        ASSERT_TRUE(store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()));
        // The files live as long as the binary: each test starts from no settings of ours.
        for (auto k : {ocpp2::SettingKey::SequenceNumber, ocpp2::SettingKey::BootReason,
                       ocpp2::SettingKey::EnableConnectionProfileSwitching, ocpp2::SettingKey::MonitoringSeverity,
                       ocpp2::SettingKey::MonitoringBase, ocpp2::SettingKey::FirmwareStatusNotificationRequest})
            store->RemoveSetting(key(k));
        QStringList queued;
        store->LoadMessageIds(queued);
        for (const QString& id : queued)
            store->RemoveMessage(id);
        // Stored variables and monitors come back on start: a test must not inherit them.
        store->ClearModelVariables();
        store->ClearPersistentVariables();
        store->ClearMonitors();
        QFile::remove(statusFile());
        hub = std::make_unique<CDatabase>(setup);
    }

    void TearDown() override
    {
        gateway.RequestExit();
        cp.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QString statusFile() { return station::qpath(QStringLiteral("/run/OCPP2.status")); }

    void profiles(const NetworkProfileMap& map, int active = 1)
    {
        hub->SetNetworkConnectionProfiles(map);
        hub->SetActiveConfigurationSlot(active);
    }

    void make()
    {
        cp = std::make_unique<CChargePointImpl>(gateway, *hub, bus, *errorHandler, *store, nullptr,
                                                [this] { return realMs() + skewMs; });
        QObject::connect(cp.get(), &CChargePointImpl::sigChargePointInitDone, [this] { ++initDone; });
        QObject::connect(cp.get(), &CChargePointImpl::sigInitGateway,
                         [this](const ocpp::WSGatewayInitParameters& p) { inits.push_back(p); });
    }

    static std::int64_t realMs()
    {
        return utils::Timeout::TimespecToMilliseconds(utils::Timeout::Now().time());
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // A guaranteed message the store, limited to one page, cannot keep.
    void overflowTheMessageStore()
    {
        ASSERT_TRUE(store->SetFileMaxSize(ocpp2::DatabaseFile::GatewayCache, 4096));
        ocpp2::message::DataTransferRequest big;
        big.vendorId = QStringLiteral("de.ostra");
        big.messageId = QStringLiteral("fill");
        big.data = QJsonObject{{QStringLiteral("fill"), QString(300000, QLatin1Char('x'))}};
        ASSERT_TRUE(cp->Proxy().Request(big, nullptr, true));
    }

    bool waitState(CChargePointImpl::RegistrationState s, int ms = 8000)
    {
        return stationtest::waitFor([&] { return cp->GetState() == s; }, ms);
    }

    QDBusConnection bus{QString()};
    txtest::TestSetup setup;
    std::unique_ptr<COcpp2Persistency> store;
    std::unique_ptr<CDatabase> hub;
    RecordedErrors errors;
    IErrorHandler* errorHandler = &errors;
    ocpp::CWSGateway gateway{QStringLiteral("ocpp2.0.1")};
    std::unique_ptr<CChargePointImpl> cp;
    std::int64_t skewMs = 0;
    int initDone = 0;
    std::vector<ocpp::WSGatewayInitParameters> inits;
    stationtest::LogCapture log;
};

} // namespace cptest
