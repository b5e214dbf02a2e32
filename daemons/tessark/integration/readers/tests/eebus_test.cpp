// The EEBus reader: the service list at each start, the connected device also made the device
// to connect (one connect request per new device), and the remove request; requests while
// the HEMS manager is away are dropped, not kept.

#include "PeripheralFixture.h"

#include "readers/CEEBusSync.h"

#include "stationtest/DbusMonitor.h"

#include <QJsonArray>

using namespace readertest;

namespace {

// Runs CEEBusSync against a faked HEMS service. A test stores the fake's properties, registers
// kHemsService before or after start(), and then drives the reader from both sides: emitted
// signals stand for news from the bus, hub setters for wishes of other daemon parts. Results are
// read from the hub, the recorded hub writes and the fake's call list. All of it is asynchronous,
// so a test waits for a write, a call or a log line before it asserts.
class EEBusReader : public PeripheralFixture
{
protected:
    void start()
    {
        // Init() runs inside the callback, so its result comes back through startedWith: -1 until
        // it has run, then 1 if the service was already on the bus and 0 if not.
        startReader<CEEBusSync>(EReader::EEBus, [this](CEEBusSync& reader) { startedWith = reader.Init(); });
        ASSERT_TRUE(waitFor([&] { return startedWith != -1; }));
    }
    int calls(const char* method) { return fakes->callCount(kShip, QLatin1String(method)); }
    // A services signal behind earlier ones: once it is stored, the earlier ones were handled.
    void settle(const QString& marker)
    {
        // Counted before the signal goes out. Taken afterwards, the number could already include
        // the marker's write, and the wait for one more would run out.
        const int before = peripheral->writeCount("SetEEBusAvailableServices");
        // The marker is stored in the hub as the service list, so after settle() a test finds the
        // marker there and no longer the list read at start.
        ASSERT_TRUE(fakes->emitSignal(kShip, "EEBusServicesChanged", {marker}));
        ASSERT_TRUE(waitForWrites("SetEEBusAvailableServices", before + 1));
    }
    std::atomic<int> startedWith{-1};
};

} // namespace

TEST_F(EEBusReader, NewDeviceIsConnectedOnceAndTheSameDeviceNotAgain)
{
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    // Stored before the name is registered, because the reader reads the list as soon as it finds
    // the service.
    ASSERT_TRUE(fakes->storeProperty(kShip, "eebusServices", R"([{"ski":"a1"}])"));
    ASSERT_TRUE(registerService(kHemsService, true));
    start();
    EXPECT_EQ(startedWith, 1);
    ASSERT_TRUE(waitForWrites("SetEEBusAvailableServices", 1));
    EXPECT_EQ(hub->GetEEBusAvailableServices(), R"([{"ski":"a1"}])");
    // Plain info lines, none in the service log.
    for (const char* line : {"[CEEBusSync] Starting Calderan processing", "Interface name is  \"de.tolvik.HEMS_Mgr\"",
                             "[CEEBusSync] Dbus is available - start reading immediately"})
        EXPECT_TRUE(log.contains("default", QtInfoMsg, QString::fromUtf8(line))) << line << "\n"
                                                                                 << log.dump().toStdString();

    ASSERT_TRUE(fakes->emitSignal(kShip, "connectedDeviceChanged", {QStringLiteral("ski-7")}));
    ASSERT_TRUE(fakes->waitForCalls(kShip, "connectTo", 1, 5000));
    EXPECT_EQ(hub->GetEEBusConnectedDevice(), "ski-7");
    EXPECT_EQ(hub->GetEEBusDeviceToConnect(), "ski-7");
    // Entry 0 is the service list from the start, so mid(1, 2) picks the two writes made by the
    // one signal, in their order.
    EXPECT_EQ(peripheral->writes().mid(1, 2), QStringList({"SetEEBusConnectedDevice", "SetEEBusDeviceToConnect"}));
    const QJsonArray args = fakes->calls(kShip, "connectTo").at(0).toObject().value("args").toArray();
    EXPECT_EQ(args, QJsonArray({"ski-7", ""}));
    // The fake's call list shows argument values as JSON. The D-Bus types can only be checked on
    // the message itself, which the monitor records.
    ASSERT_TRUE(monitor.waitFor("connectTo"));
    EXPECT_EQ(monitor.signatureOf("connectTo"), "ss");

    // The same device again changes nothing and sends nothing.
    ASSERT_TRUE(fakes->emitSignal(kShip, "connectedDeviceChanged", {QStringLiteral("ski-7")}));
    // A call that must not happen cannot be waited for. Once the marker is stored, the repeated
    // signal has been handled and the count of 1 can be trusted.
    settle("marker-1");
    EXPECT_EQ(calls("connectTo"), 1);

    // Another part of the daemon names a device: one request with it.
    hub->SetEEBusDeviceToConnect(QStringLiteral("ski-9"));
    ASSERT_TRUE(fakes->waitForCalls(kShip, "connectTo", 2, 5000));
    EXPECT_EQ(fakes->calls(kShip, "connectTo").at(1).toObject().value("args").toArray(), QJsonArray({"ski-9", ""}));
    // A repeated wish for ski-9 must send nothing. The remove request behind it does the marker's
    // work: when it reaches the fake, a second connectTo for ski-9 would have been counted as
    // well.
    hub->SetEEBusDeviceToConnect(QStringLiteral("ski-9"));
    hub->SetEEBusDeviceToRemove(QStringLiteral("old-device"));
    ASSERT_TRUE(fakes->waitForCalls(kShip, "removeDeviceFromTrustStore", 1, 5000));
    EXPECT_EQ(calls("connectTo"), 2);
    EXPECT_EQ(fakes->calls(kShip, "removeDeviceFromTrustStore").at(0).toObject().value("args").toArray(),
              QJsonArray({"old-device"}));
    ASSERT_TRUE(monitor.waitFor("removeDeviceFromTrustStore"));
    EXPECT_EQ(monitor.signatureOf("removeDeviceFromTrustStore"), "s");
}

TEST_F(EEBusReader, RequestsWhileAwayAreDroppedAndNotRepeated)
{
    start();
    EXPECT_EQ(startedWith, 0);
    EXPECT_TRUE(log.contains("[CEEBusSync] dbus is not registered!!!"));
    hub->SetEEBusDeviceToRemove(QStringLiteral("gone"));
    hub->SetEEBusDeviceToConnect(QStringLiteral("ski-1"));
    // One line for each of the two requests. Without this wait a request could still be under way
    // when the service is registered below, and would then be sent instead of dropped.
    ASSERT_TRUE(waitForLog("[CEEBusSync] EEBusSerice Dbus is not valid yet!", 2));

    ASSERT_TRUE(fakes->storeProperty(kShip, "eebusServices", "[]"));
    ASSERT_TRUE(registerService(kHemsService, true));
    ASSERT_TRUE(waitForWrites("SetEEBusAvailableServices", 1));
    // Gives a kept request the time to show up: the marker travels after the start read, so the
    // two zero counts below are not merely early.
    settle("marker");
    EXPECT_EQ(calls("connectTo"), 0);
    EXPECT_EQ(calls("removeDeviceFromTrustStore"), 0);

    ASSERT_TRUE(registerService(kHemsService, false));
    ASSERT_TRUE(waitForLog("[CEEBusSync] Service was stopped during runtime"));
    hub->SetEEBusDeviceToRemove(QStringLiteral("again"));
    // The log is not cleared in this test, so the third line is the one for this request, after
    // the two from before the service came.
    ASSERT_TRUE(waitForLog("[CEEBusSync] EEBusSerice Dbus is not valid yet!", 3));
    EXPECT_EQ(hub->GetEEBusAvailableServices(), "marker"); // kept across the stop
}

// A reader that connected its signals anew at each start and kept the old connections would get
// each signal three times here, once for the first start and once for each restart.
TEST_F(EEBusReader, AfterTwoRestartsEachSignalArrivesOnceAndTheListIsReadAgain)
{
    ASSERT_TRUE(fakes->storeProperty(kShip, "eebusServices", "first"));
    ASSERT_TRUE(registerService(kHemsService, true));
    start();
    ASSERT_TRUE(waitForWrites("SetEEBusAvailableServices", 1));
    for (int drop = 1; drop <= 2; ++drop) {
        ASSERT_TRUE(registerService(kHemsService, false));
        // Waits for the line number drop, since in the second pass the first pass's line is still
        // in the log and would end the wait too early.
        ASSERT_TRUE(waitForLog("[CEEBusSync] Service was stopped during runtime", drop));
        // A different text in each pass, list-1 and then list-2, so the hub can only match after a
        // new read and not by what it kept.
        ASSERT_TRUE(fakes->storeProperty(kShip, "eebusServices", QStringLiteral("list-%1").arg(drop)));
        ASSERT_TRUE(registerService(kHemsService, true));
        ASSERT_TRUE(waitFor([&] { return hub->GetEEBusAvailableServices() == QStringLiteral("list-%1").arg(drop); }));
    }
    peripheral->clearWrites();
    ASSERT_TRUE(fakes->emitSignal(kShip, "connectedDeviceChanged", {QStringLiteral("ski-r")}));
    ASSERT_TRUE(fakes->waitForCalls(kShip, "connectTo", 1, 5000));
    settle("marker");
    // Compared as a whole list: the signal's two writes and the marker's one. A signal delivered
    // twice would add entries even if the hub's final values were the same.
    EXPECT_EQ(peripheral->writes(), QStringList({"SetEEBusConnectedDevice", "SetEEBusDeviceToConnect",
                                                 "SetEEBusAvailableServices"}));
    EXPECT_EQ(calls("connectTo"), 1);
}

TEST_F(EEBusReader, AnUnreadableListAtStartKeepsTheOneTheHubHas)
{
    hub->SetEEBusAvailableServices(QStringLiteral("earlier"));
    ASSERT_TRUE(fakes->failPropertyRead(kShip, "eebusServices", QStringLiteral("org.freedesktop.DBus.Error.Failed")));
    ASSERT_TRUE(registerService(kHemsService, true));
    start();
    ASSERT_TRUE(waitForLog("[CEEBusSync] Could not read Available EEBus Services"));
    // A failed read is not taken for an empty list. The log line was awaited first, so the read is
    // over and the hub was left alone.
    EXPECT_EQ(hub->GetEEBusAvailableServices(), "earlier");

    // The change signal still brings the list, and the next start reads it again.
    settle("marker");
    EXPECT_EQ(hub->GetEEBusAvailableServices(), "marker");
    // Lifts the failure set above, so that the read at the next start succeeds.
    ASSERT_TRUE(fakes->failPropertyRead(kShip, "eebusServices", QString()));
    ASSERT_TRUE(fakes->storeProperty(kShip, "eebusServices", "again"));
    ASSERT_TRUE(registerService(kHemsService, false));
    ASSERT_TRUE(registerService(kHemsService, true));
    // The hub holds "marker" until now and no change signal is sent, so "again" can only come from
    // the read at the new start.
    ASSERT_TRUE(waitFor([&] { return hub->GetEEBusAvailableServices() == QStringLiteral("again"); }));
    // Still one line in total: the failure at the first start was logged once and the second start
    // read without one.
    EXPECT_EQ(log.count(QStringLiteral("[CEEBusSync] Could not read Available EEBus Services")), 1);
}
