// Records and payloads written exactly (keys sorted, as the JSON writer orders them), the
// readers of Part of the shared records, and every written payload checked by ajv against the
// official OCPP 1.6 schemas.
#include "messages/Payloads.h"

#include "SchemaCheck.h"
#include "stationtest/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

// PrintTo has to sit in the namespace QByteArray lives in, because GoogleTest finds it by
// argument-dependent lookup. Qt may be built inside a namespace of its own, and these macros
// follow that. Without the overload a failed comparison would list the bytes one by one instead of
// showing readable JSON.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QByteArray& text, std::ostream* os)
{
    *os << text.toStdString();
}
QT_END_NAMESPACE

namespace {

using namespace ocpp;
using namespace ocpp::type;

// Compact output has no spaces or newlines, so the expected strings are compared byte for byte. A
// new expected string must list its keys in sorted order, whatever order the writer inserts them
// in.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The 250 ms are there to be lost: utc(10) is expected as "2024-05-01T10:00:00Z", which shows that
// the writers drop the fraction. The hour must be 0 to 23, since any other gives an invalid QTime.
DateTime utc(int hour)
{
    return DateTime(QDateTime(QDate(2024, 5, 1), QTime(hour, 0, 0, 250), Qt::UTC));
}

// One written payload and the exact text it must give. The writer has already run when the row is
// built, so the tests only compare or forward the result.
struct WriteCase
{
    const char* name;
    const char* schema; // checked by ajv, or null for vendor fields and deliberate gaps
    QJsonObject written;
    const char* expected;
};

// Builds the whole table anew on each call. The records start from a small base and are copied
// before more fields are set, so a pair such as stop and stopFull shows what unset fields do to
// the output. A change to a base record before it is copied also reaches the copies.
std::vector<WriteCase> writeCases()
{
    MeterValue meter;
    meter.timestamp = utc(10);
    // The numbers are indexes into the text tables of each field: context 4 is written
    // "Sample.Periodic", measurand 4 "Energy.Active.Import.Register", unit 0 "Wh" and location 4
    // "Outlet". Inserting a text into such a table shifts the later indexes and shows up here.
    SampledValue energy;
    energy.value = "12.5";
    energy.context = 4;
    energy.measurand = 4;
    energy.unit = 0;
    energy.location = 4;
    // Phase 0 and format 0 are written as "L1" and "Raw", so zero is a real value and must not be
    // taken for unset. The fields left alone here, unit among them, do not appear in the output at
    // all.
    SampledValue current;
    current.value = "16";
    current.measurand = 1;
    current.phase = 0;
    current.format = 0;
    meter.sampledValue = {energy, current};

    // Neither connector nor transaction is set, and the two are treated differently: connectorId
    // is written as null, while transactionId is left out. The null is why this row names no
    // schema.
    MeterValues_Req meterValues;
    meterValues.meterValue = {meter};
    MeterValues_Req meterValuesTx = meterValues;
    meterValuesTx.connectorId = OptionalInt::of(1);
    meterValuesTx.transactionId = OptionalInt::of(7);

    StartTransaction_Req start;
    start.connectorId = OptionalInt::of(1);
    start.idTag = "TAG1";
    start.meterStart = OptionalInt::of(100);
    start.timestamp = utc(9);
    StartTransaction_Req startInvalid = start;
    // An invalid time in StartTransaction is written as an empty string and the key stays.
    // StatusNotification differs: its unset timestamp disappears from the output.
    startInvalid.timestamp = DateTime::Invalid();
    startInvalid.reservationId = OptionalInt::of(3);
    StartTransaction_Req startToken = start;
    // Index 8 is written as "RFID" under idTokenType, a key the official StartTransaction schema
    // does not have, so the row is compared as text only.
    startToken.idTokenType = 8;

    // With only a time set, meterStop and transactionId still appear, as null, while idTag, reason
    // and transactionData are left out.
    StopTransaction_Req stop;
    stop.timestamp = utc(11);
    StopTransaction_Req stopFull = stop;
    stopFull.idTag = "TAG1";
    stopFull.meterStop = OptionalInt::of(200);
    stopFull.transactionId = OptionalInt::of(7);
    stopFull.reason = 4;
    stopFull.transactionData = {meter};

    StatusNotification_Req status;
    status.connectorId = OptionalInt::of(1);
    // Error code 6 is "NoError" and status 2 is "Charging". Zero is therefore not the code for "no
    // error" in this table.
    status.errorCode = 6;
    status.status = 2;
    StatusNotification_Req statusFull = status;
    // The zone is given as 7200 seconds east of UTC and the writer keeps it: the result ends in
    // "12:00:00+02:00" and is not converted to 10:00:00Z.
    statusFull.timestamp = DateTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone(7200)));
    statusFull.info = "i";
    statusFull.vendorId = "v";
    statusFull.vendorErrorCode = "e";
    StatusNotification_Req statusUnset;
    // Index 99 lies outside the error code table and is written as an empty string. The status,
    // never set here, comes out the same way, and the connector becomes null.
    statusUnset.errorCode = 99;

    BootNotification_Req boot;
    boot.chargePointModel = "M";
    boot.chargePointVendor = "V";
    BootNotification_Req bootFull = boot;
    bootFull.chargeBoxSerialNumber = "B";
    bootFull.firmwareVersion = "1.0";
    bootFull.iccid = "I";
    bootFull.imsi = "S";
    bootFull.meterSerialNumber = "MS";
    bootFull.meterType = "MT";
    // This key is a vendor addition, so the row is kept from the schema check; the payload is
    // otherwise the minimal one.
    BootNotification_Req bootWifi = boot;
    bootWifi.availableWifiNetworks = "home";

    ChargingSchedulePeriod period;
    period.startPeriod = OptionalInt::of(0);
    period.limit = OptionalDouble::of(16);
    // This period has no limit. The writer does not drop the key but writes "limit":null, while
    // the optional numberPhases appears only because it is set.
    ChargingSchedulePeriod openPeriod;
    openPeriod.startPeriod = OptionalInt::of(60);
    openPeriod.numberPhases = OptionalInt::of(1);
    ChargingSchedule schedule;
    // Unit 1 is written "A" and unit 0 "W". The limit of 16 set above as a double is written as
    // 16, without a decimal point.
    schedule.chargingRateUnit = 1;
    schedule.chargingSchedulePeriod = {period};
    GetCompositeSchedule_Conf composite;
    composite.status = 0;
    composite.connectorId = OptionalInt::of(1);
    composite.scheduleStart = utc(8);
    composite.chargingSchedule = schedule;
    // A rejected answer has a schedule with a unit but no periods. The writer takes the empty
    // period list as no schedule and leaves out the whole chargingSchedule object, so that only
    // the status remains.
    GetCompositeSchedule_Conf rejected;
    rejected.status = 1;
    rejected.chargingSchedule.chargingRateUnit = 1;

    // Purpose 2 is "TxProfile" and kind 0 "Absolute". The stack level of 0 must be written because
    // it is set; validFrom, recurrencyKind and transactionId are not set and stay out.
    ChargingProfile profile;
    profile.chargingProfileId = OptionalInt::of(5);
    profile.stackLevel = OptionalInt::of(0);
    profile.chargingProfilePurpose = 2;
    profile.chargingProfileKind = 0;
    profile.chargingSchedule = schedule;
    profile.chargingSchedule.duration = OptionalInt::of(3600);
    profile.validTo = utc(23);
    RemoteStartTransaction_Req remote;
    remote.idTag = "R";
    remote.connectorId = OptionalInt::of(1);
    remote.chargingProfile = profile;
    RemoteStartTransaction_Req remoteNoPeriods = remote;
    // Only the periods are removed, yet the complete chargingProfile vanishes from the request,
    // which leaves {"connectorId":1,"idTag":"R"}. The id, purpose and validTo of the profile go
    // with it.
    remoteNoPeriods.chargingProfile.chargingSchedule.chargingSchedulePeriod.clear();

    ChargingSchedule openSchedule;
    openSchedule.chargingRateUnit = 0;
    openSchedule.chargingSchedulePeriod = {openPeriod};

    // These records are filled by position, so a new or moved member changes what the values mean.
    // The two empty strings leave messageId and data out of the payload.
    DataTransfer_Req transfer{"org.example", "", ""};
    DataTransfer_Conf transferConf{2, "x"};
    // Status 2 reads "AcceptedCanceled" here but "UnknownMessageId" in the DataTransfer answer
    // above: an index has a meaning only together with the table of its field.
    GetLog_Conf log{2, "diag.tgz"};
    SecurityEventNotification_Req security{utc(7), "StartupOfTheDevice", ""};
    // Status 6 is "Uploading" and 4 is "Uploaded". The empty braces give an unset request id,
    // whose key is then left out, whereas 12 is written as "requestId":12.
    LogStatusNotification_Req logStatus{6, {}};
    LogStatusNotification_Req logStatusOfRequest{4, OptionalInt::of(12)};
    // A token type of -1 means none and gives no idTokenType key; 1 gives "eMAID".
    Authorize_Req authorize{"A", -1};
    Authorize_Req authorizeToken{"A", 1};

    // Two rows use an index just past the known texts, firmware status 7 and reset status 2, and
    // expect an empty string rather than a missing key. The open_period row is a schedule by
    // itself and not a message, so no schema name fits it. UpdateFirmware.conf has an empty
    // payload and is represented by a plain empty object. A new row needs a schema name only if
    // the payload is complete by the standard; a null name keeps it out of the ajv run but not out
    // of the text comparison.
    return {
        {"authorize", "Authorize.req", authorize.toJson(), R"({"idTag":"A"})"},
        {"authorize_token", nullptr, authorizeToken.toJson(), R"({"idTag":"A","idTokenType":"eMAID"})"},
        {"boot_minimal", "BootNotification.req", boot.toJson(), R"({"chargePointModel":"M","chargePointVendor":"V"})"},
        {"boot_full", "BootNotification.req", bootFull.toJson(),
         R"({"chargeBoxSerialNumber":"B","chargePointModel":"M","chargePointVendor":"V","firmwareVersion":"1.0","iccid":"I","imsi":"S","meterSerialNumber":"MS","meterType":"MT"})"},
        {"boot_wifi", nullptr, bootWifi.toJson(),
         R"({"availableWifiNetworks":"home","chargePointModel":"M","chargePointVendor":"V"})"},
        {"data_transfer", "DataTransfer.req", transfer.toJson(), R"({"vendorId":"org.example"})"},
        {"diagnostics", "DiagnosticsStatusNotification.req", DiagnosticsStatusNotificationPayload(3), R"({"status":"Uploading"})"},
        {"firmware", "FirmwareStatusNotification.req", FirmwareStatusNotificationPayload(6), R"({"status":"Installed"})"},
        {"firmware_outside", nullptr, FirmwareStatusNotificationPayload(7), R"({"status":""})"},
        {"meter_values_unset", nullptr, meterValues.toJson(),
         R"({"connectorId":null,"meterValue":[{"sampledValue":[{"context":"Sample.Periodic","location":"Outlet","measurand":"Energy.Active.Import.Register","unit":"Wh","value":"12.5"},{"format":"Raw","measurand":"Current.Import","phase":"L1","value":"16"}],"timestamp":"2024-05-01T10:00:00Z"}]})"},
        {"meter_values", "MeterValues.req", meterValuesTx.toJson(),
         R"({"connectorId":1,"meterValue":[{"sampledValue":[{"context":"Sample.Periodic","location":"Outlet","measurand":"Energy.Active.Import.Register","unit":"Wh","value":"12.5"},{"format":"Raw","measurand":"Current.Import","phase":"L1","value":"16"}],"timestamp":"2024-05-01T10:00:00Z"}],"transactionId":7})"},
        {"start", "StartTransaction.req", start.toJson(),
         R"({"connectorId":1,"idTag":"TAG1","meterStart":100,"timestamp":"2024-05-01T09:00:00Z"})"},
        {"start_invalid_time", nullptr, startInvalid.toJson(),
         R"({"connectorId":1,"idTag":"TAG1","meterStart":100,"reservationId":3,"timestamp":""})"},
        {"start_token", nullptr, startToken.toJson(),
         R"({"connectorId":1,"idTag":"TAG1","idTokenType":"RFID","meterStart":100,"timestamp":"2024-05-01T09:00:00Z"})"},
        {"stop_bare", nullptr, stop.toJson(), R"({"meterStop":null,"timestamp":"2024-05-01T11:00:00Z","transactionId":null})"},
        {"stop_full", "StopTransaction.req", stopFull.toJson(),
         R"({"idTag":"TAG1","meterStop":200,"reason":"Local","timestamp":"2024-05-01T11:00:00Z","transactionData":[{"sampledValue":[{"context":"Sample.Periodic","location":"Outlet","measurand":"Energy.Active.Import.Register","unit":"Wh","value":"12.5"},{"format":"Raw","measurand":"Current.Import","phase":"L1","value":"16"}],"timestamp":"2024-05-01T10:00:00Z"}],"transactionId":7})"},
        {"status", "StatusNotification.req", status.toJson(), R"({"connectorId":1,"errorCode":"NoError","status":"Charging"})"},
        {"status_full", "StatusNotification.req", statusFull.toJson(),
         R"({"connectorId":1,"errorCode":"NoError","info":"i","status":"Charging","timestamp":"2024-05-01T12:00:00+02:00","vendorErrorCode":"e","vendorId":"v"})"},
        {"status_unset", nullptr, statusUnset.toJson(), R"({"connectorId":null,"errorCode":"","status":""})"},
        {"sign_certificate", "SignCertificate.req", SignCertificatePayload("-----BEGIN CSR-----"), R"({"csr":"-----BEGIN CSR-----"})"},
        {"security_event", "SecurityEventNotification.req", security.toJson(),
         R"({"timestamp":"2024-05-01T07:00:00Z","type":"StartupOfTheDevice"})"},
        {"log_status", "LogStatusNotification.req", logStatus.toJson(), R"({"status":"Uploading"})"},
        {"log_status_request", "LogStatusNotification.req", logStatusOfRequest.toJson(),
         R"({"requestId":12,"status":"Uploaded"})"},
        {"reset", "Reset.conf", StatusPayload(Enum::ResetStatus, 1), R"({"status":"Rejected"})"},
        {"availability", "ChangeAvailability.conf", StatusPayload(Enum::AvailabilityStatus, 2), R"({"status":"Scheduled"})"},
        {"unlock", "UnlockConnector.conf", StatusPayload(Enum::UnlockStatus, 2), R"({"status":"NotSupported"})"},
        {"clear_profile", "ClearChargingProfile.conf", StatusPayload(Enum::ClearChargingProfileStatus, 1), R"({"status":"Unknown"})"},
        {"reserve", "ReserveNow.conf", StatusPayload(Enum::ReservationStatus, 4), R"({"status":"Unavailable"})"},
        {"local_list", "SendLocalList.conf", StatusPayload(Enum::UpdateStatus, 3), R"({"status":"VersionMismatch"})"},
        {"status_outside", nullptr, StatusPayload(Enum::ResetStatus, 2), R"({"status":""})"},
        {"diagnostics_conf", "GetDiagnostics.conf", GetDiagnosticsPayload(""), "{}"},
        {"diagnostics_file", "GetDiagnostics.conf", GetDiagnosticsPayload("d.tgz"), R"({"fileName":"d.tgz"})"},
        {"list_version", "GetLocalListVersion.conf", GetLocalListVersionPayload(OptionalInt::of(4)), R"({"listVersion":4})"},
        {"list_version_unset", nullptr, GetLocalListVersionPayload({}), R"({"listVersion":null})"},
        {"data_transfer_conf", "DataTransfer.conf", transferConf.toJson(), R"({"data":"x","status":"UnknownMessageId"})"},
        {"get_log", "GetLog.conf", log.toJson(), R"({"filename":"diag.tgz","status":"AcceptedCanceled"})"},
        {"composite", "GetCompositeSchedule.conf", composite.toJson(),
         R"({"chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"limit":16,"startPeriod":0}]},"connectorId":1,"scheduleStart":"2024-05-01T08:00:00Z","status":"Accepted"})"},
        {"composite_rejected", "GetCompositeSchedule.conf", rejected.toJson(), R"({"status":"Rejected"})"},
        {"remote_start", "RemoteStartTransaction.req", remote.toJson(),
         R"({"chargingProfile":{"chargingProfileId":5,"chargingProfileKind":"Absolute","chargingProfilePurpose":"TxProfile","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"limit":16,"startPeriod":0}],"duration":3600},"stackLevel":0,"validTo":"2024-05-01T23:00:00Z"},"connectorId":1,"idTag":"R"})"},
        {"remote_start_no_periods", "RemoteStartTransaction.req", remoteNoPeriods.toJson(), R"({"connectorId":1,"idTag":"R"})"},
        {"open_period", nullptr, openSchedule.toJson(),
         R"({"chargingRateUnit":"W","chargingSchedulePeriod":[{"limit":null,"numberPhases":1,"startPeriod":60}]})"},
        {"update_firmware", "UpdateFirmware.conf", QJsonObject(), "{}"},
    };
}

// Uses EXPECT, so one run reports each row that differs, by its name.
TEST(OlvedoPayload, WritersGiveExactJson)
{
    for (const WriteCase& c : writeCases())
        EXPECT_EQ(compact(c.written), QByteArray(c.expected)) << c.name;
}

TEST(OlvedoPayload, ValidPayloadsPassTheOfficialSchemas)
{
    std::vector<std::pair<QString, QJsonObject>> payloads;
    for (const WriteCase& c : writeCases()) {
        // Rows without a schema name are skipped here; the text comparison above still covers
        // them.
        if (c.schema)
            payloads.emplace_back(QString::fromLatin1(c.schema), c.written);
    }
    // The payloads go to node in one batch, which needs node on the search path and
    // STATION_SOURCE_DIR pointing at the source tree. The script must also report the number of
    // payloads sent, so a run that stops early fails even when no line says FAIL.
    olvedotest::expectSchemasTake(payloads);
}

// A status is required and must match exactly; parentIdTag and expiryDate may be absent, but once
// present they must have the right type. A null expiryDate counts as present and is refused.
TEST(OlvedoPayload, IdTagInfoIsReadWholeOrNotAtAll)
{
    const struct
    {
        const char* json;
        bool ok;
        // The status the record holds after the read; it is -1 for the refused payloads, including
        // those whose status "Blocked" is itself valid.
        int status;
    } cases[] = {
        {R"({"status":"Accepted"})", true, 0},
        {R"({"status":"ConcurrentTx","parentIdTag":"P","expiryDate":"2024-05-01T10:00:00.500+02:00"})", true, 4},
        // The status text as OCPP 1.6 spells it, letter case included.
        {R"({"status":"concurrenttx","parentIdTag":"P"})", false, -1},
        {R"({"status":"ACCEPTED"})", false, -1},
        {R"({"status":""})", false, -1},
        {R"({"status":"Unknown"})", false, -1},
        {R"({"status":1})", false, -1},
        {R"({"parentIdTag":"P"})", false, -1},
        {R"({"status":"Blocked","expiryDate":"tomorrow"})", false, -1},
        {R"({"status":"Blocked","expiryDate":null})", false, -1},
        {R"({"status":"Blocked","parentIdTag":7})", false, -1},
        {R"([1])", false, -1},
    };
    for (const auto& c : cases) {
        IdTagInfo info;
        // A marker that a refused read must not touch. It also catches a reader that stores
        // parentIdTag before it has looked at the status.
        info.parentIdTag = "kept";
        const QJsonDocument document = QJsonDocument::fromJson(c.json);
        // The array row has no object to hand over, so it is passed as an array value to show that
        // the reader refuses it instead of reading it as an empty record.
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        EXPECT_EQ(IdTagInfo::Deserialize(value, info), c.ok) << c.json;
        EXPECT_EQ(info.status, c.status) << c.json;
        if (!c.ok)
            EXPECT_EQ(info.parentIdTag, "kept") << c.json;
    }
    IdTagInfo info;
    // Takes the second row by position, so rows must not be inserted ahead of it.
    ASSERT_TRUE(IdTagInfo::Deserialize(QJsonDocument::fromJson(cases[1].json).object(), info));
    EXPECT_EQ(info.parentIdTag, "P");
    // 10:00:00.500 at +02:00 is 08:00:00.500 in UTC. Reading keeps the milliseconds, unlike
    // writing.
    EXPECT_EQ(info.expiryDate.m_time.toUTC(), QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 500), Qt::UTC));
}

// Each record here has its own answer to bad input: one keeps an old value, one ignores an
// optional field, one stops halfway. They cannot be moved to a common rule without changing these
// expectations.
TEST(OlvedoPayload, SharedRecordReaders)
{
    CertificateHashData hash;
    hash.hashAlgorithm = 1;
    // The serial number is missing, so the read fails, and the valid "SHA256" ahead of it must not
    // replace the preset algorithm 1.
    EXPECT_FALSE(CertificateHashData::Deserialize(QJsonDocument::fromJson(R"({"hashAlgorithm":"SHA256","issuerNameHash":"a","issuerKeyHash":"b"})").object(), hash));
    EXPECT_EQ(hash.hashAlgorithm, 1);
    EXPECT_TRUE(CertificateHashData::Deserialize(QJsonDocument::fromJson(R"({"hashAlgorithm":"MD5","issuerNameHash":"a","issuerKeyHash":"b","serialNumber":"c"})").object(), hash));
    EXPECT_EQ(hash.hashAlgorithm, 1) << "an unknown algorithm keeps the previous one";
    EXPECT_EQ(hash.serialNumber, "c");
    EXPECT_EQ(compact(hash.toJson()), R"({"hashAlgorithm":"SHA384","issuerKeyHash":"b","issuerNameHash":"a","serialNumber":"c"})");

    StatusInfo info;
    EXPECT_FALSE(StatusInfo::Deserialize(QJsonDocument::fromJson(R"({"additionalInfo":"x"})").object(), info));
    // Only reasonCode decides the result. An additionalInfo of the wrong type does not fail the
    // read and leaves the text empty.
    EXPECT_TRUE(StatusInfo::Deserialize(QJsonDocument::fromJson(R"({"reasonCode":"R","additionalInfo":5})").object(), info));
    EXPECT_EQ(info.reasonCode, "R");
    EXPECT_EQ(info.additionalInfo, "");

    const struct
    {
        const char* json;
        bool ok;
        // The log text that goes with the refusal, without its class prefix, or null where no text
        // is looked for.
        const char* warning;
    } profiles[] = {
        {R"({"configurationSlot":1,"ocppCsmsUrl":"wss://c/x","ocppVersion":"OCPP16","user":"u","password":"p","useTls":true})", true, nullptr},
        {R"({"ocppCsmsUrl":"wss://c/x"})", false, "configurationSlot is not in json or is no integer!"},
        {R"({"configurationSlot":1,"ocppCsmsUrl":""})", false, "ocppCsmsUrl is not in json or is no string or empty!"},
        {R"({"configurationSlot":1,"ocppCsmsUrl":"ws://c","ocppVersion":"OCPP21"})", false, "given ocpp version which should be used is not supported!"},
        {R"({"configurationSlot":1,"ocppCsmsUrl":"ws://c","ocppVersion":"OCPP20","user":"u","password":"p","useTls":"yes"})", false, "useTls is not in json or is no bool!"},
        {R"({"configurationSlot":1,"ocppCsmsUrl":"ws://c","ocppVersion":""})", false, "ocppVersion is not in json or is no string!"},
        {R"({"configurationSlot":1,"ocppCsmsUrl":"ws://c","ocppVersion":20})", false, "ocppVersion is not in json or is no string!"},
    };
    for (const auto& c : profiles) {
        // A new capture for each row, so that a warning logged for an earlier row cannot satisfy a
        // later one.
        stationtest::LogCapture log;
        NetworkConnectionProfileType profile;
        EXPECT_EQ(NetworkConnectionProfileType::Deserialize(QJsonDocument::fromJson(c.json).object(), profile), c.ok) << c.json;
        if (c.warning)
            EXPECT_TRUE(log.contains(QStringLiteral("[NetworkConnectionProfileType] ") + c.warning)) << log.dump().toStdString();
    }
    // The fifth row fails at useTls, the last of its fields to be checked. By then "OCPP20" has
    // been stored as 3 and the password as "p", so a caller must not use the record after a false
    // result as if it were unchanged.
    NetworkConnectionProfileType partial;
    NetworkConnectionProfileType::Deserialize(QJsonDocument::fromJson(profiles[4].json).object(), partial);
    EXPECT_EQ(partial.ocppVersion, 3) << "fields before the failure keep their values";
    EXPECT_EQ(partial.password, "p");

    // The URL prefix decides useTls: "wss" turns it on, with a log line about the change, and
    // "http" turns it off again. An unsupported prefix such as "ftp" gives false and its own log
    // line.
    stationtest::LogCapture log;
    NetworkConnectionProfileType prefix;
    prefix.ocppCsmsUrl = "wss://c";
    EXPECT_TRUE(prefix.checkUrlPrefix());
    EXPECT_TRUE(prefix.useTls);
    EXPECT_TRUE(log.contains("[NetworkConnectionProfileType] changed useTls from false to true because of URL prefix"));
    prefix.ocppCsmsUrl = "http://c";
    EXPECT_TRUE(prefix.checkUrlPrefix());
    EXPECT_FALSE(prefix.useTls);
    prefix.ocppCsmsUrl = "ftp://c";
    EXPECT_FALSE(prefix.checkUrlPrefix());
    EXPECT_TRUE(log.contains("[NetworkConnectionProfileType] URL prefix check failed!"));

    // EnumIndex compares letter case too and gives -1 for no match, the empty text included.
    // Several message readers are more lenient and take "soft" or "txprofile", so this lookup
    // cannot simply replace theirs.
    EXPECT_EQ(EnumIndex(Enum::Reason, "Local"), 4);
    EXPECT_EQ(EnumIndex(Enum::Reason, "local"), -1);
    EXPECT_EQ(EnumIndex(Enum::Reason, ""), -1);
    // Index 10 is the last token type; one further gives empty text and no out-of-range access.
    EXPECT_EQ(EnumText(Enum::IdTokenType, 10), "MAC");
    EXPECT_EQ(EnumText(Enum::IdTokenType, 11), "");
}

} // namespace
