/*
 * Converts one set of meter readings into OCPP sampled values or into numeric power samples. The
 * plain and the configured entry points share one switch, and a null phase list selects the plain
 * form; the two differ in locations, in phases and in which measurands yield a value. The append
 * functions add to what the meter value already holds, whereas setSignedEnergyValue replaces its
 * samples and timestamp.
 */
#include "metering/MeterValueHelpers.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace metering {

namespace {

// OCPP 1.6 list indexes.
constexpr int kRaw = 0, kSignedData = 1;
// The two energy registers have no case in appendMeasurand, so asking for them there adds nothing;
// they have their own append functions.
constexpr int kCurrentExport = 0, kCurrentImport = 1, kCurrentOffered = 2, kEnergyExportRegister = 3,
              kEnergyImportRegister = 4, kFrequency = 11, kPowerExport = 12, kPowerImport = 13, kPowerOffered = 15,
              kSoC = 19, kTemperature = 20, kVoltage = 21;
constexpr int kL1 = 0, kL2 = 1, kL3 = 2, kL1N = 4, kL2N = 5, kL3N = 6;
constexpr int kBody = 0, kEV = 2, kInlet = 3, kOutlet = 4;
// The leading k marks a constant and does not mean kilo: appendRegister sends energyWh unscaled
// under kWh, the list's watt-hour entry. Readings must therefore arrive in the base unit.
constexpr int kWh = 0, kW = 4, kA = 10, kV = 11, kCelsius = 12, kPercent = 15;

// The phase keeps its default here; appendPhases sets it where a value belongs to one phase.
ocpp::type::SampledValue base(int context, int measurand, int location, int unit)
{
    ocpp::type::SampledValue sampled;
    sampled.context = context;
    sampled.format = kRaw;
    sampled.measurand = measurand;
    sampled.location = location;
    sampled.unit = unit;
    return sampled;
}

void setInteger(ocpp::type::SampledValue& sampled, int value)
{
    sampled.value = QString::number(value);
}

// Three values, one per phase, each only when the configured list is empty or holds it.
void appendPhases(ocpp::type::MeterValue& meterValue, const ocpp::type::SampledValue& start, const int (&phases)[3],
                  const double (&values)[3], const QList<int>* configured)
{
    // A null or empty list lets all three through. With a list of L1 and L3 and the values 5, 6,
    // 7, the samples are 5 on L1 and 7 on L3. Zero values are appended too.
    for (int i = 0; i < 3; ++i) {
        if (configured && !configured->isEmpty() && !configured->contains(phases[i]))
            continue;
        ocpp::type::SampledValue sampled = start;
        sampled.phase = phases[i];
        setValue(sampled, values[i]);
        meterValue.sampledValue.append(sampled);
    }
}

// The plain form when `configured` is null.
void appendMeasurand(ocpp::type::MeterValue& meterValue, int context, int measurand, const QList<int>* configured,
                     const IcanMeterValues& r, const V2GStatus& vehicle)
{
    const int lines[3] = {kL1, kL2, kL3};
    const bool plain = configured == nullptr;
    switch (measurand) {
    case kCurrentExport: {
        // A phase's current counts as export only while that phase has export power: 16 A with
        // exportPowerL1 at 0 is reported as 0.
        const double values[3] = {r.exportPowerL1 != 0 ? r.currentL1 : 0, r.exportPowerL2 != 0 ? r.currentL2 : 0,
                                  r.exportPowerL3 != 0 ? r.currentL3 : 0};
        appendPhases(meterValue, base(context, measurand, plain ? kOutlet : kInlet, kA), lines, values, configured);
        break;
    }
    case kCurrentImport: {
        // The plain form wants positive power, the configured form any non-zero power, so a phase
        // at -50 shows its current only in the configured form.
        const auto flows = [plain](double power) { return plain ? power > 0 : power != 0; };
        const double values[3] = {flows(r.importPowerL1) ? r.currentL1 : 0, flows(r.importPowerL2) ? r.currentL2 : 0,
                                  flows(r.importPowerL3) ? r.currentL3 : 0};
        appendPhases(meterValue, base(context, measurand, kOutlet, kA), lines, values, configured);
        break;
    }
    case kCurrentOffered:
        // Offered current exists only in the configured form; the plain form adds no sample for
        // it.
        if (!plain) {
            const double values[3] = {r.currentLimitL1, r.currentLimitL2, r.currentLimitL3};
            appendPhases(meterValue, base(context, measurand, kOutlet, kA), lines, values, configured);
        }
        break;
    case kFrequency: {
        // The OCPP 1.6 unit list has no hertz, hence -1 in place of a unit index.
        ocpp::type::SampledValue sampled = base(context, measurand, kOutlet, -1);
        setInteger(sampled, r.gridFrequency);
        meterValue.sampledValue.append(sampled);
        break;
    }
    case kPowerExport: {
        const double values[3] = {r.exportPowerL1, r.exportPowerL2, r.exportPowerL3};
        appendPhases(meterValue, base(context, measurand, kOutlet, kW), lines, values, configured);
        break;
    }
    case kPowerImport: {
        const double values[3] = {r.importPowerL1, r.importPowerL2, r.importPowerL3};
        appendPhases(meterValue, base(context, measurand, kOutlet, kW), lines, values, configured);
        break;
    }
    case kPowerOffered: {
        // One total without a phase, so the configured phase list has no influence on it.
        ocpp::type::SampledValue sampled = base(context, measurand, kOutlet, kW);
        setValue(sampled, r.maxPower);
        meterValue.sampledValue.append(sampled);
        break;
    }
    case kSoC: {
        ocpp::type::SampledValue sampled = base(context, measurand, plain ? kOutlet : kEV, kPercent);
        // Keeps the percentage within 0 to 100: -3 becomes 0, 99 stays and 120 becomes 100.
        setInteger(sampled, vehicle.Soc <= 0 ? 0 : vehicle.Soc > 99 ? 100 : vehicle.Soc);
        meterValue.sampledValue.append(sampled);
        break;
    }
    case kTemperature:
        if (!plain) {
            ocpp::type::SampledValue sampled = base(context, measurand, kBody, kCelsius);
            setValue(sampled, r.relayTemperature);
            meterValue.sampledValue.append(sampled);
        }
        break;
    case kVoltage:
        // The plain form sends the L1 voltage alone, without a phase. The configured form labels
        // voltages phase to neutral, so its list must hold kL1N, kL2N or kL3N to select one; a
        // list with just kL1 yields no voltage.
        if (plain) {
            ocpp::type::SampledValue sampled = base(context, measurand, kOutlet, kV);
            setValue(sampled, r.voltageL1);
            meterValue.sampledValue.append(sampled);
        } else {
            const int phases[3] = {kL1N, kL2N, kL3N};
            const double values[3] = {r.voltageL1, r.voltageL2, r.voltageL3};
            appendPhases(meterValue, base(context, measurand, kOutlet, kV), phases, values, configured);
        }
        break;
    default:
        break;
    }
}

void appendRegister(ocpp::type::MeterValue& meterValue, int context, int measurand, int location, double energyWh)
{
    ocpp::type::SampledValue sampled = base(context, measurand, location, kWh);
    // A negative register reading goes out as 0, and so does NaN, because its comparison is false.
    setValue(sampled, energyWh > 0 ? energyWh : 0.0);
    meterValue.sampledValue.append(sampled);
}

} // namespace

QString DecimalText(double value)
{
    // NaN and infinity would print as words, which are no decimal number.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The largest finite double has 309 integral digits: every value fits whole.
    char text[DBL_MAX_10_EXP + 16];
    int length = std::snprintf(text, sizeof text, "%.*f", 4, value);
    if (length <= 0 || length >= int(sizeof text))
        return QStringLiteral("0");
    // Four decimals are always printed, so the point stops this loop before it reaches integral
    // zeros: 100 goes from "100.0000" to "100." and then "100", and 230.5 stays "230.5".
    while (length > 0 && text[length - 1] == '0')
        --length;
    if (length > 0 && text[length - 1] == '.')
        --length;
    // The cut zeros are still in the buffer, so strcmp needs a new end: -0.00001 is printed as
    // "-0.0000" and is "-0" here.
    text[length] = '\0';
    // A small negative number rounds to "-0", which is no reading.
    if (std::strcmp(text, "-0") == 0)
        return QStringLiteral("0");
    return QString::fromLatin1(text, length);
}

void setValue(ocpp::type::SampledValue& sampled, double value)
{
    sampled.value = DecimalText(value);
    // Plain decimal text is not signed data, so a sample marked as signed must return to raw;
    // other formats stay.
    if (sampled.format == kSignedData)
        sampled.format = kRaw;
}

void setSignedEnergyValue(ocpp::type::MeterValue& meterValue, const QByteArray& signedData, int context,
                          const ocpp::type::DateTime& timestamp)
{
    ocpp::type::SampledValue sampled;
    // The text ends at the first NUL, or takes the whole array when there is none.
    const int end = signedData.indexOf('\0');
    sampled.value = QString::fromUtf8(end < 0 ? signedData : signedData.left(end));
    sampled.context = context;
    sampled.format = kSignedData;
    sampled.measurand = kEnergyImportRegister;
    sampled.unit = kWh;
    // Discards samples added earlier, so anything that should accompany the signed value has to be
    // appended after this call.
    meterValue.sampledValue = {sampled};
    meterValue.timestamp = timestamp;
}

void appendEnergyActiveImportRegister(ocpp::type::MeterValue& meterValue, int context, double energyWh)
{
    appendRegister(meterValue, context, kEnergyImportRegister, kOutlet, energyWh);
}

void appendEnergyActiveExportRegister(ocpp::type::MeterValue& meterValue, int context, double energyWh)
{
    appendRegister(meterValue, context, kEnergyExportRegister, kInlet, energyWh);
}

void appendMeasurandSampledValues(ocpp::type::MeterValue& meterValue, int context, int measurand,
                                  const IcanMeterValues& readings, const V2GStatus& vehicle)
{
    appendMeasurand(meterValue, context, measurand, nullptr, readings, vehicle);
}

void appendConfiguredMeasurandSampledValues(ocpp::type::MeterValue& meterValue, int context,
                                            const MeasurandPhases& configured, const IcanMeterValues& readings,
                                            const V2GStatus& vehicle)
{
    // The address is never null, so an empty phase list means all phases of the configured form,
    // not the plain form.
    appendMeasurand(meterValue, context, configured.measurand, &configured.phases, readings, vehicle);
}

void appendPowerSamples(PowerSamples& samples, int, const MeasurandPhases& configured, const IcanMeterValues& r)
{
    double values[3];
    if (configured.measurand == kPowerExport) {
        values[0] = r.exportPowerL1, values[1] = r.exportPowerL2, values[2] = r.exportPowerL3;
    } else if (configured.measurand == kPowerImport) {
        values[0] = r.importPowerL1, values[1] = r.importPowerL2, values[2] = r.importPowerL3;
    } else {
        // Measurands other than export and import power leave the samples untouched.
        return;
    }
    const int phases[3] = {kL1, kL2, kL3};
    // Same phase rule as appendPhases, but the values stay doubles, without rounding to four
    // decimals.
    for (int i = 0; i < 3; ++i)
        if (configured.phases.isEmpty() || configured.phases.contains(phases[i]))
            samples.samples.append({values[i], configured.measurand, phases[i], kW});
}

} // namespace metering
