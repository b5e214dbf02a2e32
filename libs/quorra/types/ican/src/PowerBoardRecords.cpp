#include "types/ican/PowerBoardRecords.h"

#include "FieldTable.h"

#include <QLoggingCategory>

#include <iterator>

namespace iCan::data {

using namespace fields;

namespace {
using GP = CICanComGridParameter;
const auto kGridParameterFields = makeTable<GP>({
    intField("underVoltageLimit", &GP::underVoltageLimit),
    intField("underVoltageErrorTime", &GP::underVoltageErrorTime),
    intField("underVoltageHealingTime", &GP::underVoltageHealingTime),
});

using PF = CICanPwrFrequency;
const auto kFrequencyFields = makeTable<PF>({
    intField("Freq_L1", &PF::Freq_L1),
    intField("Freq_L2", &PF::Freq_L2),
    intField("Freq_L3", &PF::Freq_L3),
});

using HB = CICanPwrHeartbeat;
const auto kHeartbeatFields = makeTable<HB>({
    boolField("HLC_Allowed", &HB::HLC_Allowed),
    boolField("State_Reprogramming", &HB::State_Reprogramming),
    boolField("SleepRequest", &HB::SleepRequest),
    intField("HeartBeat", &HB::HeartBeat),
    intField("LockState", &HB::LockState),
    intField("SocketLockConfigStat", &HB::SocketLockConfigStat),
    intField("ExtMetering", &HB::ExtMetering),
    intField("SelftestState", &HB::SelftestState),
});

// The enumerated heartbeat values, the last four of the table: checked one by one after the
// gate, in this order.
struct RangedField
{
    int HB::*member;
    int high;
    const char* logText;
};
const RangedField kHeartbeatRanges[] = {
    {&HB::LockState, 3, "[CICanPwrHeartbeat] Received invalid value for LockState"},
    {&HB::SocketLockConfigStat, 2,
     "[CICanPwrHeartbeat] Received invalid value for SocketLockConfig"},
    {&HB::ExtMetering, 3, "[CICanPwrHeartbeat] Received invalid value for ExternalMetering"},
    {&HB::SelftestState, 2, "[CICanPwrHeartbeat] Received invalid value for SelftestState"},
};

using OTP = CICanPwrOtpParam;
const auto kOtpFields = makeTable<OTP>({
    intField("deviceType", &OTP::deviceType),
    intField("normRegion", &OTP::normRegion),
    intField("GM", &OTP::GM),
    boolField("addExtMetering", &OTP::addExtMetering),
    boolField("dipSwitch", &OTP::dipSwitch),
    boolField("externalLock", &OTP::externalLock),
    boolField("internalMetering", &OTP::internalMetering),
    boolField("rotarySwitch", &OTP::rotarySwitch),
    boolField("socketOutlet", &OTP::socketOutlet),
});

using TC = CICANTempChanged;
const auto kTemperatureFields = makeTable<TC>({
    doubleField("InternalMCUTemp", &TC::InternalMCUTemp),
    doubleField("OutputPathTemp", &TC::OutputPathTemp),
    doubleField("InputPathTemp", &TC::InputPathTemp),
    doubleField("RelayPathTemp", &TC::RelayPathTemp),
    doubleField("SocketOutletTemp", &TC::SocketOutletTemp),
});

} // namespace

CICanComGridParameter::operator QJsonObject const() const { return kGridParameterFields.object(*this); }
bool CICanComGridParameter::Deserialize(const QJsonObject& json) { return kGridParameterFields.read(json, *this); }
QString CICanComGridParameter::ToString() const { return indentedText(*this); }

CICanPwrFrequency::operator QJsonObject const() const { return kFrequencyFields.object(*this); }

bool CICanPwrFrequency::Deserialize(const QJsonObject& json)
{
    // Presence only: whatever the values are, they are taken by the whole-number rule.
    QCborValue values[3];
    kFrequencyFields.collect(json, values);
    for (const QCborValue& v : values) {
        if (v.isUndefined())
            return false;
    }
    Freq_L1 = kFrequencyFields.toInt(values[0], 0);
    Freq_L2 = kFrequencyFields.toInt(values[1], 0);
    Freq_L3 = kFrequencyFields.toInt(values[2], 0);
    return true;
}

QString CICanPwrFrequency::ToString() const { return indentedText(*this); }

CICanPwrHeartbeat::operator QJsonObject const() const { return kHeartbeatFields.object(*this); }

bool CICanPwrHeartbeat::Deserialize(const QJsonObject& json)
{
    QCborValue values[std::size(kHeartbeatRanges) + 4];
    kHeartbeatFields.collect(json, values);
    std::size_t i = 0;
    for (const Field<HB>& f : kHeartbeatFields) {
        if (!kHeartbeatFields.hasType(f, values[i++]))
            return false;
    }
    // The three flags and the counter come first in the table and are always stored.
    for (i = 0; i < 4; ++i)
        kHeartbeatFields.assign(*(kHeartbeatFields.begin() + i), values[i], *this);

    bool ok = true;
    for (const RangedField& f : kHeartbeatRanges) {
        const int value = kHeartbeatFields.toInt(values[i++], -1);
        if (value >= 0 && value <= f.high) {
            this->*f.member = value;
        } else {
            ok = false;
            QMessageLogger(nullptr, 0, nullptr).info("%s %d", f.logText, value);
        }
    }
    return ok;
}

QString CICanPwrHeartbeat::ToString() const { return indentedText(*this); }

CICanPwrOtpParam::operator QJsonObject const() const { return kOtpFields.object(*this); }
bool CICanPwrOtpParam::Deserialize(const QJsonObject& json) { return kOtpFields.read(json, *this); }
QString CICanPwrOtpParam::ToString() const { return indentedText(*this); }

CICANTempChanged::operator QJsonObject const() const { return kTemperatureFields.object(*this); }
bool CICANTempChanged::Deserialize(const QJsonObject& json) { return kTemperatureFields.read(json, *this); }

} // namespace iCan::data
