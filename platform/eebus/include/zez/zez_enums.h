/*
 * Generates one small value class for each SPINE enumeration from a single X-macro list, so that
 * the C++ enumerator, the wire text and the number come from the same line and cannot drift apart.
 * ZEZ_DECLARE_ENUM expands a list into a nested enum and a class on top of detail::EnumValue,
 * which holds the number and, for a text outside the list, that text. Reading goes from
 * fromString() through assign() and the table of the class; writing goes from toString() through
 * render() and the same table. The class only declares table(), so a new enumeration needs its
 * list, its ZEZ_DECLARE_ENUM line and its entry in ZEZ_ALL_ENUMS.
 */
#pragma once
// SPINE enumerations. Each list is the one table of its enumeration: the C++ enumerator, the
// SPINE text on the wire and the number, which follows the order of the SPINE schema. Values
// this stack has no use for are left out, so a list may have gaps; a text that is in no list
// is kept as text with the value UNKNOWN and written back unchanged.

#include <string>

namespace zez_datagram {

namespace detail {

// One row of a table: the pairing of number and wire text without the C++ identifier. The
// identifier can differ from the text, as with the unit one, whose text is "1".
struct EnumEntry
{
    // The number given in the list, not the position of the row. In the scope types dcVoltage is
    // 18 and the next row, charge, is 31, so using the number as an index into the rows would hit
    // the wrong row or run past the end.
    int number;
    const char* text;
};

// Type-independent view of one enumeration, which lets assign() and render() be written once in
// EnumValue instead of once per generated class. It has no destructor and holds plain pointers, so
// it owns nothing: the rows and texts must live as long as the table and as long as an entry
// pointer handed out by a lookup is in use.
struct EnumTable
{
    // A borrowed pointer, like the one to the rows; copying a table copies the pointers, not the
    // characters.
    const char* name;
    // First of count rows. Nothing marks the last row, so a walk over them has to be bounded by
    // count.
    const EnumEntry* entries;
    // The number of rows, not the highest number plus one. The scope types have 33 rows although
    // their highest number is 73, and a limit check of a number against count would refuse
    // activePowerLimit.
    int count;
    // The entry of a number or a text; null when the table has none.
    const EnumEntry* byNumber(int number) const;
    // The null result is an ordinary case, not an error: a peer may send a text that the list
    // leaves out. Callers have to test the pointer before they read number or text from it.
    const EnumEntry* byText(const std::string& text) const;
};

// Value of one enumeration: a known number, or UNKNOWN (-1) with the text it was read from.
class EnumValue
{
public:
    // Takes any int without checking it against a table, since the base does not know which
    // enumeration it belongs to. It is explicit so that a bare int does not turn into an EnumValue
    // unnoticed. The text starts out empty, so a value built from a number carries no wire text of
    // its own.
    explicit EnumValue(int number = -1) : m_number(number) {}
    // The raw number, which may be -1 or a number without a row. A result other than -1 therefore
    // does not prove that the value is known; isKnown() of the generated class looks it up.
    int number() const { return m_number; }
    // Returns a reference into this object, so it must not outlive the value, which matters when
    // the value is a temporary returned by fromString(). Logging this text beside the number tells
    // apart unlisted texts that share the number -1.
    const std::string& unknownText() const { return m_text; }

protected:
    // Protected because the table has to be the one of the derived class: only fromString() of a
    // generated class calls it, and it passes its own table(). With a foreign table the same text
    // could get another number; "Generic" is 8 as a feature type, 3 as a device type and 10 as an
    // entity type.
    void assign(const EnumTable& table, const std::string& text);
    // The counterpart of assign(), called by toString() with the same table. It needs the table
    // because the object stores no text for a value built from an enumerator:
    // FeatureType(FeatureType::HVAC) holds 9 and an empty m_text, and only the row for 9 supplies
    // "HVAC".
    std::string render(const EnumTable& table) const;
    // Kept as int rather than as the enum, because the base is shared by classes whose Value types
    // differ. Numbers in the lists are zero or greater, which leaves -1 free for UNKNOWN.
    int m_number;
    // Belongs to the identity of the value: operator== of the generated classes compares it along
    // with the number. A change that drops it would make two different unlisted texts equal and
    // lose what has to be written back.
    std::string m_text;
};

} // namespace detail

// Turns one list row into one enumerator and ignores the text: X(reply, "reply", 1) becomes "reply
// = 1,". The comma after the last row is allowed in a C++ enum, so lists need no special last
// entry. Other users of a list pass their own macro with the same three parameters.
#define ZEZ_ENUMERATOR(id, text, number) id = number,
// The enum has int as its fixed underlying type, so fromNumber() may cast any int to Value without
// undefined behaviour. Comparing two objects looks at number and text; comparing with an
// enumerator looks at the number alone, so unlisted texts "x" and "y" differ from each other yet
// both equal UNKNOWN. Conversion to Value permits switch, but also if (v), which is true for
// UNKNOWN and false for number 0: use isKnown() as the test. Operator < goes through that
// conversion too, so an ordered container keyed by it would merge unlisted texts. Enumerators
// share the class scope with the methods, so none may be called table or toString.
#define ZEZ_DECLARE_ENUM(Name, LIST)                                                               \
    class Name : public detail::EnumValue                                                        \
    {                                                                                            \
    public:                                                                                      \
        enum Value : int { UNKNOWN = -1, LIST(ZEZ_ENUMERATOR) };                                 \
        Name(Value value = UNKNOWN) : EnumValue(value) {}                                        \
        /* A number without entry stays as it is; it renders as an empty text. */               \
        static Name fromNumber(int number) { return Name(Value(number)); }                       \
        static Name fromString(const std::string& text)                                          \
        {                                                                                        \
            Name n;                                                                              \
            n.assign(table(), text);                                                             \
            return n;                                                                            \
        }                                                                                        \
        Value getValue() const { return Value(m_number); }                                       \
        operator Value() const { return Value(m_number); }                                       \
        bool isKnown() const { return table().byNumber(m_number) != nullptr; }                   \
        std::string toString() const { return render(table()); }                                 \
        bool operator==(const Name& other) const                                                 \
        {                                                                                        \
            return m_number == other.m_number && m_text == other.m_text;                         \
        }                                                                                        \
        bool operator!=(const Name& other) const { return !(*this == other); }                   \
        bool operator==(Value value) const { return m_number == value; }                         \
        bool operator!=(Value value) const { return m_number != value; }                         \
        static const detail::EnumTable& table();                                                 \
    };

// Enumerators such as read and write are also names of POSIX functions; they do not clash because
// the enum sits inside the class and is reached as CmdClassifier::read. The number 0 is a real
// classifier, so a zeroed number means read, not "nothing set".
#define ZEZ_CMD_CLASSIFIER(X)                                                                      \
    X(read, "read", 0) X(reply, "reply", 1) X(notify, "notify", 2) X(write, "write", 3)              \
    X(call, "call", 4) X(result, "result", 5)

// Numbers run from 0 to 31 without a gap. Texts in this list begin with a capital letter, unlike
// those of the classifiers and roles, and must keep that spelling because they are what goes on
// the wire.
#define ZEZ_FEATURE_TYPE(X)                                                                        \
    X(ActuatorLevel, "ActuatorLevel", 0) X(ActuatorSwitch, "ActuatorSwitch", 1) X(Alarm, "Alarm", 2)  \
    X(DataTunneling, "DataTunneling", 3) X(DeviceClassification, "DeviceClassification", 4)          \
    X(DeviceDiagnosis, "DeviceDiagnosis", 5) X(DirectControl, "DirectControl", 6)                    \
    X(ElectricalConnection, "ElectricalConnection", 7) X(Generic, "Generic", 8) X(HVAC, "HVAC", 9)  \
    X(LoadControl, "LoadControl", 10) X(Measurement, "Measurement", 11) X(Messaging, "Messaging", 12) \
    X(NetworkManagement, "NetworkManagement", 13) X(NodeManagement, "NodeManagement", 14)            \
    X(OperatingConstraints, "OperatingConstraints", 15) X(PowerSequences, "PowerSequences", 16)      \
    X(Sensing, "Sensing", 17) X(Setpoint, "Setpoint", 18)                                            \
    X(SmartEnergyManagementPs, "SmartEnergyManagementPs", 19) X(TaskManagement, "TaskManagement", 20) \
    X(Threshold, "Threshold", 21) X(TimeInformation, "TimeInformation", 22)                          \
    X(TimeTable, "TimeTable", 23) X(DeviceConfiguration, "DeviceConfiguration", 24)                  \
    X(SupplyCondition, "SupplyCondition", 25) X(TimeSeries, "TimeSeries", 26)                        \
    X(TariffInformation, "TariffInformation", 27) X(IncentiveTable, "IncentiveTable", 28)            \
    X(Bill, "Bill", 29) X(Identification, "Identification", 30)                                      \
    X(StateInformation, "StateInformation", 31)

// A default-built Role is UNKNOWN (-1), not client (0), so a role that was never filled in can be
// told from a client.
#define ZEZ_ROLE(X) X(client, "client", 0) X(server, "server", 1) X(special, "special", 2)

// The list name is shorter than the class it produces, NetworkManagementFeatureSet; both names
// appear side by side in the declaration and in ZEZ_ALL_ENUMS.
#define ZEZ_NETWORK_FEATURE_SET(X)                                                                 \
    X(gateway, "gateway", 0) X(router, "router", 1) X(smart, "smart", 2) X(simple, "simple", 3)

// Shares texts with the entity types under other numbers: Inverter is 12 here and 22 there,
// HVACController 7 and 19. Passing a number from one enumeration to fromNumber() of the other
// gives a valid but different meaning, so convert by text or by enumerator.
#define ZEZ_DEVICE_TYPE(X)                                                                         \
    X(Dishwasher, "Dishwasher", 0) X(Dryer, "Dryer", 1) X(EnvironmentSensor, "EnvironmentSensor", 2) \
    X(Generic, "Generic", 3) X(HeatGenerationSystem, "HeatGenerationSystem", 4)                      \
    X(HeatSinkSystem, "HeatSinkSystem", 5) X(HeatStorageSystem, "HeatStorageSystem", 6)              \
    X(HVACController, "HVACController", 7) X(SubMeter, "SubMeter", 8) X(Washer, "Washer", 9)         \
    X(ElectricitySupplySystem, "ElectricitySupplySystem", 10)                                        \
    X(EnergyManagementSystem, "EnergyManagementSystem", 11) X(Inverter, "Inverter", 12)              \
    X(ChargingStation, "ChargingStation", 13)

// Names here can be close to each other without being synonyms: Battery (0), BatterySystem (32)
// and ElectricalStorage (44) are separate values, as are PV (42), PVSystem (37) and PVString (45).
// A comparison with one does not match the others. EV (38) and EVSE (39) likewise stand for two
// different entities.
#define ZEZ_ENTITY_TYPE(X)                                                                         \
    X(Battery, "Battery", 0) X(Compressor, "Compressor", 1) X(DeviceInformation, "DeviceInformation", 2) \
    X(DHWCircuit, "DHWCircuit", 3) X(DHWStorage, "DHWStorage", 4) X(Dishwasher, "Dishwasher", 5)     \
    X(Dryer, "Dryer", 6) X(ElectricalImmersionHeater, "ElectricalImmersionHeater", 7) X(Fan, "Fan", 8) \
    X(GasHeatingAppliance, "GasHeatingAppliance", 9) X(Generic, "Generic", 10)                       \
    X(HeatingBufferStorage, "HeatingBufferStorage", 11) X(HeatingCircuit, "HeatingCircuit", 12)      \
    X(HeatingObject, "HeatingObject", 13) X(HeatingZone, "HeatingZone", 14)                          \
    X(HeatPumpAppliance, "HeatPumpAppliance", 15) X(HeatSinkCircuit, "HeatSinkCircuit", 16)          \
    X(HeatSourceCircuit, "HeatSourceCircuit", 17) X(HeatSourceUnit, "HeatSourceUnit", 18)            \
    X(HVACController, "HVACController", 19) X(HVACRoom, "HVACRoom", 20)                              \
    X(InstantDHWHeater, "InstantDHWHeater", 21) X(Inverter, "Inverter", 22)                          \
    X(OilHeatingAppliance, "OilHeatingAppliance", 23) X(Pump, "Pump", 24)                            \
    X(RefrigerantCircuit, "RefrigerantCircuit", 25) X(SmartEnergyAppliance, "SmartEnergyAppliance", 26) \
    X(SolarDHWStorage, "SolarDHWStorage", 27) X(SolarThermalCircuit, "SolarThermalCircuit", 28)      \
    X(SubMeterElectricity, "SubMeterElectricity", 29) X(TemperatureSensor, "TemperatureSensor", 30)  \
    X(Washer, "Washer", 31) X(BatterySystem, "BatterySystem", 32)                                    \
    X(ElectricityGenerationSystem, "ElectricityGenerationSystem", 33)                                \
    X(ElectricityStorageSystem, "ElectricityStorageSystem", 34)                                      \
    X(GridConnectionPointOfPremises, "GridConnectionPointOfPremises", 35) X(Household, "Household", 36) \
    X(PVSystem, "PVSystem", 37) X(EV, "EV", 38) X(EVSE, "EVSE", 39) X(ChargingOutlet, "ChargingOutlet", 40) \
    X(CEM, "CEM", 41) X(PV, "PV", 42) X(PVESHybrid, "PVESHybrid", 43)                                \
    X(ElectricalStorage, "ElectricalStorage", 44) X(PVString, "PVString", 45) X(GridGuard, "GridGuard", 46) \
    X(ControllableSystem, "ControllableSystem", 47)

// The numbers jump from 18 to 31 and from 43 to 73. ScopeType::fromNumber(20) thus yields a value
// that is not UNKNOWN, while isKnown() is false and toString() gives an empty text. A scope added
// in a gap has to carry its schema number; the existing rows must not be renumbered to close it.
#define ZEZ_SCOPE_TYPE(X)                                                                          \
    X(ac, "ac", 0) X(acCosPhiGrid, "acCosPhiGrid", 1) X(acCurrentA, "acCurrentA", 2)                 \
    X(acCurrentB, "acCurrentB", 3) X(acCurrentC, "acCurrentC", 4) X(acFrequencyGrid, "acFrequencyGrid", 5) \
    X(acPowerA, "acPowerA", 6) X(acPowerB, "acPowerB", 7) X(acPowerC, "acPowerC", 8)                 \
    X(acPowerLimitPct, "acPowerLimitPct", 9) X(acPowerTotal, "acPowerTotal", 10)                     \
    X(acVoltageA, "acVoltageA", 11) X(acVoltageB, "acVoltageB", 12) X(acVoltageC, "acVoltageC", 13)  \
    X(acYieldDay, "acYieldDay", 14) X(acYieldTotal, "acYieldTotal", 15) X(dcCurrent, "dcCurrent", 16) \
    X(dcPower, "dcPower", 17) X(dcVoltage, "dcVoltage", 18) X(charge, "charge", 31)                  \
    X(stateOfCharge, "stateOfCharge", 32) X(discharge, "discharge", 33) X(gridFeedIn, "gridFeedIn", 34) \
    X(gridConsumption, "gridConsumption", 35) X(selfConsumption, "selfConsumption", 36)              \
    X(overloadProtection, "overloadProtection", 37) X(acPower, "acPower", 38) X(acEnergy, "acEnergy", 39) \
    X(acCurrent, "acCurrent", 40) X(acVoltage, "acVoltage", 41) X(batteryControl, "batteryControl", 42) \
    X(simpleIncentiveTable, "simpleIncentiveTable", 43) X(activePowerLimit, "activePowerLimit", 73)

// The row one has the text "1" because a C++ identifier cannot begin with a digit; in the other
// rows identifier and text agree. The row unknown (0) is a listed unit with the text "unknown" and
// isKnown() is true for it, whereas UNKNOWN (-1) marks a text or value outside the list. The two
// differ only in case, so check which one is meant.
#define ZEZ_UNIT_OF_MEASUREMENT(X)                                                                 \
    X(unknown, "unknown", 0) X(one, "1", 1) X(m, "m", 2) X(kg, "kg", 3) X(s, "s", 4) X(A, "A", 5)    \
    X(K, "K", 6) X(mol, "mol", 7) X(cd, "cd", 8) X(V, "V", 9) X(W, "W", 10) X(Wh, "Wh", 11)          \
    X(VA, "VA", 12) X(VAh, "VAh", 13) X(var, "var", 14) X(varh, "varh", 15) X(degC, "degC", 16)      \
    X(degF, "degF", 17) X(Lm, "Lm", 18) X(lx, "lx", 19) X(Ohm, "Ohm", 20) X(Hz, "Hz", 21)            \
    X(dB, "dB", 22) X(dBm, "dBm", 23) X(pct, "pct", 24) X(ppm, "ppm", 25)

// The quantity only; the unit is a separate enumeration. As with the units, unknown is a listed
// value, here in the middle of the list at 36, and is not the same as UNKNOWN (-1). A loop over
// the numbers that wants real quantities has to skip it.
#define ZEZ_MEASUREMENT_TYPE(X)                                                                    \
    X(acceleration, "acceleration", 0) X(angle, "angle", 1) X(angularVelocity, "angularVelocity", 2) \
    X(area, "area", 3) X(atmosphericPressure, "atmosphericPressure", 4) X(capacity, "capacity", 5)  \
    X(concentration, "concentration", 6) X(count, "count", 7) X(current, "current", 8)               \
    X(density, "density", 9) X(distance, "distance", 10) X(electricField, "electricField", 11)       \
    X(energy, "energy", 12) X(force, "force", 13) X(frequency, "frequency", 14)                      \
    X(harmonicDistortion, "harmonicDistortion", 15) X(heat, "heat", 16) X(heatFlux, "heatFlux", 17)  \
    X(illuminance, "illuminance", 18) X(impulse, "impulse", 19) X(level, "level", 20)                \
    X(magneticField, "magneticField", 21) X(mass, "mass", 22) X(massFlow, "massFlow", 23)            \
    X(particles, "particles", 24) X(percentage, "percentage", 25) X(power, "power", 26)              \
    X(pressure, "pressure", 27) X(radiance, "radiance", 28) X(relativeHumidity, "relativeHumidity", 29) \
    X(resistance, "resistance", 30) X(solarRadiation, "solarRadiation", 31) X(speed, "speed", 32)    \
    X(temperature, "temperature", 33) X(time, "time", 34) X(torque, "torque", 35)                    \
    X(unknown, "unknown", 36) X(velocity, "velocity", 37) X(voltage, "voltage", 38)                  \
    X(volume, "volume", 39) X(volumetricFlow, "volumetricFlow", 40)

// The text "heat" occurs here as 8 and among the measurement types as 16. Such a text can only be
// read with the class of the field it came from.
#define ZEZ_COMMODITY_TYPE(X)                                                                      \
    X(electricity, "electricity", 0) X(gas, "gas", 1) X(oil, "oil", 2) X(water, "water", 3)          \
    X(wasteWater, "wasteWater", 4) X(domesticHotWater, "domesticHotWater", 5)                        \
    X(heatingWater, "heatingWater", 6) X(steam, "steam", 7) X(heat, "heat", 8)                       \
    X(coolingLoad, "coolingLoad", 9) X(air, "air", 10)

// An enumerator called value also matches the parameter name of the generated constructor. That
// works because the parameter hides the enumerator inside the constructor, so EnumValue(value)
// receives the argument and not the constant 0.
#define ZEZ_MEASUREMENT_VALUE_TYPE(X)                                                              \
    X(value, "value", 0) X(averageValue, "averageValue", 1) X(minValue, "minValue", 2)               \
    X(maxValue, "maxValue", 3) X(standardDeviation, "standardDeviation", 4)

// Distinguishes where a value comes from, independently of the value type: an averageValue can be
// combined with any of these sources, since they are two separate enumerations.
#define ZEZ_MEASUREMENT_VALUE_SOURCE(X)                                                            \
    X(measuredValue, "measuredValue", 0) X(calculatedValue, "calculatedValue", 1)                    \
    X(empiricalValue, "empiricalValue", 2)

// The numbers are not a sign: rising is 0, stable 1 and falling 2. Arithmetic or a comparison with
// zero on them gives no direction; compare with the enumerators.
#define ZEZ_MEASUREMENT_VALUE_TENDENCY(X) X(rising, "rising", 0) X(stable, "stable", 1) X(falling, "falling", 2)

// The good state, normal, is 0 and therefore converts to false, while UNKNOWN (-1) converts to
// true. Compare with normal explicitly instead of testing the object as a flag.
#define ZEZ_MEASUREMENT_VALUE_STATE(X) X(normal, "normal", 0) X(outOfRange, "outOfRange", 1) X(error, "error", 2)

// Here ac stands beside ab and bc as a pair of phases, number 5, and has nothing to do with
// alternating current. The row none (9) is a listed value with its own text, distinct from UNKNOWN
// (-1).
#define ZEZ_ELECTRICAL_CONNECTION_PHASE_NAME(X)                                                    \
    X(a, "a", 0) X(b, "b", 1) X(c, "c", 2) X(ab, "ab", 3) X(bc, "bc", 4) X(ac, "ac", 5)              \
    X(abc, "abc", 6) X(neutral, "neutral", 7) X(ground, "ground", 8) X(none, "none", 9)

// The same identifier ac as in the phase names, but with number 0 and as the opposite of dc. The
// class scope keeps them apart: ElectricalConnectionVoltageType::ac is 0,
// ElectricalConnectionPhaseName::ac is 5.
#define ZEZ_ELECTRICAL_CONNECTION_VOLTAGE_TYPE(X) X(ac, "ac", 0) X(dc, "dc", 1)

// The direction is held as a value of its own and not as a sign; consume is 0 and produce is 1, so
// multiplying a power by the number would erase consumption.
#define ZEZ_ENERGY_DIRECTION(X) X(consume, "consume", 0) X(produce, "produce", 1)

// How the measurand is expressed, for instance as rms (1) or instantaneous (2). The row angle is 3
// here but 1 among the measurement types.
#define ZEZ_ELECTRICAL_CONNECTION_MEASURAND_VARIANT(X)                                             \
    X(amplitude, "amplitude", 0) X(rms, "rms", 1) X(instantaneous, "instantaneous", 2)               \
    X(angle, "angle", 3) X(cosPhi, "cosPhi", 4)

// The three kinds of AC power in the order real, reactive, apparent. The matching units W, var and
// VA have the numbers 10, 14 and 12, so neither number can be computed from the other.
#define ZEZ_ELECTRICAL_CONNECTION_AC_MEASUREMENT_TYPE(X)                                           \
    X(real, "real", 0) X(reactive, "reactive", 1) X(apparent, "apparent", 2)

// Rows 0 to 3 describe consumption and rows 4 to 7 repeat the same order for production:
// powerConsumptionMax is 1 and powerProductionMax is 5. The pattern ends there, as 8 is an energy
// capacity and 9 and 10 are the contractual maxima. The plain and the Nominal rows are separate
// values, so a search for one does not find the other.
#define ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_TYPE(X)                                           \
    X(powerConsumptionMin, "powerConsumptionMin", 0) X(powerConsumptionMax, "powerConsumptionMax", 1) \
    X(powerConsumptionNominalMin, "powerConsumptionNominalMin", 2)                                   \
    X(powerConsumptionNominalMax, "powerConsumptionNominalMax", 3)                                   \
    X(powerProductionMin, "powerProductionMin", 4) X(powerProductionMax, "powerProductionMax", 5)    \
    X(powerProductionNominalMin, "powerProductionNominalMin", 6)                                     \
    X(powerProductionNominalMax, "powerProductionNominalMax", 7)                                     \
    X(energyCapacityNominalMax, "energyCapacityNominalMax", 8)                                       \
    X(contractualConsumptionNominalMax, "contractualConsumptionNominalMax", 9)                       \
    X(contractualProductionNominalMax, "contractualProductionNominalMax", 10)

// Says what a characteristic refers to. These lower-case texts are unrelated to the device and
// entity types: battery is 4 here, while the entity type Battery is 0 and has a capital letter in
// its text.
#define ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_CONTEXT(X)                                        \
    X(device, "device", 0) X(entity, "entity", 1) X(inverter, "inverter", 2) X(pvString, "pvString", 3) \
    X(battery, "battery", 4)

// A limit of type signDependentAbsValueLimit is neither a plain minimum nor a plain maximum, so
// code that handles only the first two rows must treat 2 as a third case and not as a default for
// one of them.
#define ZEZ_LOAD_CONTROL_LIMIT_TYPE(X)                                                             \
    X(minValueLimit, "minValueLimit", 0) X(maxValueLimit, "maxValueLimit", 1)                        \
    X(signDependentAbsValueLimit, "signDependentAbsValueLimit", 2)

// The number rises from obligation (0) to optimization (2), so the most binding category has the
// smallest number. Since 0 converts to false, a test such as if (category) would skip exactly the
// obligations.
#define ZEZ_LOAD_CONTROL_CATEGORY(X)                                                               \
    X(obligation, "obligation", 0) X(recommendation, "recommendation", 1) X(optimization, "optimization", 2)

// Seven rows with gaps: 0 to 3, then 14, 15 and 31. The failsafe keys carry these high numbers, so
// a loop up to the row count would miss them. The list holds key names only; which kind of value a
// key has is expressed by DeviceConfigurationKeyValueType.
#define ZEZ_DEVICE_CONFIGURATION_KEY_NAME(X)                                                       \
    X(peakPowerOfPvSystem, "peakPowerOfPvSystem", 0) X(pvCurtailmentLimitFactor, "pvCurtailmentLimitFactor", 1) \
    X(asymmetricChargingSupported, "asymmetricChargingSupported", 2)                                 \
    X(communicationsStandard, "communicationsStandard", 3)                                           \
    X(failsafeConsumptionActivePowerLimit, "failsafeConsumptionActivePowerLimit", 14)                \
    X(failsafeProductionActivePowerLimit, "failsafeProductionActivePowerLimit", 15)                  \
    X(failsafeDurationMinimum, "failsafeDurationMinimum", 31)

// The enumerator string lives in the class scope, where it would hide a std::string brought in by
// a using-declaration. That is one reason why the generated class has to spell std::string in
// full. The name boolean is used because bool is a keyword.
#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_TYPE(X)                                                 \
    X(boolean, "boolean", 0) X(date, "date", 1) X(dateTime, "dateTime", 2) X(duration, "duration", 3) \
    X(string, "string", 4) X(time, "time", 5) X(scaledNumber, "scaledNumber", 6) X(integer, "integer", 7)

// normalOperation is 0 and the remaining rows are not ordered by severity: failure is 2, finished
// is 7 and off is 9. A threshold on the number cannot separate faults from harmless states; name
// the states in question.
#define ZEZ_DEVICE_DIAGNOSIS_OPERATING_STATE(X)                                                    \
    X(normalOperation, "normalOperation", 0) X(standby, "standby", 1) X(failure, "failure", 2)       \
    X(serviceNeeded, "serviceNeeded", 3) X(overrideDetected, "overrideDetected", 4)                  \
    X(inAlarm, "inAlarm", 5) X(notReachable, "notReachable", 6) X(finished, "finished", 7)           \
    X(temporarilyNotReady, "temporarilyNotReady", 8) X(off, "off", 9)

// Both unknown (3) and error (4) lie above critical (2), so a check for "at least critical" on the
// number would also catch them. A reported unknown is a listed value and differs from UNKNOWN
// (-1).
#define ZEZ_POWER_SUPPLY_CONDITION(X)                                                              \
    X(good, "good", 0) X(low, "low", 1) X(critical, "critical", 2) X(unknown, "unknown", 3) X(error, "error", 4)

// unknown is 0 here, so PowerSource::fromNumber(0) is a known value with the text "unknown", while
// a default-built PowerSource is UNKNOWN (-1) and has no row.
#define ZEZ_POWER_SOURCE(X)                                                                        \
    X(unknown, "unknown", 0) X(mainsSinglePhase, "mainsSinglePhase", 1) X(mains3Phase, "mains3Phase", 2) \
    X(battery, "battery", 3) X(dc, "dc", 4)

// The kind of an identifier, not the identifier itself: eui48 and eui64 are the 48-bit and 64-bit
// extended unique identifiers, and userRfidTag is a user's RFID tag.
#define ZEZ_IDENTIFICATION_TYPE(X) X(eui48, "eui48", 0) X(eui64, "eui64", 1) X(userRfidTag, "userRfidTag", 2)

// The demand rows dailyEnergyDemand, weeklyEnergyDemand and monthlyEnergyDemand are 4, 5 and 6;
// singleDemand (1) stands apart from them, so a range check from 4 to 6 does not cover it.
#define ZEZ_TIME_SERIES_TYPE(X)                                                                    \
    X(plan, "plan", 0) X(singleDemand, "singleDemand", 1) X(constraints, "constraints", 2)           \
    X(energyRequest, "energyRequest", 3) X(dailyEnergyDemand, "dailyEnergyDemand", 4)                \
    X(weeklyEnergyDemand, "weeklyEnergyDemand", 5) X(monthlyEnergyDemand, "monthlyEnergyDemand", 6)

// fixedCost is 0, so the converted value is false for it and true for both dynamicCost and
// UNKNOWN; compare with the enumerator.
#define ZEZ_TIER_TYPE(X) X(fixedCost, "fixedCost", 0) X(dynamicCost, "dynamicCost", 1)

// Tells in which quantity a tier boundary is given: power, energy or a count. Boundaries of
// different types cannot be compared by their figures alone.
#define ZEZ_TIER_BOUNDARY_TYPE(X)                                                                  \
    X(powerBoundary, "powerBoundary", 0) X(energyBoundary, "energyBoundary", 1) X(countBoundary, "countBoundary", 2)

// Mixes costs with a percentage and an emission figure, so amounts may be added up only within one
// type.
#define ZEZ_INCENTIVE_TYPE(X)                                                                      \
    X(absoluteCost, "absoluteCost", 0) X(relativeCost, "relativeCost", 1)                            \
    X(renewableEnergyPercentage, "renewableEnergyPercentage", 2) X(co2Emission, "co2Emission", 3)

// The first four rows equal those of MeasurementValueType in text and number, but the
// standardDeviation of that list is missing. There 4 is a known value;
// IncentiveValueType::fromNumber(4) is not.
#define ZEZ_INCENTIVE_VALUE_TYPE(X)                                                                \
    X(value, "value", 0) X(averageValue, "averageValue", 1) X(minValue, "minValue", 2) X(maxValue, "maxValue", 3)

// Three-letter currency codes, sorted by letter from AUD (0) to USD (16). The numbers are
// positions in this enumeration and not the numeric codes of ISO 4217, so EUR is 7 here. A
// currency outside the list still survives a round trip as text, but arrives as UNKNOWN.
#define ZEZ_CURRENCY(X)                                                                            \
    X(AUD, "AUD", 0) X(BRL, "BRL", 1) X(CAD, "CAD", 2) X(CHF, "CHF", 3) X(CNY, "CNY", 4)             \
    X(CZK, "CZK", 5) X(DKK, "DKK", 6) X(EUR, "EUR", 7) X(GBP, "GBP", 8) X(HKD, "HKD", 9)             \
    X(HUF, "HUF", 10) X(JPY, "JPY", 11) X(NOK, "NOK", 12) X(NZD, "NZD", 13) X(PLN, "PLN", 14)        \
    X(SEK, "SEK", 15) X(USD, "USD", 16)

// Describes the bill as a whole, a summary or a single session; the kind of a line within a bill
// is BillPositionType.
#define ZEZ_BILL_TYPE(X)                                                                           \
    X(chargingSummary, "chargingSummary", 0) X(chargingSession, "chargingSession", 1)

// selfProducedElectricEnergy (1) and selfProducedThermalEnergy (2) are separate rows, so a total
// of self-produced energy has to match both.
#define ZEZ_BILL_POSITION_TYPE(X)                                                                  \
    X(gridElectricEnergy, "gridElectricEnergy", 0) X(selfProducedElectricEnergy, "selfProducedElectricEnergy", 1) \
    X(selfProducedThermalEnergy, "selfProducedThermalEnergy", 2) X(otherPosition, "otherPosition", 3)

// Close to the incentive types but numbered differently: co2Emission is 2 here and 3 there, and
// renewableEnergy (3) faces renewableEnergyPercentage (2). Carrying the number over from one to
// the other would swap the two meanings; map the enumerators one by one.
#define ZEZ_BILL_COST_TYPE(X)                                                                      \
    X(absolutePrice, "absolutePrice", 0) X(relativePrice, "relativePrice", 1)                        \
    X(co2Emission, "co2Emission", 2) X(renewableEnergy, "renewableEnergy", 3)                        \
    X(radioactiveWaste, "radioactiveWaste", 4)

// Texts start with a capital letter: Heat (2) here is another text than the heat of the
// measurement and commodity types.
#define ZEZ_FEATURE_SPECIFIC_USAGE(X)                                                              \
    X(Contact, "Contact", 0) X(Electrical, "Electrical", 1) X(Heat, "Heat", 2) X(Level, "Level", 3)  \
    X(Pressure, "Pressure", 4) X(Temperature, "Temperature", 5)

// Functions: the numbers of the SPINE function list; the wire carries the text.
#define ZEZ_FUNCTION(X)                                                                            \
    X(deviceClassificationManufacturerData, "deviceClassificationManufacturerData", 9)               \
    X(deviceDiagnosisHeartbeatData, "deviceDiagnosisHeartbeatData", 11)                              \
    X(deviceDiagnosisStateData, "deviceDiagnosisStateData", 13)                                      \
    X(electricalConnectionDescriptionListData, "electricalConnectionDescriptionListData", 16)        \
    X(electricalConnectionParameterDescriptionListData, "electricalConnectionParameterDescriptionListData", 17) \
    X(measurementConstraintsListData, "measurementConstraintsListData", 29)                          \
    X(measurementDescriptionListData, "measurementDescriptionListData", 30)                          \
    X(measurementListData, "measurementListData", 31)                                                \
    X(nodeManagementBindingData, "nodeManagementBindingData", 46)                                    \
    X(nodeManagementBindingDeleteCall, "nodeManagementBindingDeleteCall", 47)                        \
    X(nodeManagementBindingRequestCall, "nodeManagementBindingRequestCall", 48)                      \
    X(nodeManagementDestinationListData, "nodeManagementDestinationListData", 49)                    \
    X(nodeManagementDetailedDiscoveryData, "nodeManagementDetailedDiscoveryData", 50)                \
    X(nodeManagementSubscriptionData, "nodeManagementSubscriptionData", 51)                          \
    X(nodeManagementSubscriptionDeleteCall, "nodeManagementSubscriptionDeleteCall", 52)              \
    X(nodeManagementSubscriptionRequestCall, "nodeManagementSubscriptionRequestCall", 53)            \
    X(resultData, "resultData", 100) X(nodeManagementUseCaseData, "nodeManagementUseCaseData", 101)  \
    X(identificationListData, "identificationListData", 102)                                         \
    X(deviceConfigurationKeyValueConstraintsListData, "deviceConfigurationKeyValueConstraintsListData", 106) \
    X(deviceConfigurationKeyValueListData, "deviceConfigurationKeyValueListData", 107)               \
    X(deviceConfigurationKeyValueDescriptionListData, "deviceConfigurationKeyValueDescriptionListData", 108) \
    X(loadControlLimitConstraintsListData, "loadControlLimitConstraintsListData", 109)               \
    X(loadControlLimitDescriptionListData, "loadControlLimitDescriptionListData", 110)               \
    X(loadControlLimitListData, "loadControlLimitListData", 111)                                     \
    X(timeSeriesConstraintsListData, "timeSeriesConstraintsListData", 113)                           \
    X(timeSeriesDescriptionListData, "timeSeriesDescriptionListData", 114)                           \
    X(timeSeriesListData, "timeSeriesListData", 115)                                                 \
    X(incentiveTableConstraintsData, "incentiveTableConstraintsData", 123)                           \
    X(incentiveTableData, "incentiveTableData", 124)                                                 \
    X(incentiveTableDescriptionData, "incentiveTableDescriptionData", 125)                           \
    X(billConstraintsListData, "billConstraintsListData", 127)                                       \
    X(billDescriptionListData, "billDescriptionListData", 128) X(billListData, "billListData", 129)  \
    X(electricalConnectionPermittedValueSetListData, "electricalConnectionPermittedValueSetListData", 132) \
    X(electricalConnectionCharacteristicListData, "electricalConnectionCharacteristicListData", 140)

// These lines expand the lists into classes. They have to stay inside zez_datagram, because the
// macro refers to detail::EnumValue and detail::EnumTable relative to it. The first argument
// becomes the class name and must match the one in ZEZ_ALL_ENUMS; a class whose table() is defined
// nowhere compiles here and fails at link time once a method that uses the table is called.
// Function is the sparsest class: its numbers start at 9 and jump, for example from 53 to 100, so
// Function::fromNumber(0) is not known and its numbers cannot index an array of handlers without
// gaps.
ZEZ_DECLARE_ENUM(CmdClassifier, ZEZ_CMD_CLASSIFIER)
ZEZ_DECLARE_ENUM(FeatureType, ZEZ_FEATURE_TYPE)
ZEZ_DECLARE_ENUM(Role, ZEZ_ROLE)
ZEZ_DECLARE_ENUM(NetworkManagementFeatureSet, ZEZ_NETWORK_FEATURE_SET)
ZEZ_DECLARE_ENUM(DeviceType, ZEZ_DEVICE_TYPE)
ZEZ_DECLARE_ENUM(EntityType, ZEZ_ENTITY_TYPE)
ZEZ_DECLARE_ENUM(ScopeType, ZEZ_SCOPE_TYPE)
ZEZ_DECLARE_ENUM(UnitOfMeasurement, ZEZ_UNIT_OF_MEASUREMENT)
ZEZ_DECLARE_ENUM(MeasurementType, ZEZ_MEASUREMENT_TYPE)
ZEZ_DECLARE_ENUM(CommodityType, ZEZ_COMMODITY_TYPE)
ZEZ_DECLARE_ENUM(MeasurementValueType, ZEZ_MEASUREMENT_VALUE_TYPE)
ZEZ_DECLARE_ENUM(MeasurementValueSource, ZEZ_MEASUREMENT_VALUE_SOURCE)
ZEZ_DECLARE_ENUM(MeasurementValueTendency, ZEZ_MEASUREMENT_VALUE_TENDENCY)
ZEZ_DECLARE_ENUM(MeasurementValueState, ZEZ_MEASUREMENT_VALUE_STATE)
ZEZ_DECLARE_ENUM(ElectricalConnectionPhaseName, ZEZ_ELECTRICAL_CONNECTION_PHASE_NAME)
ZEZ_DECLARE_ENUM(ElectricalConnectionVoltageType, ZEZ_ELECTRICAL_CONNECTION_VOLTAGE_TYPE)
ZEZ_DECLARE_ENUM(EnergyDirection, ZEZ_ENERGY_DIRECTION)
ZEZ_DECLARE_ENUM(ElectricalConnectionMeasurandVariant, ZEZ_ELECTRICAL_CONNECTION_MEASURAND_VARIANT)
ZEZ_DECLARE_ENUM(ElectricalConnectionAcMeasurementType, ZEZ_ELECTRICAL_CONNECTION_AC_MEASUREMENT_TYPE)
ZEZ_DECLARE_ENUM(ElectricalConnectionCharacteristicType, ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_TYPE)
ZEZ_DECLARE_ENUM(ElectricalConnectionCharacteristicContext, ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_CONTEXT)
ZEZ_DECLARE_ENUM(LoadControlLimitType, ZEZ_LOAD_CONTROL_LIMIT_TYPE)
ZEZ_DECLARE_ENUM(LoadControlCategory, ZEZ_LOAD_CONTROL_CATEGORY)
ZEZ_DECLARE_ENUM(DeviceConfigurationKeyName, ZEZ_DEVICE_CONFIGURATION_KEY_NAME)
ZEZ_DECLARE_ENUM(DeviceConfigurationKeyValueType, ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_TYPE)
ZEZ_DECLARE_ENUM(DeviceDiagnosisOperatingState, ZEZ_DEVICE_DIAGNOSIS_OPERATING_STATE)
ZEZ_DECLARE_ENUM(PowerSupplyCondition, ZEZ_POWER_SUPPLY_CONDITION)
ZEZ_DECLARE_ENUM(PowerSource, ZEZ_POWER_SOURCE)
ZEZ_DECLARE_ENUM(IdentificationType, ZEZ_IDENTIFICATION_TYPE)
ZEZ_DECLARE_ENUM(TimeSeriesType, ZEZ_TIME_SERIES_TYPE)
ZEZ_DECLARE_ENUM(TierType, ZEZ_TIER_TYPE)
ZEZ_DECLARE_ENUM(TierBoundaryType, ZEZ_TIER_BOUNDARY_TYPE)
ZEZ_DECLARE_ENUM(IncentiveType, ZEZ_INCENTIVE_TYPE)
ZEZ_DECLARE_ENUM(IncentiveValueType, ZEZ_INCENTIVE_VALUE_TYPE)
ZEZ_DECLARE_ENUM(Currency, ZEZ_CURRENCY)
ZEZ_DECLARE_ENUM(BillType, ZEZ_BILL_TYPE)
ZEZ_DECLARE_ENUM(BillPositionType, ZEZ_BILL_POSITION_TYPE)
ZEZ_DECLARE_ENUM(BillCostType, ZEZ_BILL_COST_TYPE)
ZEZ_DECLARE_ENUM(FeatureSpecificUsage, ZEZ_FEATURE_SPECIFIC_USAGE)
ZEZ_DECLARE_ENUM(Function, ZEZ_FUNCTION)

// Every enumeration list, for the one source file that builds their tables.
#define ZEZ_ALL_ENUMS(X)                                                                           \
    X(CmdClassifier, ZEZ_CMD_CLASSIFIER) X(FeatureType, ZEZ_FEATURE_TYPE) X(Role, ZEZ_ROLE)          \
    X(NetworkManagementFeatureSet, ZEZ_NETWORK_FEATURE_SET) X(DeviceType, ZEZ_DEVICE_TYPE)           \
    X(EntityType, ZEZ_ENTITY_TYPE) X(ScopeType, ZEZ_SCOPE_TYPE)                                      \
    X(UnitOfMeasurement, ZEZ_UNIT_OF_MEASUREMENT) X(MeasurementType, ZEZ_MEASUREMENT_TYPE)           \
    X(CommodityType, ZEZ_COMMODITY_TYPE) X(MeasurementValueType, ZEZ_MEASUREMENT_VALUE_TYPE)         \
    X(MeasurementValueSource, ZEZ_MEASUREMENT_VALUE_SOURCE)                                          \
    X(MeasurementValueTendency, ZEZ_MEASUREMENT_VALUE_TENDENCY)                                      \
    X(MeasurementValueState, ZEZ_MEASUREMENT_VALUE_STATE)                                            \
    X(ElectricalConnectionPhaseName, ZEZ_ELECTRICAL_CONNECTION_PHASE_NAME)                           \
    X(ElectricalConnectionVoltageType, ZEZ_ELECTRICAL_CONNECTION_VOLTAGE_TYPE)                       \
    X(EnergyDirection, ZEZ_ENERGY_DIRECTION)                                                         \
    X(ElectricalConnectionMeasurandVariant, ZEZ_ELECTRICAL_CONNECTION_MEASURAND_VARIANT)             \
    X(ElectricalConnectionAcMeasurementType, ZEZ_ELECTRICAL_CONNECTION_AC_MEASUREMENT_TYPE)          \
    X(ElectricalConnectionCharacteristicType, ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_TYPE)         \
    X(ElectricalConnectionCharacteristicContext, ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_CONTEXT)   \
    X(LoadControlLimitType, ZEZ_LOAD_CONTROL_LIMIT_TYPE) X(LoadControlCategory, ZEZ_LOAD_CONTROL_CATEGORY) \
    X(DeviceConfigurationKeyName, ZEZ_DEVICE_CONFIGURATION_KEY_NAME)                                 \
    X(DeviceConfigurationKeyValueType, ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_TYPE)                      \
    X(DeviceDiagnosisOperatingState, ZEZ_DEVICE_DIAGNOSIS_OPERATING_STATE)                           \
    X(PowerSupplyCondition, ZEZ_POWER_SUPPLY_CONDITION) X(PowerSource, ZEZ_POWER_SOURCE)             \
    X(IdentificationType, ZEZ_IDENTIFICATION_TYPE) X(TimeSeriesType, ZEZ_TIME_SERIES_TYPE)           \
    X(TierType, ZEZ_TIER_TYPE) X(TierBoundaryType, ZEZ_TIER_BOUNDARY_TYPE)                           \
    X(IncentiveType, ZEZ_INCENTIVE_TYPE) X(IncentiveValueType, ZEZ_INCENTIVE_VALUE_TYPE)             \
    X(Currency, ZEZ_CURRENCY) X(BillType, ZEZ_BILL_TYPE) X(BillPositionType, ZEZ_BILL_POSITION_TYPE) \
    X(BillCostType, ZEZ_BILL_COST_TYPE) X(FeatureSpecificUsage, ZEZ_FEATURE_SPECIFIC_USAGE)          \
    X(Function, ZEZ_FUNCTION)

} // namespace zez_datagram
