// The trouble-code reader against the peer fake of "de.tolvik.Faultwarden": scripted code lists
// and details, failing detail calls, and the two codes that drive other store values.

#include "ReaderHarness.h"

#include "readers/cErrorStatusReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"

#include "clients/persistency/FaultwardenDbusInterface.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the trouble-code reader in its own thread against a recording store and compares the store
// calls it makes. The first test scripts the replies of a fake peer and sends it update signals;
// the second lets the real daemon take over the same bus name. The fake process is shared by both
// tests, so each has to bring the name into the state it needs, and the first puts scripted
// replies back to their defaults before it ends.
const QString kFaultwarden = QStringLiteral("de.tolvik.Faultwarden");

// The static local starts the fake process on first use and keeps it for the whole test run. A
// failed start is only recorded here, because ASSERT_TRUE cannot be used in a function that
// returns a value; the tests therefore check isRunning() themselves.
standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        // The station is brought up before the client is built and started.
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

bool setRegistered(bool on)
{
    // Nothing is sent when ownership already matches. The check asks whether the name has an owner
    // at all, not whether that owner is the fake.
    if (stationtest::busNameOwned(kFaultwarden) == on)
        return true;
    return fakes().setServiceRegistered(kFaultwarden, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kFaultwarden) == on; }, 5000);
}

bool listUpdated(const QString& list)
{
    return fakes().emitSignal(kFaultwarden, "SigUpdatedDTCs", {list, true});
}

TEST(ErrorStatusReader, ListsAreRebuiltWithDetailsAndDriveTheMeterAndLteValues)
{
    stationtest::LogCapture log;
    // Declared before the reader, so the store outlives it when the test ends.
    cRecordingDatabase store;
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.isRunning());
    // The replies must be in place before the reader exists, as its start already asks for the
    // list and the details. The same code stands in both lists to show that each side is handled
    // by itself.
    ASSERT_TRUE(sim.replyWith(kFaultwarden, "GetDTCs", {QStringLiteral("{\"active_dtcs\": [3146240], \"passive_dtcs\": [3146240]}")}));
    ASSERT_TRUE(sim.replyWith(kFaultwarden, "GetDTC",
                              {QStringLiteral("{\"classification\": 1, \"timestamp\": \"02.03.2026-04:05:06\"}")}));
    ASSERT_TRUE(setRegistered(true));

    // At start: the list of GetDTCs; 0x300200 sets the LTE status only when active.
    cReaderThread<cErrorStatusReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return !store.calls("SetErrorList").isEmpty(); }, 5000));
    // Each entry reads code/status/classification/timestamp, with status 0 for active and 1 for
    // passive. The LTE call appears once although the code is listed twice, and the list is stored
    // last, so waiting for SetErrorList covers both calls.
    EXPECT_EQ(store.calls(), (QStringList{"SetConnectionLteStatusJson(error)",
                                          "SetErrorList(3146240/0/1/02.03.2026-04:05:06 3146240/1/1/02.03.2026-04:05:06)"}));
    EXPECT_TRUE(log.contains("[cErrorStatusReader] acitve error classification :  1"));
    EXPECT_TRUE(log.contains("[cErrorStatusReader] passive error classification :  1"));

    // The meter code in both lists: set, then cleared; a failed detail keeps the defaults.
    store.clear();
    ASSERT_TRUE(sim.replyWithError(kFaultwarden, "GetDTC", "org.freedesktop.DBus.Error.Failed", "busy"));
    ASSERT_TRUE(listUpdated(QStringLiteral("{\"active_dtcs\": [3146753], \"passive_dtcs\": [3146753]}")));
    // Not an object, and a code given as a text: nothing, then a code 0.
    ASSERT_TRUE(listUpdated(QStringLiteral("[3146753]")));
    ASSERT_TRUE(listUpdated(QStringLiteral("{\"active_dtcs\": [\"17\"]}")));
    ASSERT_TRUE(listUpdated(QStringLiteral("{\"active_dtcs\": [], \"passive_dtcs\": []}")));
    // Four signals give three lists, because the array that is not an object stores nothing.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetErrorList").size() >= 3; }, 5000));
    // With GetDTC failing, the classification falls back to 3 and the timestamp stays empty. The
    // code given as the text "17" is not converted but becomes 0, hence 0/0/3/.
    EXPECT_EQ(store.calls(), (QStringList{"SetSystemEmmConnectionErrorState(true)", "SetSystemEmmConnectionErrorState(false)",
                                          "SetErrorList(3146753/0/3/ 3146753/1/3/)", "SetErrorList(0/0/3/)",
                                          "SetErrorList()"}));
    EXPECT_TRUE(store.GetErrorList().isEmpty());
    ASSERT_TRUE(sim.replyDefault(kFaultwarden, "GetDTC"));
    ASSERT_TRUE(sim.replyDefault(kFaultwarden, "GetDTCs"));
    // Frees the bus name, which the real daemon needs in the next test.
    ASSERT_TRUE(setRegistered(false));
}

// The real trouble-code daemon: a code it sets active reaches the store with the
// classification the daemon gives for it, and leaves the active side when it goes passive.
TEST(ErrorStatusReader, RealDaemonCodeReachesTheStoreWithItsClassification)
{
    ASSERT_TRUE(fakes().isRunning());
    // The fake must not hold the name while the real daemon starts.
    ASSERT_TRUE(setRegistered(false));
    stationtest::TroubleCodeDaemons troubleCodes;
    ASSERT_TRUE(troubleCodes.startPersistency());
    ASSERT_TRUE(troubleCodes.ensureReady());
    cRecordingDatabase store;
    cReaderThread<cErrorStatusReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return !store.calls("SetErrorList").isEmpty(); }, 10000));

    const int code = 16712194;
    troubleCodes.proxy().SetDTCActive(code, QString()).waitForFinished();
    // Compares code and status together, since one code can stand in both lists.
    const auto entry = [&](pellworth::Errors::data::cError::eErrorStatus status) {
        for (const auto& error : store.GetErrorList())
            if (error.dtc() == code && error.status() == status)
                return true;
        return false;
    };
    ASSERT_TRUE(stationtest::waitFor([&] { return entry(pellworth::Errors::data::cError::active); }, 10000))
        << qPrintable(store.calls("SetErrorList").join('\n'));
    QDBusPendingReply<QString> details = troubleCodes.proxy().GetDTC(code);
    details.waitForFinished();
    // The expected classification is asked from the daemon instead of being fixed here. Without a
    // number in the reply it becomes -1, which differs from the reader's fallback of 3, so a
    // missing detail cannot pass as a match.
    const int classification =
        QJsonDocument::fromJson(details.value().toUtf8()).object().value("classification").toInt(-1);
    for (const auto& error : store.GetErrorList())
        if (error.dtc() == code)
            EXPECT_EQ(error.category(), classification);

    troubleCodes.proxy().SetDTCPassive(code).waitForFinished();
    EXPECT_TRUE(stationtest::waitFor([&] { return entry(pellworth::Errors::data::cError::passive); }, 10000))
        << qPrintable(store.calls("SetErrorList").join('\n'));
}

} // namespace
