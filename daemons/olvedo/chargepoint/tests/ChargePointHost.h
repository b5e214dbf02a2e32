#pragma once
// The charge point wired as the daemon wires it (gateway in its thread, proxy, configuration,
// data store), on the per-binary private bus with the real persistency and trouble-code
// daemons, the stand-in of the outside services and a strict OCPP 1.6 CSMS on loopback. The
// connector is a scripted part, so a test sets its status and transaction state.

#include "CChargePointImpl.h"

#include "config/CChargePointConfiguration.h"
#include "link/Metatypes.h"
#include "logs/ILogsHandler.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include "NodePeer.h"
#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace cptest {

class ScriptedTransaction : public cp16::ITransactionMachine
{
    Q_OBJECT
public:
    int GetState() const override { return state; }
    QDateTime GetTransactionStartTime() const override { return start; }
    void ResetLocalTransactionId() override { ++resets; }
    ocpp::type::OptionalInt GetTransactionId() const override { return transactionId; }

    int state = cp16::TransactionIdle;
    ocpp::type::OptionalInt transactionId;
    QDateTime start;
    int resets = 0;
};

// A connector whose status the test sets; what the charge point asks of it is counted.
class ScriptedConnector : public cp16::IConnector
{
    Q_OBJECT
public:
    int GetConnectorId() const override { return 1; }
    int GetStatus() const override { return status; }
    cp16::ITransactionMachine& Transaction() override { return transaction; }
    void Initialize() override {}
    void LeaveUnavailable() override
    {
        if (status == cp16::Unavailable)
            set(plugged);
    }
    void MakeUnavailable(int reason) override
    {
        stopReasons.append(reason);
        set(cp16::Unavailable);
    }
    void ProcessV2GData(const V2GStatus& data) override
    {
        chargeStates.append(data.ChargeState);
        if (data.ChargeState == 0)
            plugged = cp16::Available;
    }
    void OnRequestFailed(quint64 reqId, bool timedOut) override { failed.append({reqId, timedOut}); }
    void CheckReservationExpiry() override { ++reservationChecks; }
    void SendMeterValues(int, const QString&, bool custom) override { meterValues.append(custom); }
    void ApplyMeterAvailability() override { ++meterAvailabilityApplied; }
    void OnMeterClockSynchronized() override { ++meterClockSyncs; }
    // A triggered reading: built when the test gave a value, else refused with its reason.
    bool PrepareSampledMeterValues(int readingContext, ocpp::MeterValues_Req& request, QString* error) override
    {
        preparedContexts.append(readingContext);
        if (triggerRefusal.isEmpty()) {
            request = triggerReading;
            return true;
        }
        *error = triggerRefusal;
        return false;
    }
    bool StopTransaction(int reason, const ocpp::type::IdTokenType&) override
    {
        stoppedReasons.append(reason);
        return true;
    }
    void SendMeterValuesRequest(const ocpp::MeterValues_Req& request) override
    {
        if (readingSink)
            readingSink(request);
    }

    // The status as the connector's machines would change it.
    void set(int next)
    {
        plugged = next == cp16::Unavailable ? plugged : next;
        if (next == status)
            return;
        status = next;
        emit sigChangedAvailabilityStatus(1);
    }

public slots:
    void onTransactionStateChanged() override { ++transactionStateChanges; }

public:
    int status = cp16::Available;
    int plugged = cp16::Available;
    ScriptedTransaction transaction;
    QList<int> stopReasons;
    QList<int> chargeStates;
    QList<QPair<quint64, bool>> failed;
    QList<bool> meterValues;
    int reservationChecks = 0;
    int meterAvailabilityApplied = 0;
    int meterClockSyncs = 0;
    int transactionStateChanges = 0;
    QList<int> preparedContexts;
    QList<int> stoppedReasons;
    QString triggerRefusal;
    ocpp::MeterValues_Req triggerReading;
    std::function<void(const ocpp::MeterValues_Req&)> readingSink;
};

class RecordingSecurityLog : public cp16::ISecurityLog
{
public:
    explicit RecordingSecurityLog(QStringList& events) : m_events(events) {}
    void addSecurityEvent(int event, bool notify, const QString& bootId) override
    {
        m_events.append(QStringLiteral("%1 %2 %3").arg(event).arg(notify).arg(bootId));
    }

private:
    QStringList& m_events;
};

// A logs handler whose answers the test sets; what the charge point asks of it is recorded.
class RecordingLogs : public ILogsHandler
{
public:
    bool startLogRequest(const logrequests::Request& request) override
    {
        requests.append(request);
        if (startResult)
            fileName = nextFileName;
        return startResult;
    }
    QString getFileName() const override { return fileName; }
    void processLogRequest() override { ++processed; }
    bool isUploadRunning() const override { return running; }
    void sendStatusNotification(int kind) override { statusKinds.append(kind); }
    void addSecurityEvent(int event, bool notify, const QString& bootId) override
    {
        securityEvents.append(QStringLiteral("%1 %2 %3").arg(event).arg(notify).arg(bootId));
    }

    bool startResult = true;
    bool running = false;
    QString fileName;
    QString nextFileName = QStringLiteral("diag_log_0123.json");
    QList<logrequests::Request> requests;
    int processed = 0;
    QList<int> statusKinds;
    QStringList securityEvents;
};

// Per binary: the private bus with the persistency and trouble-code daemons, the stand-in and
// the CSMS, each started once.
struct Services
{
    stationtest::TroubleCodeDaemons daemons;
    standin::StandinClient outside;
    sendaltest::Peer csms;
    unsigned short port = 0;

    static Services& get()
    {
        static Services* services = [] {
            started = true;
            auto* s = new Services;
            stationtest::station();
            EXPECT_TRUE(s->daemons.startPersistency());
            EXPECT_TRUE(s->daemons.startFaultwarden());
            EXPECT_TRUE(s->outside.start()) << qPrintable(s->outside.output());
            EXPECT_TRUE(s->csms.startNode(QStringLiteral("daemons/olvedo/chargepoint/tests/peers/registration16.js"), {}));
            s->port = s->csms.port();
            return s;
        }();
        return *services;
    }
    static inline bool started = false;
};

// No call of the CSMS was answered twice over the binary's whole run, late answers of ended
// tests too.
class OneAnswerPerCall : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (!Services::started)
            return;
        sendaltest::Peer& csms = Services::get().csms;
        csms.write("ANSWERS");
        const QString answers = csms.waitForLine(QStringLiteral("ANSWERS "));
        EXPECT_TRUE(answers.endsWith(QLatin1String(" twice=0"))) << qPrintable(answers);
        const QStringList twice = csms.linesStartingWith(QStringLiteral("FAIL ")).filter(QStringLiteral(" twice "));
        EXPECT_TRUE(twice.isEmpty()) << qPrintable(twice.join('\n'));
    }
};
inline ::testing::Environment* const kOneAnswerPerCall = ::testing::AddGlobalTestEnvironment(new OneAnswerPerCall);

// The peer fakes of this system's daemons, started once per binary with every fake off the
// bus, so that a test puts on the bus only the peer it scripts.
inline standin::StandinClient& peerFakes()
{
    static standin::StandinClient* fakes = [] {
        Services::get(); // the private bus
        QStringList arguments;
        for (const char* name : {"de.Velmora.RPMessage", "de.Velmora.permira", "de.tolvik.SCC", "de.velmora.OCPP",
                                 "de.velmora.OCPP2", "de.Velmora.fieldBridge", "de.tolvik.HEMS_Mgr",
                                 "de.Velmora.frostline", "de.tolvik.Saltmarsh"})
            arguments << QStringLiteral("--without") << QLatin1String(name);
        auto* client = new standin::StandinClient(arguments, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                  QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(client->start()) << qPrintable(client->output());
        return client;
    }();
    return *fakes;
}

inline const QString kNetwork = QStringLiteral("de.Velmora.ZURovu.NetworkController");
inline const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
inline const QString kLed = QStringLiteral("de.Velmora.sysCtrl.LEDController");
inline const QString kTimeSync = QStringLiteral("de.Velmora.sysCtrl.TimeSync");

class Host
{
public:
    // The identity leads with the CSMS's boot script ("accept-60-name"); the application name
    // gives the test a persistency store of its own.
    // With `realConnector` the charge point holds its own connector and transaction machine.
    explicit Host(const QString& identity, bool realConnector = false)
        : services(Services::get())
        , m_realConnector(realConnector)
        , m_identity(identity)
        , bus(station::connectPrivateBus(QStringLiteral("cp-") + identity))
        , proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus)
        , link(proxy)
        , vault(link)
        , configuration(&vault)
        , store(&setup, &configuration, &vault)
        , watcher(QString(), bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
    {
        ocpp16::RegisterMetatypes();
        CEnergyMeterFacade::RegisterMetatypes();
        qRegisterMetaType<DatabaseId>("DatabaseId");
        EXPECT_TRUE(vault.registerApp(identity));
        setup.setCpModel(QStringLiteral("Model-1"));
        setup.setCpVendor(QStringLiteral("Vendor"));
        setup.setFirmwareVersion(QStringLiteral("1.2.3"));
        statusFile = station::qpath(QStringLiteral("/run/")) + identity + QStringLiteral(".status");
        QDir().mkpath(station::qpath(QStringLiteral("/run")));
    }

    ~Host()
    {
        if (gateway) {
            gateway->RequestExit();
            thread.quit();
            thread.wait();
        }
        chargePoint.reset();
        delete gateway;
    }

    // The charge point built (unless `build` came first), its persistency loaded and started;
    // the route comes with the connection manager when `route` is set.
    void start(bool route = true)
    {
        if (!chargePoint)
            build();
        services.outside.setProperty(kNetwork, QStringLiteral("is_backend_reachable"), route);
        chargePoint->onPersistancyInitAvailability();
        thread.start();
        chargePoint->onInitialized(watcher);
    }

    void build()
    {
        gateway = new ocpp16::CWSGateway;
        gateway->SetExclusiveTlsCheck([] { return false; });
        gateway->SetRandomSource([] { return 0; });
        gateway->SetClock([this] { return steadyMs() + offsetMs.load(); });
        cp16::CChargePointParts parts;
        if (!m_realConnector) {
            auto owned = std::make_unique<ScriptedConnector>();
            connector = owned.get();
            parts.connector = std::move(owned);
        }
        if (!chargePointSecurityLog)
            parts.securityLog = std::make_unique<RecordingSecurityLog>(securityEvents);
        parts.certificateJobs = certificateJobs;
        parts.errors = errorHandler;
        parts.certificates = std::move(certificates);
        parts.logs = &logs;
        chargePoint = std::make_unique<CChargePointImpl>(*gateway, configuration, store, bus, vault, std::move(parts));
        chargePoint->setStatusFilePath(statusFile);
        QObject::connect(&store, &CDatabase::sigUpdate, chargePoint.get(), &CChargePointImpl::onDatabaseDataUpdated,
                         Qt::QueuedConnection);
        QObject::connect(&store, &CDatabase::sigUpdateStateChanged, chargePoint.get(),
                         &CChargePointImpl::onUpdateStateChanged, Qt::QueuedConnection);
        QObject::connect(chargePoint.get(), &CChargePointImpl::sigNewErrorOccured, chargePoint.get(),
                         [this](ocpp16::ErrorId id, bool active) { errors.append({int(id), active}); });
        gateway->moveToThread(&thread);
        gateway->ConnectTo(csmsUrl.isEmpty()
                               ? QUrl(QStringLiteral("ws://127.0.0.1:%1/%2").arg(services.port).arg(m_identity))
                               : csmsUrl,
                           QString(), QString(), QString());
    }

    // The next CSMS line of this station that starts with the prefix, without identity and time.
    QString csmsLine(const QString& prefix, int timeoutMs = 15000)
    {
        return next(prefix, timeoutMs).section(QLatin1Char(' '), 2);
    }

    // The time (ms since the CSMS started) of the next line with the prefix; -1 when none.
    qint64 csmsTime(const QString& prefix, int timeoutMs = 15000)
    {
        const QString line = next(prefix, timeoutMs);
        return line.isEmpty() ? -1 : line.section(QLatin1Char(' '), 1, 1).toLongLong();
    }

    // Every CSMS line of this station seen so far with the prefix.
    QStringList csmsLines(const QString& prefix)
    {
        QStringList found;
        for (const QString& line : services.csms.linesStartingWith(m_identity + QLatin1Char(' ')))
            if (line.section(QLatin1Char(' '), 2).startsWith(prefix))
                found.append(line.section(QLatin1Char(' '), 2));
        return found;
    }

    QStringList failures() { return services.csms.linesStartingWith(QStringLiteral("FAIL ") + m_identity); }
    void csmsCommand(const QString& command) { services.csms.write((command + QLatin1Char(' ') + m_identity).toUtf8()); }
    void csmsCall(const QString& action, const QString& json)
    {
        services.csms.write(QStringLiteral("CALL %1 %2 %3").arg(m_identity, action, json).toUtf8());
    }

    bool waitState(cp16::eChargePointState state, int timeoutMs = 15000)
    {
        return stationtest::waitFor([&] { return chargePoint->state() == state; }, timeoutMs);
    }

    static qint64 steadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    Services& services;
    stationtest::LogCapture log;
    // Set before `start`: the CSMS the gateway connects to instead of the test's.
    QUrl csmsUrl;

private:
    QString next(const QString& prefix, int timeoutMs)
    {
        const QString lead = m_identity + QLatin1Char(' ');
        // The station's answers to CSMS calls ("CALL ...") and what the station sends are read
        // with a cursor each: the CSMS may print a message the station sent right after an
        // answer before it prints that answer.
        const bool answer = prefix.startsWith(QLatin1String("CALL"));
        int& consumed = answer ? m_answersConsumed : m_consumed;
        const qint64 deadline = steadyMs() + timeoutMs;
        while (steadyMs() < deadline) {
            const QStringList lines = services.csms.linesStartingWith(lead);
            for (int i = consumed; i < lines.size(); ++i) {
                const QString text = lines[i].section(QLatin1Char(' '), 2);
                if (text.startsWith(QLatin1String("CALL")) == answer && text.startsWith(prefix)) {
                    consumed = i + 1;
                    return lines[i];
                }
            }
            stationtest::waitFor([] { return false; }, 20);
        }
        return QString();
    }

    bool m_realConnector = false;
    QString m_identity;
    int m_consumed = 0;
    int m_answersConsumed = 0;

public:
    QDBusConnection bus;
    PersistencyDbusInterface proxy;
    cBusLink link;
    PersClient::VaultClient vault;
    ocpp::CChargePointConfiguration configuration;
    CFileBasedSetup setup;
    CDatabase store;
    QDBusServiceWatcher watcher;
    QThread thread;
    ocpp16::CWSGateway* gateway = nullptr;
    std::unique_ptr<CChargePointImpl> chargePoint;
    ScriptedConnector* connector = nullptr;
    QStringList securityEvents;
    // Parts a test gives before start.
    ::ICertificateHelper* certificateJobs = nullptr;
    std::unique_ptr<cp16::ICertificateHelper> certificates;
    IErrorHandler* errorHandler = nullptr;
    // Set: the charge point keeps its security log in the logs handler, as the daemon's does.
    bool chargePointSecurityLog = false;
    RecordingLogs logs;
    QList<QPair<int, bool>> errors;
    std::atomic<qint64> offsetMs{0};
    QString statusFile;
};

} // namespace cptest
