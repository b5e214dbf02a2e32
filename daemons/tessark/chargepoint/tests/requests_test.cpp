// Firmware updates and the vendor DataTransfer against a strict CSMS (npm ocpp-rpc) on
// loopback, with the system controller served by the outside-services stand-in.

#include "NodePeer.h"
#include "StandinSuite.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QJsonDocument>

#include <vector>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

namespace {

const QString kSysCtrl = QStringLiteral("de.Velmora.systemController");

class VendorCsms : public StandinSuite
{
protected:
    static void SetUpTestSuite()
    {
        StandinSuite::SetUpTestSuite();
        csms = new csmstest::NodePeer(QStringLiteral("daemons/tessark/chargepoint/tests/peers/vendor_csms.js"));
        port = csms->port();
    }
    static void TearDownTestSuite()
    {
        delete csms;
        csms = nullptr;
        StandinSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        ChargePointTest::SetUp();
        ASSERT_TRUE(sim->setServiceRegistered(kSysCtrl, true));
        sim->clearCalls();
        static int run = 0;
        identity = QStringLiteral("vendor-%1").arg(++run);
        profiles({{1, profile(QStringLiteral("ws://127.0.0.1:%1/ocpp/%2").arg(port, identity), 3, 5)}});
    }
    void TearDown() override
    {
        const QStringList failures = csms->lines().filter(QStringLiteral("FAIL ") + identity + QLatin1Char(' '));
        EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
        ChargePointTest::TearDown();
        watcher.reset();
    }

    // A charge point with its peers watched, booted at the CSMS.
    void boot(const char* expectedBoot = "BOOT 1 PowerUp")
    {
        watcher = std::make_unique<QDBusServiceWatcher>();
        watcher->setConnection(bus);
        watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        make();
        auto& comm = cp->Model().OCPPCommCtrlr;
        comm.RetryBackOffRandomRange.SetValue(0, false);
        comm.RetryBackOffWaitMinimum.SetValue(1, false);
        ASSERT_TRUE(cp->Initialize(watcher.get(), setup));
        QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::QueuedConnection);
        ASSERT_EQ(line("BOOT ", 15000), QLatin1String(expectedBoot));
        ASSERT_TRUE(waitState(S::NormalOp));
    }

    QString line(const char* prefix, int timeoutMs = 10000)
    {
        const QString lead = identity + QLatin1Char(' ');
        return csms->waitForLine(lead + QLatin1String(prefix), timeoutMs).mid(lead.size());
    }

    // The CSMS's call and the station's answer ({"error": code} for a CALLERROR).
    QJsonObject call(const char* action, const QByteArray& params)
    {
        csms->write("CALL " + identity.toUtf8() + ' ' + action + ' ' + params);
        const QString answer = line((QByteArray("ANSWER ") + action + ' ').constData());
        return QJsonDocument::fromJson(answer.mid(answer.indexOf(QLatin1Char('{'))).toUtf8()).object();
    }

    static QString updater() { return QString::fromLatin1(CUpdateControllerDBusInterface::staticInterfaceName()); }
    static QString power() { return QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName()); }

    static csmstest::NodePeer* csms;
    static QString port;
    QString identity;
    std::unique_ptr<QDBusServiceWatcher> watcher;
};

csmstest::NodePeer* VendorCsms::csms = nullptr;
QString VendorCsms::port;

constexpr unsigned kUpdateIdle = 0, kUpdateDownloading = 10, kUpdateDownloaded = 2, kUpdateInstalling = 4,
                   kUpdateRebooting = 8, kUpdateInstalled = 13, kUpdateDownloadFailed = 11, kUpdateExtracting = 1,
                   kUpdateVerified = 3;

} // namespace

TEST_F(VendorCsms, AnUpdateIsReportedThroughTheInstallationsReboot)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    const QJsonObject answer = call("UpdateFirmware", R"({"requestId":42,"firmware":{"location":"https://fwuser:fw-s3cret@fw.example/station.bin","retrieveDateTime":"2026-12-17T20:00:00Z","installDateTime":"2026-12-18T02:00:00Z"},"retries":2,"retryInterval":30})");
    EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"));
    ASSERT_TRUE(sim->waitForCalls(updater(), QStringLiteral("startDownload"), 1, 5000));
    const QJsonArray args = sim->calls(updater(), QStringLiteral("startDownload"))[0].toObject()[QStringLiteral("args")].toArray();
    EXPECT_EQ(args.at(0).toString(), QStringLiteral("https://fwuser:fw-s3cret@fw.example/station.bin"));
    EXPECT_TRUE(args.at(1).toString().startsWith(QLatin1String("2026-12-17T20:00:00"))) << qPrintable(args.at(1).toString());
    EXPECT_TRUE(args.at(2).toString().startsWith(QLatin1String("2026-12-18T02:00:00"))) << qPrintable(args.at(2).toString());
    EXPECT_EQ(args.at(3).toInt(), 2);
    EXPECT_EQ(args.at(4).toInt(), 30);
    EXPECT_TRUE(log.contains(QStringLiteral("UpdateFirmwareRequest 42, URI \"https://fw.example/station.bin\"")))
        << qPrintable(log.dump());
    for (const QString& l : log.lines())
        EXPECT_FALSE(l.contains(QLatin1String("fw-s3cret"))) << qPrintable(l);

    // Idle again is no change; each status after it reaches the CSMS with the request id.
    hub->SetUpdateState(kUpdateIdle);
    for (const auto& [state, text] : {std::pair{kUpdateDownloading, "FIRMWARE Downloading 42"},
                                      std::pair{kUpdateDownloaded, "FIRMWARE Downloaded 42"},
                                      std::pair{kUpdateInstalling, "FIRMWARE Installing 42"},
                                      std::pair{kUpdateRebooting, "FIRMWARE InstallRebooting 42"}}) {
        hub->SetUpdateState(state);
        EXPECT_EQ(line("FIRMWARE "), QLatin1String(text));
    }
    nlohmann::json reason;
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason, "FirmwareUpdate");
    // Not final: a second update is refused.
    EXPECT_EQ(call("UpdateFirmware", R"({"requestId":43,"firmware":{"location":"https://fw.example/b.bin","retrieveDateTime":"2026-12-17T20:00:00Z"}})")
                  .value(QStringLiteral("status")).toString(),
              QStringLiteral("Rejected"));

    // The installation's reboot: a new process with a new hub, the status file gone.
    cp.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    hub = std::make_unique<CDatabase>(setup);
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:%1/ocpp/%2").arg(port, identity), 3, 5)}});
    QFile::remove(statusFile());
    boot("BOOT 2 FirmwareUpdate");
    hub->SetUpdateState(kUpdateInstalled);
    EXPECT_EQ(line("FIRMWARE "), QStringLiteral("FIRMWARE Installed 42"));
    // The CSMS's answer to Installed returns the hub to Idle, which ends the following.
    nlohmann::json stored;
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return !store->ReadSettingJson(key(ocpp2::SettingKey::FirmwareStatusNotificationRequest), stored); }, 5000));
    EXPECT_FALSE(cp->LastFirmwareStatusNotification().requestId.has_value());
}

// States set back to back, before the main thread takes a single notice: each status the hub
// derived still reaches the CSMS, in order (a download that fails at once was reported as
// DownloadFailed alone).
TEST_F(VendorCsms, QuickSuccessiveUpdateStatesAreEachReported)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    const struct
    {
        int requestId;
        std::vector<unsigned> states;
        QStringList reports;
    } cases[] = {
        {1, {kUpdateDownloading, kUpdateDownloadFailed}, {"Downloading", "DownloadFailed"}},
        // Extracting keeps the status: no report of its own.
        {2, {kUpdateDownloading, kUpdateExtracting, kUpdateVerified, kUpdateInstalling, kUpdateInstalled},
         {"Downloading", "Downloaded", "Installing", "Installed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestId);
        const QByteArray request = QByteArray(R"({"requestId":)") + QByteArray::number(c.requestId) +
                                   R"(,"firmware":{"location":"https://fw.example/a.bin","retrieveDateTime":"2026-12-17T20:00:00Z"}})";
        ASSERT_EQ(call("UpdateFirmware", request).value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"));
        for (const unsigned state : c.states)
            hub->SetUpdateState(state);
        for (const QString& report : c.reports)
            EXPECT_EQ(line("FIRMWARE ").toStdString(),
                      QStringLiteral("FIRMWARE %1 %2").arg(report).arg(c.requestId).toStdString());
    }
    // The answer to Installed ends the following.
    EXPECT_TRUE(stationtest::waitFor([&] { return !cp->LastFirmwareStatusNotification().requestId; }, 5000));
}

TEST_F(VendorCsms, UpdateFirmwareDefaultsAndRefusals)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    EXPECT_EQ(call("UpdateFirmware", R"({"requestId":7,"firmware":{"location":"https://fw.example/a.bin","retrieveDateTime":"2026-12-17T20:00:00Z"}})")
                  .value(QStringLiteral("status")).toString(),
              QStringLiteral("Accepted"));
    ASSERT_TRUE(sim->waitForCalls(updater(), QStringLiteral("startDownload"), 1, 5000));
    const QJsonArray args = sim->calls(updater(), QStringLiteral("startDownload"))[0].toObject()[QStringLiteral("args")].toArray();
    EXPECT_EQ(args.at(2).toString(), QString());
    EXPECT_EQ(args.at(3).toInt(), 0);
    EXPECT_EQ(args.at(4).toInt(), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("tInstall not set, retries 0, retryInterval 5")));

    // Downloading without the update-ongoing flag is still no final status.
    hub->SetUpdateState(kUpdateDownloading);
    EXPECT_EQ(line("FIRMWARE "), QStringLiteral("FIRMWARE Downloading 7"));
    EXPECT_EQ(call("UpdateFirmware", R"({"requestId":8,"firmware":{"location":"https://fw.example/b.bin","retrieveDateTime":"2026-12-17T20:00:00Z"}})")
                  .value(QStringLiteral("status")).toString(),
              QStringLiteral("Rejected"));
    EXPECT_EQ(cp->LastFirmwareStatusNotification().requestId.value_or(-1), 7);

    // Without the update service nobody could carry it out: refused, nothing recorded.
    hub->SetUpdateState(kUpdateIdle);
    ASSERT_TRUE(stationtest::waitFor([&] { return !cp->LastFirmwareStatusNotification().requestId; }, 5000));
    ASSERT_TRUE(sim->setServiceRegistered(kSysCtrl, false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            log.clear();
            cp->onSendLedEvent(14, QStringLiteral("probe"));
            return log.contains(QStringLiteral("Can't access led DBUS"));
        },
        5000));
    EXPECT_EQ(call("UpdateFirmware", R"({"requestId":9,"firmware":{"location":"https://fw.example/c.bin","retrieveDateTime":"2026-12-17T20:00:00Z"}})")
                  .value(QStringLiteral("status")).toString(),
              QStringLiteral("Rejected"));
    nlohmann::json stored;
    EXPECT_FALSE(store->ReadSettingJson(key(ocpp2::SettingKey::FirmwareStatusNotificationRequest), stored));
}

// The update service counts unsigned: a negative count from the CSMS is passed as none.
TEST_F(VendorCsms, UpdateFirmwareNegativeRetryCountsPassAsZero)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    EXPECT_EQ(call("UpdateFirmware", R"({"requestId":11,"firmware":{"location":"https://fw.example/a.bin","retrieveDateTime":"2026-12-17T20:00:00Z"},"retries":-1,"retryInterval":-30})")
                  .value(QStringLiteral("status")).toString(),
              QStringLiteral("Accepted"));
    ASSERT_TRUE(sim->waitForCalls(updater(), QStringLiteral("startDownload"), 1, 5000));
    const QJsonArray args = sim->calls(updater(), QStringLiteral("startDownload"))[0].toObject()[QStringLiteral("args")].toArray();
    EXPECT_EQ(args.at(3).toDouble(), 0.0);
    EXPECT_EQ(args.at(4).toDouble(), 0.0);
    EXPECT_TRUE(log.contains(QStringLiteral("retries 0, retryInterval 0")));
}

TEST_F(VendorCsms, FactoryResetsByTypeWithTheirEventBeforeTheAnswer)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    struct Case
    {
        const char* type;
        int method;
        const char* event;
    } cases[] = {{"user", 1, "SECURITY UserFactoryReset"}, {"Installer", 4, "SECURITY InstallerFactoryReset"}};
    for (const Case& c : cases) {
        sim->clearCalls();
        const QJsonObject answer = call(
            "DataTransfer",
            QByteArray(R"({"vendorId":"de.ostra","messageId":"FactoryReset","data":{"type":")") + c.type + "\"}}");
        EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted")) << c.type;
        EXPECT_FALSE(answer.contains(QStringLiteral("data"))) << c.type;
        EXPECT_EQ(line(c.event + 0), QLatin1String(c.event));
        ASSERT_TRUE(sim->waitForCalls(power(), QStringLiteral("onFactoryResetFromUser"), 1, 5000));
        EXPECT_EQ(sim->calls(power(), QStringLiteral("onFactoryResetFromUser"))[0].toObject()[QStringLiteral("args")]
                      .toArray().at(0).toInt(),
                  c.method);
        // The event is handed to the CSMS link before the answer (only one call may be in
        // flight on the wire, so there an answer can overtake it).
        const QStringList lines = log.lines();
        const int event = lines.indexOf(QRegularExpression(".*Action =SecurityEventNotification.*"),
                                        lines.indexOf(QRegularExpression(".*Triggering Security Event ->.*")));
        const int answered = lines.indexOf(QRegularExpression(".*Action =DataTransfer, .*IsRequest =false.*"));
        EXPECT_GE(event, 0);
        EXPECT_GT(answered, event);
        log.clear();
    }
}

TEST_F(VendorCsms, VendorRequestsAndTheirRefusals)
{
    hub->SetUpdateState(kUpdateIdle);
    hub->SetEEBusAvailableServices(QStringLiteral(R"([{"ski":"ab12","state":"Connected","name":"HEMS"}])"));
    boot();
    struct Case
    {
        const char* params;
        const char* status;
        const char* reason;
        const char* info;
    } cases[] = {
        {R"({"vendorId":"de.ostra","messageId":"FactoryReset","data":{}})", "Rejected", "InvalidValue", "Invalid reset type"},
        {R"({"vendorId":"de.ostra","messageId":"factoryreset","data":{"type":"User"}})", "UnknownMessageId", "", ""},
        {R"({"vendorId":"DE.OSTRA","messageId":"FactoryReset","data":{"type":"User"}})", "UnknownVendorId", "InvalidValue", "Invalid vendor ID"},
        {R"({"vendorId":"de.ostra","messageId":"ConnectEEBusService","data":{"ski":"ab12"}})", "Accepted", "", ""},
        {R"({"vendorId":"de.ostra","messageId":"RemoveEEBusService","data":{"ski":"ff00"}})", "Rejected", "Unkown", "The ski doesn't exist in the available list"},
        // Data of any JSON type is read; what is no object holds none of the keys.
        {R"({"vendorId":"de.ostra","messageId":"FactoryReset","data":"User"})", "Rejected", "InvalidValue", "Invalid reset type"},
        {R"({"vendorId":"elsewhere","messageId":"M","data":"text"})", "UnknownVendorId", "InvalidValue", "Invalid vendor ID"},
        {R"({"vendorId":"de.ostra","messageId":"Other","data":[1,"x",null]})", "UnknownMessageId", "", ""},
        {R"({"vendorId":"de.ostra","messageId":"ConnectEEBusService","data":42})", "Rejected", "Unkown", "The ski doesn't exist in the available list"},
        {R"({"vendorId":"de.ostra","messageId":"Other","data":null})", "UnknownMessageId", "", ""},
    };
    for (const Case& c : cases) {
        const QJsonObject answer = call("DataTransfer", c.params);
        EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QLatin1String(c.status)) << c.params;
        const QJsonObject info = answer.value(QStringLiteral("statusInfo")).toObject();
        EXPECT_EQ(info.value(QStringLiteral("reasonCode")).toString(), QLatin1String(c.reason)) << c.params;
        EXPECT_EQ(info.value(QStringLiteral("additionalInfo")).toString(), QLatin1String(c.info)) << c.params;
    }
    EXPECT_EQ(hub->GetEEBusDeviceToConnect(), QStringLiteral("ab12"));
    EXPECT_TRUE(hub->GetEEBusDeviceToRemove().isEmpty());

    const QJsonObject listed = call("DataTransfer", R"({"vendorId":"de.ostra","messageId":"GetAvailableEEBusServices"})");
    EXPECT_EQ(listed.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(listed.value(QStringLiteral("data")).toObject().value(QStringLiteral("EEBusDevices")).toString(),
              hub->GetEEBusAvailableServices());

    hub->SetEEBusAvailableServices(QString());
    const QJsonObject empty = call("DataTransfer", R"({"vendorId":"de.ostra","messageId":"GetAvailableEEBusServices"})");
    EXPECT_EQ(empty.value(QStringLiteral("status")).toString(), QStringLiteral("Rejected"));
    EXPECT_EQ(empty.value(QStringLiteral("data")).toObject(), (QJsonObject{{"status", "Rejected"}}));
    EXPECT_EQ(empty.value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("reasonCode")).toString(),
              QStringLiteral("EEBusServicesEmpty"));

    // A list that is no JSON holds no ski.
    hub->SetEEBusAvailableServices(QStringLiteral("[{\"ski\":"));
    EXPECT_EQ(call("DataTransfer", R"({"vendorId":"de.ostra","messageId":"ConnectEEBusService","data":{"ski":"ab12"}})")
                  .value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("reasonCode")).toString(),
              QStringLiteral("Unkown"));

    // A list that is JSON but a single value is read as one entry that is no service: it
    // holds no ski either, and the reason is logged.
    for (const char* list : {R"("ab12")", "42"}) {
        log.clear();
        hub->SetEEBusAvailableServices(QLatin1String(list));
        EXPECT_EQ(call("DataTransfer", R"({"vendorId":"de.ostra","messageId":"ConnectEEBusService","data":{"ski":"ab12"}})")
                      .value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("reasonCode")).toString(),
                  QStringLiteral("Unkown"))
            << list;
        EXPECT_TRUE(log.contains(QStringLiteral("JSON exception: "))) << list;
    }
}

TEST_F(VendorCsms, FactoryResetRefusalsInTheirOrder)
{
    // The power controller is asked about first.
    ASSERT_TRUE(sim->setServiceRegistered(kSysCtrl, false));
    hub->SetUpdateState(kUpdateIdle);
    boot();
    const QByteArray user = R"({"vendorId":"de.ostra","messageId":"FactoryReset","data":{"type":"User"}})";
    QJsonObject answer = call("DataTransfer", user);
    EXPECT_EQ(answer.value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("additionalInfo")).toString(),
              QStringLiteral("PowerCtrl not set"));
    ASSERT_TRUE(sim->setServiceRegistered(kSysCtrl, true));
    ASSERT_TRUE(sim->waitForCalls(power(), QStringLiteral("registerTarrowClient"), 1, 5000));
    // A transaction and an installation at once: the installation is the reason given.
    ASSERT_TRUE(startPluggedTransaction(*hub, *cp));
    struct Case
    {
        unsigned updateState;
        const char* reason;
    } cases[] = {{kUpdateInstalling, "FwUpdateInProgress"}, {kUpdateIdle, "TxInProgress"}};
    for (const Case& c : cases) {
        hub->SetUpdateState(c.updateState);
        answer = call("DataTransfer", user);
        EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QStringLiteral("Rejected")) << c.reason;
        EXPECT_EQ(answer.value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("reasonCode")).toString(),
                  QLatin1String(c.reason));
    }
    EXPECT_EQ(sim->callCount(power(), QStringLiteral("onFactoryResetFromUser")), 0);
}

TEST_F(VendorCsms, AnEEBusServiceStateReachesTheCsms)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    hub->SetEEBusAvailableServices(QStringLiteral(R"([{"ski":"ab12","state":"Pairing","brand":"Maker"}])"));
    hub->SetEEBusConnectedDevice(QStringLiteral(R"({"ski":"ab12","state":"Connected"})"));
    EXPECT_EQ(line("TRANSFER "), QStringLiteral(R"(TRANSFER de.ostra EEBusService {"brand":"Maker","ski":"ab12","state":"Pairing"})"));
}

TEST_F(VendorCsms, VehicleDataWaitsForATransactionAndGoesOutOnceTheCarIsPluggedIn)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    log.clear();
    hub->SetPowerStatusEV(scc::data::PowerStatusEV(QStringLiteral(
        R"({"ChargingRate":11,"DepartTime":"2026-12-17T17:30:00Z","EVLedColour":2,"EVLedState":"off","EndOfChargeTime":"2026-12-17T16:00:00Z","Soc":55,"curPowerRange":11000,"profileCharging":false,"timerCharging":true})")));
    ASSERT_TRUE(hub->GetPowerStatusEV().isValid());
    hub->SetChargeParameter(scc::data::CChargeParameter(QStringLiteral(
        R"({"EVCapaClass":1,"EVMaxEnergyReq":60000,"EVMinEnergyReq":0,"EVMinPower":1380,"EVNumCurrentPhases":3,"EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,"EVTargetEnergyReq":40000,"EVTargetSoc":80})")));
    ASSERT_TRUE(hub->GetChargeParameter().isValid());
    scc::data::CConnectedCarDetails car;
    car.brand = QStringLiteral("Brand");
    car.model = QStringLiteral("Model");
    car.pcid = QStringLiteral("PCID-1");
    hub->SetConnectedCarDetails(car);
    cp->onDatabaseDataUpdated(IdPowerStatusEV);
    cp->onDatabaseDataUpdated(IdChargeParameter);
    cp->onDatabaseDataUpdated(IdConnectedCarDetails);
    // No transaction: nothing goes out and nothing is said about it.
    EXPECT_TRUE(line("TRANSFER ", 500).isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("not ready to be sent")));
    EXPECT_FALSE(log.contains(QStringLiteral("Connected Car Details missing data")));

    // The data came before the transaction and never changed: it goes out as the car is plugged
    // in to the running transaction, the details first.
    ASSERT_TRUE(startPluggedTransaction(*hub, *cp));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return cp->Connector().GetTransactionState() == TransactionState::TransactionOngoingCarPluggedIn; }, 5000));
    EXPECT_EQ(line("TRANSFER "), QStringLiteral(R"(TRANSFER de.ostra EVDetailsUpdate {"EVBrand":"Brand","EVModel":"Model","PCID":"PCID-1"})"));
    const QString parameters = line("TRANSFER ");
    ASSERT_TRUE(parameters.startsWith(QLatin1String("TRANSFER de.ostra ChargeParameterUpdate {"))) << qPrintable(parameters);
    const QJsonObject data = QJsonDocument::fromJson(parameters.mid(parameters.indexOf(QLatin1Char('{'))).toUtf8()).object();
    EXPECT_EQ(data.value(QStringLiteral("targetSoc")).toInt(), 80);
    EXPECT_EQ(data.value(QStringLiteral("minPower")).toInt(), 1380);
    EXPECT_TRUE(data.value(QStringLiteral("symmCurrentOnly")).toBool());
    EXPECT_TRUE(line("TRANSFER ").startsWith(QLatin1String("TRANSFER de.ostra PowerStatusUpdate {")));
}

TEST_F(VendorCsms, VehicleDataDuringATransactionReachesTheCsmsWhenComplete)
{
    hub->SetUpdateState(kUpdateIdle);
    boot();
    ASSERT_TRUE(startPluggedTransaction(*hub, *cp));

    hub->SetPowerStatusEV(scc::data::PowerStatusEV(QStringLiteral(
        R"({"ChargingRate":11,"EVLedColour":2,"EVLedState":"off","EndOfChargeTime":"2026-12-17T16:00:00Z","Soc":55,"curPowerRange":11000,"profileCharging":false,"timerCharging":true})")));
    cp->onDatabaseDataUpdated(IdPowerStatusEV);
    const QString sent = line("TRANSFER de.ostra PowerStatusUpdate ");
    ASSERT_FALSE(sent.isEmpty());
    const QJsonObject data = QJsonDocument::fromJson(sent.mid(sent.indexOf(QLatin1Char('{'))).toUtf8()).object();
    EXPECT_EQ(data.value(QStringLiteral("chargingRate")).toInt(), 11);
    EXPECT_EQ(data.value(QStringLiteral("currentPowerRange")).toInt(), 11000);
    // Qt's default text form, not ISO 8601.
    EXPECT_EQ(data.value(QStringLiteral("endOfChargeTime")).toString(), hub->GetPowerStatusEV().endOfChargeTime.toString());
    EXPECT_FALSE(data.value(QStringLiteral("endOfChargeTime")).toString().contains(QLatin1String("2026-12-17T")));
    EXPECT_TRUE(data.value(QStringLiteral("timerCharging")).toBool());

    log.clear();
    cp->onDatabaseDataUpdated(IdConnectedCarDetails);
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargePointImpl] Connected Car Details missing data")));
    EXPECT_TRUE(line("TRANSFER de.ostra EVDetailsUpdate", 500).isEmpty());
}
