#pragma once
// The readers against the peer fakes on a private bus: a hub that counts the setter calls the
// tests look at, the fakes (all five objects, every service off the bus between tests), and
// helpers to start the hub's threads and to wait.

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"

#include "standin/StandinClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace readertest {

inline const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
inline const QString kEeprom = QStringLiteral("de.Velmora.RPMsg.EEPController");
inline const QString kScc = QStringLiteral("de.tolvik.SCC");
inline const QString kPermira = QStringLiteral("de.Velmora.permira");
inline const QString kSaltmarsh = QStringLiteral("de.tolvik.Saltmarsh");
inline const QString kCoprocessorService = QStringLiteral("de.Velmora.RPMessage");
inline const QString kSccService = kScc;
inline const QString kPermiraService = kPermira;
inline const QString kSaltmarshService = kSaltmarsh;
inline const QString kFaultwarden = QStringLiteral("de.tolvik.Faultwarden");
inline const QString kFaultwardenService = kFaultwarden;

class CTestProductSetup : public CProductSetup
{
public:
    CTestProductSetup() : CProductSetup(QPointer<cBranding>()) {}
};

// The count lives in a base constructed before the hub and destroyed after it: the hub's
// destructor stops the reader threads, which may still be counting until then.
struct CCallCount
{
    mutable QMutex m_countMutex;
    QMap<QString, int> m_calls;
};

// The hub with a count of the calls of the setters whose calls the tests tell apart. A call
// counts once the real setter has stored its value, so that a test waiting for the count
// then reads that value.
class CCountingHub : private CCallCount, public CDatabase
{
public:
    explicit CCountingHub(CProductSetup& setup) : CDatabase(setup) {}

    int calls(const char* setter) const
    {
        QMutexLocker lock(&m_countMutex);
        return m_calls.value(QLatin1String(setter));
    }
    void resetCalls()
    {
        QMutexLocker lock(&m_countMutex);
        m_calls.clear();
    }

#define COUNTED(Name, Type)                                                                     \
    void Name(Type value) override                                                              \
    {                                                                                           \
        CDatabase::Name(value);                                                                 \
        count(#Name);                                                                           \
    }
    COUNTED(SetMaxPower, double)
    COUNTED(SetNumberOfPhases, int)
    COUNTED(SetGridFrequency, int)
    COUNTED(SetGroundMonitoring, bool)
    COUNTED(SetEvseState, int)
    COUNTED(SetLteAvailable, bool)
    COUNTED(SetStationIdentification, const StationIdentification&)
    COUNTED(SetPlcEnabled, bool)
    COUNTED(SetPowerLimitReason, int)
    COUNTED(SetEichrechtEnabled, bool)
    COUNTED(SetHmiCurrent, int)
    COUNTED(SetV2GCurrentLimit, double)
    COUNTED(SetPowerBoardTemperatures, const iCan::data::CICANTempChanged&)
    COUNTED(SetEVChargingNeeds, const scc::data::CEVChargingNeeds&)
    COUNTED(SetConnectedCarDetails, const scc::data::CConnectedCarDetails&)
    COUNTED(SetFatalDtcList, const QStringList&)
    COUNTED(SetCriticalDtcList, const QStringList&)
    COUNTED(SetNonCriticalDtcList, const QStringList&)
    COUNTED(SetThermoSensorInformation, const FrostLine::Data::CThermoSensorInformation&)
    COUNTED(SetSocketOutletLockFailure, bool)
#undef COUNTED
    void MarkCalibrationLawReady() override
    {
        CDatabase::MarkCalibrationLawReady();
        count("MarkCalibrationLawReady");
    }
    void MarkPowerStatusReady() override
    {
        CDatabase::MarkPowerStatusReady();
        count("MarkPowerStatusReady");
    }

private:
    void count(const char* setter)
    {
        QMutexLocker lock(&m_countMutex);
        ++m_calls[QLatin1String(setter)];
    }
};

class ReaderFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        fakes = new standin::StandinClient({}, "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(fakes->start()) << fakes->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        fakes = nullptr;
    }

    void SetUp() override
    {
        for (const QString& service :
             {kCoprocessorService, kSccService, kPermiraService, kSaltmarshService, kFaultwardenService})
            fakes->setServiceRegistered(service, false); // refused when it is off already
        ASSERT_TRUE(fakes->clearCalls());
        hub = std::make_unique<CCountingHub>(setup);
        QObject::connect(hub.get(), &CDatabase::sigUpdate, hub.get(),
                         [this](DatabaseId id) {
                             QMutexLocker lock(&noticeMutex);
                             notices.append(id);
                         },
                         Qt::DirectConnection);
    }
    void TearDown() override { hub.reset(); }

    int noticeCount(DatabaseId id)
    {
        QMutexLocker lock(&noticeMutex);
        return notices.count(id);
    }
    bool waitForCalls(const char* setter, int count, int timeoutMs = 5000)
    {
        return stationtest::waitFor([&] { return hub->calls(setter) >= count; }, timeoutMs);
    }
    bool waitForLog(const QString& text, int count = 1, int timeoutMs = 5000)
    {
        return stationtest::waitFor([&] { return log.count(text) >= count; }, timeoutMs);
    }
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return stationtest::waitFor(condition, timeoutMs);
    }
    // The reader in its hub slot, `start(reader)` bound to its thread's start; the hub's
    // threads running.
    template <typename Reader, typename Start>
    Reader* startReader(EReader slot, Start start)
    {
        auto reader = std::make_unique<Reader>(*hub);
        Reader* raw = reader.get();
        hub->InstallReader(slot, std::move(reader), [raw, start] { start(*raw); });
        hub->StartSyncThreads();
        return raw;
    }
    static bool registerService(const QString& service, bool registered)
    {
        return fakes->setServiceRegistered(service, registered);
    }

    static standin::StandinClient* fakes;
    CTestProductSetup setup;
    std::unique_ptr<CCountingHub> hub;
    stationtest::LogCapture log;
    QMutex noticeMutex;
    QVector<DatabaseId> notices;
};

inline standin::StandinClient* ReaderFixture::fakes = nullptr;

} // namespace readertest
