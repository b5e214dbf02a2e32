// The LTE reader: the modem's readings when the connection manager reports the modem
// initialized, the access data also at start when LTE is enabled, the conversions into the
// OCPP enumerations' positions, and the SIM PIN stored but never logged.

#include "PeripheralFixture.h"

#include "readers/CEthernetSync.h"
#include "readers/CLTESync.h"

using namespace readertest;

namespace {

// Drives a CLTESync against simulated modem and configuration interfaces and checks three results:
// the order of writes at the peripheral, the values the hub then holds, and the log. The simulated
// values go in first, then the connection manager's name is registered or dropped, and the reader
// reacts by reading everything or by handling single change signals. The reader works on its own
// thread, so a test waits for a write count or log line before it looks at the hub. The fixture
// holds just the result of Init; the bus, hub and peripheral come from the base.
class LteReader : public PeripheralFixture
{
protected:
    // Returns once Init has returned, which says nothing about writes still on their way, so
    // callers wait for those separately. A failed assertion in here ends this helper, not the
    // calling test.
    void start()
    {
        startReader<CLTESync>(EReader::Lte, [this](CLTESync& reader) { startedWith = reader.Init(); });
        ASSERT_TRUE(waitFor([&] { return startedWith != -1; }));
    }
    // Fills the simulated modem without touching the reader, so it has to run before the service
    // name appears. The flag decides between a full reading at start and the access data alone.
    void storeModem(bool initialized)
    {
        ASSERT_TRUE(sim->storeProperty(kModem, "is_modem_initialized", initialized));
        ASSERT_TRUE(sim->storeProperty(kModem, "modem_status", "Connected"));
        ASSERT_TRUE(sim->storeProperty(kModem, "modem_rssi", 31));
        ASSERT_TRUE(sim->storeProperty(kModem, "modem_apn_information", R"({"apnName":"web.net","apnUsername":"u"})"));
        ASSERT_TRUE(sim->storeProperty(kModem, "modem_sim_imsi", "262011234567890"));
        ASSERT_TRUE(sim->storeProperty(kModem, "modem_imei", "356938035643809"));
        ASSERT_TRUE(sim->storeProperty(kModem, "modem_iccid", "8949020000000000001"));
        ASSERT_TRUE(sim->storeProperty(kModem, "readSimPin", "4711"));
        ASSERT_TRUE(sim->storeProperty(kConfig, "modem_enabled", true));
        // The network type is fetched by a method call, not as a property, so it needs a prepared
        // reply.
        ASSERT_TRUE(sim->replyWith(kConfig, "getModemNetworkType", {QStringLiteral("4G")}));
    }
    // Atomic because the reader's start callback sets it while the test polls it; -1 means Init
    // has not returned yet.
    std::atomic<int> startedWith{-1};
};

} // namespace

TEST_F(LteReader, ConversionsIntoTheEnumerations)
{
    CLTESync reader(*hub);
    // 99 and negative values give 0, 0 and 1 give 1, 2 to 30 give 2, and 31 upwards gives 3. The
    // pairs sit on the edges: 98 is still 3 although 99 is 0.
    const QList<QPair<int, int>> strengths = {{99, 0}, {0, 1}, {1, 1}, {2, 2}, {30, 2}, {31, 3}, {98, 3}, {-5, 0}};
    for (const auto& [value, position] : strengths)
        EXPECT_EQ(reader.convertSignalStrengthVal(value).number(), position) << value;
    // Known names match in mixed case, as "ERROR" and "pinrequired" show, but nothing is trimmed:
    // "connected " with its trailing space gives -1, like empty or foreign text.
    const QList<QPair<QString, int>> states = {{"notEquipped", 0}, {"ERROR", 1}, {"noSimDetected", 2},
                                               {"pinrequired", 3}, {"simBlocked", 4}, {"notConnected", 5},
                                               {"registered", 6}, {"Connected", 7}, {"fallbackTo2G", 8},
                                               {"connected ", -1}, {"", -1}, {"4G", -1}};
    for (const auto& [text, position] : states)
        EXPECT_EQ(CLTESync::StateOf(text), position) << text.toStdString();
    // Network types are matched with case, unlike the states: "automatic" is 2, "Automatic" is
    // nothing. The result is optional, so an unknown type cannot be mistaken for position 0, which
    // is 2G.
    EXPECT_EQ(CLTESync::NetworkTypeOf("2G"), 0);
    EXPECT_EQ(CLTESync::NetworkTypeOf("4G"), 1);
    EXPECT_EQ(CLTESync::NetworkTypeOf("automatic"), 2);
    for (const char* other : {"Automatic", "3G", "2g", ""})
        EXPECT_FALSE(CLTESync::NetworkTypeOf(QString::fromUtf8(other)).has_value()) << other;
}

TEST_F(LteReader, InitializedModemIsReadAtStartAndThePinNeverLogged)
{
    storeModem(true);
    // Registered before the reader starts, so Init finds the service present and reads at once.
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    EXPECT_EQ(startedWith, 1);
    ASSERT_TRUE(waitForWrites("SetLteAccessData", 2)); // the modem's readings, then once more as LTE is on
    // The second access data write closes the sequence, so waiting for two of them makes the whole
    // list complete and comparable in order.
    EXPECT_EQ(peripheral->writes(),
              QStringList({"SetLteEnabled", "SetLteAccessData", "SetLteState", "SetLteNetworkType",
                           "SetLteSignalStrength", "SetLteApnInformation", "SetLteSimPin", "SetLteAccessData"}));
    // Plain info lines, none in the service log.
    for (const char* line : {"[CLTESync] Starting LTE reader Processing",
                             "[CLTESync] Modem is Initialized - Start LTE Init immediately",
                             "[CLTESync] Read Lte status: Connected", "[CLTESync]: Read Lte SimPin "})
        EXPECT_TRUE(log.contains("default", QtInfoMsg, QString::fromUtf8(line))) << line << "\n"
                                                                                 << log.dump().toStdString();
    // Searches the whole log, not just the PIN line, which ends after its label. None of the other
    // stored modem values contains these digits.
    EXPECT_FALSE(log.dump().contains("4711"));
    EXPECT_TRUE(hub->IsLteEnabled());
    EXPECT_EQ(hub->GetLteState(), 7);
    EXPECT_EQ(hub->GetLteNetworkType(), 1);
    EXPECT_EQ(hub->GetLteSignalStrength(), 3);
    EXPECT_EQ(hub->GetLteApnName(), "web.net");
    EXPECT_EQ(hub->GetLteImsi(), "262011234567890");
    EXPECT_EQ(hub->GetLteImei(), "356938035643809");
    EXPECT_EQ(hub->GetLteIccid(), "8949020000000000001");
    EXPECT_EQ(hub->GetLteSimPin(), 4711);
    // A PIN read from the modem raises the plain notice once and leaves the CSMS one alone.
    EXPECT_EQ(noticeCount(IdLteSimPin), 1);
    EXPECT_EQ(noticeCount(IdLteSimPinFromCsms), 0);
}

TEST_F(LteReader, ModemNotYetInitializedWaitsForItsSignal)
{
    storeModem(false);
    // Overrides the numeric PIN from storeModem with text that is no number; it ends up as 0 in
    // the hub, and the write still takes place.
    ASSERT_TRUE(sim->storeProperty(kModem, "readSimPin", "no pin"));
    ASSERT_TRUE(sim->replyWith(kConfig, "getModemNetworkType", {QStringLiteral("Automatic")}));
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    ASSERT_TRUE(waitForWrites("SetLteAccessData", 1));
    // With the modem not initialized, LTE being enabled brings the access data alone; state, type,
    // signal, APN and PIN are left unread.
    EXPECT_EQ(peripheral->writes(), QStringList({"SetLteAccessData"}));

    // The signal by itself starts the full reading: the stored is_modem_initialized property is
    // still false here.
    ASSERT_TRUE(sim->emitSignal(kModem, "modem_initialized"));
    // The PIN is the last write of a modem reading, so once it arrives the network type step is
    // already over and its count of zero below is meaningful.
    ASSERT_TRUE(waitForWrites("SetLteSimPin", 1));
    EXPECT_TRUE(log.contains("[CLTESync]: onLteInit called"));
    EXPECT_TRUE(log.contains("[CLTESync]: readConnectionLteNetworkType Unknown NetworkType"));
    EXPECT_EQ(peripheral->writeCount("SetLteNetworkType"), 0);
    EXPECT_EQ(hub->GetLteSimPin(), 0);
    EXPECT_EQ(hub->GetLteState(), 7);

    // A failing network-type call is no type either.
    ASSERT_TRUE(sim->replyWithError(kConfig, "getModemNetworkType", "org.freedesktop.DBus.Error.Failed", "down"));
    ASSERT_TRUE(sim->emitSignal(kModem, "modem_initialized"));
    // Writes were not cleared, so the count runs on: the first reading gave one PIN write, this
    // one makes it two. The log count of two adds up the same way, one for "Automatic" and one for
    // the failed call.
    ASSERT_TRUE(waitForWrites("SetLteSimPin", 2));
    EXPECT_EQ(log.count("[CLTESync]: readConnectionLteNetworkType Unknown NetworkType"), 2);
    EXPECT_EQ(peripheral->writeCount("SetLteNetworkType"), 0);
}

TEST_F(LteReader, ChangeSignalsConvertAndStore)
{
    // No service is registered yet, so Init returns without reading, and the reader picks up its
    // work when the name appears below.
    start();
    EXPECT_TRUE(log.contains("[CLTESync] dbus is not registered!!!"));
    // Keeps the service start from reading the modem, so the counts for state, type, signal and
    // APN start at zero and the fixed counts of 1 further down hold.
    ASSERT_TRUE(sim->storeProperty(kModem, "is_modem_initialized", false));
    ASSERT_TRUE(sim->storeProperty(kConfig, "modem_enabled", true));
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    ASSERT_TRUE(waitForWrites("SetLteAccessData", 1)); // the service start's one read: signals are connected

    const QList<QPair<int, int>> strengths = {{99, 0}, {1, 1}, {30, 2}, {31, 3}, {-5, 0}};
    for (const auto& [value, position] : strengths) {
        // Counting from the current number ties the wait to this very signal; otherwise the hub
        // could still show the previous pair's position.
        const int before = peripheral->writeCount("SetLteSignalStrength");
        ASSERT_TRUE(sim->emitSignal(kModem, "modem_rssi_changed", {value}));
        ASSERT_TRUE(waitForWrites("SetLteSignalStrength", before + 1));
        EXPECT_EQ(hub->GetLteSignalStrength(), position) << value;
    }
    // The unknown text stands between two known ones on purpose: it replaces 7 with -1 instead of
    // leaving the old state in place.
    const QList<QPair<QString, int>> states = {{"Connected", 7}, {"unheard of", -1}, {"registered", 6}};
    for (const auto& [text, position] : states) {
        const int before = peripheral->writeCount("SetLteState");
        ASSERT_TRUE(sim->emitSignal(kModem, "modem_status_changed", {text}));
        ASSERT_TRUE(waitForWrites("SetLteState", before + 1));
        EXPECT_EQ(hub->GetLteState(), position) << text.toStdString();
    }
    ASSERT_TRUE(sim->emitSignal(kConfig, "sigModemNetworkTypechanged", {QStringLiteral("automatic")}));
    ASSERT_TRUE(waitForWrites("SetLteNetworkType", 1));
    EXPECT_EQ(hub->GetLteNetworkType(), 2);
    ASSERT_TRUE(sim->emitSignal(kConfig, "sigModemNetworkTypechanged", {QStringLiteral("Automatic")}));
    // An unknown network type is dropped rather than stored, so there is no write to wait for and
    // the log line shows that the handler has run.
    ASSERT_TRUE(waitForLog("[CLTESync]: onConnectionLteNetworkType Unknown NetworkType"));
    EXPECT_EQ(peripheral->writeCount("SetLteNetworkType"), 1);

    ASSERT_TRUE(sim->emitSignal(kConfig, "Lte_Status_changed", {true}));
    ASSERT_TRUE(waitForWrites("SetLteEnabled", 1));
    EXPECT_TRUE(hub->IsLteEnabled());
    ASSERT_TRUE(sim->emitSignal(kModem, "sigApnInformationChanged", {R"({"apnName":"iot"})"}));
    ASSERT_TRUE(waitForWrites("SetLteApnInformation", 1));
    EXPECT_EQ(hub->GetLteApnName(), "iot");
    // A value arriving by signal from the modem must not be written as one that came from the
    // CSMS.
    EXPECT_EQ(peripheral->writeCount("SetLteApnInformation(csms)"), 0);
    for (const char* line : {"[CLTESync]: onLteSignalStrengthchanged called", "[CLTESync]: onLteStateChanged called",
                             "[CLTESync]: onConnectionLteNetworkType called", "[CLTESync]: onLteEnabledChanged called",
                             "[CLTESync]: onLteAPNInformation called"})
        EXPECT_TRUE(log.contains("default", QtInfoMsg, QString::fromUtf8(line))) << line;
}

TEST_F(LteReader, AfterTwoRestartsEachSignalArrivesOnceAndAllIsReadAgain)
{
    storeModem(true);
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    ASSERT_TRUE(waitForWrites("SetLteAccessData", 2));
    for (int drop = 1; drop <= 2; ++drop) {
        ASSERT_TRUE(registerOutside(kConnectionManager, false));
        // The log is never cleared in this loop, so the expected number of stop lines grows with
        // each drop.
        ASSERT_TRUE(waitForLog("[CLTESync] Service was stopped during runtime", drop));
        EXPECT_EQ(hub->GetLteState(), 7); // kept while away
        // Cleared while the service is away, so the counts after its return belong to this restart
        // alone.
        peripheral->clearWrites();
        ASSERT_TRUE(registerOutside(kConnectionManager, true));
        ASSERT_TRUE(waitForWrites("SetLteAccessData", 2));
        // A full start makes eight writes: seven from the modem reading plus the second access
        // data. A larger number would mean something was read twice.
        EXPECT_EQ(peripheral->writes().size(), 8);
    }
    peripheral->clearWrites();
    // One signal of each kind after two restarts: a connection left over from an earlier start
    // would deliver it again and double its entry in the list below.
    ASSERT_TRUE(sim->emitSignal(kConfig, "Lte_Status_changed", {false}));
    ASSERT_TRUE(sim->emitSignal(kModem, "modem_status_changed", {QStringLiteral("error")}));
    ASSERT_TRUE(sim->emitSignal(kConfig, "sigModemNetworkTypechanged", {QStringLiteral("2G")}));
    ASSERT_TRUE(sim->emitSignal(kModem, "sigApnInformationChanged", {QStringLiteral("{}")}));
    ASSERT_TRUE(sim->emitSignal(kModem, "modem_rssi_changed", {5}));
    ASSERT_TRUE(sim->emitSignal(kModem, "modem_initialized"));
    ASSERT_TRUE(waitForWrites("SetLteSimPin", 1));
    // A marker behind them all.
    ASSERT_TRUE(sim->emitSignal(kModem, "modem_rssi_changed", {99}));
    // The three are the value 5, the full reading set off by modem_initialized, and the marker.
    // The list then has thirteen entries: five single changes, seven from the reading, one marker.
    ASSERT_TRUE(waitForWrites("SetLteSignalStrength", 3));
    EXPECT_EQ(peripheral->writes(),
              QStringList({"SetLteEnabled", "SetLteState", "SetLteNetworkType", "SetLteApnInformation",
                           "SetLteSignalStrength", "SetLteEnabled", "SetLteAccessData", "SetLteState",
                           "SetLteNetworkType", "SetLteSignalStrength", "SetLteApnInformation", "SetLteSimPin",
                           "SetLteSignalStrength"}));
}

TEST_F(LteReader, ASlowConnectionManagerHoldsOnlyTheLteThread)
{
    storeModem(true);
    ASSERT_TRUE(sim->replyNever(kConfig, "getModemNetworkType"));
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    // Installed by hand instead of through start(), as the call timeout must be set before Init
    // runs and both readers must be in place before the threads start.
    auto lte = std::make_unique<CLTESync>(*hub);
    lte->SetCallTimeout(1500);
    // Taken before the move, since the unique_ptr is empty afterwards; the start callback reaches
    // the reader through this pointer while the hub holds it.
    CLTESync* lteReader = lte.get();
    hub->InstallReader(EReader::Lte, std::move(lte), [lteReader] { lteReader->Init(); });
    auto ethernet = std::make_unique<CEthernetSync>(*hub);
    CEthernetSync* ethernetReader = ethernet.get();
    hub->InstallReader(EReader::Ethernet, std::move(ethernet), [ethernetReader] { ethernetReader->Init(); });
    hub->StartSyncThreads();

    // The LTE thread waits for the answer; the Ethernet reader goes on meanwhile.
    ASSERT_TRUE(sim->waitForCalls(kConfig, "getModemNetworkType", 1, 5000));
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
    ASSERT_TRUE(sim->emitSignal(kEthernet, "eth_Hostname_changed", {QStringLiteral("while-waiting")}));
    ASSERT_TRUE(waitFor([&] { return hub->GetEthernetHostname() == "while-waiting"; }));
    // Signal strength follows the network type in the reading order, so no write of it yet shows
    // that the LTE thread was still waiting while the host name came through.
    EXPECT_EQ(peripheral->writeCount("SetLteSignalStrength"), 0);

    // The bound passes: no type stored, the rest of the reading follows.
    ASSERT_TRUE(waitForWrites("SetLteSimPin", 1));
    EXPECT_EQ(peripheral->writeCount("SetLteNetworkType"), 0);
    EXPECT_TRUE(log.contains("[CLTESync]: readConnectionLteNetworkType Unknown NetworkType"));
    ASSERT_TRUE(sim->replyDefault(kConfig, "getModemNetworkType"));
}
