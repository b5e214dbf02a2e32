// permira as a child process: its served interfaces, the decisions it publishes for a car
// plugged in at the SECC fake, its start-up before the persistency service, its peers
// restarting and its stop.

#include "DaemonFixture.h"

#include "clients/persistency/PersistencyDbusInterface.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
// The record permira publishes while no authorization holds. Tests compare it as text, so the key
// order Cause, PicUri, Token and the absence of spaces are part of the expectation, not just the
// values.
const QString kIdle = QStringLiteral("{\"Cause\":0,\"PicUri\":\"\",\"Token\":\"\"}");

// The members of one interface in busctl's introspection, as "method name", "property name
// writable" and so on.
QStringList members(const QString& introspection, const QString& interface)
{
    // The result keeps busctl's own order, and the tests compare whole lists. An entry that is
    // missing, added or in another place therefore fails them alike.
    QStringList found;
    bool inside = false;
    for (const QString& line : introspection.split(QLatin1Char('\n'))) {
        // busctl pads its columns with runs of blanks. simplified() folds each run into one, so
        // cell 0 is the name and cell 1 the kind whatever the column widths are.
        const QStringList cells = line.simplified().split(QLatin1Char(' '));
        // Blank lines give a single empty cell. They must go before at(1) below, which may not be
        // called beyond the end of the list.
        if (cells.size() < 2)
            continue;
        // An interface line opens a block that lasts until the next one. Another name sets inside
        // back to false, so the members of interfaces served at the same path, such as the bus
        // library's standard ones, stay out of the result.
        if (cells.at(1) == QLatin1String("interface")) {
            inside = cells.at(0) == interface;
            continue;
        }
        // Member names carry a leading dot in this listing, which tells them from headings and
        // interface names.
        if (!inside || !cells.at(0).startsWith(QLatin1Char('.')))
            continue;
        // Example: ".isFreeChargingEnabled property b true emits-change writable" becomes
        // "property isFreeChargingEnabled", and the flag below adds " writable".
        QString entry = cells.at(1) + QLatin1Char(' ') + cells.at(0).mid(1);
        // The flag is looked for in the whole line, since a property's value stands before it and
        // may hold blanks of its own. That leaves the flag without a fixed cell number.
        if (line.contains(QLatin1String("writable")))
            entry += QStringLiteral(" writable");
        found << entry;
    }
    return found;
}
} // namespace

TEST_F(PermiraDaemon, ServesItsInterfacesLetterForLetter)
{
    // The persistency service comes first because permira registers with it at start and loads no
    // module until that has worked. Started the other way round, permira would spend its first
    // seconds on failed attempts.
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    const QStringList root = members(busctl({"introspect", "de.Velmora.permira", "/"}), QStringLiteral("de.Velmora.permira"));
    // Just one entry ends in "writable". A property that became writable by accident changes its
    // text here and fails the comparison.
    EXPECT_EQ(root, (QStringList{"method methDisableCalibrationLawConfig", "method methEnableCalibrationLawConfig",
                                 "method methSetIsFreeChargingEnabled", "property authInfo",
                                 "property currentAuthorizationModule", "property isAuthorized",
                                 "property isAuthorizedManually", "property isCalibrationLawConfigEnabled",
                                 "property isFreeChargingEnabled writable", "signal authInfoChanged",
                                 "signal isAuthorizedChanged", "signal isFreeChargingEnabledChanged",
                                 "signal sigCalibrationLawConfigChanged"}));
    // The direct command lives at its own path under its own interface name, so it needs an
    // introspection of its own and must not turn up in the root list above.
    EXPECT_EQ(members(busctl({"introspect", "de.Velmora.permira", "/directAuthorizationInterface"}),
                      QStringLiteral("de.Velmora.chargeAuth.directAuthorization")),
              QStringList{"method methAllowChargingFromDirectAuth"});

    // A wrong argument type is the bus library's standard error; nothing changes.
    const QString wrong = busctl({"call", "de.Velmora.permira", "/", "de.Velmora.permira", "methSetIsFreeChargingEnabled",
                                  "s", "no"});
    // The property is read afterwards because an error reply alone does not show that the setting
    // was left alone. A string "no" taken as false would appear in the next line.
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("error:"))) << qPrintable(wrong);
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(true));
}

// The card and white-list interfaces are served whole, members no caller uses included, and
// free charging is the one property a caller may write.
TEST_F(PermiraDaemon, ServesTheCardAndWhiteListInterfacesWholeAndOnlyFreeChargingIsWritable)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    // Full lists rather than single look-ups: a method that goes missing because nothing seems to
    // call it breaks the interface and is caught here.
    EXPECT_EQ(members(busctl({"introspect", "de.Velmora.permira", "/nfcAuthorizationInterface"}),
                      QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization")),
              (QStringList{"method methAddNFCCard", "method methGetNFCCardInfo", "method methGetNFCWhitelist",
                           "method methInitiateNFCCardRead", "method methRemoveNFCCard", "method methUpdateNFCCard",
                           "signal sigNFCReadTimeout", "signal sigNFCTagDetected", "signal sigNFCWhiteListChanged"}));
    // The names are compared letter for letter, including methClearIndividiualWhiteList. That
    // spelling is what is served on the bus, so renaming it in the daemon changes the interface.
    EXPECT_EQ(members(busctl({"introspect", "de.Velmora.permira", "/PnCAuthorizationInterface"}),
                      QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization")),
              (QStringList{"method methAddBrandToIndividualWhiteListEntry",
                           "method methAddCurrentCarDetailsToWhiteList", "method methAddCurrentCarToWhiteList",
                           "method methAddGroupPolicy", "method methAddImageToIndividualWhiteListEntry",
                           "method methAddJSONGroupPolicy", "method methAddModelToIndividualWhiteListEntry",
                           "method methAddUserDefinedNameToIndividualWhiteListEntry",
                           "method methAddUserNameToIndividualWhiteListEntry", "method methClearGroupWhiteList",
                           "method methClearIndividiualWhiteList", "method methDeleteIndividualWhiteListEntry",
                           "method methExportGroupWhiteList", "method methExportIndividualWhiteList",
                           "method methImportGroupWhiteList", "method methImportIndividualWhiteList",
                           "method methIsEntryInIndividualWhiteList", "method methRemoveGroupWhiteListEntry",
                           "method methRemoveIndividualWhiteListEntry", "method methSearchInIndividualWhiteList",
                           "method methUpdateVehicleDetails", "property json_ConnectedCarWhitelistItem",
                           "property json_GroupWhitelistEV", "property json_IndividualWhitelistEV",
                           "signal propertyChanged", "signal sigConnectedCarDetailsChanged",
                           "signal sigPnCIndividualWhiteListChanged"}));

    // Path, interface, property, type and value of each write that must be refused.
    const QStringList refused[] = {
        {"/", "de.Velmora.permira", "isAuthorized", "b", "true"},
        {"/", "de.Velmora.permira", "isCalibrationLawConfigEnabled", "b", "false"},
        {"/", "de.Velmora.permira", "currentAuthorizationModule", "s", "NFCChargeModule"},
        {"/PnCAuthorizationInterface", "de.Velmora.chargeAuth.PnCAuthorization", "json_GroupWhitelistEV", "s", "[]"},
    };
    // The present value is taken before the writes and compared after them, so the test does not
    // depend on which value permira starts with.
    const QVariant calibration = permiraProperty("isCalibrationLawConfigEnabled");
    for (const QStringList& write : refused) {
        // The entry supplies the arguments that busctl expects after the service name: path,
        // interface, property, type signature and value. at(2) in the message below is therefore
        // the property's name.
        const QString reply = busctl(QStringList{"set-property", "de.Velmora.permira"} + write);
        EXPECT_TRUE(reply.startsWith(QStringLiteral("error:"))) << qPrintable(write.at(2)) << ": " << qPrintable(reply);
    }
    EXPECT_EQ(permiraProperty("isAuthorized"), QVariant(false));
    EXPECT_EQ(permiraProperty("isCalibrationLawConfigEnabled"), calibration);

    // busctl prints nothing when a write succeeds, hence the empty string. It is also the
    // counter-check to the refusals above: the same command with a writable property goes through.
    EXPECT_EQ(busctl({"set-property", "de.Velmora.permira", "/", "de.Velmora.permira", "isFreeChargingEnabled", "b", "false"}),
              QString());
    // The value is polled for up to 5 s instead of being read once, so the test does not require
    // the change to be visible the moment the write is answered.
    EXPECT_TRUE(stationtest::waitFor([&] { return permiraProperty("isFreeChargingEnabled") == QVariant(false); }, 5000));
}

// One plug-in and unplug under free charging with the bus traffic recorded, then the same with
// free charging off. The first half checks the order of the signals and that no LED event is sent,
// the second that the LED event appears once the setting is off.
TEST_F(PermiraDaemon, FreeChargingAuthorizesAPlugInAndTheUnplugCancels)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    // The monitor sees traffic once it shows a call of ours.
    ASSERT_TRUE(stationtest::waitFor([&] {
        // The read is made for the traffic it causes, and its result is dropped. Each round of the
        // poll sends a fresh Get, so a monitor that attaches late still gets one to show, and no
        // signal of the plug-in below is lost.
        permiraProperty("isAuthorized");
        return monitor.text().contains(QStringLiteral("member=Get"));
    }, 5000));
    chargeState(1);
    ASSERT_TRUE(waitAuthorized(true));
    // Token stays empty because free charging identifies neither a card nor a car. Cause 1 goes
    // with FreeChargeModule here; the other tests find different causes for the other ways to
    // authorize.
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":1,\"PicUri\":\"\",\"Token\":\"\"}")));
    EXPECT_EQ(permiraProperty("currentAuthorizationModule"), QVariant(QStringLiteral("FreeChargeModule")));
    EXPECT_EQ(storedInt(QStringLiteral("freeChargeEnabled")), std::optional<int>(1));

    chargeState(0);
    ASSERT_TRUE(waitAuthorized(false));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("authInfoChanged")));
    // Two records are expected, the filled one of the plug-in and the emptied one of the unplug.
    // As the emptied record follows isAuthorizedChanged (false), waiting for it means both
    // isAuthorizedChanged signals are in the text when the next line compares them.
    ASSERT_TRUE(stationtest::waitFor([&] { return monitor.arguments(QStringLiteral("authInfoChanged")).size() >= 2; }, 5000));
    EXPECT_EQ(monitor.arguments(QStringLiteral("isAuthorizedChanged")), (QStringList{"true", "false"})) << qPrintable(monitor.text());
    const QString text = monitor.text();
    // The monitor's text is in the order of the traffic, so positions in it stand for time.
    // lastIndexOf takes the signals of the unplug; a search from the front would find those of the
    // plug-in.
    const int cancelled = text.lastIndexOf(QStringLiteral("member=isAuthorizedChanged"));
    const int record = text.lastIndexOf(QStringLiteral("member=authInfoChanged"));
    EXPECT_LT(cancelled, record) << "isAuthorizedChanged (false) comes before the emptied record";
    EXPECT_TRUE(text.mid(record).contains(QStringLiteral("Cause\":0"))) << qPrintable(text.mid(record, 300));
    // This has to be checked before free charging is switched off, because the second half of the
    // test does produce an LED event.
    EXPECT_TRUE(ledEvents().isEmpty()) << "free charging sends no LED events";

    // Free charging off: the unplug now shows LED 26.
    callPermira(QStringLiteral("methSetIsFreeChargingEnabled"), {false});
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(false));
    // No wait is possible between the two states: with free charging off nothing authorizes, so
    // isAuthorized does not change. The LED event of the unplug is the sign that both have been
    // handled.
    chargeState(1);
    chargeState(0);
    EXPECT_TRUE(stationtest::waitFor([&] { return ledEvents().contains(26); }, 5000));
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
}

TEST_F(PermiraDaemon, StartedBeforeThePersistencyItAuthorizesNothingAndKeepsTheStoredSetting)
{
    ASSERT_TRUE(startVaultKeeper());
    // The stored 0 differs from the true that permira reports without a stored setting. Had
    // permira worked from defaults while the service was down and written them back, the checks at
    // the end would find 1 instead of 0.
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    stopVaultKeeper();

    const QString failed = QStringLiteral("[CPermira] Could not register with persistency!");
    ASSERT_TRUE(startPermira());
    chargeState(1);
    // Counted from the first attempt: a slow start of the process is no attempt missed.
    ASSERT_TRUE(waitLog(failed, 1, 10000));
    // The clock starts at the first failure, so the time the process needs to come up is left out
    // of the comparison of attempts with seconds below.
    QElapsedTimer clock;
    clock.start();
    // Three registration attempts, one a second, while a car is plugged in.
    ASSERT_TRUE(waitLog(failed, 3, 8000));
    // By now the car is plugged in and several attempts have failed. Free charging is on unless
    // the store says otherwise, so an authorization here would mean that permira decided before it
    // could read the stored 0.
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    EXPECT_EQ(logCount(QStringLiteral("Loading")), 0) << "no module is loaded from defaults";

    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(waitLog(QStringLiteral("[CPermira] Successfully registered with persistency")));
    // The first failure started the clock and is taken off. Example: 5 failures in the log and 4.3
    // s elapsed give later = 4 and seconds = 4, and values from 2 to 6 pass. More means attempts
    // come too fast, fewer that some were left out.
    const int later = logCount(failed) - 1;
    const qint64 seconds = clock.elapsed() / 1000;
    EXPECT_GE(later, seconds - 2);
    EXPECT_LE(later, seconds + 2);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Loading ModbusChargeModule...")));
    // Exactly one initialization of each module, although registration was tried several times: a
    // failed attempt must not leave a module half set up or make a second one.
    EXPECT_EQ(logCount(QStringLiteral("[CModbusChargeModule] Initializing Modbus Charge module...")), 1);
    EXPECT_EQ(logCount(QStringLiteral("[CDirectAuthChargeModule] Initializing Direct Authorization Charge module...")), 1);
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(false));
    EXPECT_EQ(storedInt(QStringLiteral("freeChargeEnabled")), std::optional<int>(0));
}

// The persistency daemon's factory reset: permira registers once more and initializes each
// module once more, as at its start.
TEST_F(PermiraDaemon, AFactoryResetRegistersAndInitializesEveryModuleOnceMore)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    const QString registered = QStringLiteral("[CPermira] Successfully registered with persistency");
    // The log texts are the evidence for the initialization. Modbus stands last because the test
    // waits for that line and then counts the others without waiting, which relies on the modules
    // being initialized before it.
    const QStringList modules{QStringLiteral("[CFreeChargeModule] Initializing Free charge module..."),
                              QStringLiteral("[COCPPChargeModule] Initializing OCPP charge module..."),
                              QStringLiteral("[CNFCChargeModule] Initializing NFC charge module..."),
                              QStringLiteral("[CPnCModule] Initializing PnC module..."),
                              QStringLiteral("[CDirectAuthChargeModule] Initializing Direct Authorization Charge module..."),
                              QStringLiteral("[CModbusChargeModule] Initializing Modbus Charge module...")};
    // The first round must be over before the reset, or lines of the start and of the reset would
    // mix and the counts of 2 below would prove nothing.
    ASSERT_TRUE(waitLog(modules.last()));

    PersistencyDbusInterface persistency(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus());
    // Milliseconds. The reset gets 30 s for its reply, more than the bus library's usual limit, so
    // a slow reset is not reported as a failed call.
    persistency.setTimeout(30000);
    QDBusPendingReply<int> reset = persistency.factoryReset(0);
    reset.waitForFinished();
    ASSERT_FALSE(reset.isError()) << reset.error().message().toStdString();

    ASSERT_TRUE(waitLog(QStringLiteral("[CPermira] Received factory init - teardown and reinitialize")));
    // The log is cumulative, so the start's line is still in it. The second occurrence is the one
    // that belongs to the reset.
    ASSERT_TRUE(waitLog(modules.last(), 2));
    EXPECT_EQ(logCount(registered), 2);
    for (const QString& line : modules)
        EXPECT_EQ(logCount(line), 2) << line.toStdString();
    // Registering again must follow a real teardown. If the old registration were still in place,
    // permira would log that it is already registered.
    EXPECT_EQ(logCount(QStringLiteral("[CPermira] Persistency already registered!")), 0);
    EXPECT_EQ(logCount(QStringLiteral("[CPermira] Could not register with persistency!")), 0);
}

TEST_F(PermiraDaemon, ModbusLimitAndDirectCommandAuthorize)
{
    ASSERT_TRUE(startVaultKeeper());
    // Free charging is switched off in the store before the start. Otherwise the plug-in would be
    // authorized at once, and neither the Modbus limit nor the direct command could be seen to do
    // it.
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.FieldBridgeController"),
                                       QStringLiteral("FieldBridgeStatus"), true));
    ASSERT_TRUE(startPermira());
    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car plugged in")));
    // 5.9 and then 6.0 enclose the threshold from both sides: below 6 A is refused, and exactly 6
    // A is enough. The log line is awaited first, so the check for false comes after permira has
    // looked at the value.
    ASSERT_TRUE(fakes->setProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 5.9));
    ASSERT_TRUE(waitLog(QStringLiteral("Max current limit 5.9 A below the 6 A threshold - Modbus authorization not possible")));
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    // The car has stayed plugged in since the first limit. Raising the limit must therefore lead
    // to a new decision without a new plug-in.
    ASSERT_TRUE(fakes->setProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 6.0));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":7,\"PicUri\":\"\",\"Token\":\"\"}")));
    EXPECT_TRUE(stationtest::waitFor([&] { return ledEvents().contains(26); }, 5000));

    // The limit reaches permira in its reader's thread, the charge state in another: the unplug
    // follows once the limit is in, or the next plug-in would still see 6 A.
    ASSERT_TRUE(fakes->setProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 0.0));
    ASSERT_TRUE(waitLog(QStringLiteral("[CFieldBridgeReader] Modbus Server max current limit changed to 0 A")));
    chargeState(0);
    ASSERT_TRUE(waitAuthorized(false));
    // The first plug-in may have been seen twice, by the start's read and by the signal.
    const int plugIns = logCount(QStringLiteral("[CChargeAuthCore] Car plugged in"));
    chargeState(1);
    // The log already holds earlier plug-ins, so the wait is for one more than the count taken
    // before. A plain wait would return at once, and the direct command could arrive before the
    // new plug-in was known.
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car plugged in"), plugIns + 1));
    // With the Modbus limit at 0 A the direct command is what authorizes this time, which cause 6
    // in place of 7 confirms.
    callPermira(QStringLiteral("methAllowChargingFromDirectAuth"), {true}, QStringLiteral("/directAuthorizationInterface"),
                QStringLiteral("de.Velmora.chargeAuth.directAuthorization"));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":6,\"PicUri\":\"\",\"Token\":\"\"}")));
    // The same method with false withdraws the authorization while the car is still plugged in.
    // The record must then be back to its idle text, so no trace of cause 6 remains.
    callPermira(QStringLiteral("methAllowChargingFromDirectAuth"), {false}, QStringLiteral("/directAuthorizationInterface"),
                QStringLiteral("de.Velmora.chargeAuth.directAuthorization"));
    ASSERT_TRUE(waitAuthorized(false));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(kIdle));
}

TEST_F(PermiraDaemon, PeersThatReturnAreReadAfresh)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.FieldBridgeController"),
                                       QStringLiteral("FieldBridgeStatus"), true));
    ASSERT_TRUE(startPermira());
    // State 3 counts as plugged in just as state 1 does in the other tests. The log line is
    // awaited so that the peers start leaving only after the car is known.
    chargeState(3);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car plugged in")));

    // The Modbus server leaves, changes its limit unseen and returns: the limit is read again.
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.fieldBridge"), false));
    // storeProperty sets the value without announcing it, and the service is off the bus at this
    // moment. permira can learn of the 10 A only by reading the limit again when the service is
    // back.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 10.0));
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.fieldBridge"), true));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":7,\"PicUri\":\"\",\"Token\":\"\"}")));

    // The co-processor daemon returns with the charge lock on: its initial read ends the authorization.
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.RPMessage"), false));
    // permira must have noticed the departure before the service returns. Only then is the return
    // handled as a new arrival with an initial read.
    ASSERT_TRUE(waitLog(QStringLiteral("[CICanReader] ICan Service was stopped during runtime")));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("propIcanChargeLock"), true));
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.RPMessage"), true));
    ASSERT_TRUE(waitAuthorized(false));
    // The lock is lifted again and the change awaited before the SECC daemon restarts. With the
    // lock still on, the core's new decision at the end could not authorize.
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("sigIcanChargeLock"), {false}));
    ASSERT_TRUE(waitLog(QStringLiteral("[CICanReader] New External Charging Lock State false")));

    // The SECC daemon returns with the car still plugged in: the core reads it and decides again.
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.tolvik.SCC"), false));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] SCC Service was stopped during runtime")));
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.tolvik.SCC"), true));
    // "Established" is the log's word for the state 3 set at the beginning. It shows that the
    // state was read from the returned service, as no new charge state was sent.
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Initial charging state read from brannock: Established")));
    ASSERT_TRUE(waitAuthorized(true)) << "the latched Modbus limit still holds";
}

TEST_F(PermiraDaemon, CalibrationLawDeviceUnderOcppAndAnOrderlyStop)
{
    ASSERT_TRUE(startVaultKeeper());
    // Stored before permira starts, so that the first read at start-up already finds the hardware
    // identity on which the compliance line depends.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.EEPController"), QStringLiteral("propjIcanKomIdentHW"),
                                     QStringLiteral("{\"HwFvkMajor\":3}")));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Device is Eichrecht compliant")));
    EXPECT_EQ(logCount(QStringLiteral("PRMQX  starting - version:  0.0.5")), 1);
    QDBusMessage reply = callPermira(QStringLiteral("methEnableCalibrationLawConfig"));
    // The type is asserted before the argument is looked at. An error reply carries no boolean,
    // and the comparison with false would then fail without saying that the call itself went
    // wrong.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(reply.arguments().value(0), QVariant(false)) << "OCPP is off";

    // Switching OCPP on while permira runs has a side effect that must last: free charging goes
    // off both in the served property and in the store, so a restart would not bring it back.
    ASSERT_TRUE(standin->setProperty(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), QStringLiteral("ocppEnabled"), true));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] OCPP enabled - disabling freecharging...")));
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(false));
    EXPECT_EQ(storedInt(QStringLiteral("freeChargeEnabled")), std::optional<int>(0));
    // The same call as above now succeeds. The difference is OCPP alone, which shows that the
    // condition is checked at the call and not once at start.
    reply = callPermira(QStringLiteral("methEnableCalibrationLawConfig"));
    EXPECT_EQ(reply.arguments().value(0), QVariant(true));
    EXPECT_EQ(permiraProperty("isCalibrationLawConfigEnabled"), QVariant(true));
    EXPECT_EQ(storedInt(QStringLiteral("calibrationLawConfigEnabled")), std::optional<int>(1));

    // 0 means that the process ended by itself in an orderly way. The lines counted below must
    // each appear once: none at all would be a service left standing, two a service taken down
    // twice.
    EXPECT_EQ(stopPermira(), 0);
    EXPECT_TRUE(waitLog(QStringLiteral("Permira Exit!")));
    for (const char* line : {"[CNFCChargeModule] NFCChargeModule DBus service destroyed",
                             "[CDirectAuthChargeModule] Direct Authorization Charge DBus service destroyed",
                             "[CChargeAuthCore] Permira DBus service destroyed"})
        EXPECT_EQ(logCount(QString::fromLatin1(line)), 1) << line;
    // The fakes keep what was stored in them. The identity is emptied so that a later test does
    // not start with a compliant device.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.EEPController"), QStringLiteral("propjIcanKomIdentHW"),
                                     QStringLiteral("{}")));
}

namespace {
QString tagText(const QString& id, const QString& shownAt = QStringLiteral("2024-05-01T10:00:00Z"))
{
    // arg with two strings fills %1 and %2 in one pass, so an id that itself contained a percent
    // mark and a digit would not be filled in again. The default time is fixed and long past; it
    // serves cards shown live, while tests of a card held at the reader give a recent one.
    return QStringLiteral("{\"tag\":{\"present\":true,\"id\":\"%1\",\"technologyType\":1,\"technologyName\":\"NFC-A\"},"
                          "\"timestamp\":\"%2\"}")
        .arg(id, shownAt);
}

int count(const QStringList& list, const QString& prefix)
{
    // Entries come from members(), which begin with their kind. With the prefix "method ", "method
    // methAddNFCCard" counts and "signal sigNFCReadTimeout" does not.
    return int(std::count_if(list.begin(), list.end(), [&](const QString& m) { return m.startsWith(prefix); }));
}
} // namespace

TEST_F(PermiraDaemon, ServesTheWhiteListInterfaces)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[CPnCModule] Initializing PnC module...")));
    const QStringList nfc = members(busctl({"introspect", "de.Velmora.permira", "/nfcAuthorizationInterface"}),
                                    QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization"));
    // On failure the whole list is printed, since a bare count would not tell which member is
    // missing or new.
    EXPECT_EQ(count(nfc, "method "), 6) << qPrintable(nfc.join('\n'));
    EXPECT_EQ(count(nfc, "signal "), 3);
    const QStringList pnc = members(busctl({"introspect", "de.Velmora.permira", "/PnCAuthorizationInterface"}),
                                    QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization"));
    EXPECT_EQ(count(pnc, "method "), 21) << qPrintable(pnc.join('\n'));
    EXPECT_EQ(count(pnc, "property "), 3);
    EXPECT_EQ(count(pnc, "signal "), 3);
    EXPECT_TRUE(pnc.contains(QStringLiteral("method methClearIndividiualWhiteList")));
}

TEST_F(PermiraDaemon, EnrolledCardAuthorizesAndEndsTheChargeAndTheListsSurviveARestart)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Loading NFCChargeModule...")));
    const QString nfcPath = QStringLiteral("/nfcAuthorizationInterface");
    const QString nfcInterface = QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization");
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());

    // The first call starts a read and returns true. The second returns false because that read is
    // still waiting for a card, so a caller cannot start two at once.
    EXPECT_EQ(callPermira(QStringLiteral("methInitiateNFCCardRead"), {}, nfcPath, nfcInterface).arguments().value(0),
              QVariant(true));
    EXPECT_EQ(callPermira(QStringLiteral("methInitiateNFCCardRead"), {}, nfcPath, nfcInterface).arguments().value(0),
              QVariant(false));
    ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"), {tagText("04AA")}));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigNFCTagDetected")));
    // The signal carries three strings. For a card that is not in the list yet, the first two are
    // empty and the third is the id read from the tag.
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigNFCTagDetected")).value(0), QStringLiteral("\"\" \"\" \"04AA\""));
    // The arguments are the name and then the card's id; the reply is the ID of the new entry. The
    // list read after the restart shows the same three values as ID, Name and UUID.
    EXPECT_EQ(callPermira(QStringLiteral("methAddNFCCard"), {QStringLiteral("mine"), QStringLiteral("04AA")}, nfcPath, nfcInterface)
                  .arguments()
                  .value(0),
              QVariant(QStringLiteral("1")));
    // A card id of 33 characters is refused. The refusal is an empty string, not a bus error, so
    // callers have to look at the returned ID.
    EXPECT_EQ(callPermira(QStringLiteral("methAddNFCCard"), {QStringLiteral("x"), QString(33, QLatin1Char('u'))}, nfcPath,
                          nfcInterface)
                  .arguments()
                  .value(0),
              QVariant(QString()));

    // Presented while unplugged, then a car within the minute: authorized with cause 2. The
    // charge state and the card come from two senders: the card follows once the state is in.
    chargeState(0);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to: Unplugged")));
    // The first showing of this card was used up by the read started above. This one is a real
    // attempt to authorize, made with no car, and it starts the 60 seconds in which the plug-in
    // must follow.
    ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"), {tagText("04AA")}));
    ASSERT_TRUE(waitLog(QStringLiteral("No car plugged in - plug in the car within 60 seconds")));
    chargeState(1);
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"04AA\"}")));
    EXPECT_EQ(permiraProperty("isAuthorizedManually"), QVariant(true));
    // The same card shown a second time during the charge ends it. The car is still plugged in, so
    // the withdrawal can come from the card alone.
    ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"), {tagText("04AA")}));
    ASSERT_TRUE(waitAuthorized(false));
    // Both events must have occurred by the end of the charge. contains() leaves room for further
    // events, whose number and order are not part of this test.
    const QList<uint> leds = ledEvents();
    EXPECT_TRUE(leds.contains(7) && leds.contains(9)) << leds.size();

    // A vehicle too, then both daemons restart: both lists come back.
    const QString pncPath = QStringLiteral("/PnCAuthorizationInterface");
    const QString pncInterface = QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization");
    EXPECT_EQ(callPermira(QStringLiteral("methAddCurrentCarToWhiteList"), {QStringLiteral("n"), QStringLiteral("Alpha"),
                                                                            QStringLiteral("A3")},
                          pncPath, pncInterface)
                  .arguments()
                  .value(0),
              QVariant(-2)) << "the plugged car has neither PCID nor MAC yet";
    // The import needs no car, unlike the call above, and so puts an entry into the vehicle list
    // that can be recognized by its pcid after the restart.
    EXPECT_EQ(callPermira(QStringLiteral("methImportIndividualWhiteList"), {QStringLiteral("[{\"pcid\":\"P1\",\"brand\":\"Alpha\"}]")},
                          pncPath, pncInterface)
                  .arguments()
                  .value(0),
              QVariant(true));
    // permira stops first, then the persistency service, and both come back as new processes. What
    // is read below can therefore come only from what was written to storage, not from the memory
    // of either.
    EXPECT_EQ(stopPermira(), 0);
    stopVaultKeeper();
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[CPnCModule] Initializing PnC module..."), 2));
    // The full text is compared for the card list, but only the pcid for the vehicle list, as a
    // vehicle entry may carry more fields than the import gave.
    EXPECT_EQ(callPermira(QStringLiteral("methGetNFCWhitelist"), {}, nfcPath, nfcInterface).arguments().value(0),
              QVariant(QStringLiteral("[{\"ID\":\"1\",\"Name\":\"mine\",\"UUID\":\"04AA\"}]")));
    EXPECT_TRUE(permiraProperty("json_IndividualWhitelistEV", pncPath, pncInterface).toString().contains(QStringLiteral("\"pcid\":\"P1\"")));
}

TEST_F(PermiraDaemon, OcppGetsADeferredMacAddressOnceItIsInitialized)
{
    ASSERT_TRUE(startVaultKeeper());
    // These three values are in place before the start, so permira begins with OCPP enabled and a
    // daemon that is on the bus but not initialized. That is the state in which an address has to
    // wait.
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), QStringLiteral("ocppEnabled"), true));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.velmora.OCPP"), QStringLiteral("propIsOCPPInitialized"), false));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.velmora.OCPP"), QStringLiteral("propIsChargingAllowed"), false));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] OCPP started for service: de.velmora.OCPP")));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Loading OCPPChargeModule...")));
    // The address is stored before the signal goes out, because propertyChanged carries just the
    // property's name. permira has to fetch the value, and with the order reversed it could read
    // the old one.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("propCarMacAddress"),
                                     QStringLiteral("02:00:00:00:00:01")));
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.tolvik.SCC"), QStringLiteral("propertyChanged"),
                                  {QStringLiteral("propCarMacAddress")}));
    ASSERT_TRUE(waitLog(QStringLiteral("caching car MAC address for later processing.")));
    // Checked after the caching line, when the address has been dealt with. Zero calls then means
    // that it was held back and is not merely late.
    EXPECT_EQ(fakes->callCount(QStringLiteral("de.velmora.OCPP"), QStringLiteral("methNewRFIDTagInfo")), 0);

    // The signal that the daemon is initialized releases the kept address. Nothing else is sent,
    // so the call awaited next can come only from what was cached.
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.velmora.OCPP"), QStringLiteral("sigIsOCPPInitialized"), {true}));
    ASSERT_TRUE(fakes->waitForCalls(QStringLiteral("de.velmora.OCPP"), QStringLiteral("methNewRFIDTagInfo"), 1, 5000));
    const QJsonArray calls = fakes->calls(QStringLiteral("de.velmora.OCPP"), QStringLiteral("methNewRFIDTagInfo"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), QStringLiteral("02:00:00:00:00:01"));
    // Both OCPP fakes are on the bus, but the address belongs to the one permira bound at start. A
    // call to the other would mean it was sent to both.
    EXPECT_EQ(fakes->callCount(QStringLiteral("de.velmora.OCPP2"), QStringLiteral("methNewRFIDTagInfo")), 0);
    // The kept address went through the handler a second time, its opening line with it.
    EXPECT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] Authorizing via Mac address..."), 2));

    // The verdict of the OCPP daemon becomes the module's state, decided at plug-in.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.velmora.OCPP"), QStringLiteral("propIsChargingAllowed"), true));
    // The stored value and the signal agree, so permira arrives at the same verdict whether it
    // uses the signal's argument or reads the property.
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.velmora.OCPP"), QStringLiteral("sigIsChargingAllowedChanged"), {true}));
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] Allowed from OCPP changed to true")));
    // The module's log line has come by now, so the verdict has been taken in. That isAuthorized
    // is still false shows that it waits for the plug-in below.
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool()) << "an OCPP verdict waits for the car";
    chargeState(1);
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("currentAuthorizationModule"), QVariant(QStringLiteral("OCPPChargeModule")));
    // The fakes outlive this step, so the address and the verdict are put back. Left as they are,
    // a later start could find a car address or a permission that nobody gave.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("propCarMacAddress"), QString()));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.velmora.OCPP"), QStringLiteral("propIsChargingAllowed"), false));
}

// The OCPP verdict is one boolean for whichever identifier the OCPP daemon took. Under OCPP
// 1.6 a card shown at the plug-in is confirmed only after the vehicle's MAC address was tried
// (and refused) at the CSMS: the record names the card, and the MAC is still forwarded as the
// automatic-charging attempt. The next car, without a card, is automatic charging by its MAC.
TEST_F(PermiraDaemon, OcppCardConfirmedAfterTheMacAttemptIsTheRecordsIdentity)
{
    const QString ocpp = QStringLiteral("de.velmora.OCPP");
    const QString scc = QStringLiteral("de.tolvik.SCC");
    // Without a return value, a failed ASSERT ends just this lambda. The failure is recorded, but
    // the test goes on to its next wait.
    const auto verdict = [&](bool allowed) {
        ASSERT_TRUE(fakes->storeProperty(ocpp, QStringLiteral("propIsChargingAllowed"), allowed));
        ASSERT_TRUE(fakes->emitSignal(ocpp, QStringLiteral("sigIsChargingAllowedChanged"), {allowed}));
    };
    const auto mac = [&](const QString& address) {
        ASSERT_TRUE(fakes->storeProperty(scc, QStringLiteral("propCarMacAddress"), address));
        ASSERT_TRUE(fakes->emitSignal(scc, QStringLiteral("propertyChanged"), {QStringLiteral("propCarMacAddress")}));
    };
    // count is the number of the call, starting at 1: forwarded(2) waits until two calls are in
    // and returns the tag of index 1. If the wait fails, the lookup beyond the end yields an empty
    // string, so the caller's comparison fails without a crash.
    const auto forwarded = [&](int count) {
        EXPECT_TRUE(fakes->waitForCalls(ocpp, QStringLiteral("methNewRFIDTagInfo"), count, 5000));
        return fakes->calls(ocpp, QStringLiteral("methNewRFIDTagInfo"))
            .at(count - 1)
            .toObject()
            .value(QStringLiteral("args"))
            .toArray()
            .at(0)
            .toString();
    };
    ASSERT_TRUE(fakes->storeProperty(ocpp, QStringLiteral("propIsOCPPInitialized"), true));
    ASSERT_TRUE(fakes->storeProperty(ocpp, QStringLiteral("propIsChargingAllowed"), false));
    ASSERT_TRUE(fakes->storeProperty(scc, QStringLiteral("propCarMacAddress"), QString()));
    // startUnderOcpp reports through ASSERTs of its own, which end only the helper. The wrapper
    // turns such a failure into the end of the test, so the steps below do not run against a
    // daemon that is not up.
    ASSERT_NO_FATAL_FAILURE(startUnderOcpp());

    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to:")));
    ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"),
                                    {tagText("04A1B2C3D4E5F6")}));
    // The card is forwarded before the address is set, which fixes the order the case is about:
    // card first, MAC address second, then one verdict for both.
    EXPECT_EQ(forwarded(1), QStringLiteral("04A1B2C3D4E5F6"));
    mac(QStringLiteral("02:00:00:00:00:E5"));
    EXPECT_EQ(forwarded(2), QStringLiteral("02:00:00:00:00:E5"));
    verdict(true);
    ASSERT_TRUE(waitAuthorized(true));
    // The address was the last identifier sent, yet the record names the card with cause 2. Taking
    // simply the latest identifier would give the address here.
    EXPECT_EQ(permiraProperty("authInfo"),
              QVariant(QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"04A1B2C3D4E5F6\"}")));
    EXPECT_EQ(permiraProperty("isAuthorizedManually"), QVariant(true));

    // The verdict is withdrawn and the address emptied before the unplug. The second car must
    // start with neither, or its authorization could come from the first one's leftovers.
    verdict(false);
    ASSERT_TRUE(waitAuthorized(false));
    mac(QString());
    chargeState(0);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car unplugged")));

    chargeState(1);
    // Three changes are in the log by then: plug-in, unplug and this plug-in. Waiting for fewer
    // would return on an old line, and the address could be sent before the new car is known.
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to:"), 3));
    mac(QStringLiteral("02:00:00:00:00:E6"));
    // The third call overall is the new car's address. That also shows the first car's card was
    // not sent again at the second plug-in.
    EXPECT_EQ(forwarded(3), QStringLiteral("02:00:00:00:00:E6"));
    verdict(true);
    ASSERT_TRUE(waitAuthorized(true));
    // Without a card the address itself is the token, under cause 5, and isAuthorizedManually is
    // false because nobody presented anything.
    EXPECT_EQ(permiraProperty("authInfo"),
              QVariant(QStringLiteral("{\"Cause\":5,\"PicUri\":\"\",\"Token\":\"02:00:00:00:00:E6\"}")));
    EXPECT_EQ(permiraProperty("isAuthorizedManually"), QVariant(false));
    verdict(false);
    ASSERT_TRUE(fakes->storeProperty(scc, QStringLiteral("propCarMacAddress"), QString()));
}

namespace {
// The OCPP 1.6 fake alone on the bus, its connection time-out as given; both names and the
// time-out are as before once the test ends, whatever its end.
class LoneOcppDaemon
{
public:
    LoneOcppDaemon(standin::StandinClient& fakes, uint connectionTimeout)
        : m_fakes(fakes)
    {
        // The chain ends at the first step that fails. A constructor has no result, so the outcome
        // is kept for ready(), which the test asserts before it goes on. With the OCPP2 name gone,
        // permira can bind only the one fake these tests steer.
        m_ready = m_fakes.setServiceRegistered(QStringLiteral("de.velmora.OCPP2"), false)
                  && m_fakes.storeProperty(kService, QStringLiteral("propVehicleConnectionTimeout"), connectionTimeout)
                  && m_fakes.storeProperty(kService, QStringLiteral("propIsOCPPInitialized"), true)
                  && m_fakes.storeProperty(kService, QStringLiteral("propIsChargingAllowed"), false);
    }
    // Clean-up sits in the destructor because a failed ASSERT returns from the test at once. The
    // service is registered again as well, since the test may have ended between away() and
    // back().
    ~LoneOcppDaemon()
    {
        m_fakes.setServiceRegistered(kService, true);
        m_fakes.setServiceRegistered(QStringLiteral("de.velmora.OCPP2"), true);
        m_fakes.storeProperty(kService, QStringLiteral("propVehicleConnectionTimeout"), 0u);
        m_fakes.storeProperty(kService, QStringLiteral("propIsChargingAllowed"), false);
    }
    bool ready() const { return m_ready; }
    bool away() { return m_fakes.setServiceRegistered(kService, false); }
    // Back on the bus, initialized or still starting.
    bool back(bool initialized)
    {
        // The property is set before the name appears on the bus. permira may read it as soon as
        // it sees the name, and in the other order it could find the value from before.
        return m_fakes.storeProperty(kService, QStringLiteral("propIsOCPPInitialized"), initialized)
               && m_fakes.setServiceRegistered(kService, true);
    }
    bool verdict(bool allowed)
    {
        return m_fakes.storeProperty(kService, QStringLiteral("propIsChargingAllowed"), allowed)
               && m_fakes.emitSignal(kService, QStringLiteral("sigIsChargingAllowedChanged"), {allowed});
    }
    // The tags handed to it so far, in order.
    QStringList tags()
    {
        // The fake's record of calls goes on across away() and back(), as leaving the bus does not
        // end the fake. A card handed over twice therefore appears twice, which is how the tests
        // tell once from again.
        QStringList found;
        for (const QJsonValue& call : m_fakes.calls(kService, QStringLiteral("methNewRFIDTagInfo")))
            found << call.toObject().value(QStringLiteral("args")).toArray().at(0).toString();
        return found;
    }

    static inline const QString kService = QStringLiteral("de.velmora.OCPP");
    // permira's lines as it binds the fake and as it sees the fake leave.
    static inline const QString kStarted = QStringLiteral("[COCPPChargeModule] OCPP started for service: de.velmora.OCPP");
    // Both texts are awaited with a count, since a test makes the fake leave and return several
    // times and the older lines stay in the log.
    static inline const QString kStopped = QStringLiteral("[COCPPChargeModule] OCPP Service was stopped during runtime");

private:
    // Borrowed, not owned: the client must outlive this object, because the destructor still talks
    // to it.
    standin::StandinClient& m_fakes;
    bool m_ready = false;
};
} // namespace

// A card shown while the OCPP daemon is away is kept and handed to the daemon once it is back
// and initialized, once; one the daemon took and left with before its verdict goes to the
// daemon that comes next, once; after a verdict nothing goes again.
TEST_F(PermiraDaemon, OcppKeepsACardWhileItsDaemonIsAwayAndHandsItOverOnce)
{
    // 60 s is far longer than the steps below take, so no card is dropped here because its time
    // ran out.
    LoneOcppDaemon ocpp(*fakes, 60);
    ASSERT_TRUE(ocpp.ready());
    const QString initialized = QStringLiteral("[COCPPChargeModule] OCPP Initialized changed to true");
    const auto showCard = [&](const QString& id) {
        ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"), {tagText(id)}));
    };
    ASSERT_NO_FATAL_FAILURE(startUnderOcpp());

    // Away when the card is shown; back, but not yet initialized: still kept.
    ASSERT_TRUE(ocpp.away());
    // permira must know that the daemon is gone before the card is shown. Otherwise it could try
    // to hand the card to a daemon that is no longer there instead of keeping it.
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStopped));
    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to:")));
    showCard(QStringLiteral("04C0FFEE000001"));
    ASSERT_TRUE(waitLog(QStringLiteral("caching rfid tag info for later processing.")));
    ASSERT_TRUE(ocpp.back(false));
    // The second binding: the first line is from the start. From here the daemon is present but
    // not initialized, the second of the two states in which the card must be kept.
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStarted, 2));
    // Its line comes as permira binds it: the signal below is heard once the binding is done.
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(ocpp.tags(), QStringList());
    // Initialized: the card goes, once, whatever the daemon says again.
    ASSERT_TRUE(fakes->emitSignal(LoneOcppDaemon::kService, QStringLiteral("sigIsOCPPInitialized"), {true}));
    ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewRFIDTagInfo"), 1, 5000));
    // The same signal again on purpose. The test waits for its second log line before it counts
    // the tags, so a second handover would have had its chance to happen.
    ASSERT_TRUE(fakes->emitSignal(LoneOcppDaemon::kService, QStringLiteral("sigIsOCPPInitialized"), {true}));
    ASSERT_TRUE(waitLog(initialized, 2));
    EXPECT_EQ(ocpp.tags(), QStringList{QStringLiteral("04C0FFEE000001")});
    ASSERT_TRUE(ocpp.verdict(true));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"04C0FFEE000001\"}")));

    // The next car's card goes to the daemon at once; the daemon leaves before its verdict and
    // its successor, initialized as it takes its name, gets the card, once.
    ASSERT_TRUE(ocpp.verdict(false));
    ASSERT_TRUE(waitAuthorized(false));
    chargeState(0);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car unplugged")));
    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to:"), 3));
    showCard(QStringLiteral("04C0FFEE000002"));
    ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewRFIDTagInfo"), 2, 5000));
    ASSERT_TRUE(ocpp.away());
    // The card had been handed over but not answered. permira takes it back for the next daemon at
    // this point, so the fake may return only after this line.
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] OCPP service left before its verdict on the rfid tag info")));
    ASSERT_TRUE(ocpp.back(true));
    ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewRFIDTagInfo"), 3, 5000));
    ASSERT_TRUE(ocpp.verdict(true));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"04C0FFEE000002\"}")));
    // After the verdict a restart of the daemon gets nothing again.
    ASSERT_TRUE(ocpp.away());
    // The third departure, after the one before the first card and the one before the second
    // verdict. The fourth binding below counts in the same way: the start and three returns.
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStopped, 3));
    ASSERT_TRUE(ocpp.back(true));
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStarted, 4));
    ASSERT_TRUE(roundTrip());
    ASSERT_TRUE(fakes->emitSignal(LoneOcppDaemon::kService, QStringLiteral("sigIsOCPPInitialized"), {true}));
    // Two such lines stem from the signals around the first card, and this signal adds the third.
    // Once it is logged, a card wrongly kept beyond its verdict would have been sent.
    ASSERT_TRUE(waitLog(initialized, 3));
    // The second card stands here twice: once for the daemon that left without an answer, once for
    // its successor. A fourth entry would be a handover after the verdict.
    EXPECT_EQ(ocpp.tags(), (QStringList{QStringLiteral("04C0FFEE000001"), QStringLiteral("04C0FFEE000002"),
                                        QStringLiteral("04C0FFEE000002")}));
    EXPECT_TRUE(permiraProperty("isAuthorized").toBool());
}

// A card the reader holds as permira starts (shown while permira was away) goes to the OCPP
// daemon once, as a card shown then, and its verdict authorizes the car plugged in; not when the
// permira before, killed since, took it already, nor once the user's time to authorize since it
// was shown has run out.
TEST_F(PermiraDaemon, ACardHeldAtTheReaderWhilePermiraWasAwayIsTakenOnceWithinTheTimeToAuthorize)
{
    // One start of permira with a card already at the reader. shownSecondsAgo goes into the tag's
    // timestamp, and handedOver says whether the OCPP daemon is to receive the card.
    struct Case
    {
        const char* what;
        int shownSecondsAgo;
        bool takenBefore; // shown to the permira killed before this start
        bool handedOver;
    };
    // The order matters, as the cases share the store and the fakes. The last one checks that
    // neither the card taken before nor the one that ran out keeps a later, fresh card from being
    // used.
    const std::vector<Case> cases{{"shown a moment before the start", 1, false, true},
                                  {"taken by the permira before, killed since", 1, true, false},
                                  {"shown longer ago than the time to authorize", 65, false, false},
                                  {"shown a moment before a start after that", 2, false, true}};
    // The time to authorize is 60 s. Cards shown 1 or 2 s ago are inside it, while 65 s is outside
    // by enough that the start's own duration does not matter.
    LoneOcppDaemon ocpp(*fakes, 60);
    ASSERT_TRUE(ocpp.ready());
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), QStringLiteral("ocppEnabled"), true));
    const QString nfc = QStringLiteral("de.velmorakro.nfc");
    // A car plugged in, waiting for its card.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("ChargeState"), 1));
    const auto kill = [&] {
        // SIGKILL cannot be handled, so permira gets no chance to save anything on its way out.
        // That it took a card must have been stored before this moment. The wait for the name
        // keeps the next start from meeting the old owner.
        permira->terminate(SIGKILL, 5000);
        permira.reset();
        return stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.Velmora.permira")); }, 5000);
    };
    // Up, bound to the OCPP fake with the module loaded, and past what it does with the card.
    const auto start = [&](const QString& seen) {
        // The counts are taken before the start because the log runs on over several lives of
        // permira. One more than before is the line of this start, not of an earlier one.
        const int bound = logCount(LoneOcppDaemon::kStarted);
        const int loaded = logCount(QStringLiteral("[CChargeAuthCore] Loading OCPPChargeModule..."));
        const int seenBefore = logCount(seen);
        // The steps run in order and stop at the first failure. The closing round trip lets
        // permira finish what it was doing, so a check for no handover is not made too early.
        return startPermira() && waitLog(LoneOcppDaemon::kStarted, bound + 1)
               && waitLog(QStringLiteral("[CChargeAuthCore] Loading OCPPChargeModule..."), loaded + 1)
               && waitLog(seen, seenBefore + 1) && roundTrip();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own card: the index plus 10 gives 04C0FFEE0010 to 04C0FFEE0013. With
        // one id for all, a card remembered from an earlier case would spoil the next. The index
        // comes from the address, so c has to stay a reference.
        const QString card = QStringLiteral("04C0FFEE00%1").arg(int(&c - cases.data()) + 10);
        const QString held = tagText(card, QDateTime::currentDateTimeUtc().addSecs(-c.shownSecondsAgo).toString(Qt::ISODate));
        if (c.takenBefore) {
            // At this first start the reader still holds the card of the case before, which was
            // taken already. The line awaited is therefore the one about the charge state, not one
            // about a card.
            ASSERT_TRUE(start(QStringLiteral("[CChargeAuthCore] Initial charging state read from brannock: Connecting")));
            const int before = int(ocpp.tags().size());
            // setProperty, as permira is running and has to notice the card now. In the other
            // branch it is down, so the value is just stored for it to find at its start.
            ASSERT_TRUE(standin->setProperty(nfc, QStringLiteral("nfcTagInfo"), held));
            ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewRFIDTagInfo"), before + 1, 5000));
            ASSERT_TRUE(kill());
        } else {
            ASSERT_TRUE(standin->storeProperty(nfc, QStringLiteral("nfcTagInfo"), held));
        }
        // Counted anew after the preparation, so that the handover to the permira since killed is
        // not taken for one by the permira started next.
        const int before = int(ocpp.tags().size());
        // Each outcome has a line of its own to wait for: taken before, run out, or forwarded.
        // Even where nothing is to be sent, the test thus knows that the card was looked at before
        // it checks that nothing was.
        const QString seen = c.takenBefore          ? QStringLiteral("[CNFCReader] The card the reader holds was taken before: ")
                             : c.shownSecondsAgo > 60 ? QStringLiteral("its time to authorize of 60 s has run out")
                                                      : QStringLiteral("[COCPPChargeModule] Forwarding rfid tag info to OCPP...");
        ASSERT_TRUE(start(seen));
        if (c.handedOver) {
            ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewRFIDTagInfo"), before + 1, 5000));
            ASSERT_TRUE(ocpp.verdict(true));
            ASSERT_TRUE(waitAuthorized(true));
            EXPECT_EQ(permiraProperty("authInfo"),
                      QVariant(QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"%1\"}").arg(card)));
            // The verdict is taken back so that the next case starts without permission in the
            // fake; otherwise its car could be authorized without its card.
            ASSERT_TRUE(ocpp.verdict(false));
            ASSERT_TRUE(waitAuthorized(false));
        }
        // mid(before) leaves the tags of this start alone. Comparing the whole rest also catches a
        // card that was sent twice, which the wait for one call above would let pass.
        EXPECT_EQ(ocpp.tags().mid(before), c.handedOver ? QStringList{card} : QStringList());
        ASSERT_TRUE(kill());
    }
}

// Without OCPP the NFC module takes the card the reader holds as permira starts, once the core
// has told it the plug state: a listed card authorizes the car plugged in.
TEST_F(PermiraDaemon, AListedCardHeldAtTheReaderWhilePermiraWasAwayAuthorizesWithoutOcpp)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Loading NFCChargeModule...")));
    // The list needs this card first, because without OCPP the NFC module decides by its own list.
    EXPECT_EQ(callPermira(QStringLiteral("methAddNFCCard"), {QStringLiteral("mine"), QStringLiteral("04AB")},
                          QStringLiteral("/nfcAuthorizationInterface"), QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization"))
                  .arguments()
                  .value(0),
              QVariant(QStringLiteral("1")));
    // Killed right after the reply, without an orderly stop. The card can authorize below only if
    // the new entry was stored by the time the call was answered.
    permira->terminate(SIGKILL, 5000);
    permira.reset();
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.Velmora.permira")); }, 5000));

    // Plug state and card are both set while permira is down. It gets no signal for either and has
    // to find both by its reads at start.
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.tolvik.SCC"), QStringLiteral("ChargeState"), 1));
    ASSERT_TRUE(standin->storeProperty(
        QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfo"),
        tagText(QStringLiteral("04AB"), QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODate))));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":2,\"PicUri\":\"\",\"Token\":\"04AB\"}")));
}

// What is kept for the OCPP daemon is dropped when the user's time to authorize runs out (the
// daemon's connection time-out, as it last told it) or when the car leaves: the daemon that
// comes back later gets none of it.
TEST_F(PermiraDaemon, OcppDropsWhatItKeptWhenTheTimeToAuthorizeRunsOutOrTheCarLeaves)
{
    // 2 s keep the test short while still leaving time to see the card being kept before it is
    // dropped.
    LoneOcppDaemon ocpp(*fakes, 2);
    ASSERT_TRUE(ocpp.ready());
    const QString scc = QStringLiteral("de.tolvik.SCC");
    ASSERT_TRUE(fakes->storeProperty(scc, QStringLiteral("propCarMacAddress"), QString()));
    ASSERT_NO_FATAL_FAILURE(startUnderOcpp());

    // The time runs out while the daemon is away.
    ASSERT_TRUE(ocpp.away());
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStopped));
    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to:")));
    QElapsedTimer shown;
    // Started before the card is sent, so the measured time includes the whole of permira's own.
    // It can then not come out below 2000 ms unless the card was dropped too early.
    shown.start();
    ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"),
                                    {tagText(QStringLiteral("04C0FFEE000003"))}));
    ASSERT_TRUE(waitLog(QStringLiteral("caching rfid tag info for later processing.")));
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] Time to authorize ran out after 2 seconds - dropping the kept rfid "
                                       "tag info")));
    EXPECT_GE(shown.elapsed(), 2000);
    // The daemon returns initialized and would get a kept card at once. That nothing arrived is
    // checked at the end by the empty tag list, for this part and the next together.
    ASSERT_TRUE(ocpp.back(true));
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStarted, 2));

    // The car leaves with its card and its MAC address kept.
    ASSERT_TRUE(ocpp.away());
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStopped, 2));
    // The car from the first part is still plugged in, so this card and the address below both
    // belong to it and must go when it leaves.
    ASSERT_TRUE(standin->emitSignal(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("nfcTagInfoChanged"),
                                    {tagText(QStringLiteral("04C0FFEE000004"))}));
    ASSERT_TRUE(fakes->storeProperty(scc, QStringLiteral("propCarMacAddress"), QStringLiteral("02:00:00:00:00:E7")));
    ASSERT_TRUE(fakes->emitSignal(scc, QStringLiteral("propertyChanged"), {QStringLiteral("propCarMacAddress")}));
    ASSERT_TRUE(waitLog(QStringLiteral("caching car MAC address for later processing.")));
    chargeState(0);
    // Card and address are kept separately and dropped separately. Both lines are needed before
    // the daemon returns, or it might still be handed the address.
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] Car unplugged - dropping the kept rfid tag info")));
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] Car unplugged - dropping the kept car MAC address")));
    ASSERT_TRUE(ocpp.back(true));
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStarted, 3));
    ASSERT_TRUE(roundTrip());
    ASSERT_TRUE(fakes->emitSignal(LoneOcppDaemon::kService, QStringLiteral("sigIsOCPPInitialized"), {true}));
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] OCPP Initialized changed to true")));
    // Card and MAC address go out through the same method, so one empty list covers both cards and
    // the address.
    EXPECT_EQ(ocpp.tags(), QStringList());
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(kIdle));
    ASSERT_TRUE(fakes->storeProperty(scc, QStringLiteral("propCarMacAddress"), QString()));
}

// Plug-and-Charge details that come while the OCPP daemon is away wait for it as a card does:
// handed over once it is back, again once to the next daemon when one left before its verdict,
// and never after the verdict.
TEST_F(PermiraDaemon, OcppKeepsPnCDetailsWhileItsDaemonIsAway)
{
    LoneOcppDaemon ocpp(*fakes, 60);
    ASSERT_TRUE(ocpp.ready());
    const auto handedOver = [&] {
        QStringList found;
        for (const QJsonValue& call : fakes->calls(LoneOcppDaemon::kService, QStringLiteral("methNewIso15118PncInfo"))) {
            const QJsonArray args = call.toObject().value(QStringLiteral("args")).toArray();
            // Certificate and name are joined into one string, so that a handover that mixed the
            // two arguments up or lost one fails the comparison at the end.
            found << args.at(0).toString() + QLatin1Char(' ') + args.at(1).toString();
        }
        return found;
    };
    ASSERT_NO_FATAL_FAILURE(startUnderOcpp());
    ASSERT_TRUE(ocpp.away());
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStopped));
    chargeState(3);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Charging state changed to:")));
    // The details arrive as JSON text within the signal itself. The certificate is a plain marker
    // here; the test is about its being passed on unchanged.
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.tolvik.SCC"), QStringLiteral("json_ConnectedCarDetailsChanged"),
                                  {QStringLiteral("{\"certificate\":\"MIIB-CAR\",\"subcommonname\":\"DE8ACC1234567\"}")}));
    ASSERT_TRUE(waitLog(QStringLiteral("caching PnC details for later processing.")));
    ASSERT_TRUE(ocpp.back(true));
    ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewIso15118PncInfo"), 1, 5000));
    ASSERT_TRUE(ocpp.away());
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] OCPP service left before its verdict on the PnC details")));
    ASSERT_TRUE(ocpp.back(true));
    // The second call comes from the return alone, as the car sent its details once. The first
    // daemon had left without a verdict, so they were still pending.
    ASSERT_TRUE(fakes->waitForCalls(LoneOcppDaemon::kService, QStringLiteral("methNewIso15118PncInfo"), 2, 5000));
    ASSERT_TRUE(ocpp.verdict(true));
    ASSERT_TRUE(waitAuthorized(true));
    // The token is the subcommonname and not the certificate, with cause 4 for this way to
    // authorize.
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":4,\"PicUri\":\"\",\"Token\":\"DE8ACC1234567\"}")));
    ASSERT_TRUE(ocpp.away());
    // Three departures and, below, four bindings: the start and three returns. The last round
    // comes after the verdict and must not bring a third handover.
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStopped, 3));
    ASSERT_TRUE(ocpp.back(true));
    ASSERT_TRUE(waitLog(LoneOcppDaemon::kStarted, 4));
    ASSERT_TRUE(roundTrip());
    ASSERT_TRUE(fakes->emitSignal(LoneOcppDaemon::kService, QStringLiteral("sigIsOCPPInitialized"), {true}));
    ASSERT_TRUE(waitLog(QStringLiteral("[COCPPChargeModule] OCPP Initialized changed to true")));
    EXPECT_EQ(handedOver(), (QStringList{QStringLiteral("MIIB-CAR DE8ACC1234567"), QStringLiteral("MIIB-CAR DE8ACC1234567")}));
    // Plug-and-Charge details have a method of their own. An empty tag list shows that they were
    // not sent along as a card or address too.
    EXPECT_EQ(ocpp.tags(), QStringList());
}
