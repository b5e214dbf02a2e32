// Every record text written by the service records, parsed by an independent JSON tool.

#include "types/auth/CAuthInfo.h"
#include "types/cem/CConnectionDetails.h"
#include "types/cem/CMeasurement.h"
#include "types/eebus/ActiveLimitValue.h"
#include "types/eebus/EEBusServiceDetails.h"
#include "types/frostline/CThermoTemperatures.h"
#include "types/nfc/CNfcTagInfo.h"
#include "types/saltmarsh/CPowerCurve.h"
#include "types/saltmarsh/ChargingStatistics.h"
#include "types/sysctrl/CCemStartInformation.h"
#include "types/sysctrl/CTimeInformation.h"
#include "types/sysctrl/LedSettings.h"
#include "types/sysctrl/UpdateRecords.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Pairs one text as a record wrote it with the jq expression that judges it. writtenTexts() fills
// the records with known values and collects their texts, and the test puts each text in a file of
// its own and runs jq on it. An entry passes when jq can parse the text and the expression comes
// out true, so the check does not lean on Qt's own JSON reader.
struct WrittenText
{
    // Label for the failure messages; it points at string literals, so nothing has to be freed.
    const char* record;
    QByteArray text;
    const char* filter; // a jq expression that must be true for the text
};

// Records that convert to QJsonObject can be passed directly. QJsonObject keeps its keys sorted,
// so the order in which a record inserts them does not show in the text.
QByteArray compact(const QJsonObject& json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QList<WrittenText> writtenTexts()
{
    QList<WrittenText> texts;

    nfc::CNfcTagInfo tag;
    tag.present = true;
    tag.id = QStringLiteral("04AABB");
    tag.technologyType = 3;
    tag.timestamp = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    nfc::NDEFRecordDescr record;
    record.len = 2;
    record.payload = QStringLiteral("hi");
    // The second record stays as constructed: it must still appear in the array, but without a
    // payload key.
    tag.ndef = {record, nfc::NDEFRecordDescr()};
    QJsonObject tagJson;
    tag.ToJson(tagJson);
    // jq's keys gives a sorted list, so comparing it with == fails on an extra top-level key as
    // well as on a missing one.
    texts.append({"CNfcTagInfo", compact(tagJson),
                  R"(keys == ["ndef","tag","timestamp"] and .tag.present == true and .tag.technologyType == 3
                     and .timestamp == "2026-05-06T07:08:09Z" and .ndef[0].payload == "hi" and .ndef[0].len == 2
                     and (.ndef[1] | has("payload") | not))"});
    tag.ndef.clear();
    // A fresh object, because an ndef key left from the first writing would hide whether the
    // emptied list is omitted.
    QJsonObject tagWithoutRecords;
    tag.ToJson(tagWithoutRecords);
    texts.append({"CNfcTagInfo without records", compact(tagWithoutRecords), R"(has("ndef") | not)"});

    CEM::SharedData::ExternalConsumptionMeter::CMeasurement measurement;
    // The initialiser order is voltage, power, current, unlike the order in the filter: 2415 must
    // come out as powerInWatts and 10.5 as currentInAmperes.
    measurement.L1 = {230, 2415, 10.5};
    // Only L1 is set; the length of 3 asks that an unset phase is still written with its three
    // members.
    texts.append({"CMeasurement", measurement.SerializeToString().toUtf8(),
                  R"(.phase1 == {"voltageInVolts": 230, "currentInAmperes": 10.5, "powerInWatts": 2415}
                     and (.phase3 | length) == 3 and .frequencyInHertz == 0)"});

    CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails details;
    details.comiface = QStringLiteral("modbustcp");
    details.host = QStringLiteral("10.0.0.5");
    details.port = 502;
    details.address = 1;
    // The interface name must appear as the value of comiface and not as a key of its own.
    texts.append({"CConnectionDetails", details.SerializeToString().toUtf8(),
                  R"(keys == ["address","comiface","host","phaserotation","port","tag"] and .port == 502
                     and .host == "10.0.0.5" and (has("modbustcp") | not))"});

    sysCtrl::data::CCemStartInformation start;
    start.setSelectedCountry(QStringLiteral("DE"));
    start.setDeviceId(QStringLiteral("D1"));
    start.setMaxAsyLimit(13.5);
    start.ToJSON();
    // Comparing the whole object with == rejects any key beyond these three.
    texts.append({"CCemStartInformation", start.getInformationsAsString().toUtf8(),
                  R"(. == {"country": "DE", "deviceId": "D1", "maxAllowedAsymmetryAtGridConnectionPointInAmperes": 13.5})"});

    sysCtrl::update::data::CUpdateFilesInfo files;
    files.DownloadTime = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
    files.DownloadSource = 2;
    // Two fields are set but seven keys are expected, so unset fields are written too.
    texts.append({"CUpdateFilesInfo", compact(files),
                  R"(.DownloadTime == "2026-02-03T04:05:06Z" and .DownloadSource == 2 and .ReleaseNotes == ""
                     and (keys | length) == 7)"});

    sysCtrl::update::data::CUpdateHistoryEntry entry;
    // The expected text names no zone; a local time reads 10:00:00 whatever zone the machine is
    // set to.
    entry.Time = QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::LocalTime);
    entry.OnGoing = true;
    entry.LastError = {4711, QStringLiteral("E")};
    // The flags must be written as numbers: in jq true == 1 is false, so a JSON boolean would fail
    // here.
    texts.append({"CUpdateHistoryEntry", compact(entry),
                  R"(.Time == "Thu Mar 5 10:00:00 2026" and .OnGoing == 1 and .IsRollBack == 0
                     and .IsPWRFlashingRetry == 0 and .LastError == {"dtc": 4711, "ErrorMsg": "E"} and .ID == -1)"});

    sysCtrl::update::data::CUpdateProgress progress;
    progress.State = 14;
    texts.append({"CUpdateProgress", compact(progress), R"(keys == ["Progress","State","StateString","SubProgress"] and .State == 14)"});
    sysCtrl::update::data::CUpdateError updateError;
    updateError.ErrorState = 15;
    texts.append({"CUpdateError", compact(updateError), R"(keys == ["Error","ErrorState","ErrorString","SubError"] and .ErrorState == 15)"});

    sysCtrl::led::data::CLedCustomSetting led;
    led.Mode = 2;
    led.BlinkSetting.BlinkCount = 3;
    texts.append({"CLedCustomSetting", compact(led),
                  R"(keys == ["BlinkSetting","Color","Led","Mode","PulseSetting"] and .BlinkSetting.BlinkCount == 3
                     and .Color == {"Red": 0, "Green": 0, "Blue": 0})"});

    sysCtrl::timesync::data::CTimeInformation time;
    // The source and its string disagree on purpose: the text must say "OCPP" with 4, so the
    // written string has to follow the enum and not the "NTP" stored below.
    time.TimeSource = sysCtrl::timesync::data::TimeSources::OCPP;
    time.TimeSourceString = QStringLiteral("NTP");
    time.IsSynchronized = true;
    texts.append({"CTimeInformation", compact(time),
                  R"(.TimeSourceString == "OCPP" and .TimeSource == 4 and .IsSynchronized == true and .Time == "")"});

    FrostLine::Data::CThermoTemperatures temperatures;
    temperatures.ComCPU = 48.5;
    temperatures.ReductionPercentage = 25;
    // Written with line breaks and indentation instead of through compact(), so jq also reads that
    // layout.
    texts.append({"CThermoTemperatures", QJsonDocument(QJsonObject(temperatures)).toJson(QJsonDocument::Indented),
                  R"((keys | length) == 12 and .ComCPU == 48.5 and .ReductionPercentage == 25)"});

    Saltmarsh::Data::CChargingHistory history;
    // Filled by reading JSON, which makes this a round trip: the key "extra" must survive reading
    // and writing back.
    history.Deserialize(QJsonArray{QJsonObject{{"id", "1"}, {"startDateTime", ""}, {"energyConsumption", 1.5},
                                               {"authorizationCause", ""}, {"duration", ""}, {"brand", ""},
                                               {"model", ""}, {"name", ""}, {"extra", "x"}}});
    texts.append({"CChargingHistory", QJsonDocument(QJsonArray(history)).toJson(QJsonDocument::Compact),
                  R"(length == 1 and .[0].extra == "x" and .[0].energyConsumption == 1.5)"});

    // A session left as constructed must omit chargingCost altogether.
    Saltmarsh::Data::CLastChargingSession session;
    texts.append({"CLastChargingSession", compact(session),
                  R"((has("chargingCost") | not) and .solarEnergyShare == {"inPercent": 0} and (keys | length) == 14)"});
    // Setting the unit is the only change from the entry before, and it is enough to make
    // chargingCost appear, with its value still 0.
    session.chargingCost.unit = QLatin1String("");
    texts.append({"CLastChargingSession with cost", compact(session), R"(.chargingCost == {"value": 0, "unit": ""})"});

    Saltmarsh::Data::CChargingLifetimeStatistics lifetime;
    lifetime.totalEnergy = 1234.5;
    lifetime.totalChargingTime = 3600;
    texts.append({"CChargingLifetimeStatistics", compact(lifetime), R"(. == {"totalEnergy": 1234.5, "totalChargingTime": 3600})"});

    Saltmarsh::Curve::data::CPowerCurve curve;
    // Too large for 32 bits, so any narrowing on the way would change it; it lies below 2^53, so a
    // double still holds it exactly.
    curve.sessionId = Q_INT64_C(1700000000123);
    curve.curvePoints = QJsonArray{QJsonObject{{"t", 0}, {"p", 11000}}};
    texts.append({"CPowerCurve", compact(curve), R"(.sessionId == 1700000000123 and .curvePoints[0].p == 11000)"});

    EEBus::Data::ActiveLimitValue limit;
    limit.value = 4200.5;
    limit.active = true;
    texts.append({"ActiveLimitValue", compact(limit.Serialize()), R"(. == {"active": true, "value": 4200.5})"});

    EEBus::Data::EEBusServiceDetails service;
    service.ski = QStringLiteral("a1");
    // The state is expected as the number 3, so renumbering the enum breaks this entry.
    service.state = EEBus::Data::EEBusState::Connected;
    texts.append({"EEBusServiceDetails", compact(service),
                  R"((keys | length) == 9 and .state == 3 and .ski == "a1" and .hwrev == "")"});

    chargeAuth::auth::data::CAuthInfo auth;
    auth.Cause = 1;
    auth.Token = QStringLiteral("T");
    texts.append({"CAuthInfo", compact(auth), R"(. == {"Cause": 1, "Token": "T", "PicUri": ""})"});
    return texts;
}

// Needs jq on the search path. A failed ASSERT ends the whole test, while a failed EXPECT lets the
// remaining texts still be checked.
TEST(QuorraServiceRecordTexts, JqParsesEveryWrittenText)
{
    // Deletes the directory and its files when it goes out of scope, so it has to outlive every jq
    // run.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<WrittenText> texts = writtenTexts();
    for (int i = 0; i < texts.size(); ++i) {
        const WrittenText& t = texts[i];
        QFile file(dir.filePath(QString::number(i) + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(t.text);
        // Closing flushes the buffered bytes; without it jq could read an empty or partial file.
        file.close();

        QProcess jq;
        // With -e jq exits non-zero when its last result is false or null, which turns the filter
        // into a verdict. The arguments go to the process as a list without a shell, so the quotes
        // in a filter need no escaping.
        jq.start(QStringLiteral("jq"), {QStringLiteral("-e"), QString::fromUtf8(t.filter), file.fileName()});
        // Also false when jq cannot be started, not only when it runs longer than ten seconds.
        ASSERT_TRUE(jq.waitForFinished(10000)) << t.record << ": jq did not run";
        // Checked separately because the exit code means nothing after a crash.
        EXPECT_EQ(jq.exitStatus(), QProcess::NormalExit) << t.record;
        // A filter that is not met shows as "false" from standard output, a text jq cannot parse
        // as a message from standard error.
        EXPECT_EQ(jq.exitCode(), 0) << t.record << "\n" << t.text.constData() << "\n"
                                    << jq.readAllStandardError().constData() << jq.readAllStandardOutput().constData();
    }
}

} // namespace
