// Every text the records write must parse with an independent JSON reader (jq): compact and
// indented record texts, list texts and each OCMF payload, including control characters in
// the fixed-sequence payload that goes to the meter for signing.

#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"
#include "types/emm/OCMFRecord.h"
#include "types/ican/ChargingRecords.h"
#include "types/ican/PowerBoardRecords.h"
#include "types/ocpp/ChargingCurrentLimit.h"
#include "types/scc/ChargingNeeds.h"
#include "types/scc/VehicleRecords.h"

#include <QJsonDocument>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

// Records are plain values; only the list template has virtual operations.
static_assert(!std::is_polymorphic_v<iCan::data::CICanStateCharging>);
static_assert(!std::is_polymorphic_v<iCan::data::CICanCable>);
static_assert(!std::is_polymorphic_v<iCan::data::CICanCurrentLimit>);
static_assert(!std::is_polymorphic_v<iCan::data::ElCurrenMeasurements>);
static_assert(!std::is_polymorphic_v<iCan::data::CICanPwrHeartbeat>);
static_assert(!std::is_polymorphic_v<iCan::data::CICanPwrOtpParam>);
// These checks run at compile time, so adding a virtual method to one of the listed records stops
// the build before a test starts.
static_assert(!std::is_polymorphic_v<emm::CEnergyMeterSignedSample>);
static_assert(!std::is_polymorphic_v<emm::CEnergyMeterSample>);
static_assert(!std::is_polymorphic_v<emm::OCMFRecord>);
static_assert(!std::is_polymorphic_v<scc::data::PowerStatusEV>);
static_assert(!std::is_polymorphic_v<scc::data::CEVChargingNeeds>);
static_assert(!std::is_polymorphic_v<ocpp::data::CChargingCurrentLimit>);
// The opposite check for the list: it has to stay polymorphic, since its operations are virtual.
static_assert(std::is_polymorphic_v<emm::ListOf<emm::CEnergyMeterState>>);

namespace {

// Runs jq with a filter over the text; returns its output, or nothing when jq rejects it.
std::optional<QByteArray> jq(const QByteArray& text, const QString& filter = QStringLiteral("."))
{
    QProcess process;
    // With -j jq prints a text result without quotes and without a line feed at the end, so the
    // output can be compared directly with the bytes of a field.
    process.start(QStringLiteral("jq"), {QStringLiteral("-j"), filter});
    // The program must be on the search path. If it cannot be started, the result is the same as
    // for a rejected text, so the checks that expect a value fail.
    if (!process.waitForStarted(5000))
        return std::nullopt;
    process.write(text);
    // jq reads up to the end of its input. Without this close it would keep waiting, and the call
    // would end in the ten-second limit.
    process.closeWriteChannel();
    // A timeout, a crash and a non-zero exit code all count as rejection. The exit status is
    // tested before the code, because the code means nothing after a crash.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(QuorraTypesWrittenTexts, JqParsesEveryWrittenText)
{
    using namespace iCan::data;
    using R = emm::OCMFRecord;

    // The texts are gathered first and checked in one loop near the end, so a new record needs
    // just one more entry here.
    QList<QByteArray> texts;
    const CICanStateCharging state;
    // ToString is the record's own text. In the second entry the record converts to a QJsonObject
    // for the call, which covers its other way out.
    texts << state.ToString().toUtf8() << compact(state);
    const CICanCable cable;
    texts << cable.ToString().toUtf8() << compact(cable);
    texts << compact(CICanCurrentLimit());
    ElCurrenMeasurements measurements;
    // A negative fraction, so the number format is exercised with a sign and a decimal point.
    measurements.L1.Power = -3.5;
    texts << measurements.ToString().toUtf8() << compact(measurements);
    texts << CICanComGridParameter().ToString().toUtf8() << CICanPwrFrequency().ToString().toUtf8()
          << CICanPwrHeartbeat().ToString().toUtf8() << CICanPwrOtpParam().ToString().toUtf8()
          << compact(CICANTempChanged());

    emm::ListOf<emm::CEnergyMeterIdentification> ids;
    ids.append(emm::CEnergyMeterIdentification());
    emm::ListOf<emm::CEnergyMeterState> states;
    states.append(emm::CEnergyMeterState());
    emm::ListOf<emm::CEnergyMeterSample> samples;
    emm::CEnergyMeterSample sample;
    // An empty measurand would be left out, so it is set to get the optional key into the text.
    sample.measurand = "Temperature";
    samples.append(sample);
    texts << ids.ToString().toUtf8() << states.ToString().toUtf8() << samples.ToString().toUtf8()
          << emm::ListOf<emm::CEnergyMeterSample>().ToString().toUtf8();

    emm::CEnergyMeterSignedSample signedSample;
    signedSample.ocmf = R"({"FV":"1.0"})";
    signedSample.signature = QByteArray("\x0a\xff", 2);
    signedSample.SA = "ECDSA-secp256r1-SHA256";
    QJsonObject signedObject;
    signedSample.ToJSON(signedObject);
    texts << compact(signedObject);
    QByteArray ocmfText;
    // Stops the test on failure, because the sections are taken from this text by index below.
    ASSERT_TRUE(signedSample.SerializeToOCMF(ocmfText));
    const QList<QByteArray> sections = ocmfText.split('|');
    ASSERT_EQ(sections.size(), 3);
    // The first section is the bare word OCMF and not JSON, so just the other two are added. The
    // split gives three sections because neither the payload nor the signature object contains a
    // "|".
    texts << sections[1] << sections[2];

    R record;
    // A new record leaves IL, IF and TT out. Setting them brings these parts into both payloads,
    // and the tab and the quotes in TT need escaping in each.
    record.IL = R::IdentStatus::TRUSTED;
    record.IF.PLMN = R::PLMNUserAssoc::PLMN_RING;
    record.TT = QStringLiteral("tariff\t\"A\"");
    record.RD.append(R::Reading());
    QJsonObject payload;
    record.GetPayload(payload);
    QByteArray fixed;
    record.GetPayloadWithFixedSequenceOfFields(fixed);
    texts << compact(payload) << fixed;

    ASSERT_FALSE(jq("{\"a\":\"\x01\"}").has_value()); // jq does reject a raw control character
    scc::data::CConnectedCarDetails car;
    car.EVCCID = "0A1B2C3D4E5F";
    car.UserDefinedName = QString::fromUtf8("Caf\xc3\xa9 \"one\"");
    texts << compact(car);
    ocpp::data::CChargingCurrentLimit limit;
    limit.DeserializeFromString(R"({"limitL1":16.5,"limitL2":16,"limitL3":0})");
    texts << compact(limit.Serialize());
    scc::data::CEVChargingNeeds needs;
    needs.VAS = scc::data::CEVChargingNeedsVAS();
    // The same value once in compact form and once indented by four spaces.
    texts << QByteArray::fromStdString(nlohmann::json(needs).dump())
          << QByteArray::fromStdString(nlohmann::json(needs).dump(4));

    // EXPECT lets the loop go on after a failure, so one run names each rejected text.
    for (const QByteArray& text : texts)
        EXPECT_TRUE(jq(text).has_value()) << text.constData();

    // An identification with a quote, a line feed and the byte 0x01 comes back unchanged.
    record.ID = QString::fromUtf8("04\"A1\nB2\x01" "C3");
    // The buffer is replaced, while the list keeps its own value of the earlier payload. The ID
    // above is split into two literals because C3 would otherwise be read as part of the \x01
    // escape.
    record.GetPayloadWithFixedSequenceOfFields(fixed);
    const auto id = jq(fixed, QStringLiteral(".ID"));
    ASSERT_TRUE(id.has_value()) << fixed.constData();
    // Parsing alone would not show a lost or altered character, so the decoded ID is compared byte
    // by byte with the original.
    EXPECT_EQ(*id, record.ID.toUtf8());
    // Section 2 is the signature object, and SD is the upper-case hex of the bytes 0a ff.
    EXPECT_EQ(jq(sections[2], QStringLiteral(".SD")).value_or(""), QByteArray("0AFF"));
}
