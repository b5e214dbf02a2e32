/*
 * Runs the transaction machine in tests against real collaborators whose outer edges are replaced
 * by recorders, scripted values and an in-memory vault. SetUp builds the store, proxy, shell and
 * cache first and the machine last, since its constructor takes all of them. A test then drives it
 * with start, confirm, pass, stop and confirmStop, and compares the requests kept by the proxy,
 * the signals kept in events and the values left in the vault. The clocks are plain members read
 * through lambdas, so time moves only when a test changes them.
 */
#pragma once
// The transaction machine on the real configuration, data store, authorization cache, CSMS
// proxy and local transaction counter, with an in-memory persistency client, a scripted energy
// meter and the test's clocks. What the machine hands to the proxy and what it signals land in
// ordered lists.

#include "transactions/CChargingTransactionSM.h"
#include "transactions/TransactionShell.h"

#include "auth/CAuthorizationCache.h"
#include "config/CChargePointConfiguration.h"
#include "csms/CCentralSystemProxy.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include "MemoryVault.h"
#include "SchemaCheck.h"
#include "stationtest/LogCapture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds PrintTo through the namespace of the argument, so these overloads must stand in
// the one Qt's own types live in.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace olvedotx {

// The far end of the proxy: frames are kept in order and go nowhere, and the gateway status never
// changes.
class RecordingLink : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray& frame, bool) override { frames << frame; }
    int GatewayStatus() const override { return 1; }
    void SetBootAccepted() override {}
    QByteArrayList frames;
};

// A request as the machine handed it to the proxy.
struct Handed
{
    QString action;
    QJsonObject payload;
    quint64 requestId = 0;
};

// The real proxy; the transaction requests are also kept as handed over.
class RecordingProxy : public ocpp16::CCentralSystemProxy
{
public:
    using CCentralSystemProxy::CCentralSystemProxy;
    quint64 MeterValues(const ocpp::MeterValues_Req& req, int timeout) override
    {
        // The real call is an argument of keep, so it has finished and given its request id before
        // the entry is added.
        return keep("MeterValues", req.toJson(), CCentralSystemProxy::MeterValues(req, timeout));
    }
    quint64 StartTransaction(const ocpp::StartTransaction_Req& req, int timeout) override
    {
        return keep("StartTransaction", req.toJson(), CCentralSystemProxy::StartTransaction(req, timeout));
    }
    quint64 StopTransaction(const ocpp::StopTransaction_Req& req, int timeout) override
    {
        return keep("StopTransaction", req.toJson(), CCentralSystemProxy::StopTransaction(req, timeout));
    }
    QList<Handed> handed;

private:
    // Passes the id through unchanged, so the machine sees what the real proxy returned.
    quint64 keep(const char* action, const QJsonObject& payload, quint64 id)
    {
        handed << Handed{QLatin1String(action), payload, id};
        return id;
    }
};

// The in-memory persistency client, with the 64-bit values the local transaction counter
// keeps and removal of numbers as well.
class TxVault : public olvedotest::MemoryVault
{
public:
    using MemoryVault::read;
    using MemoryVault::storeValue;
    bool read(const QString& key, quint64& value, const quint64& defaultValue) override
    {
        // The value is set even for a missing key, to the default; only the return value tells the
        // two cases apart.
        value = wide.value(key, defaultValue);
        return wide.contains(key);
    }
    bool storeValue(const QString& key, quint64 value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        wide.insert(key, value);
        return true;
    }
    // An unsigned value keeps its bytes: the service reads it back as an int too.
    bool storeValue(const QString& key, uint value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        unsignedNumbers.insert(key, value);
        return true;
    }
    bool read(const QString& key, int& value, const int& defaultValue) override
    {
        // An unsigned entry takes precedence over a plain int under the same key. With up false or
        // no such entry, the base class answers.
        if (up && unsignedNumbers.contains(key)) {
            value = int(unsignedNumbers.value(key));
            return true;
        }
        return MemoryVault::read(key, value, defaultValue);
    }
    bool deleteRecord(const QString& key) override
    {
        // The counts are added rather than joined with a logical or, which would stop at the first
        // hit and leave the key in the remaining maps.
        const bool found =
            values.remove(key) + numbers.remove(key) + wide.remove(key) + unsignedNumbers.remove(key) > 0;
        // The key is noted even if nothing was stored under it, so a test can see the attempt.
        deleted << key;
        return found;
    }
    QMap<QString, quint64> wide;
    QMap<QString, uint> unsignedNumbers;
    QStringList deleted;
};

// The store without its peers: total energy and branding features are the test's.
class TestStore : public CDatabase
{
public:
    using CDatabase::CDatabase;
    bool CheckBrandingFeature(int feature) override { return features.contains(feature); }
    void UpdateCumulativeEnergy() override { ++totalEnergyUpdates; }
    double GetCumulativeEnergy() override { return totalEnergy; }
    QList<int> features;
    double totalEnergy = 0;
    int totalEnergyUpdates = 0;
};

// The energy meter: kind, readiness for signed readings, the latest sample and its age.
class ScriptedMeter : public IEnergyMeterFacade
{
public:
    MeterAvailability GetMeterAvailability() const override { return availability; }
    bool RequestOCMFRecord(int reason, const QString& idTag, const Associations& associations, int identType,
                           unsigned& sessionId, int identStatus) override
    {
        // Noted before readiness is checked, so refused requests show up too. Reason 2, tag T1,
        // type 5, status 1 and associations 0 to 3 give "2/T1/5/1/0,1,2,3".
        requests << QStringLiteral("%1/%2/%3/%4/%5,%6,%7,%8")
                        .arg(reason)
                        .arg(idTag)
                        .arg(identType)
                        .arg(identStatus)
                        .arg(associations[0])
                        .arg(associations[1])
                        .arg(associations[2])
                        .arg(associations[3]);
        if (!ready)
            return false;
        // The first accepted request gets 41. A refused one neither uses up a number nor touches
        // the caller's sessionId.
        sessionId = ++session;
        return true;
    }
    void RefreshEnergyImported() override { ++refreshes; }
    double GetEnergyImported(qint64& sampleSeconds) const override
    {
        sampleSeconds = sampleAt;
        return energy;
    }
    QDateTime GetEnergyImportedTime() const override { return sampleTime; }
    QString GetMeterPublicKey() const override { return QStringLiteral("KEY"); }

    MeterAvailability availability = MeterAvailability::NoMeter;
    bool ready = true;
    unsigned session = 40;
    double energy = 0;
    qint64 sampleAt = 0;
    QDateTime sampleTime;
    int refreshes = 0;
    QStringList requests;
};

// Each test gets a fresh fixture, so the vault, the clocks and the recorded lists start anew.
class TransactionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<ocpp16::ErrorId>("ocpp16::ErrorId");
        utc = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        // The scheme is neither wss nor https, so by the rule stated for IdentificationFor this is
        // a link without TLS.
        setup.setServerUrl(QStringLiteral("ws://csms.test/ocpp"));
        store = std::make_unique<TestStore>(&setup, &config, &vault);
        store->SetAuthType(int(AuthorizationType::CSMS));
        // The lambda reads the member at each call, so a later change of monoMs is seen without
        // building the proxy again.
        proxy = std::make_unique<RecordingProxy>(link, config, &vault, [this] { return monoMs; });
        shell = std::make_unique<CTransactionShell>(*store, vault);
        cache = std::make_unique<ocpp::CAuthorizationCache>(&config, &vault, [this] { return utc; });
        // The charge state is in the store before the machine is built.
        plug(3);
        sm = make();
    }

    // Everything the machine is built on belongs to the fixture and outlives it, so a test can
    // drop sm and call this again to see what a new machine makes of the same vault and store.
    // Signals of both then land in the same events list.
    std::unique_ptr<CChargingTransactionSM> make()
    {
        auto machine = std::make_unique<CChargingTransactionSM>(
            *proxy, 1, config, *store, meter, vault, *shell, *cache,
            TransactionClocks{[this] { return utc; }, [this] { return monoMs; }});
        // The lambda needs its own pointer: sm is not yet assigned while this runs.
        CChargingTransactionSM* m = machine.get();
        // With no context object given, the lambda runs inside the emit itself, so GetState gives
        // the state at that moment and events keeps the true order. Whatever the constructor emits
        // comes too early to be recorded.
        QObject::connect(m, &CChargingTransactionSM::sigStateChanged,
                         [this, m] { events << QStringLiteral("state:%1").arg(m->GetState()); });
        QObject::connect(m, &CChargingTransactionSM::sigNewError, [this](ocpp16::ErrorId id, bool active) {
            // The flag is written as a number: id 7 becoming active gives "error:7/1".
            events << QStringLiteral("error:%1/%2").arg(int(id)).arg(active);
        });
        QObject::connect(m, &CChargingTransactionSM::sigStartOfflineTransaction,
                         [this](qulonglong reqId, const ocpp::StartTransaction_Conf& conf) {
                             events << QStringLiteral("offline:%1/%2").arg(reqId).arg(conf.transactionId.value);
                         });
        QObject::connect(m, &CChargingTransactionSM::sigTransactionFinishedAfterPowerLoss,
                         [this] { events << QStringLiteral("finished"); });
        QObject::connect(m, &CChargingTransactionSM::sigStopTransTimeout,
                         [this] { events << QStringLiteral("stoptimeout"); });
        return machine;
    }

    // Reads, changes and writes back the whole status so that its other fields survive. It does
    // not call OnV2GDataChanged on the machine; a test that needs that call makes it itself.
    void plug(int chargeState)
    {
        V2GStatus status = store->GetV2GStatus();
        status.ChargeState = chargeState;
        store->SetV2GStatus(status);
    }
    void setKey(ocpp::ConfigurationKey key, const QString& text)
    {
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(config.SetValueFromText(int(key), text, false)) << int(key);
    }
    // A fiscal meter, calibration law on, a fresh sample.
    void fiscal()
    {
        store->SetEichrechtEnabled(true);
        meter.availability = MeterAvailability::OcmfMeter;
    }
    bool start(const QString& tag, MeterAvailability availability = MeterAvailability::NoMeter, bool remote = false)
    {
        // Dates the meter's sample to the present second, 5000 with the initial clock, so each
        // start sees a fresh one.
        meter.sampleAt = monoMs / 1000;
        return sm->StartTransaction({tag, 8}, {}, availability, remote);
    }
    bool stop(qint32 reason, const QString& tag = QString())
    {
        // The second member of the tag goes with the text: -1 for an empty tag, 8 otherwise.
        return sm->StopTransaction(ocpp::type::Reason{reason}, {tag, tag.isEmpty() ? -1 : 8});
    }
    void confirm(int transactionId, int status = 0)
    {
        ocpp::StartTransaction_Conf conf;
        conf.idTagInfo.status = status;
        conf.transactionId = ocpp::type::OptionalInt::of(transactionId);
        // Answers the request the machine currently holds, so start must come first. To try an
        // answer with a foreign id, call OnStartTransactionConf directly.
        sm->OnStartTransactionConf(sm->StartRequestId(), conf, *cache);
    }
    void confirmStop()
    {
        sm->OnStopTransactionConf(sm->StopRequestId(), ocpp::StopTransaction_Conf(), *cache);
    }
    // Time passes; the machine's tick looks at its limits.
    void pass(qint64 ms)
    {
        // Both clocks move by the same amount before the tick: a first pass(30000) leads to
        // 5030000 ms and 10:00:30. However long the span, there is one tick, so limits that lie
        // within it are all met at once.
        monoMs += ms;
        utc = utc.addMSecs(ms);
        sm->onTimer();
    }
    emm::CEnergyMeterSignedSample reading(const char* payload)
    {
        emm::CEnergyMeterSignedSample sample;
        sample.ocmf = payload;
        // A fixed value that does not depend on the payload; two readings differ only in payload
        // and time.
        sample.signature = QByteArray::fromHex("3045022100aa");
        sample.timestamp = utc;
        sample.SA = QStringLiteral("ECDSA-secp256r1-SHA256");
        sample.SE = QStringLiteral("hex");
        sample.SM = QStringLiteral("application/x-der");
        return sample;
    }
    QStringList take()
    {
        const QStringList list = events;
        // Emptied here, so the next call returns only what happened since.
        events.clear();
        return list;
    }
    QString stored(const QString& key)
    {
        QString text;
        if (vault.read(key, text, QString()))
            return text;
        int number = 0;
        if (vault.read(key, number, 0))
            return QString::number(number);
        return QStringLiteral("<none>");
    }
    QList<Handed> handed(const QString& action) const
    {
        // Copies in the order of handing over, so the last element is the latest request of that
        // action.
        QList<Handed> list;
        for (const Handed& entry : proxy->handed)
            if (entry.action == action)
                list << entry;
        return list;
    }
    // Every request handed over so far against the official schemas.
    void expectSchemaValid()
    {
        std::vector<std::pair<QString, QJsonObject>> payloads;
        // The schemas are looked up by message name, for example "StopTransaction.req".
        for (const Handed& entry : proxy->handed)
            payloads.emplace_back(entry.action + QStringLiteral(".req"), entry.payload);
        olvedotest::expectSchemasTake(payloads);
    }

    // Members are destroyed in reverse order, so the order here matters: the machine goes before
    // the cache, shell, proxy and store it was built on, and these go before the link,
    // configuration and vault.
    stationtest::LogCapture logs;
    TxVault vault;
    ocpp::CChargePointConfiguration config{nullptr};
    CProductSetup setup;
    std::unique_ptr<TestStore> store;
    RecordingLink link;
    ScriptedMeter meter;
    QDateTime utc;
    // Not zero at the start, because a sample time of 0 is how the meter facade says that there is
    // no sample.
    qint64 monoMs = 5000000;
    std::unique_ptr<RecordingProxy> proxy;
    std::unique_ptr<CTransactionShell> shell;
    std::unique_ptr<ocpp::CAuthorizationCache> cache;
    std::unique_ptr<CChargingTransactionSM> sm;
    QStringList events;
};

} // namespace olvedotx
