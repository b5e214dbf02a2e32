// The error handler with the real trouble-code daemon (and its persistency peer) on the
// test's private bus: error ids become trouble codes, change reports drive the application
// machine's events, and reports made while the trouble-code daemon is away are not lost.

#include "core/errors/ErrorCodes.h"
#include "core/errors/cErrorHandler.h"
#include "core/store/cDatabase.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

CountryCfg gridRegulation()
{
    return CountryCfg(QJsonObject{{"name", "Austria"}, {"handlers", QJsonArray{}}, {"parameters", QJsonObject{}}});
}

TEST(ErrorCodes, TableOfIds)
{
    const std::vector<std::pair<int, int>> rows = {
        {0, 0x401018},  {6, 0x40100C},  {28, 0x40100C}, {29, 0x40100C}, {9, 0x401022},  {26, 0x401022},
        {10, 0x40100E}, {30, 0x40100E}, {18, 0x401010}, {27, 0x40100D}, {31, 0x300401}, {32, 0x300003},
        {33, 0x401100}, {34, 0x401101},
    };
    for (const auto& [id, expected] : rows) {
        int code = 0;
        EXPECT_TRUE(cErrorHandler::errorIdToDTC(cErrorHandler::eErrorId(id), code)) << id;
        EXPECT_EQ(code, expected) << id;
    }
    stationtest::LogCapture log;
    int code = 7;
    EXPECT_FALSE(cErrorHandler::errorIdToDTC(cErrorHandler::eErrorId(35), code));
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(log.contains("[cErrorHandler] errorIdToDTC : unhandled enum value in eDTCCode"));

    // The session codes are those of ids 0 to 27 but 9, 18, 24, 25 and 26.
    std::set<int> session;
    for (int id = 0; id <= 27; ++id)
        if (id != 9 && id != 18 && id != 24 && id != 25 && id != 26)
            session.insert(brannock::errors::kCodeOfErrorId[std::size_t(id)]);
    EXPECT_EQ(session, std::set<int>(brannock::errors::kSessionRelatedCodes.begin(),
                                     brannock::errors::kSessionRelatedCodes.end()));
    for (int code : {0xE10203, 0xE10213, 0xE10223})
        EXPECT_TRUE(brannock::errors::isUndervoltage(code)) << std::hex << code;
    for (int code : {0xE10233, 0xE10202, 0xC00201})
        EXPECT_FALSE(brannock::errors::isUndervoltage(code)) << std::hex << code;
}

class ErrorHandler : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        daemons = new stationtest::TroubleCodeDaemons;
        ASSERT_TRUE(daemons->startPersistency());
    }
    static void TearDownTestSuite()
    {
        delete daemons;
        daemons = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(daemons->ensureReady());
        bus = station::connectPrivateBus(QStringLiteral("brannock-errors-test"));
        handler = std::make_unique<cErrorHandler>(db);
        QObject::connect(handler.get(), &cErrorHandler::signalErrorState, [this](int event) { errorStates.append(event); });
        QObject::connect(handler.get(), &cErrorHandler::signalNewActiveDTC,
                         [this](cErrorHandler::eErrorId id) { phaseSwitch.append(id); });
        QObject::connect(handler.get(), &cErrorHandler::sigGridUndervoltage, [this] { ++undervoltage; });
        handler->Init(bus);
    }

    static FaultwardenDbusInterface* peer() { return &daemons->proxy(); }
    static QJsonArray listed(const char* which) { return daemons->listed(which); }
    static bool waitListed(const char* which, int code) { return daemons->waitListed(which, code); }
    QList<int> events() const { return errorStates; }

    static stationtest::TroubleCodeDaemons* daemons;
    stationtest::LogCapture log;
    QDBusConnection bus{QString()};
    cDatabase db;
    std::unique_ptr<cErrorHandler> handler;
    QList<int> errorStates;
    QList<cErrorHandler::eErrorId> phaseSwitch;
    int undervoltage = 0;
};

stationtest::TroubleCodeDaemons* ErrorHandler::daemons = nullptr;

TEST_F(ErrorHandler, ErrorIdBecomesActiveCodeAndResetMakesItPassive)
{
    EXPECT_TRUE(log.contains("[cErrorHandler] Faultwarden connected - read immediately"));
    handler->onNewError(cErrorHandler::PlcOutOfOperation);
    ASSERT_TRUE(waitListed("active_dtcs", 0x40100C));
    EXPECT_TRUE(log.contains("[cErrorHandler] onNewError 28"));
    // Its change report carries no stopping code; with no vehicle the machine hears 5.
    ASSERT_TRUE(stationtest::waitFor([&] { return events().contains(5); }, 5000));
    EXPECT_FALSE(events().contains(10));

    handler->resetError(cErrorHandler::CommunicationSetupFailure);
    EXPECT_TRUE(log.contains("[cErrorHandler] reset DTC: 4198412"));
    ASSERT_TRUE(stationtest::waitFor([&] { return !listed("active_dtcs").contains(0x40100C); }, 10000));
}

TEST_F(ErrorHandler, UndervoltageStopsChargingAndItsClearingRestartsTheRegulationOnce)
{
    db.setGridRegulationConfig(gridRegulation());
    db.setICanEVSEState(4);
    peer()->SetDTCActive(0xE10213, QString());
    ASSERT_TRUE(stationtest::waitFor([&] { return events().contains(10); }, 10000)) << qPrintable(log.dump());
    EXPECT_TRUE(db.getGridUndervoltageActive());
    EXPECT_TRUE(log.contains("[cErrorHandler] Active Undervoltage DTC: 0xE10213"));
    EXPECT_TRUE(log.contains("[cErrorHandler] Active CRITICAL DTC error found (that stops charging) with code >>0xE10213"));

    peer()->SetDTCActive(0xE10203, QString());
    ASSERT_TRUE(stationtest::waitFor([&] { return events().count(10) == 2; }, 10000));
    peer()->SetDTCPassive(0xE10203);
    ASSERT_TRUE(stationtest::waitFor([&] { return undervoltage == 1; }, 10000)) << qPrintable(log.dump());
    EXPECT_FALSE(db.getGridUndervoltageActive());
    EXPECT_TRUE(log.contains("[cErrorHandler] Passive Undervoltage DTC: 0xE10203"));
    peer()->SetDTCPassive(0xE10213);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count("[cErrorHandler] Passive Undervoltage DTC: 0xE10213") >= 1; },
                                     10000));
    EXPECT_EQ(undervoltage, 1);
    // No vehicle event while one is connected.
    EXPECT_FALSE(events().contains(5));
}

TEST_F(ErrorHandler, ChangeReportsEvaluated)
{
    // 0x100000 is classified fatal by the trouble-code daemon, 0x401100 is not.
    handler->onSigUpdateDTCs(R"({"active_dtcs":[1048576,4198656]})", true);
    EXPECT_EQ(events(), QList<int>{10});
    EXPECT_EQ(phaseSwitch.size(), 0) << "the first fatal code ends the look";
    EXPECT_TRUE(log.contains("[cErrorHandler] Active FATAL-NON-SAFETY DTC error found with code >>0x100000"));

    handler->onSigUpdateDTCs(R"({"active_dtcs":[4198656]})", true);
    ASSERT_EQ(phaseSwitch.size(), 1);
    EXPECT_EQ(phaseSwitch.first(), cErrorHandler::PhaseSwitchSequenceError);
    EXPECT_TRUE(log.contains("[cErrorHandler] Phase switch Sequence DTC 4198656 active"));
    EXPECT_EQ(events(), (QList<int>{10, 5}));

    // Not JSON, a JSON array, a list that is no array: only the no-vehicle event.
    for (const char* report : {"nonsense", "[1,2]", R"({"active_dtcs":7})"})
        handler->onSigUpdateDTCs(QString::fromLatin1(report), true);
    EXPECT_EQ(events(), (QList<int>{10, 5, 5, 5, 5}));
    EXPECT_EQ(log.count("[cErrorHandler] Could not deserialize dtcList"), 1);

    // Passive undervoltage without a regulation: the flag is cleared, nothing emitted.
    db.setGridUndervoltageActive(true);
    db.setICanEVSEState(2);
    handler->onSigUpdateDTCs(R"({"passive_dtcs":[14746147,4198412]})", false);
    EXPECT_FALSE(db.getGridUndervoltageActive());
    EXPECT_EQ(undervoltage, 0);
    EXPECT_TRUE(log.contains("[cErrorHandler] DTC 4198412 passive"));
    EXPECT_EQ(events().size(), 5);
}

TEST_F(ErrorHandler, SessionResetClearsOnlySessionCodes)
{
    peer()->SetDTCActive(0x401010, QString());
    ASSERT_TRUE(waitListed("active_dtcs", 0x401010));
    handler->onResetSessionRelatedV2GErrors();
    EXPECT_TRUE(log.contains("[cErrorHandler] No Active V2G DTCs"));

    handler->onNewError(cErrorHandler::SequenceError);
    ASSERT_TRUE(waitListed("active_dtcs", 0x40100F));
    handler->onResetSessionRelatedV2GErrors();
    EXPECT_TRUE(log.contains("[cErrorHandler] Setting Active V2G DTC 0x40100F to passive"));
    ASSERT_TRUE(stationtest::waitFor([&] { return !listed("active_dtcs").contains(0x40100F); }, 10000));
    EXPECT_TRUE(listed("active_dtcs").contains(0x401010));
    peer()->SetDTCPassive(0x401010);
}

TEST_F(ErrorHandler, ReportWhileAwayIsSentWhenTheServiceReturns)
{
    daemons->stopFaultwarden();
    // The proxy check asks the bus, so the handler knows at once.
    handler->onNewError(cErrorHandler::CommunicationTimeout);
    EXPECT_TRUE(log.contains("[cErrorHandler] Faultwarden Proxy not running - forgot to Init? "));
    // The check tells what failed under its own name.
    EXPECT_TRUE(log.contains("bool isDBusInterfaceInitialized(QDBusAbstractInterface*) ")) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains("utils::isDBusInterfaceInitialized"));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg, QStringLiteral("Error: Service is not registered.")))
        << qPrintable(log.dump());
    handler->onNewError(cErrorHandler::PlcOutOfOperation);
    handler->resetError(cErrorHandler::CommunicationTimeout);
    ASSERT_TRUE(daemons->ensureReady());
    ASSERT_TRUE(waitListed("active_dtcs", 0x40100C)) << qPrintable(log.dump());
    EXPECT_FALSE(listed("active_dtcs").contains(0x401026)) << "the last state of the code counts";
    handler->resetError(cErrorHandler::PlcOutOfOperation);
    ASSERT_TRUE(stationtest::waitFor([&] { return !listed("active_dtcs").contains(0x40100C); }, 10000));
}

} // namespace
