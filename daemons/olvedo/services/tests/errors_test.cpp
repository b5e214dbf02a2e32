// The error handler against the real trouble-code daemon (with the persistency daemon that
// keeps its states), dbus-monitor as the witness of its calls, and the peer fakes' trouble-code
// daemon for replies that are no JSON object.

#include "ServicesFixture.h"

#include "errors/ErrorTables.h"
#include "errors/cErrorHandler.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/TroubleCodeDaemons.h"

using namespace olvtest;

namespace {

constexpr int kInternalError = 4;

stationtest::TroubleCodeDaemons& troubleCodes()
{
    static stationtest::TroubleCodeDaemons daemons;
    static const bool started = [] {
        EXPECT_TRUE(daemons.startPersistency());
        return true;
    }();
    (void)started;
    return daemons;
}

class ErrorHandler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(troubleCodes().ensureReady());
        troubleCodes().proxy().PurgeDTCs().waitForFinished();
        bus = station::connectPrivateBus(QStringLiteral("olvedo-errors-test"));
        link = std::make_unique<tBusLink<FaultwardenDbusInterface>>(
            new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), bus));
        handler = std::make_unique<cErrorHandler>(*link);
        QObject::connect(&link->getRef(), &FaultwardenDbusInterface::SigUpdatedDTCs, handler.get(),
                         &cErrorHandler::onUpdatedDtcsList, Qt::QueuedConnection);
        QObject::connect(handler.get(), &cErrorHandler::sigUpdatedFatalErrorCodeList, handler.get(),
                         [this](QList<ocpp::ErrorPair> list) { fatal.append(list); });
        QObject::connect(handler.get(), &cErrorHandler::sigUpdatedErrorCodeList, handler.get(),
                         [this](QList<ocpp::ErrorPair> list) { nonFatal.append(list); });
    }

    QDBusConnection bus{QString()};
    std::unique_ptr<tBusLink<FaultwardenDbusInterface>> link;
    std::unique_ptr<cErrorHandler> handler;
    QList<QList<ocpp::ErrorPair>> fatal;
    QList<QList<ocpp::ErrorPair>> nonFatal;
};

TEST(ErrorTables, EventsAndMapsAreTheTablesOfTheStation)
{
    const int events[] = {0x402000, 0x402001, 0x402002, 0x402003, 0x402004, 0x402005, 0x402006, 0x300400};
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ(errortables::TroubleCodeOf(id), events[id]) << id;
    EXPECT_EQ(errortables::TroubleCodeOf(8), 0);
    EXPECT_EQ(errortables::FatalMap().size(), 42);
    EXPECT_EQ(errortables::NonFatalMap().size(), 27);
    EXPECT_EQ(errortables::FatalMap().value(0xC00201), kInternalError);
    EXPECT_EQ(errortables::NonFatalMap().value(0xC00201), kInternalError);
    EXPECT_EQ(errortables::FatalMap().value(0x300400), 10);  // PowerMeterFailure
    EXPECT_EQ(errortables::FatalMap().value(0x100120), 0);   // ConnectorLockFailure
    EXPECT_EQ(errortables::NonFatalMap().value(0xE10251), 8); // OverCurrentFailure
    EXPECT_EQ(errortables::NonFatalMap().value(0xFF0903), 3); // HighTemperature
}

TEST_F(ErrorHandler, ActiveAndPassiveCodesOfTheDaemonFollowBothLists)
{
    handler->init();
    ASSERT_TRUE(waitFor([&] { return fatal.size() == 1; })); // read at once: the daemon is there
    EXPECT_TRUE(fatal.last().isEmpty());

    troubleCodes().proxy().SetDTCActive(0xC00201, QString()).waitForFinished();
    ASSERT_TRUE(waitFor([&] { return !fatal.last().isEmpty(); }));
    EXPECT_EQ(fatal.last(), (QList<ocpp::ErrorPair>{{0xC00201, kInternalError}}));
    EXPECT_EQ(nonFatal.last(), (QList<ocpp::ErrorPair>{{0xC00201, kInternalError}}));

    troubleCodes().proxy().SetDTCPassive(0xC00201).waitForFinished();
    ASSERT_TRUE(waitFor([&] { return fatal.last().isEmpty() && nonFatal.last().isEmpty(); }));
}

TEST_F(ErrorHandler, UpdatesThatAreNoObjectChangeNothingAndEveryObjectEmitsBoth)
{
    handler->initMappingTable();
    stationtest::LogCapture log;
    handler->onUpdatedDtcsList(QStringLiteral("[]"), true);
    handler->onUpdatedDtcsList(QStringLiteral("no json"), true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fatal.isEmpty());
    handler->onUpdatedDtcsList(QStringLiteral("{}"), true);
    EXPECT_EQ(fatal.size(), 1);
    EXPECT_EQ(nonFatal.size(), 1);

    // Fatal first, each list on its own; non-numbers read as 0; a code in neither map ignored.
    handler->onUpdatedDtcsList(QStringLiteral(R"({"active_dtcs": [1048576, "x", 2097664, 4198656, 1]})"), true);
    EXPECT_EQ(handler->fatalErrors(), (QList<ocpp::ErrorPair>{{0x100000, kInternalError}, {0x401100, 11}}));
    EXPECT_EQ(handler->nonFatalErrors(), (QList<ocpp::ErrorPair>{{0x200200, 1}}));
    EXPECT_TRUE(log.contains(QStringLiteral("[cErrorHandler] got dtc: 1048576 with error code InternalError in fatal error code list")))
        << qPrintable(log.dump());
    // Already held: not taken again, nor into the other list.
    handler->onUpdatedDtcsList(QStringLiteral(R"({"active_dtcs": [1048576], "passive_dtcs": "none"})"), true);
    EXPECT_EQ(handler->fatalErrors().size(), 2);

    handler->onUpdatedDtcsList(QStringLiteral(R"({"passive_dtcs": [2097664, 12345]})"), true);
    EXPECT_TRUE(handler->nonFatalErrors().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[CErrorHandler] Successfully deleted error 2097664 from active dtc list")));
    EXPECT_FALSE(log.contains(QStringLiteral("12345")));
}

TEST_F(ErrorHandler, EventsBecomeTroubleCodeCallsNeverAwaited)
{
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    handler->init();
    handler->onNewError(cErrorHandler::OcppInvalidMessage, true);
    handler->onNewError(cErrorHandler::OcppInvalidMessage, false);
    handler->onNewError(cErrorHandler::MeteringDeviceError, false);
    handler->onWebsocketConnectedChanged(false);
    handler->onWebsocketConnectedChanged(true);
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("SetDTCPassive")));
    ASSERT_TRUE(waitFor([&] { return monitor.arguments(QStringLiteral("SetDTCPassive")).size() == 3; })) << qPrintable(monitor.text());
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("SetDTCActive")), QStringLiteral("is"));
    EXPECT_EQ(monitor.arguments(QStringLiteral("SetDTCActive")), (QStringList{QStringLiteral("4202501 \"\"")}));
    EXPECT_EQ(monitor.arguments(QStringLiteral("SetDTCPassive")),
              (QStringList{QStringLiteral("4202501"), QStringLiteral("3146752"), QStringLiteral("4202502")}));
    ASSERT_TRUE(troubleCodes().waitListed("passive_dtcs", 0x402005));

    QJsonObject dtcs;
    handler->getDtcs(dtcs);
    EXPECT_TRUE(dtcs.value(QStringLiteral("passive_dtcs")).toArray().contains(0x402005));
}

TEST_F(ErrorHandler, AnAbsentDaemonDropsRequestsAndEachArrivalRebuildsTheLists)
{
    const QString faultwarden = QStringLiteral("de.tolvik.Faultwarden");
    troubleCodes().stopFaultwarden();
    ASSERT_TRUE(fakes().clearCalls());
    ASSERT_TRUE(fakes().replyWith(faultwarden, QStringLiteral("GetDTCs"),
                                  {QStringLiteral(R"({"active_dtcs": [3146752, 12583425], "passive_dtcs": []})")}));
    stationtest::LogCapture log;
    handler->init();
    EXPECT_TRUE(log.contains(QStringLiteral("[cErrorHandler] Faultwarden client is not valid!")));
    handler->onNewError(cErrorHandler::OcppConnectionFailed, true);
    handler->purgeDtcs();
    EXPECT_EQ(log.count(QStringLiteral("[cErrorHandler] Faultwarden client is not valid!")), 3);
    QJsonObject dtcs{{QStringLiteral("stale"), 1}};
    handler->getDtcs(dtcs);
    EXPECT_TRUE(dtcs.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fatal.isEmpty());

    // The daemon arrives: its full list is read and becomes both lists.
    ASSERT_TRUE(setRegistered(fakes(), faultwarden, true));
    ASSERT_TRUE(waitFor([&] { return fatal.size() == 1; })) << qPrintable(log.dump());
    EXPECT_EQ(fatal.last(), (QList<ocpp::ErrorPair>{{0x300400, 10}, {0xC00201, kInternalError}}));
    EXPECT_EQ(nonFatal.last(), (QList<ocpp::ErrorPair>{{0xC00201, kInternalError}}));
    // Requests made while it was away were dropped, not queued.
    EXPECT_EQ(fakes().callCount(faultwarden, QStringLiteral("SetDTCActive")), 0);
    EXPECT_EQ(fakes().callCount(faultwarden, QStringLiteral("PurgeDTCs")), 0);

    // It comes back without 0x300400 active: the code does not stay in the lists.
    ASSERT_TRUE(setRegistered(fakes(), faultwarden, false));
    ASSERT_TRUE(fakes().replyWith(faultwarden, QStringLiteral("GetDTCs"),
                                  {QStringLiteral(R"({"active_dtcs": [12583425], "passive_dtcs": []})")}));
    ASSERT_TRUE(setRegistered(fakes(), faultwarden, true));
    ASSERT_TRUE(waitFor([&] { return fatal.size() == 2; })) << qPrintable(log.dump());
    EXPECT_EQ(fatal.last(), (QList<ocpp::ErrorPair>{{0xC00201, kInternalError}}));
    EXPECT_EQ(nonFatal.last(), (QList<ocpp::ErrorPair>{{0xC00201, kInternalError}}));

    // A reply that is no JSON object on arrival leaves the lists as they are.
    ASSERT_TRUE(setRegistered(fakes(), faultwarden, false));
    ASSERT_TRUE(fakes().replyWith(faultwarden, QStringLiteral("GetDTCs"), {QStringLiteral("[]")}));
    ASSERT_TRUE(setRegistered(fakes(), faultwarden, true));
    ASSERT_TRUE(fakes().waitForCalls(faultwarden, QStringLiteral("GetDTCs"), 3, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(fatal.size(), 2);
    EXPECT_EQ(handler->fatalErrors(), (QList<ocpp::ErrorPair>{{0xC00201, kInternalError}}));
    ASSERT_TRUE(setRegistered(fakes(), faultwarden, false));
    ASSERT_TRUE(fakes().replyDefault(faultwarden, QStringLiteral("GetDTCs")));
}

TEST_F(ErrorHandler, ARestartOfTheRealDaemonRebuildsTheListsFromItsFullList)
{
    handler->init();
    troubleCodes().proxy().SetDTCActive(0x300400, QString()).waitForFinished();
    ASSERT_TRUE(waitFor([&] { return handler->fatalErrors() == QList<ocpp::ErrorPair>{{0x300400, 10}}; }));
    // From here on only the read at the daemon's start can change the lists.
    QObject::disconnect(&link->getRef(), &FaultwardenDbusInterface::SigUpdatedDTCs, handler.get(), nullptr);
    const int before = fatal.size();

    // A restarted daemon holds its stored codes passive until their owners raise them again.
    troubleCodes().stopFaultwarden();
    ASSERT_TRUE(troubleCodes().startFaultwarden());
    ASSERT_TRUE(waitFor([&] { return fatal.size() > before; })) << "no read at the daemon's start";
    EXPECT_TRUE(fatal.last().isEmpty());
    EXPECT_TRUE(nonFatal.last().isEmpty());
    EXPECT_TRUE(handler->fatalErrors().isEmpty());
}

TEST_F(ErrorHandler, AReplyThatIsNoObjectLeavesTheListsAlone)
{
    troubleCodes().stopFaultwarden();
    ASSERT_TRUE(fakes().replyWith(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("GetDTCs"), {QStringLiteral("[1, 2]")}));
    ASSERT_TRUE(setRegistered(fakes(), QStringLiteral("de.tolvik.Faultwarden"), true));
    handler->init();
    QJsonObject dtcs{{QStringLiteral("stale"), 1}};
    handler->getDtcs(dtcs);
    EXPECT_TRUE(dtcs.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fatal.isEmpty());
    ASSERT_TRUE(setRegistered(fakes(), QStringLiteral("de.tolvik.Faultwarden"), false));
}

} // namespace
