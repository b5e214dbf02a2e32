// What a strict OCPP 2.0.1 CSMS relies on in the station's smart-charging and device-model
// answers: every broken profile refused with its reason code, GetChargingProfiles answering
// exactly what its filter selects (EVSE and schedule ids as the CSMS set them), and requests
// over ItemsPerMessage refused with a CALLERROR. The SECC daemon is the peer fakes, which the
// test turns into a small stack: what the station hands over comes back as the published list.

#include "DrivenCsmsTest.h"

#include "clients/secc/SccDbusInterface.h"
#include "SeccFakes.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>
#include <functional>
#include <map>

using namespace cptest;

namespace {

const QString kScc = SccDbusInterface::staticInterfaceName();

class SmartChargingRules : public DrivenCsmsTest
{
protected:
    void SetUp() override
    {
        DrivenCsmsTest::SetUp();
        fakes = &profiletest::seccFakes();
        ASSERT_TRUE(profiletest::serveSecc(*fakes)) << qPrintable(fakes->lastError());
        held.clear();
    }

    void start()
    {
        DrivenCsmsTest::start();
        // Each test begins with the SECC daemon holding nothing.
        ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigCSOProfilesChanged"), {QString()}));
        ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigEMSProfilesChanged"), {QString()}));
        ASSERT_TRUE(stationtest::waitFor([&] { return cp->ProfileHandler().ProfileCount() == 0; }, 3000));
    }

    // An absolute profile of one schedule (id 70 + the profile's) at 16 A from a minute ago.
    static json profile(int id, const char* purpose, int stackLevel = 1)
    {
        const QString start = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODate);
        return {{"id", id},
                {"stackLevel", stackLevel},
                {"chargingProfilePurpose", purpose},
                {"chargingProfileKind", "Absolute"},
                {"chargingSchedule",
                 {{{"id", 70 + id},
                   {"startSchedule", start.toStdString()},
                   {"chargingRateUnit", "A"},
                   {"chargingSchedulePeriod", {{{"startPeriod", 0}, {"limit", 16}}}}}}}};
    }

    // SetChargingProfile; an accepted profile is taken into the fake stack as the station handed
    // it over, and the stack's CSO list published back.
    json set(int evseId, const json& chargingProfile)
    {
        const int before = fakes->callCount(kScc, QStringLiteral("addChargingProfile"));
        const json answer = call("SetChargingProfile", {{"evseId", evseId}, {"chargingProfile", chargingProfile}});
        if (answer.value("status", "") == "Accepted") {
            const QJsonArray calls = fakes->calls(kScc, QStringLiteral("addChargingProfile"));
            EXPECT_EQ(calls.size(), before + 1);
            const QString text = calls.last().toObject().value(QStringLiteral("args")).toArray().at(0).toString();
            const libsmartcharge::ChargingProfile taken(text);
            held[taken.id] = text;
            publish();
        }
        return answer;
    }

    void publish()
    {
        QStringList texts;
        for (const auto& [id, text] : held)
            texts << text;
        EXPECT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigCSOProfilesChanged"), {texts.join(QLatin1Char('$'))}));
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return cp->ProfileHandler().GetProfiles(3).size() == int(held.size()); }, 3000));
    }

    // A call the station must refuse with a CALLERROR: its code, empty when it answered instead.
    QString callError(const char* action, const json& params)
    {
        csms->write((identity + QLatin1Char(' ') + QLatin1String(action) + QLatin1Char(' ')).toUtf8()
                    + QByteArray::fromStdString(params.dump()));
        return line(QStringLiteral("ERROR %1 ").arg(QLatin1String(action))).section(QLatin1Char(' '), 2);
    }

    static inline standin::StandinClient* fakes = nullptr;
    std::map<int, QString> held; // the fake stack's CSO profiles by id
};

struct SetCase
{
    const char* name;
    int evseId;
    std::function<json()> profile;
    const char* status;
    const char* reasonCode = nullptr; // with Rejected
    const char* info = nullptr;       // the start of additionalInfo
};

TEST_F(SmartChargingRules, EveryBrokenProfileIsRejectedWithItsReason)
{
    start();
    auto& smart = cp->Model().SmartChargingCtrlr;
    ASSERT_TRUE(smart.RateUnit.SetValueFromString(QStringLiteral("A"), true));
    const auto bent = [](int id, const char* purpose, std::function<void(json&)> bend, int stackLevel = 1) {
        return [=] {
            json p = profile(id, purpose, stackLevel);
            bend(p);
            return p;
        };
    };
    const auto plain = [](int id, const char* purpose, int stackLevel = 1) {
        return [=] { return profile(id, purpose, stackLevel); };
    };
    const auto period = [](json& p) -> json& { return p["chargingSchedule"][0]["chargingSchedulePeriod"]; };
    const QString past = QDateTime::currentDateTimeUtc().addSecs(-10).toString(Qt::ISODate);
    const QString later = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    const QString sooner = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    const SetCase cases[] = {
        {"unknown EVSE", 2, plain(1, "TxDefaultProfile"), "Rejected", "UnknownEvse", "In Valid EVSE"},
        {"max profile on an EVSE", 1, plain(1, "ChargingStationMaxProfile"), "Rejected", "InvalidProfile",
         "A ChargingStationMaxProfile is set on EVSE 0, not on EVSE 1"},
        {"external constraints from the CSMS", 0, plain(1, "ChargingStationExternalConstraints"), "Rejected",
         "InvalidProfile", "ChargingStationExternalConstraints is not set by the CSMS"},
        {"TxProfile on the station", 0, plain(1, "TxProfile"), "Rejected", "InvalidProfile", "invalid EVSE Id"},
        {"TxProfile without a transaction", 1, plain(1, "TxProfile"), "Rejected", "TxNotFound", "invalid transaction Id"},
        {"first period later", 0, bent(1, "TxDefaultProfile", [&](json& p) { period(p)[0]["startPeriod"] = 60; }),
         "Rejected", "InvalidSchedule", "The first period of a schedule must start at 0, not at 60"},
        {"periods out of order", 0,
         bent(1, "TxDefaultProfile",
              [&](json& p) {
                  period(p).push_back({{"startPeriod", 600}, {"limit", 10}});
                  period(p).push_back({{"startPeriod", 300}, {"limit", 8}});
              }),
         "Rejected", "InvalidSchedule", "Invalid chronology of periodes in schedule"},
        {"limit with two decimals", 0, bent(1, "TxDefaultProfile", [&](json& p) { period(p)[0]["limit"] = 16.25; }),
         "Rejected", "InvalidValue", "The limit 16.25 at startPeriod 0"},
        {"negative limit", 0, bent(1, "TxDefaultProfile", [&](json& p) { period(p)[0]["limit"] = -6; }), "Rejected",
         "InvalidValue", "The limit -6 at startPeriod 0"},
        {"four phases", 0, bent(1, "TxDefaultProfile", [&](json& p) { period(p)[0]["numberPhases"] = 4; }), "Rejected",
         "InvalidValue", "numberPhases 4"},
        {"a phase to use without phase switching", 0,
         bent(1, "TxDefaultProfile",
              [&](json& p) {
                  period(p)[0]["numberPhases"] = 1;
                  period(p)[0]["phaseToUse"] = 2;
              }),
         "Rejected", "UnsupportedParam", "phaseToUse needs ACPhaseSwitchingSupported"},
        {"rate unit not offered", 0, bent(1, "TxDefaultProfile", [](json& p) { p["chargingSchedule"][0]["chargingRateUnit"] = "W"; }),
         "Rejected", "UnsupportedRateUnit", "period rate unit is not supported"},
        {"stack level above ProfileStackLevel", 0, plain(1, "TxDefaultProfile", 9), "Rejected", "InvalidStackLevel",
         "stack level exceeds the level specified in the SmartchargingCtrl"},
        {"validity over", 0, bent(1, "TxDefaultProfile", [&](json& p) { p["validTo"] = past.toStdString(); }), "Rejected",
         "InvalidValue", "Profile validity expired."},
        {"validity ends before it begins", 0,
         bent(1, "TxDefaultProfile",
              [&](json& p) {
                  p["validFrom"] = later.toStdString();
                  p["validTo"] = sooner.toStdString();
              }),
         "Rejected", "InvalidValue", "Profile validity ends before it begins."},
        {"absolute without its start", 0,
         bent(1, "TxDefaultProfile", [](json& p) { p["chargingSchedule"][0].erase("startSchedule"); }), "Rejected",
         "InvalidSchedule", "An absolute schedule must have a startSchedule timestamp"},
        // Taken, then each conflict with what the SECC daemon holds.
        {"first at its stack level", 0, plain(10, "TxDefaultProfile"), "Accepted"},
        {"another id at the same level and EVSE", 0, plain(11, "TxDefaultProfile"), "Rejected", "DuplicateProfile",
         "Stack level 1 of TxDefaultProfile on EVSE 0 is held by profile 10 for the same time"},
        {"the same level on the EVSE", 1, plain(11, "TxDefaultProfile"), "Accepted"},
        {"a held id for another purpose", 0, plain(10, "ChargingStationMaxProfile"), "Rejected", "DuplicateProfile",
         "Profile 10 is held as TxDefaultProfile on EVSE 0"},
        {"a held id on another EVSE", 1, plain(10, "TxDefaultProfile", 3), "Rejected", "DuplicateProfile",
         "Profile 10 is held as TxDefaultProfile on EVSE 0"},
        {"a held id replaced at another level", 0, plain(10, "TxDefaultProfile", 2), "Accepted"},
        {"the freed level for another id", 0, plain(12, "TxDefaultProfile"), "Accepted"},
        {"a max profile on the station", 0, plain(13, "ChargingStationMaxProfile", 0), "Accepted"},
    };
    int accepted = 0;
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = set(c.evseId, c.profile());
        EXPECT_EQ(answer["status"], c.status) << answer.dump();
        if (std::string(c.status) == "Accepted") {
            ++accepted;
            EXPECT_FALSE(answer.contains("statusInfo")) << answer.dump();
            continue;
        }
        EXPECT_EQ(answer["statusInfo"]["reasonCode"], c.reasonCode) << answer.dump();
        EXPECT_EQ(answer["statusInfo"].value("additionalInfo", std::string()).rfind(c.info, 0), 0u) << answer.dump();
    }
    // Only the accepted profiles reached the SECC daemon, each with the EVSE it was set on.
    const QJsonArray calls = fakes->calls(kScc, QStringLiteral("addChargingProfile"));
    ASSERT_EQ(calls.size(), accepted);
    EXPECT_EQ(libsmartcharge::ChargingProfile(calls[1].toObject().value(QStringLiteral("args")).toArray().at(0).toString()).evseId, 1);
    EXPECT_EQ(libsmartcharge::ChargingProfile(calls[3].toObject().value(QStringLiteral("args")).toArray().at(0).toString()).evseId, 0);

    // Refused by the SECC daemon after the station's own checks.
    fakes->replyWith(kScc, QStringLiteral("addChargingProfile"), {false});
    const json refused = set(0, profile(14, "TxDefaultProfile", 5));
    EXPECT_EQ(refused["status"], "Rejected");
    EXPECT_EQ(refused["statusInfo"]["reasonCode"], "InternalError") << refused.dump();
}

TEST_F(SmartChargingRules, ATxProfileOfTheRunningTransactionIsTakenOnItsEvse)
{
    start();
    ASSERT_TRUE(startPluggedTransaction(*hub, *cp));
    json p = profile(20, "TxProfile");
    p["transactionId"] = cp->Connector().GetTransactionId().toStdString();
    EXPECT_EQ(set(1, p)["status"], "Accepted");
    p["id"] = 21;
    const json clash = set(1, p);
    EXPECT_EQ(clash["status"], "Rejected");
    EXPECT_EQ(clash["statusInfo"]["reasonCode"], "DuplicateProfile") << clash.dump();
}

// A held profile whose validTo has passed is leaving the SECC daemon's stack: its level is free.
TEST_F(SmartChargingRules, AnExpiredHeldProfileLeavesItsStackLevelFree)
{
    start();
    ASSERT_EQ(set(0, profile(40, "TxDefaultProfile"))["status"], "Accepted");
    libsmartcharge::ChargingProfile expired(held.at(40));
    expired.validTo = QDateTime::currentDateTimeUtc().addSecs(-1);
    held[40] = QString(expired);
    publish();
    EXPECT_EQ(set(0, profile(41, "TxDefaultProfile"))["status"], "Accepted");
}

// A report as the CSMS received it: its source, EVSE and profile ids.
struct Report
{
    const char* source;
    int evseId;
    std::vector<int> ids;
};

struct FilterCase
{
    const char* name;
    json request; // without requestId
    std::vector<Report> reports; // empty: NoProfiles
};

TEST_F(SmartChargingRules, GetChargingProfilesReportsWhatTheFilterSelects)
{
    start();
    ASSERT_TRUE(startPluggedTransaction(*hub, *cp));
    // Set through the CSMS: a max profile on the station, a TxDefault on the station and one on
    // the EVSE, the transaction's own profile; an energy manager's profile beside them.
    ASSERT_EQ(set(0, profile(1, "ChargingStationMaxProfile", 0))["status"], "Accepted");
    ASSERT_EQ(set(0, profile(2, "TxDefaultProfile", 1))["status"], "Accepted");
    ASSERT_EQ(set(1, profile(3, "TxDefaultProfile", 2))["status"], "Accepted");
    json tx = profile(4, "TxProfile", 1);
    tx["transactionId"] = cp->Connector().GetTransactionId().toStdString();
    ASSERT_EQ(set(1, tx)["status"], "Accepted");
    libsmartcharge::ChargingProfile ems(held.begin()->second);
    ems.id = 21;
    ems.evseId = -1;
    ems.source = 0;
    ems.chargingProfilePurpose = libsmartcharge::ChargingProfilePurposeEnum::ChargingStationExternalConstraints;
    ems.chargingSchedule[0].id = 91;
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigEMSProfilesChanged"), {QString(ems)}));
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->ProfileHandler().ProfileCount() == 5; }, 3000));

    const FilterCase cases[] = {
        {"everything", {{"chargingProfile", json::object()}},
         {{"EMS", 0, {21}}, {"CSO", 0, {1, 2}}, {"CSO", 1, {3, 4}}}},
        {"one purpose", {{"chargingProfile", {{"chargingProfilePurpose", "TxDefaultProfile"}}}},
         {{"CSO", 0, {2}}, {"CSO", 1, {3}}}},
        {"the station only", {{"evseId", 0}, {"chargingProfile", json::object()}},
         {{"EMS", 0, {21}}, {"CSO", 0, {1, 2}}}},
        {"the EVSE only", {{"evseId", 1}, {"chargingProfile", json::object()}}, {{"CSO", 1, {3, 4}}}},
        {"a purpose the station does not hold", {{"evseId", 0}, {"chargingProfile", {{"chargingProfilePurpose", "TxProfile"}}}},
         {}},
        {"one stack level", {{"chargingProfile", {{"stackLevel", 2}}}}, {{"CSO", 1, {3}}}},
        {"profile ids", {{"chargingProfile", {{"chargingProfileId", {4, 99}}}}}, {{"CSO", 1, {4}}}},
        {"one source", {{"chargingProfile", {{"chargingLimitSource", {"EMS"}}}}}, {{"EMS", 0, {21}}}},
        {"a source named twice", {{"chargingProfile", {{"chargingLimitSource", {"CSO", "CSO"}}, {"stackLevel", 0}}}},
         {{"CSO", 0, {1}}}},
        {"criteria that exclude each other", {{"evseId", 1}, {"chargingProfile", {{"chargingProfileId", {1}}}}}, {}},
    };
    int requestId = 100;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        json request = c.request;
        request["requestId"] = ++requestId;
        const json answer = call("GetChargingProfiles", request);
        EXPECT_EQ(answer["status"], c.reports.empty() ? "NoProfiles" : "Accepted") << answer.dump();
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            const json report = sent("ReportChargingProfiles");
            ASSERT_FALSE(report.is_null()) << "report " << i;
            EXPECT_EQ(report["requestId"], requestId);
            EXPECT_EQ(report["chargingLimitSource"], c.reports[i].source);
            EXPECT_EQ(report["evseId"], c.reports[i].evseId);
            EXPECT_EQ(report["tbc"], i + 1 < c.reports.size());
            std::vector<int> ids;
            for (const json& p : report["chargingProfile"]) {
                ids.push_back(p["id"]);
                // The schedule keeps the id the CSMS gave it.
                EXPECT_EQ(p["chargingSchedule"][0]["id"], 70 + p["id"].get<int>()) << p.dump();
            }
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, c.reports[i].ids);
        }
        EXPECT_TRUE(sent("ReportChargingProfiles", 300).is_null());
    }
}

struct ItemsCase
{
    const char* action;
    int limit; // ItemsPerMessage; 0 keeps the station's own
    int items;
    bool refused;
    // A SetVariables of 1001 items is over its BytesPerMessage as well, which is checked first.
    const char* error = "OccurrenceConstraintViolation";
};

TEST_F(SmartChargingRules, RequestsOverItemsPerMessageAreRefusedWithACallError)
{
    start();
    auto& data = cp->Model().DeviceDataCtrlr;
    const int getLimit = data.ItemsPerMessageGetVariables.Value();
    const int setLimit = data.ItemsPerMessageSetVariables.Value();
    EXPECT_EQ(getLimit, 1000);
    EXPECT_EQ(setLimit, 1000);
    // A CALL left open is answered by the proxy after this time-out: a refusal that left its
    // CALL open would be answered twice within the test.
    cp->Proxy().incomingTimeout = 2;
    const ItemsCase cases[] = {
        {"GetVariables", 0, 1000, false}, {"GetVariables", 0, 1001, true}, {"GetVariables", 3, 3, false},
        {"GetVariables", 3, 4, true},     {"SetVariables", 0, 1001, true, "FormatViolation"}, {"SetVariables", 2, 2, false},
        {"SetVariables", 2, 3, true},
    };
    for (const ItemsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.items << " items, limit " << c.limit);
        const bool get = std::string(c.action) == "GetVariables";
        (get ? data.ItemsPerMessageGetVariables : data.ItemsPerMessageSetVariables)
            .SetValue(c.limit ? c.limit : (get ? getLimit : setLimit), false);
        // A refused SetVariables changes nothing, not even its first entries.
        const json item = get ? entry("OCPPCommCtrlr", "HeartbeatInterval")
                              : entry("OCPPCommCtrlr", "HeartbeatInterval", c.refused ? "301" : "300");
        const json params = {{get ? "getVariableData" : "setVariableData", json::array()}};
        json request = params;
        for (int i = 0; i < c.items; ++i)
            request.begin().value().push_back(item);
        if (c.refused) {
            EXPECT_EQ(callError(c.action, request), QLatin1String(c.error));
        } else {
            const json answer = call(c.action, request);
            EXPECT_EQ(answer[get ? "getVariableResult" : "setVariableResult"].size(), std::size_t(c.items));
        }
    }
    // Past the time-out nothing is left open; the answer to a later call comes after any late
    // answer on the one socket, and the CSMS counts each call's answers.
    EXPECT_TRUE(stationtest::waitFor([&] { return cp->Proxy().incomingRequests().empty(); }, 5000));
    const json read = call("GetVariables", {{"getVariableData", {entry("OCPPCommCtrlr", "HeartbeatInterval")}}});
    EXPECT_EQ(read["getVariableResult"][0]["attributeValue"], "300") << read.dump();
    const QStringList twice = csms->failures().filter(identity + QStringLiteral(" twice "));
    EXPECT_TRUE(twice.isEmpty()) << qPrintable(twice.join('\n'));
}

} // namespace

namespace {

// A request padded in its customData to a frame of exactly `bytes`, as the CSMS frames it:
// [2,"<36-character id>","<action>",<params>].
json ofFrameSize(const char* action, json params, std::size_t bytes)
{
    params["customData"] = {{"vendorId", "pad"}, {"pad", ""}};
    const std::size_t frame = 46 + std::strlen(action) + params.dump().size();
    EXPECT_GE(bytes, frame);
    params["customData"]["pad"] = std::string(bytes - frame, 'p');
    return params;
}

struct BytesCase
{
    const char* action;
    std::size_t bytes;
    bool refused;
};

} // namespace

// A CALL above its BytesPerMessage reaches the station whole, also far above the largest
// message the station announces, and is refused with FormatViolation; one at the limit is
// answered.
TEST_F(SmartChargingRules, RequestsOverBytesPerMessageAreRefusedWithFormatViolation)
{
    start();
    auto& data = cp->Model().DeviceDataCtrlr;
    ASSERT_EQ(data.BytesPerMessageSetVariables.Value(), 51200);
    ASSERT_EQ(data.BytesPerMessageGetVariables.Value(), 1024000);
    const BytesCase cases[] = {
        {"SetVariables", 51200, false},
        {"SetVariables", 51201, true},
        {"GetVariables", 1024000, false},
        {"GetVariables", 1024001, true},
        {"GetVariables", 2048000, true},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " of " << c.bytes << " bytes");
        const bool get = std::string(c.action) == "GetVariables";
        const json item = get ? entry("OCPPCommCtrlr", "HeartbeatInterval")
                              : entry("OCPPCommCtrlr", "HeartbeatInterval", "300");
        const json request = ofFrameSize(c.action, {{get ? "getVariableData" : "setVariableData", {item}}}, c.bytes);
        if (c.refused) {
            EXPECT_EQ(callError(c.action, request), QStringLiteral("FormatViolation"));
        } else {
            const json answer = call(c.action, request);
            EXPECT_EQ(answer[get ? "getVariableResult" : "setVariableResult"].size(), 1u) << answer.dump();
        }
    }
    EXPECT_EQ(cp->Proxy().incomingRequests().size(), 0u);
}
