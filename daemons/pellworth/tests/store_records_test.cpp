// The charging-side records of the store on their own: change detection, JSON forms through the
// shared records, and the exact warnings of each refused text.

#include "store/CarRecords.h"
#include "store/ChargingRecords.h"
#include "store/ErrorRecords.h"
#include "store/OcppRecords.h"
#include "store/PhaseRecords.h"
#include "store/RecordPattern.h"
#include "store/RfidRecords.h"

#include <stationtest/LogCapture.h>

#include <logwell/DLT_Logs.h>

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace records_test {

QJsonObject object(const char* text) { return QJsonDocument::fromJson(text).object(); }
QJsonArray array(const char* text) { return QJsonDocument::fromJson(text).array(); }
QString dump(const QJsonObject& json) { return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)); }

// One warning line per read, exactly the text given (or none).
void expectWarning(stationtest::LogCapture& log, const char* warning)
{
    const QStringList lines = log.lines(QtWarningMsg);
    if (!warning) {
        EXPECT_TRUE(lines.isEmpty()) << qPrintable(log.dump());
    } else {
        ASSERT_EQ(lines.size(), 1) << qPrintable(log.dump());
        EXPECT_EQ(lines[0], QString::fromLatin1(warning));
    }
    log.clear();
}

void setServiceInfo(bool enabled) { const_cast<QLoggingCategory&>(svc()).setEnabled(QtInfoMsg, enabled); }

TEST(ChargingRecords, StateTextsAndOutOfRange)
{
    const std::pair<int, const char*> cases[] = {{0, "Unplugged"}, {1, "Authorizing"}, {2, "Error"},
                                                 {3, "VehicleConnected"}, {4, "Paused"}, {5, "Charging"},
                                                 {6, "ChargingComplete"}, {7, ""}, {-1, ""}};
    cChargingState state;
    EXPECT_FALSE(state.setState(0));
    for (const auto& [code, text] : cases) {
        state.setState(code);
        EXPECT_EQ(state.stateJson(), QJsonObject({{"value", QString::fromLatin1(text)}})) << code;
    }
}

TEST(ChargingRecords, LifetimeStatisticsThroughTheSharedRecord)
{
    struct Case
    {
        const char* text;
        const char* expected;
        const char* warning;
    };
    const int fractional = QJsonValue(3600.7).toInt(0);
    const QByteArray fractionalResult = "{\"totalEnergy\":12.5,\"totalChargingTime\":" + QByteArray::number(fractional) + "}";
    const Case cases[] = {
        {R"({"totalEnergy": 12.5, "totalChargingTime": 3600})", R"({"totalEnergy":12.5,"totalChargingTime":3600})", nullptr},
        {R"({"totalEnergy": 12.5, "totalChargingTime": 3600.7})", fractionalResult.constData(), nullptr},
        {R"({"totalEnergy": 3})", R"({"totalEnergy":3,"totalChargingTime":0})", nullptr},
        {R"({"totalEnergy": 3, "totalChargingTime": "long"})", R"({"totalEnergy":3,"totalChargingTime":0})", nullptr},
        {R"({"totalChargingTime": 3600})", "{}", "[cChargingState] Charging lifetimeStats json cannot be deserialized"},
        {R"({"totalEnergy": "12.5", "totalChargingTime": 1})", "{}",
         "[cChargingState] Charging lifetimeStats json cannot be deserialized"},
        {"", "{}", "[cChargingState] Charging lifetimeStats json is invalid"},
        {"{not json", "{}", "[cChargingState] Charging lifetimeStats json is invalid"},
        {"[1]", "{}", "[cChargingState] Charging lifetimeStats json is not object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cChargingState state;
        state.setLifetimeStatistics(QString::fromUtf8(c.text));
        stationtest::LogCapture log;
        EXPECT_EQ(state.lifetimeStatisticsJson(), object(c.expected));
        expectWarning(log, c.warning);
        // The stored text stays: the next read warns again.
        state.lifetimeStatisticsJson();
        expectWarning(log, c.warning);
    }
}

TEST(ChargingRecords, LimitsCompareDoublesFuzzily)
{
    cChargingLimits limits;
    EXPECT_TRUE(limits.setMaxPower(1e-20));
    EXPECT_TRUE(limits.setMaxPower(11000.0));
    EXPECT_FALSE(limits.setMaxPower(11000.000000001));
    EXPECT_TRUE(limits.setMaxCurrent(16));
    EXPECT_FALSE(limits.setMaxCurrent(16));
    // Unchanged current, changed power: a change.
    EXPECT_TRUE(limits.setLimits(16, 7400.0));
    EXPECT_FALSE(limits.setLimits(16, 7400.0));
    EXPECT_TRUE(limits.setLimits(32, 7400.0));
    EXPECT_EQ(limits.limitsJson(), QJsonObject({{"maxCurrent", 32}, {"maxPower", 7400.0}}));
    EXPECT_EQ(limits.maxCurrentJson(), QJsonObject({{"value", 32}}));
    EXPECT_TRUE(limits.setUserLimitPower(0.5));
    EXPECT_FALSE(limits.setUserLimitPower(0.5));
    EXPECT_TRUE(limits.setUserLimitPower(0.0));
    EXPECT_FALSE(limits.setUserLimitPower(0.0));
    EXPECT_TRUE(limits.setUserLimitCurrent(10));
    EXPECT_EQ(limits.userLimitCurrentJson(), QJsonObject({{"value", 10}}));
    EXPECT_EQ(limits.userLimitPowerJson(), QJsonObject({{"value", 0.0}}));
}

TEST(ChargingRecords, CurvePointIsTheLastElementWithDoublePowers)
{
    struct Case
    {
        const char* text;
        const char* expected;
        bool warns;
    };
    const Case cases[] = {
        {R"({"curvePoints":[{"powerL1":1},{"time":"t","powerL1":2300,"powerL2":2.5,"unit":"W"}]})",
         R"({"time":"t","powerL1":2300,"powerL2":2.5,"unit":"W"})", false},
        {R"({"curvePoints":[{"powerL1":"high","powerL3":7}]})", R"({"powerL1":"high","powerL3":7})", false},
        {R"({"curvePoints":[]})", "{}", false},
        {R"({"curvePoints":[{"a":1}, 5]})", "{}", false},
        {R"({"curvePoints":{"powerL1":1}})", "{}", false},
        {R"({"sessionId":1})", "{}", false},
        {"[]", "{}", true},
        {"", "{}", true},
        {"nonsense", "{}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cChargingCurve curve;
        curve.setPoint(QString::fromUtf8(c.text));
        stationtest::LogCapture log;
        const QJsonObject point = curve.pointJson();
        EXPECT_EQ(point, object(c.expected)) << qPrintable(dump(point));
        expectWarning(log, c.warns ? "[cChargingCurve] ChargingCurvePointJson is not an object or NULL" : nullptr);
        // Only present phases come back: none is added.
        if (point.contains("time"))
            EXPECT_FALSE(point.contains("powerL3"));
    }
}

TEST(ChargingRecords, CurveHistoryAndSessionThroughTheSharedRecords)
{
    cChargingCurve curve;
    curve.setCurve(R"({"sessionId": 7, "startTime": "2024-01-31T13:05:09Z", "curvePoints": [{"powerL1": 1}], "x": 1})");
    EXPECT_EQ(curve.curveJson(), object(R"({"sessionId":7,"startTime":"2024-01-31T13:05:09Z","curvePoints":[{"powerL1":1}]})"));

    const char* entry = R"({"id":"1","startDateTime":"s","energyConsumption":1.5,"authorizationCause":"a",)"
                        R"("duration":"d","brand":"b","model":"m","name":"n"})";
    struct Case
    {
        QByteArray text;
        QJsonArray expected;
        const char* warning;
    };
    const Case cases[] = {
        {QByteArray("[") + entry + "]", array((QByteArray("[") + entry + "]").constData()), nullptr},
        {"[]", {}, nullptr},
        {R"({"history": []})", {}, "[cChargingHistory]  charging History json array is not object"},
        {"", {}, "[cChargingHistory] charging History json array is invalid"},
        {R"([{"id": 1}])", {}, "[cChargingHistory] charging History json array cannot be deserialized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        cChargingHistory history;
        history.setHistory(QString::fromUtf8(c.text));
        stationtest::LogCapture log;
        EXPECT_EQ(history.historyJson(), c.expected);
        expectWarning(log, c.warning);
    }

    const std::pair<const char*, const char*> curves[] = {
        {"", "[cChargingCurve] Charging curve json is invalid"},
        {"[]", "[cChargingCurve] Charging curve json is not object"},
        {R"({"sessionId": 1})", "[cChargingCurve] Charging curve json cannot be deserialized"},
    };
    for (const auto& [text, warning] : curves) {
        cChargingCurve refused;
        refused.setCurve(QString::fromUtf8(text));
        stationtest::LogCapture log;
        EXPECT_EQ(refused.curveJson(), QJsonObject());
        expectWarning(log, warning);
    }

    const std::pair<const char*, const char*> sessions[] = {
        {"", "[cLastStartedSession] Last started session json is invalid"},
        {"[]", "[cLastStartedSession] Last started session json is not object"},
        {R"({"brand": "x"})", "[cLastStartedSession] Last started session json cannot be deserialized"},
    };
    for (const auto& [text, warning] : sessions) {
        cLastStartedSession session;
        session.setSession(QString::fromUtf8(text));
        stationtest::LogCapture log;
        EXPECT_EQ(session.sessionJson(), QJsonObject());
        expectWarning(log, warning);
    }
    cLastStartedSession session;
    session.setSession(R"({"startDateTime":"s","energyConsumption":2,"authorizationCause":"c","vehicleUri":"v",)"
                       R"("chargingRate":1,"latestSOC":10,"targetSOC":80,"remainingTime":"r",)"
                       R"("estimatedFinishingTime":"e","brand":"b","model":"m","name":"n","range":100,"extra":1})");
    const QJsonObject json = session.sessionJson();
    EXPECT_EQ(json.value("targetSOC"), 80);
    EXPECT_FALSE(json.contains("extra"));
}

TEST(ChargingRecords, TextsCompareExactly)
{
    cChargingRestrictions restrictions;
    EXPECT_FALSE(restrictions.setRestrictions(QString())); // null equals empty
    EXPECT_FALSE(restrictions.setRestrictions(QStringLiteral("")));
    EXPECT_TRUE(restrictions.setRestrictions(QStringLiteral("[\"a\"]")));
    EXPECT_TRUE(restrictions.setRestrictions(QStringLiteral("[\"A\"]")));
    EXPECT_FALSE(restrictions.setRestrictions(QStringLiteral("[\"A\"]")));
    EXPECT_EQ(restrictions.restrictions(), QStringLiteral("[\"A\"]"));
}

TEST(ChargingRecords, DirectAuthorization)
{
    cChargingDirectAuthorization authorization;
    EXPECT_EQ(authorization.json(), QJsonObject({{"value", "allowed"}}));
    EXPECT_TRUE(authorization.setDenied(true));
    EXPECT_FALSE(authorization.setDenied(true));
    EXPECT_EQ(authorization.json(), QJsonObject({{"value", "denied"}}));
}

TEST(RecordPattern, EnumKeysAreExactAndCaseSensitive)
{
    using Kind = cChargingDirectAuthorization::eChargingDirectAuthorizations;
    Kind stored = cChargingDirectAuthorization::unknown;
    EXPECT_FALSE(storerecord::changeToKey(stored, "unknown"));
    EXPECT_FALSE(storerecord::changeToKey(stored, "Denied"));
    EXPECT_FALSE(storerecord::changeToKey(stored, "denied "));
    EXPECT_FALSE(storerecord::changeToKey(stored, ""));
    EXPECT_EQ(stored, cChargingDirectAuthorization::unknown);
    EXPECT_TRUE(storerecord::changeToKey(stored, "denied"));
    EXPECT_EQ(stored, cChargingDirectAuthorization::denied);
    EXPECT_FALSE(storerecord::changeToKey(stored, "denied"));
    EXPECT_EQ(storerecord::keyText<Kind>(1), "allowed");
    EXPECT_EQ(storerecord::keyText<Kind>(3), "");
}

TEST(ErrorRecords, EntryJson)
{
    using pellworth::Errors::data::cError;
    const QDateTime local(QDate(2024, 1, 31), QTime(13, 5, 9), Qt::LocalTime);
    const QDateTime utc(QDate(2024, 1, 31), QTime(13, 5, 9), Qt::UTC);
    struct Case
    {
        cError entry;
        const char* expected;
    };
    const Case cases[] = {
        {cError(46, cError::passive, 4, local),
         R"({"dtc":"0x2e","status":"passive","category":"fatalSafety","timestamp":"2024-01-31T13:05:09Z"})"},
        {cError(255, cError::active, 1, utc),
         R"({"dtc":"0xff","status":"active","category":"fatalNonSafety","timestamp":"2024-01-31T13:05:09Z"})"},
        {cError(1, cError::active, 0, {}), R"({"dtc":"0x1","status":"active","category":"Unknown","timestamp":""})"},
        {cError(2, static_cast<cError::eErrorStatus>(7), 5, {}),
         R"({"dtc":"0x2","status":"","category":"Unknown","timestamp":""})"},
        {cError(), R"({"dtc":"0x0","status":"active","category":"nonCritical","timestamp":""})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entry.json(), object(c.expected)) << c.expected << " got " << qPrintable(dump(c.entry.json()));
    EXPECT_EQ(cError::categoryText(2), "critical");

    // The same trouble code whatever its state; copies carry the values, not the event name.
    const cError first(46, cError::active, 2, local);
    const cError copy(first);
    EXPECT_EQ(first, cError(46, cError::passive, 4, {}));
    EXPECT_NE(first, cError(47, cError::active, 2, local));
    EXPECT_EQ(first.eventName, "errorsUpdate");
    EXPECT_TRUE(copy.eventName.isEmpty());
    EXPECT_EQ(copy.json(), first.json());
}

TEST(OcppRecords, ConnectionJsonHidesThePassword)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"ServerUrl":"wss://csms.example/ocpp","OcppVersion":"","port":443})", "{}"},
        {R"({"OcppVersion":"1.6","port":443})", "{}"},
        {"", "{}"},
        {"[1]", "{}"},
        {R"({"ServerUrl":"wss://csms.example/ocpp","OcppVersion":"1.6","Password":"secret","CpId":"cp",)"
         R"("ResponseTimeoutInterval":30})",
         R"({"backendUrl":"wss://csms.example/ocpp","backendPort":0,"backendOcppVersion":"1.6",)"
         R"("backendTlsEnabled":false,"backendUsername":"","chargePointId":"cp","evseId":""})"},
        {R"({"ServerUrl":"u","OcppVersion":"2.0.1","port":443,"TlsEnabled":true,"Username":"me","EvseId":"1",)"
         R"("Password":"pw"})",
         R"({"backendUrl":"u","backendPort":443,"backendOcppVersion":"2.0.1","backendTlsEnabled":true,)"
         R"("backendUsername":"me","chargePointId":"","evseId":"1"})"},
    };
    for (const Case& c : cases) {
        cOcppStatus status;
        EXPECT_FALSE(status.setConnectionSettings(QString()));
        EXPECT_EQ(status.setConnectionSettings(QString::fromUtf8(c.text)), *c.text != 0);
        const QJsonObject json = status.connectionJson();
        EXPECT_EQ(json, object(c.expected)) << c.text;
        EXPECT_FALSE(dump(json).contains("Password", Qt::CaseInsensitive));
        EXPECT_FALSE(dump(json).contains("secret"));
    }
    cOcppStatus status;
    EXPECT_TRUE(status.setEnabled(true));
    EXPECT_FALSE(status.setEnabled(true));
    EXPECT_EQ(status.enabledJson(), QJsonObject({{"enabled", true}}));
    EXPECT_EQ(status.connectedJson(), QJsonObject({{"connected", false}}));
}

TEST(OcppRecords, OptionRecordsCopyTheValueOnly)
{
    pellworth::freeCharging::data::cChargingFreeCharging freeCharging;
    pellworth::remoteCharging::data::cOcppRemoteCharging remote;
    pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout timeout;
    EXPECT_EQ(freeCharging.json(), QJsonObject({{"enabled", true}}));
    EXPECT_EQ(remote.json(), QJsonObject({{"enabled", false}}));
    EXPECT_EQ(timeout.json(), QJsonObject({{"timeout", 45}}));
    EXPECT_EQ(freeCharging.eventName, "chargingFreeChargingUpdate");
    EXPECT_EQ(remote.eventName, "ocppRemoteStartChargingEnabledUpdate");
    EXPECT_EQ(timeout.eventName, "ocppVehicleConnectionTimeoutUpdate");

    freeCharging.enabled = false;
    timeout.timeout = 90;
    const auto freeCopy(freeCharging);
    const auto timeoutCopy(timeout);
    EXPECT_FALSE(freeCopy.enabled);
    EXPECT_EQ(timeoutCopy.timeout, 90);
    EXPECT_TRUE(freeCopy.eventName.isEmpty());
    EXPECT_TRUE(timeoutCopy.eventName.isEmpty());
    EXPECT_EQ(freeCopy.parent(), nullptr);
    // Assignment keeps the target's event name.
    pellworth::remoteCharging::data::cOcppRemoteCharging target;
    remote.enabled = true;
    target = remote;
    EXPECT_TRUE(target.enabled);
    EXPECT_EQ(target.eventName, "ocppRemoteStartChargingEnabledUpdate");
}

TEST(CarRecords, PluggedVehicle)
{
    struct Case
    {
        const char* name;
        const char* details;
        const char* whitelist;
        const char* expected;
        const char* logged;
    };
    const Case cases[] = {
        {"no car", "", R"({"id":3,"brand":"w"})", "{}", "No connected car."},
        {"not listed", R"({"brand":"B","model":"M","UserDefinedName":"","EVCCID":"0A"})", "",
         R"({"brand":"B","model":"M"})", "The connected car is not registered in the white list."},
        {"empty entry", R"({"brand":"B","UserDefinedName":"Mine"})", "{}", R"({"brand":"B","name":"Mine"})",
         "The connected car is not registered in the white list."},
        {"unparsable entry", R"({"model":"M"})", "{oops", R"({"model":"M"})",
         "The connected car is not registered in the white list."},
        {"listed", R"({"brand":"B","model":"M"})", R"({"id":3,"image":"img://1","brand":"W","model":""})",
         R"({"id":"3","imageUri":"img://1","brand":"W"})", "The connected car is already registered in the white list."},
        {"id as text", R"({"brand":"B"})", R"({"id":"3","brand":"W"})", R"({"id":"0","brand":"W"})",
         "The connected car is already registered in the white list."},
        {"fractional id", R"({"brand":"B"})", R"({"id":3.5,"image":7})", R"({"id":"0"})",
         "The connected car is already registered in the white list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cVehicles vehicles;
        vehicles.setConnectedCarDetails(QString::fromUtf8(c.details));
        vehicles.setWhitelistItem(QString::fromUtf8(c.whitelist));
        stationtest::LogCapture log;
        const QJsonObject json = vehicles.getConnectedCarDetailsOrWhitelistItemJson();
        EXPECT_EQ(json, object(c.expected)) << qPrintable(dump(json));
        EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1) << qPrintable(log.dump());
        EXPECT_TRUE(log.lines(QtInfoMsg).value(0).startsWith("getConnectedCarDetailsOrWhitelistItemJson"));
    }
}

TEST(CarRecords, V2GSettings)
{
    cV2GSettings settings;
    EXPECT_EQ(settings.enabledJson(), QJsonObject({{"enabled", false}}));
    EXPECT_TRUE(settings.setEnabled(true));
    EXPECT_FALSE(settings.setEnabled(true));
    EXPECT_TRUE(settings.setCountry("AT"));
    EXPECT_TRUE(settings.setCountry("at"));
    EXPECT_EQ(settings.countryJson(), QJsonObject({{"country", "at"}}));
    cV2GGridRegulations regulations;
    EXPECT_TRUE(regulations.setSettings("{}"));
    EXPECT_FALSE(regulations.setSettings("{}"));
    EXPECT_EQ(regulations.availableEventName, "v2gGridRegulationsAvailableUpdated");
}

TEST(PhaseRecords, MaxCurrentTableBothWays)
{
    const std::pair<int, const char*> table[] = {{6, "max6A"},   {7, "max8A"},   {8, "max10A"}, {9, "max13A"},
                                                 {10, "max15A"}, {11, "max16A"}, {12, "max20A"}, {13, "max25A"},
                                                 {14, "max30A"}, {15, "max32A"}};
    for (const auto& [code, name] : table) {
        EXPECT_EQ(cChargingPhases::maxCurrentCode(QString::fromLatin1(name)), code);
        EXPECT_EQ(cChargingPhases::maxCurrentName(code), QString::fromLatin1(name));
    }
    for (const char* other : {"max12A", "MAX6A", "", "6"})
        EXPECT_EQ(cChargingPhases::maxCurrentCode(QString::fromLatin1(other)), 255) << other;
    for (int code : {5, 16, 0, 255, -1})
        EXPECT_EQ(cChargingPhases::maxCurrentName(code), "InvalidInput") << code;

    cChargingPhases phases;
    EXPECT_EQ(phases.selectedMaxCurrentJson(), QJsonObject({{"value", "max6A"}}));
    EXPECT_TRUE(phases.setSelectedMaxCurrent(11));
    EXPECT_FALSE(phases.setSelectedMaxCurrent(11));
    EXPECT_EQ(phases.selectedMaxCurrentJson(), QJsonObject({{"value", "max16A"}}));
    EXPECT_TRUE(phases.setSelectedMaxCurrent(16));
    EXPECT_EQ(phases.selectedMaxCurrentJson(), QJsonObject({{"value", "InvalidInput"}}));
    EXPECT_FALSE(phases.setSelectedMaxCurrent(99));

    // The default lists, as the web client reads them.
    EXPECT_EQ(QJsonDocument::fromJson(phases.phaseTypes().toUtf8()).array(),
              array(R"([{"value":"onePhase"},{"value":"threePhases"}])"));
    const QJsonArray currents = QJsonDocument::fromJson(phases.maxCurrents().toUtf8()).array();
    ASSERT_EQ(currents.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(currents[i].toObject().value("value").toString(), QString::fromLatin1(table[i].second));
    EXPECT_EQ(phases.selectedPhaseTypeJson(), QJsonObject({{"value", "onePhase"}}));
    EXPECT_TRUE(phases.dipSwitch());
    EXPECT_TRUE(phases.rotarySwitch());
    EXPECT_TRUE(phases.setDipSwitch(false));
    EXPECT_FALSE(phases.setDipSwitch(false));
}

TEST(PhaseRecords, RelaisSwitch)
{
    cRelaisSwitchStatus relais;
    EXPECT_EQ(relais.phaseSwitchMode(), 2);
    EXPECT_FALSE(relais.setPhaseSwitchMode(3));
    EXPECT_FALSE(relais.setPhaseSwitchMode(0));
    EXPECT_FALSE(relais.setPhaseSwitchMode(2));
    EXPECT_EQ(relais.phaseSwitchMode(), 2);
    EXPECT_TRUE(relais.setPhaseSwitchMode(1));
    EXPECT_EQ(relais.phaseSwitchMode(), 1);

    const std::tuple<const char*, bool, int> modes[] = {
        {"onePhase", true, 1}, {"threePhase", true, 3}, {"automatic", true, 255},
        {"threePhases", false, 0}, {"Automatic", false, 0}, {"", false, 0}};
    for (const auto& [text, known, phases] : modes) {
        EXPECT_EQ(relais.hasModeText(QString::fromLatin1(text)), known) << text;
        EXPECT_EQ(relais.phasesOf(QString::fromLatin1(text)), phases) << text;
    }
    EXPECT_TRUE(relais.isAutomatic("automatic"));
    EXPECT_FALSE(relais.isAutomatic("Automatic"));

    for (const char* text : {"", "[1]", "{bad"}) {
        relais.setState(QString::fromLatin1(text));
        EXPECT_EQ(relais.stateJson(), QJsonObject()) << text;
    }
    relais.setState(R"({"phases":3})");
    EXPECT_EQ(relais.stateJson(), object(R"({"phases":3})"));
}

TEST(PhaseRecords, PvOptimizationMode)
{
    cPvOptimizationMode mode;
    stationtest::LogCapture log;
    EXPECT_EQ(mode.json(), QJsonObject({{"value", "noPV"}}));
    EXPECT_TRUE(mode.setMode(2));
    EXPECT_FALSE(mode.setMode(2));
    EXPECT_EQ(mode.json(), QJsonObject({{"value", "pvPlus"}}));
    EXPECT_TRUE(mode.setMode(3));
    EXPECT_EQ(mode.json(), QJsonObject({{"value", ""}}));
    EXPECT_EQ(mode.modeCode("pvPlus"), 2);
    EXPECT_EQ(mode.modeCode("pvOnly"), 1);
    EXPECT_EQ(mode.modeCode("PvPlus"), -1);
    EXPECT_TRUE(log.contains("setPvOptimizationMode _pvOptiMode 2")) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains("getPvOptimizationModeJson sPvOptiMode \"pvPlus\"")) << qPrintable(log.dump());
}

TEST(RfidRecords, ReadingStatusAcceptsFourTexts)
{
    setServiceInfo(true);
    cRfidCardsStatus cards;
    EXPECT_EQ(cards.getRfidReadingUpdateStatusJson(), QJsonObject({{"state", "idle"}, {"progress", 0}}));
    struct Step
    {
        const char* text;
        bool changed;
        const char* state;
        int progress;
    };
    const Step steps[] = {
        {"success", true, "success", 100},  {"success", false, "success", 100},
        {"reading", false, "success", 100}, {"error", false, "success", 100},
        {"Timeout", false, "success", 100}, {"timeout", true, "timeout", 0},
        {"detectedKnown", true, "detectedKnown", 100}, {"idle", true, "idle", 0},
        {"", false, "idle", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        stationtest::LogCapture log;
        EXPECT_EQ(cards.setRfidCardsReadingStatusString(QString::fromLatin1(s.text)), s.changed);
        EXPECT_EQ(cards.getRfidReadingUpdateStatusJson(),
                  QJsonObject({{"state", QString::fromLatin1(s.state)}, {"progress", s.progress}}));
        const QString svcName = QString::fromLatin1(svc().categoryName());
        EXPECT_TRUE(log.contains(svcName, QtInfoMsg, "cRfidCardsStatus::setRfidCardsReadingStatusString"));
        const bool refused = !s.changed && QByteArray(s.text) != s.state;
        EXPECT_EQ(log.contains(svcName, QtWarningMsg, "[cRfidCardsStatus] - set method has an invalid argument: "),
                  refused)
            << qPrintable(log.dump());
    }
}

TEST(RfidRecords, LastCardRead)
{
    cRfidCardsStatus cards;
    stationtest::LogCapture log;
    EXPECT_TRUE(cards.setRfidCardParamString("", "Blue", "04A1B2"));
    EXPECT_FALSE(cards.setRfidCardParamString("", "Blue", "04A1B2"));
    EXPECT_EQ(log.count("cRfidCardsStatus::setRfidCardParamString"), 2);
    EXPECT_EQ(cards.getRfidCardLastReadJson(), QJsonObject({{"uuid", "04A1B2"}}));
    EXPECT_EQ(cards.getRfidReadingknownJson(), QJsonObject({{"uuid", "04A1B2"}, {"id", ""}, {"shortName", "Blue"}}));
    EXPECT_EQ(cards.getRfidReadingUnknownJson(), QJsonObject({{"uuid", "04A1B2"}}));
    EXPECT_TRUE(cards.setRfidCardParamString("7", "Blue", "04A1B2"));
    EXPECT_EQ(cards.getRfidCardLastReadJson(), QJsonObject({{"uuid", "04A1B2"}, {"id", "7"}}));
    EXPECT_TRUE(log.contains("get the RFID card last read"));
}

} // namespace
