// The charging-side store operations: for every setter, what an unchanged and a changed value
// return, emit (ids in order) and log; the defaults of a fresh store; what the getters read back;
// and setters called from worker threads announcing to a listener in the main thread.

#include "store/cDatabase.h"

#include <stationtest/LogCapture.h>
#include <stationtest/Wait.h>

#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace charging_test {

using Id = IDatabase::eDatabasePropertyId;
using pellworth::Errors::data::cError;

// Logging categories are handed out as const, and setEnabled is not a const method, hence the
// cast. The switch belongs to the category, not to one test, so it stays on for whatever runs
// later in the same process.
void setServiceInfo(bool enabled) { const_cast<QLoggingCategory&>(svc()).setEnabled(QtInfoMsg, enabled); }
// Malformed text or a top-level array gives an empty object here instead of an error. An expected
// text must therefore be a well-formed object, or it would compare equal to a getter that returns
// nothing.
QJsonObject object(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Keeps the ids a store emits, in the order of emission and with repeats. The connection's lambda
// holds this object's address, so a recorder must stay in place and must outlive the setter calls
// it watches; the tests declare it right after its store.
struct Emitted
{
    explicit Emitted(cDatabase& store)
    {
        // A direct connection runs the lambda inside the emission, so the list is complete as soon
        // as a setter returns and no event loop has to run. The append takes no lock, so this
        // suits setters called on the test's own thread; the worker thread test uses a queued
        // listener instead.
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [this](Id id) { ids.append(id); },
                         Qt::DirectConnection);
    }
    QList<Id> ids;
};

// What a setter does with its ids. OnChange: a new value returns true and emits, the same value
// again returns false and emits nothing. Always: both calls emit, and the return value is left
// open. None: the return value still tells new from unchanged, but neither call emits.
enum class Mode { OnChange, Always, None };

// One row of the setter table. The rows are filled by position, so a new field belongs at the end
// and needs a default, as formB has; otherwise the existing rows would shift or stay incomplete.
struct SetterCase
{
    // Serves as the failure trace and also as the text looked for in the log, so it has to be
    // spelled exactly like the operation.
    const char* name;
    // Is called twice on one store and has to pass an equal value both times, because the second
    // call stands for the unchanged case.
    std::function<bool(cDatabase&)> set; // with a value other than the default
    QList<Id> ids;
    Mode mode;
    const char* log; // the line's text after the operation's name; null: no line of its own
    // Left out, the expected line starts with the plain operation name.
    const char* formB = nullptr; // form B: the signature the line starts with
};

// The table is built on the first call and kept for the rest of the process; callers get a
// reference and cannot change it.
const QList<SetterCase>& setterCases()
{
    using namespace pellworth;
    // The log texts are compared as whole lines, so double spaces and quotes count. QDebug prints
    // a QString in quotes and escapes the quotes within it, so the value ["pv"] is expected as
    // "[\"pv\"]". Where a row has two ids, their order is part of the expectation. A None row has
    // an empty id list.
    static const QList<SetterCase> cases{
        {"SetOcppStartRemoteChargingStatus",
         [](cDatabase& s) {
             // A fresh store has remote charging disabled, so true is the value that differs.
             remoteCharging::data::cOcppRemoteCharging remote;
             remote.enabled = true;
             return s.SetOcppStartRemoteChargingStatus(remote);
         },
         {IDatabase::UPID_RemoteChargingUpdate}, Mode::Always, ": Remote Charging Status is changed to :  true"},
        {"SetErrorList", [](cDatabase& s) { return s.SetErrorList({cError(46, cError::active, 2, {})}); },
         {IDatabase::UPID_ErrorStatus}, Mode::Always, nullptr},
        {"SetActualChargingState", [](cDatabase& s) { return s.SetActualChargingState(5); },
         {IDatabase::UPID_ChargingStateUpdate}, Mode::OnChange, ": Actual Charging Status is changed to :  5"},
        {"SetFreeCharging",
         [](cDatabase& s) {
             // Free charging starts out enabled, so here false is the value that differs.
             freeCharging::data::cChargingFreeCharging free;
             free.enabled = false;
             return s.SetFreeCharging(free);
         },
         {IDatabase::UPID_FreeChargingUpdate}, Mode::Always, ": freeCharging is changed to :  false"},
        {"SetChargingLimits", [](cDatabase& s) { return s.SetChargingLimits(16, 11000.5); },
         {IDatabase::UPID_ChargingLimitsUpdate}, Mode::OnChange,
         ": Max Power is changed to :  11000.5  Max Current is changed to :  16"},
        {"SetChargingMaxCurrent", [](cDatabase& s) { return s.SetChargingMaxCurrent(20); },
         {IDatabase::UPID_ChargingLimitsUpdate}, Mode::OnChange, ": Charging Max Current is changed to :  20"},
        {"SetChargingMaxPower", [](cDatabase& s) { return s.SetChargingMaxPower(7400); },
         {IDatabase::UPID_ChargingLimitsUpdate}, Mode::OnChange, ": Charging Max Power is changed to :  7400"},
        {"SetChargingUserLimitCurrent", [](cDatabase& s) { return s.SetChargingUserLimitCurrent(10); },
         {IDatabase::UPID_ChargingUserLimitCurrentUpdate}, Mode::OnChange, ": User Limit Current is changed to :  10"},
        {"SetChargingUserLimitPower", [](cDatabase& s) { return s.SetChargingUserLimitPower(3.5); },
         {IDatabase::UPID_ChargingUserLimitPowerUpdate}, Mode::OnChange, ": User Limit Power is changed to :  3.5"},
        {"SetChargingRestrictions", [](cDatabase& s) { return s.SetChargingRestrictions(R"(["pv"])"); },
         {IDatabase::UPID_ChargingRestrictionsUpdate, IDatabase::UPID_ChargingStateUpdate}, Mode::OnChange,
         ": Charging Restrictions are changed to :  \"[\\\"pv\\\"]\""},
        {"SetChargingCurve", [](cDatabase& s) { return s.SetChargingCurve("{}"); }, {}, Mode::None,
         ": Charging Curve is changed to :  \"{}\""},
        {"SetChargingCurvePoint", [](cDatabase& s) { return s.SetChargingCurvePoint("{}"); },
         {IDatabase::UPID_ChargingCurveUpdate}, Mode::OnChange, nullptr},
        {"SetLastStartedSession", [](cDatabase& s) { return s.SetLastStartedSession("{}"); },
         {IDatabase::UPID_LastStartedSessionUpdate}, Mode::OnChange, ": Last Started Session is changed to :  \"{}\""},
        {"SetVehicleConnectionTimeout",
         [](cDatabase& s) {
             // A fresh store holds 45, so 90 is a change.
             vehicleConnectionTimeout::data::cVehicleConnectionTimeout timeout;
             timeout.timeout = 90;
             return s.SetVehicleConnectionTimeout(timeout);
         },
         {IDatabase::UPID_VehicleConnectionTimeoutUpdate}, Mode::Always,
         ": Vehicle Connection Timeout is changed to :  90"},
        {"SetVehicleList", [](cDatabase& s) { return s.SetVehicleList("[]"); },
         {IDatabase::UPID_VehicleListUpdate, IDatabase::UPID_vehicleUpdate}, Mode::OnChange, nullptr},
        {"SetRfidCardsList", [](cDatabase& s) { return s.SetRfidCardsList("[]"); }, {IDatabase::UPID_RfidCardsUpdate},
         Mode::OnChange, nullptr},
        {"SetRfidCardParamString", [](cDatabase& s) { return s.SetRfidCardParamString("1", "Blue", "04A1", 0); }, {},
         Mode::None, "Rfid card parameter is set",
         "virtual bool cDatabase::SetRfidCardParamString(QString, QString, QString, int)"},
        {"SetRfidCardsReadingStatusString", [](cDatabase& s) { return s.SetRfidCardsReadingStatusString("success"); },
         {IDatabase::UPID_RfidReadingUpdate}, Mode::Always, ": RFID Cards Reading Status is changed to :  \"success\""},
        {"SetChargingHistoryString", [](cDatabase& s) { return s.SetChargingHistoryString("[]"); }, {}, Mode::None,
         ": Charging History is changed to :  \"[]\""},
        {"SetChargingLifetimeStats", [](cDatabase& s) { return s.SetChargingLifetimeStats("{}"); }, {}, Mode::None,
         ": Charging Lifetime Status is changed to :  \"{}\""},
        {"SetChargingDirectAuthorizationState", [](cDatabase& s) { return s.SetChargingDirectAuthorizationState(2); },
         {}, Mode::None, ": Charging Direct Authorization Status is changed to :  2"},
        {"SetRelaisSwitchEnabled", [](cDatabase& s) { return s.SetRelaisSwitchEnabled(true); },
         {IDatabase::UPID_RelaisSwitchEnabledUpdate}, Mode::OnChange, ": Relais Switch Status are changed to :  true"},
        {"SetRelaisSwitchPhaseMode", [](cDatabase& s) { return s.SetRelaisSwitchPhaseMode(1); }, {}, Mode::None,
         nullptr},
        {"SetRelaisSwitchState", [](cDatabase& s) { return s.SetRelaisSwitchState("{}"); },
         {IDatabase::UPID_RelaisSwitchStateUpdate}, Mode::OnChange, ": Relais Switch Status is changed to :  \"{}\""},
        {"SetDipSwitch", [](cDatabase& s) { return s.SetDipSwitch(false); }, {}, Mode::None, nullptr},
        {"SetChargingPhaseTypeSelected", [](cDatabase& s) { return s.SetChargingPhaseTypeSelected("threePhases"); },
         {}, Mode::None, ": Charging Phase Type Selected is changed to :  \"threePhases\""},
        {"SetRotarySwitch", [](cDatabase& s) { return s.SetRotarySwitch(false); }, {}, Mode::None, nullptr},
        {"SetChargingMaxCurrentPerPhaseSelected", [](cDatabase& s) { return s.SetChargingMaxCurrentPerPhaseSelected(11); },
         {}, Mode::None, ": Charging Max Current is changed to :  11"},
        {"SetPvOptimizationMode", [](cDatabase& s) { return s.SetPvOptimizationMode(1); },
         {IDatabase::UPID_PvOptimizationModeUpdate}, Mode::OnChange, ": PV Optimization mode changed to  1"},
        {"SetConnectedCarDetails", [](cDatabase& s) { return s.SetConnectedCarDetails(R"({"brand":"B"})"); },
         {IDatabase::UPID_pluggedVehicleUpdate}, Mode::OnChange,
         " Connected Car Details changed to  \"{\\\"brand\\\":\\\"B\\\"}\"",
         "virtual bool cDatabase::SetConnectedCarDetails(QString)"},
        {"SetConnectedCarWhitelistItem", [](cDatabase& s) { return s.SetConnectedCarWhitelistItem(R"({"id":3})"); },
         {IDatabase::UPID_pluggedVehicleUpdate}, Mode::OnChange,
         " Connected Car White list Item changed to  \"{\\\"id\\\":3}\"",
         "virtual bool cDatabase::SetConnectedCarWhitelistItem(QString)"},
        {"SetV2GEnabled", [](cDatabase& s) { return s.SetV2GEnabled(true); }, {IDatabase::UPID_V2gEnabledUpdate},
         Mode::OnChange, ": V2G Enabled changed to  true"},
        {"SetCountryCodeListDefaults", [](cDatabase& s) { return s.SetCountryCodeListDefaults("[]"); },
         {IDatabase::UPID_V2gCountryCodeListUpdated}, Mode::OnChange, ": Country code list changed to  \"[]\""},
        {"SetV2GCountryInfo", [](cDatabase& s) { return s.SetV2GCountryInfo("AT"); }, {}, Mode::None,
         ": Country Info changed to  \"AT\""},
        {"SetV2GGridConfiguration", [](cDatabase& s) { return s.SetV2GGridConfiguration("{}"); },
         {IDatabase::UPID_V2gConfigurationUpdated}, Mode::OnChange, ": V2G grid configuration changed to  \"{}\""},
        {"SetV2gGridRegulationsSettings", [](cDatabase& s) { return s.SetV2gGridRegulationsSettings("{}"); },
         {IDatabase::UPID_GridRegulationSettingsUpdated}, Mode::OnChange, ": V2G grid regulations changed to  \"{}\""},
    };
    return cases;
}

// Runs each row on its own store with two equal calls: the first meets the default and counts as a
// change, the second meets the value just stored. A new setter is covered by adding a row to the
// table.
TEST(StoreCharging, SettersReturnEmitAndLogByTheirRule)
{
    // The expected lines are info messages; with that level off there would be none to count.
    setServiceInfo(true);
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.name);
        // A new store for each row keeps one setter's value from turning the next row's first call
        // into an unchanged one. SetChargingLimits and SetChargingMaxCurrent, for example, write
        // to the same limits.
        cDatabase store;
        Emitted emitted(store);
        // Starts after the store is built, so the captured lines come from the two setter calls
        // and not from the construction.
        stationtest::LogCapture log;
        const bool first = c.set(store);
        // An announcing setter may return false and still emit, as SetRfidCardsReadingStatusString
        // does in the next test, so its result says nothing about the rule checked here.
        if (c.mode != Mode::Always)
            EXPECT_TRUE(first);
        // Compares number and order as well: SetVehicleList has to give UPID_VehicleListUpdate and
        // then UPID_vehicleUpdate, and a swapped pair fails.
        EXPECT_EQ(emitted.ids, c.mode == Mode::None ? QList<Id>() : c.ids);

        // Without this the ids of the first call would be counted again for the second one.
        emitted.ids.clear();
        const bool second = c.set(store);
        if (c.mode != Mode::Always)
            EXPECT_FALSE(second);
        EXPECT_EQ(emitted.ids, c.mode == Mode::Always ? c.ids : QList<Id>());

        // One line per call, changed or not, in the operation's form.
        const QString name = QString::fromLatin1(c.name);
        // For a row without a text the test makes sure that no line names the operation, in either
        // form: the signature form contains "cDatabase::" and the name, the plain form starts with
        // the name and a space.
        if (!c.log) {
            for (const QString& line : log.lines(QtInfoMsg))
                EXPECT_FALSE(line.contains(QLatin1String("cDatabase::") + name) || line.startsWith(name + ' '))
                    << qPrintable(line);
            continue;
        }
        const QString text = QString::fromLatin1(c.log);
        // SetFreeCharging, for example, gives "SetFreeCharging : freeCharging is changed to :
        // false". In form B the signature replaces the name; the texts for the connected car begin
        // with a space of their own, so two spaces follow the signature there.
        const QString expected = (c.formB ? QString::fromLatin1(c.formB) : name) + ' ' + text;
        // Only exact matches are counted, so other info lines written during the calls do no harm.
        int lines = 0;
        for (const QString& line : log.lines(QtInfoMsg)) {
            if (line == expected)
                ++lines;
        }
        // Two calls, two lines: a setter that logged only on a change would give one.
        EXPECT_EQ(lines, 2) << qPrintable(log.dump());
    }
}

// Covers what the table's two equal calls cannot show: refused values, a stored value that is not
// announced, and limits shared between several setters. The steps run on one store, so the
// recorder is cleared where a step must not see earlier ids.
TEST(StoreCharging, SettersWithoutChangeDetectionOrWithTheirOwnRules)
{
    cDatabase store;
    Emitted emitted(store);
    // The reading state is announced even when it stays, and when it is refused.
    EXPECT_FALSE(store.SetRfidCardsReadingStatusString("idle"));
    // "reading" is not taken over: the JSON below still shows "idle". The call announces all the
    // same, which makes two ids for two calls that both return false.
    EXPECT_FALSE(store.SetRfidCardsReadingStatusString("reading"));
    EXPECT_EQ(emitted.ids, (QList<Id>{IDatabase::UPID_RfidReadingUpdate, IDatabase::UPID_RfidReadingUpdate}));
    EXPECT_EQ(store.GetRfidReadingUpdateStatusJson(), object(R"({"state":"idle","progress":0})"));

    // The relay mode takes 1 and 2 only.
    EXPECT_FALSE(store.SetRelaisSwitchPhaseMode(3));
    // This value would be -1 in a signed 32-bit integer; it has to be refused just like 3.
    EXPECT_FALSE(store.SetRelaisSwitchPhaseMode(0xffffffffu));
    // 2 is the default of a fresh store, so the two refused calls have left the mode alone.
    EXPECT_EQ(store.GetRelaisSwitchPhaseMode(), 2);
    EXPECT_TRUE(store.SetRelaisSwitchPhaseMode(1));
    EXPECT_EQ(store.GetRelaisSwitchPhaseMode(), 1);

    // A new curve is stored without a word to the clients.
    emitted.ids.clear();
    // True reports the change to the caller although nothing is emitted, the same rule as
    // Mode::None in the table.
    EXPECT_TRUE(store.SetChargingCurve(R"({"sessionId":1,"startTime":"t","curvePoints":[]})"));
    EXPECT_TRUE(emitted.ids.isEmpty());
    EXPECT_EQ(store.GetChargingCurveJson(), object(R"({"sessionId":1,"startTime":"t","curvePoints":[]})"));

    // The reserved operation touches nothing.
    store.SetChargingReserved(42);
    EXPECT_TRUE(emitted.ids.isEmpty());

    // Unchanged limits emit nothing even when set through the other setters.
    store.SetChargingLimits(16, 11000.0);
    // The call above may announce its new limits; from here on an id would mean that an unchanged
    // value was taken for a change.
    emitted.ids.clear();
    // The two powers differ by 0.000000001, which a double near 11000 can still tell apart. A
    // plain comparison would see a change and emit, so the store has to compare powers with a
    // tolerance.
    EXPECT_FALSE(store.SetChargingMaxPower(11000.000000001));
    EXPECT_FALSE(store.SetChargingMaxCurrent(16));
    EXPECT_FALSE(store.SetChargingLimits(16, 11000.0));
    EXPECT_TRUE(emitted.ids.isEmpty());
    // The combined setter and the two single ones work on the same pair of values. The current can
    // also be read alone, then under the key "value".
    EXPECT_EQ(store.GetChargingLimitsJson(), object(R"({"maxCurrent":16,"maxPower":11000})"));
    EXPECT_EQ(store.GetChargingMaxCurrentJson(), object(R"({"value":16})"));
}

// Pins what a store answers before any setter has run. The setter table depends on these values:
// if a default changes to the value a row sets, that row's first call is no longer a change.
TEST(StoreCharging, FreshStoreDefaults)
{
    cDatabase store;
    EXPECT_EQ(store.GetFreeChargingJson(), object(R"({"enabled":true})"));
    EXPECT_TRUE(store.GetFreeCharging().enabled);
    EXPECT_FALSE(store.GetOcppStartRemoteChargingStatus().enabled);
    EXPECT_EQ(store.GetVehicleConnectionTimeoutJson(), object(R"({"timeout":45})"));
    EXPECT_EQ(store.GetVehicleConnectionTimeout().timeout, 45);
    EXPECT_EQ(store.GetRelaisSwitchPhaseMode(), 2);
    EXPECT_EQ(store.GetChargingPhaseTypeSelectedJson(), object(R"({"value":"onePhase"})"));
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseSelectedJson(), object(R"({"value":"max6A"})"));
    // Both switches start as true, which is why their table rows pass false.
    EXPECT_TRUE(store.GetDipSwitch());
    EXPECT_TRUE(store.GetRotarySwitch());
    EXPECT_EQ(store.GetChargingPhaseTypeList().size(), 2);
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseList().size(), 10);
    // The setter takes a number, the getter gives a text; this is the text before a state was set.
    EXPECT_EQ(store.GetActualChargingState(), "Unplugged");
    EXPECT_EQ(store.GetChargingDirectAuthorizationStateJson(), object(R"({"value":"allowed"})"));
    // The card list is wrapped in an object under its own key, also when it is empty, while the
    // trouble codes below come as a bare array.
    EXPECT_EQ(store.GetRfidCardsListJson(), object(R"({"RfidCardsList":[]})"));
    EXPECT_EQ(store.GetErrorListJson(), QJsonArray());
    // With neither car text set the result is an empty object.
    EXPECT_EQ(store.GetConnectedCarDetailsJson(), QJsonObject());
    EXPECT_EQ(store.GetPvOptimizationModeJson(), object(R"({"value":"noPV"})"));
    EXPECT_EQ(store.GetV2GEnabledJson(), object(R"({"enabled":false})"));
    EXPECT_EQ(store.GetRelaisSwitchEnabledJson(), object(R"({"enabled":false})"));
    // The event names do not share one ending: the first three end in "Update", the last four in
    // "Updated". They are compared letter by letter, so making them uniform would fail here.
    EXPECT_EQ(store.GetRelaisSwitchEnabledEventName(), "relaisSwitchEnabledUpdate");
    EXPECT_EQ(store.GetPvOptimizationModeEventName(), "pvOptimizationModeUpdate");
    EXPECT_EQ(store.GetV2GEnabledEventName(), "v2gEnabledUpdate");
    EXPECT_EQ(store.GetV2GCountryListEventName(), "v2gCountryListUpdated");
    EXPECT_EQ(store.GetV2GConfigurationEventName(), "v2gConfigurationUpdated");
    EXPECT_EQ(store.GetV2gGridRegulationsSettingsEventName(), "v2gGridRegulationsSettingsUpdated");
    EXPECT_EQ(store.GetV2gGridRegulationsAvailableEventName(), "v2gGridRegulationsAvailableUpdated");
}

// Reads the values back through the getters, which parse, wrap or translate what was stored. One
// store serves the whole test, and some steps build on the one before, such as the two car texts.
TEST(StoreCharging, GettersReadWhatTheSettersStored)
{
    cDatabase store;
    store.SetChargingRestrictions(R"(["pv","schedule"])");
    EXPECT_EQ(store.GetChargingRestrictions(), QJsonArray({"pv", "schedule"}));
    // The text is stored although it is no array. The getter then returns an empty array, not the
    // earlier ["pv","schedule"].
    store.SetChargingRestrictions(R"({"not":"array"})");
    EXPECT_EQ(store.GetChargingRestrictions(), QJsonArray());

    store.SetVehicleList(R"([{"id":1}])");
    EXPECT_EQ(store.GetVehicleList().size(), 1);
    store.SetRfidCardsList(R"([{"id":"1"},{"id":"2"}])");
    EXPECT_EQ(store.GetRfidCardsListJson().value("RfidCardsList").toArray().size(), 2);
    store.SetCountryCodeListDefaults(R"([{"code":"AT"}])");
    EXPECT_EQ(store.GetCountryCodeListDefaults().size(), 1);

    store.SetConnectedCarDetails(R"({"brand":"B","model":"M"})");
    EXPECT_EQ(store.GetConnectedCarDetailsJson(), object(R"({"brand":"B","model":"M"})"));
    store.SetConnectedCarWhitelistItem(R"({"id":3,"brand":"W"})");
    // Once a whitelist item is set it replaces the details as a whole: the model "M" set above is
    // gone and the brand is "W". The numeric id 3 comes out as the string "3".
    EXPECT_EQ(store.GetConnectedCarDetailsJson(), object(R"({"id":"3","brand":"W"})"));

    store.SetChargingMaxCurrentPerPhaseSelected(16);
    // The setter accepts a code without a name, and the getter answers it with a fixed text. Codes
    // are not amperes: 15 stands for "max32A" below, and 16 has no name.
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseSelectedJson(), object(R"({"value":"InvalidInput"})"));
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseCode("max32A"), 15);
    // There is no "max12A" in the list; 255 is the answer for an unknown text.
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseCode("max12A"), 255);

    EXPECT_TRUE(store.IsRelaisSwitchPhaseModeText("threePhase"));
    // The relay mode is spelled in the singular, unlike the "threePhases" that the table passes to
    // SetChargingPhaseTypeSelected; the two texts cannot be exchanged.
    EXPECT_FALSE(store.IsRelaisSwitchPhaseModeText("threePhases"));
    EXPECT_TRUE(store.IsRelaisSwitchAutomaticText("automatic"));
    // For the relay mode 255 is the code of the valid text "automatic" and 0 marks an unknown one.
    // For the current per phase above, 255 marks the unknown text, so a caller cannot use one
    // check for both.
    EXPECT_EQ(store.GetRelaisSwitchPhaseModeCode("automatic"), 255);
    EXPECT_EQ(store.GetRelaisSwitchPhaseModeCode("nonsense"), 0);
    EXPECT_TRUE(store.IsPvOptimizationModeText("pvOnly"));
    // Upper and lower case count.
    EXPECT_FALSE(store.IsPvOptimizationModeText("PVONLY"));

    // "denied" is set first because "allowed" is also the default: setting 1 on a fresh store
    // would pass even if the setter did nothing.
    store.SetChargingDirectAuthorizationState(2);
    EXPECT_EQ(store.GetChargingDirectAuthorizationStateJson(), object(R"({"value":"denied"})"));
    store.SetChargingDirectAuthorizationState(1);
    EXPECT_EQ(store.GetChargingDirectAuthorizationStateJson(), object(R"({"value":"allowed"})"));

    store.SetV2GCountryInfo("AT");
    // The country is stored as plain text and wrapped by the getter, whereas the grid
    // configuration and the regulations below come back as the very text that was set.
    EXPECT_EQ(store.GetV2GCountryInfoJson(), object(R"({"country":"AT"})"));
    store.SetV2GGridConfiguration(R"({"p":1})");
    EXPECT_EQ(store.GetV2GGridConfiguration(), R"({"p":1})");
    store.SetV2gGridRegulationsSettings(R"({"r":1})");
    EXPECT_EQ(store.GetV2gGridRegulationsSettings(), R"({"r":1})");

    const QDateTime when(QDate(2024, 1, 31), QTime(13, 5, 9), Qt::LocalTime);
    store.SetErrorList({cError(46, cError::passive, 4, when), cError(1, cError::active, 9, {})});
    EXPECT_EQ(store.GetErrorList().size(), 2);
    // The code is written in lower-case hexadecimal without padding, 46 as "0x2e" and 1 as "0x1".
    // Category 4 becomes "fatalSafety", while 9 has no name and becomes "Unknown". An entry
    // without a time gets an empty timestamp. The order of the list is kept.
    EXPECT_EQ(store.GetErrorListJson(),
              QJsonDocument::fromJson(R"([{"dtc":"0x2e","status":"passive","category":"fatalSafety","timestamp":"2024-01-31T13:05:09Z"},)"
                                      R"({"dtc":"0x1","status":"active","category":"Unknown","timestamp":""}])")
                  .array());

    stationtest::LogCapture log;
    store.SetChargingHistoryString(R"({"history":[]})");
    EXPECT_EQ(store.GetChargingHistory(), QJsonArray());
    EXPECT_EQ(store.GetChargingHistory(), QJsonArray());
    // Two reads, two lines: the text is checked again on each read, and the result of a failed
    // read is not remembered.
    EXPECT_EQ(log.count("[cChargingHistory]  charging History json array is not object"), 2);
    store.SetChargingLifetimeStats(R"({"totalEnergy":12.5})");
    store.SetChargingCurvePoint(R"({"curvePoints":[{"powerL1":1}]})");
    // The getter takes the entry out of "curvePoints" and returns it without the wrapper.
    EXPECT_EQ(store.GetChargingCurvePointJson(), object(R"({"powerL1":1})"));
    store.SetLastStartedSession("[]");
    // An array where an object is expected is stored, but reads as an empty object and leaves a
    // line in the log.
    EXPECT_EQ(store.GetLastStartedSessionJson(), QJsonObject());
    EXPECT_TRUE(log.contains("[cLastStartedSession] Last started session json is not object"));
    store.SetChargingUserLimitCurrent(12);
    store.SetChargingUserLimitPower(2.5);
    EXPECT_EQ(store.GetChargingUserLimitCurrentJson(), object(R"({"value":12})"));
    EXPECT_EQ(store.GetChargingUserLimitPowerJson(), object(R"({"value":2.5})"));
    store.SetRelaisSwitchState(R"({"state":"on"})");
    EXPECT_EQ(store.GetRelaisSwitchStateJson(), object(R"({"state":"on"})"));
    // Sets the id, the short name and the uuid of one card; the three getters below each show a
    // different part of it. The empty id still appears for a known card, while the other two give
    // the uuid alone.
    store.SetRfidCardParamString("", "Blue", "04A1", 0);
    EXPECT_EQ(store.GetRfidCardLastReadJson(), object(R"({"uuid":"04A1"})"));
    EXPECT_EQ(store.GetRfidReadingKnownJson(), object(R"({"uuid":"04A1","id":"","shortName":"Blue"})"));
    EXPECT_EQ(store.GetRfidReadingUnknownJson(), object(R"({"uuid":"04A1"})"));
}

// A reader may keep a list while the store goes on to newer ones. The copy is taken between two
// settings and examined after the store's list has been replaced twice with other contents.
TEST(StoreCharging, AReaderCopyOfTheTroubleCodesOutlivesTheirReplacement)
{
    cDatabase store;
    Emitted emitted(store);
    store.SetErrorList({cError(46, cError::passive, 4, {}), cError(47, cError::active, 2, {})});
    const tErrorList held = store.GetErrorList();
    store.SetErrorList({});
    store.SetErrorList({cError(1, cError::active, 1, {})});
    // The same list again still announces.
    store.SetErrorList(store.GetErrorList());
    // Four SetErrorList calls give four ids, the last one for a list equal to the stored one. The
    // ids go through a QVector, which can be built from a count and a value.
    EXPECT_EQ(emitted.ids, QList<Id>(QVector<Id>(4, IDatabase::UPID_ErrorStatus).toList()));
    // Stops the test on a wrong size, since the next lines index both entries.
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].json().value("dtc"), "0x2e");
    EXPECT_EQ(held[1].json().value("category"), "critical");
    EXPECT_EQ(store.GetErrorListJson().size(), 1);
}

// Setters run on a worker thread while the listener lives in the main thread, so the ids travel as
// queued events. They have to arrive there complete and in the order of the calls.
TEST(StoreCharging, WorkerThreadSettersReachAQueuedListenerInOrder)
{
    cDatabase store;
    QList<Id> received;
    QObject listener;
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &listener,
                     [&](Id id) {
                         // The listener's thread decides where a queued slot runs. Because the
                         // slot runs in the main thread, the list needs no lock although the
                         // emissions come from the worker.
                         EXPECT_EQ(QThread::currentThread(), listener.thread());
                         received.append(id);
                     },
                     Qt::QueuedConnection);
    std::unique_ptr<QThread> worker(QThread::create([&] {
        store.SetChargingRestrictions("[1]");
        store.SetVehicleList("[2]");
        store.SetVehicleList("[2]"); // unchanged: nothing
        // This setter announces whatever the value is, so the default one will do.
        store.SetFreeCharging({});
    }));
    worker->start();
    // The main thread is blocked here and delivers nothing; the ids collect in its event queue
    // until the next wait lets events through.
    ASSERT_TRUE(worker->wait(5000));
    // Two ids for the restrictions, two for the first vehicle list, none for the repeated one and
    // one for free charging make five. Waiting for at least five rather than exactly five leaves a
    // surplus id to the comparison below, which then shows the whole list.
    ASSERT_TRUE(stationtest::waitFor([&] { return received.size() >= 5; }, 5000)) << received.size();
    EXPECT_EQ(received, (QList<Id>{IDatabase::UPID_ChargingRestrictionsUpdate, IDatabase::UPID_ChargingStateUpdate,
                                   IDatabase::UPID_VehicleListUpdate, IDatabase::UPID_vehicleUpdate,
                                   IDatabase::UPID_FreeChargingUpdate}));
}

} // namespace
