// libFuzzer entry: every input is JSON text from another service; each record reader takes
// it (as text, as an object, as an array, or each element of an array) and must neither
// crash nor read out of bounds, whatever it answers.

#include "types/auth/CAuthInfo.h"
#include "types/cem/CConnectionDetails.h"
#include "types/cem/CMeasurement.h"
#include "types/eebus/ActiveLimitValue.h"
#include "types/eebus/EEBusServiceDetails.h"
#include "types/eebus/HemsLimitsInterface.h"
#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"
#include "types/emm/OCMFRecord.h"
#include "types/frostline/CThermoTemperatures.h"
#include "types/ican/ChargingRecords.h"
#include "types/ican/PowerBoardRecords.h"
#include "types/nfc/CNfcTagInfo.h"
#include "types/ocpp/ChargingCurrentLimit.h"
#include "types/saltmarsh/CPowerCurve.h"
#include "types/saltmarsh/ChargingStatistics.h"
#include "types/scc/ChargingNeeds.h"
#include "types/scc/VehicleRecords.h"
#include "types/sysctrl/CCemStartInformation.h"
#include "types/sysctrl/CTimeInformation.h"
#include "types/sysctrl/LedSettings.h"
#include "types/sysctrl/UpdateRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace {

// Message handler that drops whatever Qt or the readers log.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Reads into a fresh record, so nothing carries over from one input to the next. The result is
// ignored because rejecting the input is a valid answer.
template <class Record>
void readObject(const QJsonObject& object)
{
    Record record;
    record.Deserialize(object);
}

// Offers the same object to each object reader, whatever record it was meant for. A new record
// with a Deserialize taking an object needs one more line here.
void readObjects(const QJsonObject& o)
{
    readObject<chargeAuth::auth::data::CAuthInfo>(o);
    readObject<EEBus::Data::EEBusServiceDetails>(o);
    readObject<FrostLine::Data::CThermoTemperatures>(o);
    readObject<iCan::data::CICanStateCharging>(o);
    readObject<iCan::data::CICanCable>(o);
    readObject<iCan::data::CICanCurrentLimit>(o);
    readObject<iCan::data::CICanComGridParameter>(o);
    readObject<iCan::data::CICanPwrFrequency>(o);
    readObject<iCan::data::CICanPwrHeartbeat>(o);
    readObject<iCan::data::CICanPwrOtpParam>(o);
    readObject<iCan::data::CICANTempChanged>(o);
    readObject<Saltmarsh::Curve::data::CPowerCurve>(o);
    readObject<Saltmarsh::Data::CLastChargingSession>(o);
    readObject<Saltmarsh::Data::CChargingLifetimeStatistics>(o);
    readObject<scc::data::CConnectedCarDetails>(o);
    readObject<sysCtrl::timesync::data::CTimeInformation>(o);
    readObject<sysCtrl::led::data::CLedColorSetting>(o);
    readObject<sysCtrl::led::data::CLedBlinkSetting>(o);
    readObject<sysCtrl::led::data::CLedPulseSetting>(o);
    readObject<sysCtrl::led::data::CLedCustomSetting>(o);
    readObject<sysCtrl::update::data::CUpdateFilesInfo>(o);
    readObject<sysCtrl::update::data::CUpdateHistoryEntry>(o);
    readObject<sysCtrl::update::data::CUpdateProgress>(o);
    readObject<sysCtrl::update::data::CUpdateError>(o);
    // From here on the readers have other method names, so the template does not fit and each is
    // called by hand.
    CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails connection;
    connection.DeserializeFromJsonObject(o);
    CEM::SharedData::ExternalConsumptionMeter::CMeasurement measurement;
    measurement.DeserializeFromJsonObject(o);
    ocpp::data::CChargingCurrentLimit limit;
    limit.DeserializeFromJsonObject(o);
    nfc::CNfcTagInfo tag;
    tag.LoadFromJson(o);
    sysCtrl::data::CCemStartInformation start;
    start.FromJSON(o);
    emm::CEnergyMeterSignedSample signedSample;
    signedSample.SetJSON(o);
}

// These readers take a QJsonValue and so accept either kind of document; the entry point passes
// objects and arrays alike, which also gives each reader the kind it may not expect.
void readValues(const QJsonValue& v)
{
    emm::CEnergyMeterIdentification identification;
    identification.SetJson(v);
    emm::CEnergyMeterSample sample;
    sample.SetJson(v);
    emm::CEnergyMeterState state;
    state.SetJson(v);
    emm::ListOf<emm::CEnergyMeterIdentification> identifications;
    identifications.SetJson(v);
    emm::ListOf<emm::CEnergyMeterSample> samples;
    samples.SetJson(v);
    emm::ListOf<emm::CEnergyMeterState> states;
    states.SetJson(v);
}

void readArray(const QJsonArray& a)
{
    Saltmarsh::Data::CChargingHistory history;
    history.Deserialize(a);
    Hems::data::HemsLimitsInterface limits;
    limits.FromJson(a);
    emm::OCMFRecord::IdentificationFlags flags;
    flags.SetJSON(a);
    // Goes one level deep: for [{"ComCPU":1},5,[{}]] only the first element reaches the object
    // readers, while the number and the inner array are skipped.
    for (const QJsonValue& element : a) {
        if (element.isObject())
            readObjects(element.toObject());
    }
}

// Runs for every input, including text that is not JSON, since these readers do their own parsing.
void readText(const QString& text)
{
    CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails connection;
    connection.DeserializeFromString(text);
    CEM::SharedData::ExternalConsumptionMeter::CMeasurement measurement;
    measurement.DeserializeFromString(text);
    ocpp::data::CChargingCurrentLimit limit;
    limit.DeserializeFromString(text);
    Hems::data::HemsLimitsInterface limits;
    limits.FromString(text);
    EEBus::Data::ActiveLimitValue active;
    active.FromString(text);
    emm::OCMFRecord::IdentStatus status;
    // The type of the second argument selects the overload, here the status and below the
    // identification type.
    emm::OCMFRecord::FromString(text, status);
    emm::OCMFRecord::IdentType type;
    emm::OCMFRecord::FromString(text, type);
}

// The charging needs are read with nlohmann-json, whose exceptions the caller catches.
void readNeeds(const uint8_t* data, size_t size)
{
    // The null pointer means no parser callback, and false turns parse exceptions off: malformed
    // input comes back as a discarded value.
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return;
    // Valid JSON of the wrong shape makes get throw. Only the library's own exceptions count as a
    // normal answer; another type would leave the entry point and end the run as a finding.
    try {
        json.get<scc::data::CEVChargingNeeds>();
    } catch (const nlohmann::json::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser installs the handler on the first call only; the comma operator then
    // supplies the value true.
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Invalid UTF-8 is replaced during this conversion, so the text readers see replacement
    // characters, while the two parsers below get the raw bytes.
    readText(QString::fromUtf8(bytes));
    readNeeds(data, size);
    // Text that does not parse gives a null document, which is neither object nor array: for the
    // input { only readText and readNeeds have run.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        readObjects(document.object());
        readValues(document.object());
    } else if (document.isArray()) {
        readArray(document.array());
        readValues(document.array());
    }
    // Zero is the normal result for libFuzzer, whether or not a reader accepted the input.
    return 0;
}
