/*
 * Models a SPINE message in C++, from single values such as durations and scaled numbers up to a
 * whole datagram. An incoming text passes through Datagram::fromJson, which gives a Header and a
 * list of Cmd; a Cmd points to a data object behind the CmdData base, and getDataAs hands it back
 * as its own class. For the way out, a caller fills a data object through its setters, wraps it in
 * a Cmd, joins it with a Header and calls toJson. Inline getters answer with defaults when
 * something is absent, so a receiver asks isEmpty, isHeaderValid and isPayloadValid first. Copies
 * of a Cmd share one data object. Declaration order matters, because a record has to be declared
 * before a list that uses it as an element type.
 */
#pragma once
// SPINE datagrams and the SPINE data classes. Every data class is declared below from one
// list of its elements; the JSON engine (src/SpineJson.h) reads and writes all of them from
// those lists in the SPINE JSON form (records as arrays of one-member objects).

#include "zez/zez_enums.h"
#include "zez/zez_record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zez_datagram {

// An ISO 8601 duration ("P1DT2H", "PT4S", "-PT0.5S"), kept as its components.
class ZezDuration
{
public:
    // The default is a duration of zero length that is not negative, since the members all carry
    // initialisers. It is a real value and not a mark for "no duration".
    ZezDuration() = default;
    // The arguments are magnitudes and the sign travels apart from them. Half a second backwards
    // is therefore seconds 0, milliseconds 500 and negative true; a sign on the seconds could not
    // express it, as there is no negative zero in an integer.
    ZezDuration(uint64_t seconds, uint32_t milliseconds, bool negative);
    // False for a text that is no duration; the value is then unchanged.
    bool parse(const std::string& text);
    // Answers without an object and without a result to store. A caller that wants the value as
    // well can go straight to parse, which reports a bad text itself and then leaves the old value
    // in place.
    static bool isValidText(const std::string& text);
    // The counterpart of parse: it gives the duration in the ISO 8601 text form, with the sign in
    // front of the P as in "-PT0.5S".
    std::string toString() const;

    // These getters return single components and not totals. For "P1DT2H" getDays is 1 and
    // getHours is 2, not 26; whoever needs the whole length has to use toMilliseconds, which for
    // this text comes to 86400000 + 7200000 = 93600000.
    uint32_t getYears() const { return m_years; }
    uint32_t getMonths() const { return m_months; }
    uint32_t getDays() const { return m_days; }
    uint32_t getHours() const { return m_hours; }
    uint32_t getMinutes() const { return m_minutes; }
    // Wider than the other components, so a long span given in seconds alone does not have to fit
    // into 32 bits. A caller that stores it in a 32-bit variable can lose the upper part.
    uint64_t getSeconds() const { return m_seconds; }
    // The part below one second only: for "PT4S" it is 0, and for "-PT0.5S" it is 500 while
    // getSeconds is 0.
    uint32_t getMilliseconds() const { return m_milliseconds; }
    // The component getters are unsigned and do not show the sign. Code that computes with them
    // has to ask here too, or "-PT0.5S" is taken for half a second forward.
    bool isNegative() const { return m_negative; }
    // Whole length in milliseconds, years as 365 days and months as 30.
    int64_t toMilliseconds() const;

    bool operator==(const ZezDuration& other) const;
    // Defined through operator==, so that the two can't disagree when the rule for equality
    // changes.
    bool operator!=(const ZezDuration& other) const { return !(*this == other); }

private:
    // Years and months stay components of their own because they have no fixed length; only
    // toMilliseconds settles them, at 365 and 30 days. "P1M" and "P30D" thus have the same length
    // in milliseconds, though they fill different members.
    uint32_t m_years = 0, m_months = 0, m_days = 0, m_hours = 0, m_minutes = 0;
    // 64 bits, to match the type that the constructor takes, so no seconds value handed in is cut
    // off on its way here.
    uint64_t m_seconds = 0;
    uint32_t m_milliseconds = 0;
    // One sign for the whole duration. The components are unsigned, so a duration with mixed
    // signs, such as a day forward and an hour back, can't be held.
    bool m_negative = false;
};

// The pattern of all element lists below: X takes the C++ type of the value, the element name as
// the wire spells it, and the name with a capital that the accessors are built from. The third
// entry of a list thus decides names such as setLimitId or isAddressSourceSet. Changing the second
// argument changes what peers see; changing the third changes the calls in C++.
#define ZEZ_SCALED_NUMBER(X) X(int64_t, number, Number) X(int16_t, scale, Scale)
// Turns the list into a class with accessors for its elements. This record is the plain wire form
// and checks nothing about the number; ZezScaledNumber below is the form to calculate with. It has
// to stand ahead of the lists that use ScaledNumber as a type.
ZEZ_RECORD(ScaledNumber, ZEZ_SCALED_NUMBER)

// number × 10^scale. SPINE numbers are 64-bit with a 16-bit scale; anything else is invalid.
class ZezScaledNumber
{
public:
    // Gives a valid zero, number 0 and scale 0, and not an invalid number. Code that wants to show
    // that a value is missing needs another means than a default object.
    ZezScaledNumber() = default;
    // The scale comes in as int, although the member has 16 bits, so that a scale outside the
    // 16-bit range, for example 40000, can still be recognised. With an int16_t parameter it would
    // already be changed before the constructor saw it.
    ZezScaledNumber(int64_t number, int scale);
    // Explicit, so a record from the wire does not turn into a number to calculate with by
    // accident; the place where this happens stays visible in the code, and with it the place to
    // ask isValid.
    explicit ZezScaledNumber(const ScaledNumber& value);
    // At most `precision` decimal places, trailing zeros dropped; NaN, infinity and values
    // beyond 64 bits give an invalid number.
    static ZezScaledNumber fromDouble(double value, int precision);
    // To be asked before the number, the scale or the double is used. The getters beside it return
    // their members without looking at this flag, so an invalid number is not noticeable from
    // them.
    bool isValid() const { return m_valid; }
    // The digits without the scale, which mean little alone: 161 is 16.1 with scale -1 and 1610
    // with scale 1. Two objects may also hold the same value with different pairs, as 160 with
    // scale -1 and 16 with scale 0, so comparing numbers alone does not compare values.
    int64_t getNumber() const { return m_number; }
    int16_t getScale() const { return m_scale; }
    // The value number × 10^scale, so 161 with scale -1 stands for 16.1. A double has 53 bits for
    // its digits, so numbers near the 64-bit limits lose their last digits here; where they
    // matter, work with number and scale.
    double toDouble() const;
    // Back to the record that the data classes carry. For a limit of 16.1 at precision 4,
    // fromDouble drops the trailing zeros of 161000 with scale -4, and the record holds 161 with
    // scale -1. The record has no element for validity, so ask isValid before converting.
    ScaledNumber toScaledNumber() const;

private:
    // Together with m_scale the value as number × 10^scale; neither member has a meaning without
    // the other.
    int64_t m_number = 0;
    int16_t m_scale = 0;
    // A flag of its own is needed because every pair of a 64-bit number and a 16-bit scale is a
    // legal value, which leaves no pair free to stand for "invalid".
    bool m_valid = true;
};

// ---- addresses and common records ----

#define ZEZ_DEVICE_ADDRESS(X) X(std::string, device, Device)
// A record even though it has one element. On the wire that makes it an array with one object, as
// in [{"device":"d:_i:47110_HEMS-1"}], and not a bare string, so it can't be replaced by a
// std::string in the lists that use it.
ZEZ_RECORD(DeviceAddress, ZEZ_DEVICE_ADDRESS)

#define ZEZ_ENTITY_ADDRESS(X) X(std::string, device, Device) X(std::vector<uint32_t>, entity, Entity)
ZEZ_RECORD(EntityAddress, ZEZ_ENTITY_ADDRESS)

#define ZEZ_FEATURE_ADDRESS(X)                                                                     \
    X(std::string, device, Device) X(std::vector<uint32_t>, entity, Entity) X(uint32_t, feature, Feature)
class FeatureAddress
{
    // The body macro is used in place of ZEZ_RECORD because this class adds members of its own.
    // There is no "public:" after it, and the constructors below are called from outside, so the
    // macro has to leave the access public at its end. On the wire an address reads
    // [{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":7}], the entity being a path of
    // numbers.
    ZEZ_RECORD_BODY(FeatureAddress, ZEZ_FEATURE_ADDRESS)
    FeatureAddress() = default;
    // The entity is a path from the outside in: {1} is a top entity and {1, 1} a child below it.
    // The feature number counts only together with that path and the device, so the same number
    // may occur on different entities.
    FeatureAddress(const std::string& device, const std::vector<uint32_t>& entity, uint32_t feature)
    {
        // All three setters run, also when the device text or the entity path is empty. To leave
        // an element out of the address, start from the default constructor and call just the
        // setters that are wanted.
        setDevice(device);
        setEntity(entity);
        setFeature(feature);
    }
    // "device:[1,1]:5", the text by which features are told apart in logs and maps.
    std::string toString() const;
};

// Both ends are kept as the text received and are not checked or converted here. A user of the
// period has to parse them, and has to expect that one of the two is not set.
#define ZEZ_TIME_PERIOD(X) X(std::string, startTime, StartTime) X(std::string, endTime, EndTime)
// This class, once declared, serves as the element type of limits, measurements, time series,
// tiers and bills further down, so a change to its list changes the wire form of all of those.
ZEZ_RECORD(TimePeriod, ZEZ_TIME_PERIOD)

#define ZEZ_ABSOLUTE_OR_RECURRING_TIME(X) X(std::string, dateTime, DateTime) X(ZezDuration, relative, Relative)
ZEZ_RECORD(AbsoluteOrRecurringTime, ZEZ_ABSOLUTE_OR_RECURRING_TIME)

#define ZEZ_SCALED_NUMBER_RANGE(X) X(ScaledNumber, min, Min) X(ScaledNumber, max, Max)
ZEZ_RECORD(ScaledNumberRange, ZEZ_SCALED_NUMBER_RANGE)

#define ZEZ_SCALED_NUMBER_SET(X)                                                                   \
    X(std::vector<ScaledNumber>, value, Value) X(std::vector<ScaledNumberRange>, range, Range)
ZEZ_RECORD(ScaledNumberSet, ZEZ_SCALED_NUMBER_SET)

#define ZEZ_CMD_CONTROL(X) X(ElementTag, delete, Delete) X(ElementTag, partial, Partial)
class CmdControl
{
    // One of the element names in this list is the C++ keyword delete. That works as long as the
    // macros only turn the element name into text or paste it onto other characters; a macro that
    // used it as an identifier by itself would not compile for this class. The C++ side therefore
    // goes by the third argument, Delete.
    ZEZ_RECORD_BODY(CmdControl, ZEZ_CMD_CONTROL)
    static const CmdControl PARTIAL;
    // Declared here and defined out of line, because the class is still incomplete at this point
    // and can't have an object of its own type initialised inside its body. PARTIAL follows the
    // same rule.
    static const CmdControl DELETE;
};

// The element cmdControl has a type of the same name as its accessor suffix, CmdControl. The two
// arguments look like a repetition but have separate jobs: the first is the value's class, the
// third builds the accessor names.
#define ZEZ_FILTER(X) X(uint32_t, filterId, FilterId) X(CmdControl, cmdControl, CmdControl)
// A command holds these in a list next to its data, so one command can carry several filters, or
// none.
ZEZ_RECORD(Filter, ZEZ_FILTER)

#define ZEZ_HEADER(X)                                                                              \
    X(std::string, specificationVersion, SpecificationVersion)                                       \
    X(FeatureAddress, addressSource, AddressSource) X(FeatureAddress, addressDestination, AddressDestination) \
    X(FeatureAddress, addressOriginator, AddressOriginator) X(uint64_t, msgCounter, MsgCounter)      \
    X(uint64_t, msgCounterReference, MsgCounterReference) X(CmdClassifier, cmdClassifier, CmdClassifier) \
    X(bool, ackRequest, AckRequest) X(std::string, timestamp, Timestamp)
class Header
{
    // As in FeatureAddress, the body macro leaves room for further members and has to end with
    // public access. All elements can be absent, which matters for the answer: msgCounterReference
    // is filled when a header is turned into a reply, while a fresh request has nothing to refer
    // to.
    ZEZ_RECORD_BODY(Header, ZEZ_HEADER)
    static constexpr const char* kSpecificationVersion = "1.3.0";
    // Has to be spelled out, because the constructor below would otherwise suppress it.
    // Datagram::getHeader needs it too, since it falls back on a default header when a datagram
    // has none.
    Header() = default;
    // A header from source to destination with the classifier; the link numbers it when sent.
    Header(const FeatureAddress& source, const FeatureAddress& destination, CmdClassifier classifier);
    // The header of the answer: addresses swapped, the message counter becomes the reference.
    void changeToReply(CmdClassifier classifier = CmdClassifier::reply);
    // Looks at source, destination and classifier only. A header with just a message counter or a
    // timestamp still counts as empty, and one of the three is enough to make it not empty. This
    // is a much weaker test than Datagram::isHeaderValid.
    bool isEmpty() const { return !isAddressSourceSet() && !isAddressDestinationSet() && !isCmdClassifierSet(); }
};

// ---- command data ----

// Tags of the data classes a command carries, in the alphabetical order of their SPINE
// names; the wire carries the name.
#define ZEZ_CMD_DATA_TYPES(X)                                                                      \
    X(BillConstraintsListData, billConstraintsListData, 0)                                           \
    X(BillDescriptionListData, billDescriptionListData, 1) X(BillListData, billListData, 2)          \
    X(DeviceClassificationManufacturerData, deviceClassificationManufacturerData, 5)                 \
    X(DeviceConfigurationKeyValueConstraintsListData, deviceConfigurationKeyValueConstraintsListData, 16) \
    X(DeviceConfigurationKeyValueDescriptionListData, deviceConfigurationKeyValueDescriptionListData, 17) \
    X(DeviceConfigurationKeyValueListData, deviceConfigurationKeyValueListData, 18)                  \
    X(DeviceDiagnosisHeartbeatData, deviceDiagnosisHeartbeatData, 20)                                \
    X(DeviceDiagnosisStateData, deviceDiagnosisStateData, 22)                                        \
    X(ElectricalConnectionCharacteristicListData, electricalConnectionCharacteristicListData, 24)    \
    X(ElectricalConnectionDescriptionListData, electricalConnectionDescriptionListData, 25)          \
    X(ElectricalConnectionParameterDescriptionListData, electricalConnectionParameterDescriptionListData, 26) \
    X(ElectricalConnectionPermittedValueSetListData, electricalConnectionPermittedValueSetListData, 27) \
    X(IdentificationListData, identificationListData, 30)                                            \
    X(IncentiveTableConstraintsData, incentiveTableConstraintsData, 32)                              \
    X(IncentiveTableData, incentiveTableData, 33)                                                    \
    X(IncentiveTableDescriptionData, incentiveTableDescriptionData, 34)                              \
    X(LoadControlLimitConstraintsListData, loadControlLimitConstraintsListData, 44)                  \
    X(LoadControlLimitDescriptionListData, loadControlLimitDescriptionListData, 45)                  \
    X(LoadControlLimitListData, loadControlLimitListData, 46)                                        \
    X(MeasurementConstraintsListData, measurementConstraintsListData, 49)                            \
    X(MeasurementDescriptionListData, measurementDescriptionListData, 50)                            \
    X(MeasurementListData, measurementListData, 51)                                                  \
    X(NodeManagementBindingData, nodeManagementBindingData, 60)                                      \
    X(NodeManagementBindingDeleteCall, nodeManagementBindingDeleteCall, 61)                          \
    X(NodeManagementBindingRequestCall, nodeManagementBindingRequestCall, 62)                        \
    X(NodeManagementDetailedDiscoveryData, nodeManagementDetailedDiscoveryData, 64)                  \
    X(NodeManagementSubscriptionData, nodeManagementSubscriptionData, 67)                            \
    X(NodeManagementSubscriptionDeleteCall, nodeManagementSubscriptionDeleteCall, 68)                \
    X(NodeManagementSubscriptionRequestCall, nodeManagementSubscriptionRequestCall, 69)              \
    X(NodeManagementUseCaseData, nodeManagementUseCaseData, 70) X(ResultData, resultData, 100)       \
    X(TimeSeriesConstraintsListData, timeSeriesConstraintsListData, 136)                             \
    X(TimeSeriesDescriptionListData, timeSeriesDescriptionListData, 137)                             \
    X(TimeSeriesListData, timeSeriesListData, 138)

// Makes one enumerator from a list entry: X(LoadControlLimitListData, loadControlLimitListData,
// 46) becomes loadControlLimitListData = 46. The class name is not used in this expansion. Since
// the numbers are written out and not counted, an entry can be added in its alphabetical place
// without moving the tags of those after it.
#define ZEZ_CMD_DATA_ENUMERATOR(Class, element, number) element = number,

// Base of the data classes that a command carries.
class CmdData
{
public:
    // The tags have gaps, so the enum can't serve as an array index or be looped over by adding
    // one. With the underlying type fixed to int, any int may be cast to Type without undefined
    // behaviour; typeName and create therefore have an answer for a tag outside the list. A new
    // data class needs an entry in the list as well as its own ZEZ_CMD_DATA line.
    enum Type : int { none = -1, ZEZ_CMD_DATA_TYPES(ZEZ_CMD_DATA_ENUMERATOR) };
    // Data objects are handed about and owned through pointers to this base. The virtual
    // destructor makes sure that the strings and vectors of the derived class are released when
    // one is deleted through the base.
    virtual ~CmdData() = default;
    // Gives the tag from the object itself, so a receiver can switch on Cmd::getDataType first and
    // then ask getDataAs for the matching class.
    virtual Type getType() const = 0;
    // For a separate object when only the base pointer is at hand. Copying the shared_ptr, or the
    // Cmd around it, gives a second owner of the same object, and a change through one would show
    // in the other.
    virtual std::shared_ptr<CmdData> clone() const = 0;
    // The SPINE element name of a tag; null for none or an unknown tag.
    static const char* typeName(Type type);
    // A new, empty data object of the tag; null for none or an unknown tag.
    static std::shared_ptr<CmdData> create(Type type);
};

// The payload of a result, built from the two arguments of Datagram::createResult. Both elements
// are optional in the record, and createResult fills in the description only when its text is not
// empty.
#define ZEZ_RESULT_DATA(X) X(uint32_t, errorNumber, ErrorNumber) X(std::string, description, Description)
// The macro takes the class, the element name and the list of elements. The element name is the
// same as the entry in ZEZ_CMD_DATA_TYPES, which ties the class to its tag and to its name on the
// wire; the two spellings have to be changed together. ZEZ_RECORD is for parts inside such data,
// ZEZ_CMD_DATA for what a command can carry as a whole.
ZEZ_CMD_DATA(ResultData, resultData, ZEZ_RESULT_DATA)

// Device classification.
#define ZEZ_DEVICE_CLASSIFICATION_MANUFACTURER_DATA(X)                                             \
    X(std::string, deviceName, DeviceName) X(std::string, deviceCode, DeviceCode)                    \
    X(std::string, serialNumber, SerialNumber) X(std::string, softwareRevision, SoftwareRevision)    \
    X(std::string, hardwareRevision, HardwareRevision) X(std::string, vendorName, VendorName)        \
    X(std::string, vendorCode, VendorCode) X(std::string, brandName, BrandName)                      \
    X(PowerSource, powerSource, PowerSource)                                                         \
    X(std::string, manufacturerNodeIdentification, ManufacturerNodeIdentification)                  \
    X(std::string, manufacturerLabel, ManufacturerLabel)                                             \
    X(std::string, manufacturerDescription, ManufacturerDescription)
ZEZ_CMD_DATA(DeviceClassificationManufacturerData, deviceClassificationManufacturerData,
             ZEZ_DEVICE_CLASSIFICATION_MANUFACTURER_DATA)

// Device diagnosis.
#define ZEZ_DEVICE_DIAGNOSIS_STATE_DATA(X)                                                         \
    X(std::string, timestamp, Timestamp) X(DeviceDiagnosisOperatingState, operatingState, OperatingState) \
    X(std::string, vendorStateCode, VendorStateCode) X(std::string, lastErrorCode, LastErrorCode)    \
    X(ZezDuration, upTime, UpTime) X(ZezDuration, totalUpTime, TotalUpTime)                          \
    X(PowerSupplyCondition, powerSupplyCondition, PowerSupplyCondition)
ZEZ_CMD_DATA(DeviceDiagnosisStateData, deviceDiagnosisStateData, ZEZ_DEVICE_DIAGNOSIS_STATE_DATA)

#define ZEZ_DEVICE_DIAGNOSIS_HEARTBEAT_DATA(X)                                                     \
    X(std::string, timestamp, Timestamp) X(uint64_t, heartbeatCounter, HeartbeatCounter)             \
    X(ZezDuration, heartbeatTimeout, HeartbeatTimeout)
ZEZ_CMD_DATA(DeviceDiagnosisHeartbeatData, deviceDiagnosisHeartbeatData, ZEZ_DEVICE_DIAGNOSIS_HEARTBEAT_DATA)

// Device configuration.
#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_VALUE(X)                                                \
    X(bool, boolean, Boolean) X(std::string, date, Date) X(std::string, dateTime, DateTime)          \
    X(ZezDuration, duration, Duration) X(std::string, string, String) X(std::string, time, Time)     \
    X(ScaledNumber, scaledNumber, ScaledNumber) X(int64_t, integer, Integer)
ZEZ_RECORD(DeviceConfigurationKeyValueValue, ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_VALUE)

#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_DATA(X)                                                 \
    X(uint32_t, keyId, KeyId) X(DeviceConfigurationKeyValueValue, value, Value)                      \
    X(bool, isValueChangeable, IsValueChangeable)
ZEZ_RECORD(DeviceConfigurationKeyValueData, ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_DATA)

#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_LIST_DATA(X)                                            \
    X(std::vector<DeviceConfigurationKeyValueData>, deviceConfigurationKeyValueData, DeviceConfigurationKeyValueData)
ZEZ_CMD_DATA(DeviceConfigurationKeyValueListData, deviceConfigurationKeyValueListData,
             ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_LIST_DATA)

#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_DESCRIPTION_DATA(X)                                     \
    X(uint32_t, keyId, KeyId) X(DeviceConfigurationKeyName, keyName, KeyName)                        \
    X(DeviceConfigurationKeyValueType, valueType, ValueType) X(UnitOfMeasurement, unit, Unit)        \
    X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(DeviceConfigurationKeyValueDescriptionData, ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_DESCRIPTION_DATA)

#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_DESCRIPTION_LIST_DATA(X)                                \
    X(std::vector<DeviceConfigurationKeyValueDescriptionData>, deviceConfigurationKeyValueDescriptionData, \
      DeviceConfigurationKeyValueDescriptionData)
ZEZ_CMD_DATA(DeviceConfigurationKeyValueDescriptionListData, deviceConfigurationKeyValueDescriptionListData,
             ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_DESCRIPTION_LIST_DATA)

#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_CONSTRAINTS_DATA(X)                                     \
    X(uint32_t, keyId, KeyId) X(ScaledNumber, valueRangeMin, ValueRangeMin)                          \
    X(ScaledNumber, valueRangeMax, ValueRangeMax) X(ScaledNumber, valueStepSize, ValueStepSize)
ZEZ_RECORD(DeviceConfigurationKeyValueConstraintsData, ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_CONSTRAINTS_DATA)

#define ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_CONSTRAINTS_LIST_DATA(X)                                \
    X(std::vector<DeviceConfigurationKeyValueConstraintsData>, deviceConfigurationKeyValueConstraintsData, \
      DeviceConfigurationKeyValueConstraintsData)
ZEZ_CMD_DATA(DeviceConfigurationKeyValueConstraintsListData, deviceConfigurationKeyValueConstraintsListData,
             ZEZ_DEVICE_CONFIGURATION_KEY_VALUE_CONSTRAINTS_LIST_DATA)

// Electrical connection.
#define ZEZ_ELECTRICAL_CONNECTION_DESCRIPTION_DATA(X)                                              \
    X(uint32_t, electricalConnectionId, ElectricalConnectionId)                                      \
    X(ElectricalConnectionVoltageType, powerSupplyType, PowerSupplyType)                             \
    X(uint32_t, acConnectedPhases, AcConnectedPhases) X(ZezDuration, acRmsPeriodDuration, AcRmsPeriodDuration) \
    X(EnergyDirection, positiveEnergyDirection, PositiveEnergyDirection) X(ScopeType, scopeType, ScopeType) \
    X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(ElectricalConnectionDescriptionData, ZEZ_ELECTRICAL_CONNECTION_DESCRIPTION_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_DESCRIPTION_LIST_DATA(X)                                         \
    X(std::vector<ElectricalConnectionDescriptionData>, electricalConnectionDescriptionData,         \
      ElectricalConnectionDescriptionData)
ZEZ_CMD_DATA(ElectricalConnectionDescriptionListData, electricalConnectionDescriptionListData,
             ZEZ_ELECTRICAL_CONNECTION_DESCRIPTION_LIST_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_PARAMETER_DESCRIPTION_DATA(X)                                    \
    X(uint32_t, electricalConnectionId, ElectricalConnectionId) X(uint32_t, parameterId, ParameterId) \
    X(uint32_t, measurementId, MeasurementId) X(ElectricalConnectionVoltageType, voltageType, VoltageType) \
    X(ElectricalConnectionPhaseName, acMeasuredPhases, AcMeasuredPhases)                             \
    X(ElectricalConnectionPhaseName, acMeasuredInReferenceTo, AcMeasuredInReferenceTo)               \
    X(ElectricalConnectionAcMeasurementType, acMeasurementType, AcMeasurementType)                   \
    X(ElectricalConnectionMeasurandVariant, acMeasurementVariant, AcMeasurementVariant)              \
    X(uint32_t, acMeasuredHarmonic, AcMeasuredHarmonic) X(ScopeType, scopeType, ScopeType)           \
    X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(ElectricalConnectionParameterDescriptionData, ZEZ_ELECTRICAL_CONNECTION_PARAMETER_DESCRIPTION_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_PARAMETER_DESCRIPTION_LIST_DATA(X)                               \
    X(std::vector<ElectricalConnectionParameterDescriptionData>, electricalConnectionParameterDescriptionData, \
      ElectricalConnectionParameterDescriptionData)
ZEZ_CMD_DATA(ElectricalConnectionParameterDescriptionListData, electricalConnectionParameterDescriptionListData,
             ZEZ_ELECTRICAL_CONNECTION_PARAMETER_DESCRIPTION_LIST_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_PERMITTED_VALUE_SET_DATA(X)                                      \
    X(uint32_t, electricalConnectionId, ElectricalConnectionId) X(uint32_t, parameterId, ParameterId) \
    X(std::vector<ScaledNumberSet>, permittedValueSet, PermittedValueSet)
ZEZ_RECORD(ElectricalConnectionPermittedValueSetData, ZEZ_ELECTRICAL_CONNECTION_PERMITTED_VALUE_SET_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_PERMITTED_VALUE_SET_LIST_DATA(X)                                 \
    X(std::vector<ElectricalConnectionPermittedValueSetData>, electricalConnectionPermittedValueSetData, \
      ElectricalConnectionPermittedValueSetData)
ZEZ_CMD_DATA(ElectricalConnectionPermittedValueSetListData, electricalConnectionPermittedValueSetListData,
             ZEZ_ELECTRICAL_CONNECTION_PERMITTED_VALUE_SET_LIST_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_DATA(X)                                           \
    X(uint32_t, electricalConnectionId, ElectricalConnectionId) X(uint32_t, parameterId, ParameterId) \
    X(uint32_t, characteristicId, CharacteristicId)                                                  \
    X(ElectricalConnectionCharacteristicContext, characteristicContext, CharacteristicContext)       \
    X(ElectricalConnectionCharacteristicType, characteristicType, CharacteristicType)                \
    X(ScaledNumber, value, Value) X(UnitOfMeasurement, unit, Unit)
ZEZ_RECORD(ElectricalConnectionCharacteristicData, ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_DATA)

#define ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_LIST_DATA(X)                                      \
    X(std::vector<ElectricalConnectionCharacteristicData>, electricalConnectionCharacteristicData,   \
      ElectricalConnectionCharacteristicData)
ZEZ_CMD_DATA(ElectricalConnectionCharacteristicListData, electricalConnectionCharacteristicListData,
             ZEZ_ELECTRICAL_CONNECTION_CHARACTERISTIC_LIST_DATA)

// Load control.
#define ZEZ_LOAD_CONTROL_LIMIT_DESCRIPTION_DATA(X)                                                 \
    X(uint32_t, limitId, LimitId) X(LoadControlLimitType, limitType, LimitType)                      \
    X(LoadControlCategory, limitCategory, LimitCategory) X(EnergyDirection, limitDirection, LimitDirection) \
    X(uint32_t, measurementId, MeasurementId) X(UnitOfMeasurement, unit, Unit)                       \
    X(ScopeType, scopeType, ScopeType) X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(LoadControlLimitDescriptionData, ZEZ_LOAD_CONTROL_LIMIT_DESCRIPTION_DATA)

#define ZEZ_LOAD_CONTROL_LIMIT_DESCRIPTION_LIST_DATA(X)                                            \
    X(std::vector<LoadControlLimitDescriptionData>, loadControlLimitDescriptionData, LoadControlLimitDescriptionData)
ZEZ_CMD_DATA(LoadControlLimitDescriptionListData, loadControlLimitDescriptionListData,
             ZEZ_LOAD_CONTROL_LIMIT_DESCRIPTION_LIST_DATA)

#define ZEZ_LOAD_CONTROL_LIMIT_DATA(X)                                                             \
    X(uint32_t, limitId, LimitId) X(bool, isLimitChangeable, IsLimitChangeable)                      \
    X(bool, isLimitActive, IsLimitActive) X(TimePeriod, timePeriod, TimePeriod) X(ScaledNumber, value, Value)
ZEZ_RECORD(LoadControlLimitData, ZEZ_LOAD_CONTROL_LIMIT_DATA)

#define ZEZ_LOAD_CONTROL_LIMIT_LIST_DATA(X)                                                        \
    X(std::vector<LoadControlLimitData>, loadControlLimitData, LoadControlLimitData)
ZEZ_CMD_DATA(LoadControlLimitListData, loadControlLimitListData, ZEZ_LOAD_CONTROL_LIMIT_LIST_DATA)

#define ZEZ_LOAD_CONTROL_LIMIT_CONSTRAINTS_DATA(X)                                                 \
    X(uint32_t, limitId, LimitId) X(ScaledNumber, valueRangeMin, ValueRangeMin)                      \
    X(ScaledNumber, valueRangeMax, ValueRangeMax) X(ScaledNumber, valueStepSize, ValueStepSize)
ZEZ_RECORD(LoadControlLimitConstraintsData, ZEZ_LOAD_CONTROL_LIMIT_CONSTRAINTS_DATA)

#define ZEZ_LOAD_CONTROL_LIMIT_CONSTRAINTS_LIST_DATA(X)                                            \
    X(std::vector<LoadControlLimitConstraintsData>, loadControlLimitConstraintsData, LoadControlLimitConstraintsData)
ZEZ_CMD_DATA(LoadControlLimitConstraintsListData, loadControlLimitConstraintsListData,
             ZEZ_LOAD_CONTROL_LIMIT_CONSTRAINTS_LIST_DATA)

// Measurement.
#define ZEZ_MEASUREMENT_DATA(X)                                                                    \
    X(uint32_t, measurementId, MeasurementId) X(MeasurementValueType, valueType, ValueType)          \
    X(std::string, timestamp, Timestamp) X(ScaledNumber, value, Value)                               \
    X(TimePeriod, evaluationPeriod, EvaluationPeriod) X(MeasurementValueSource, valueSource, ValueSource) \
    X(MeasurementValueTendency, valueTendency, ValueTendency) X(MeasurementValueState, valueState, ValueState)
ZEZ_RECORD(MeasurementData, ZEZ_MEASUREMENT_DATA)

#define ZEZ_MEASUREMENT_LIST_DATA(X) X(std::vector<MeasurementData>, measurementData, MeasurementData)
ZEZ_CMD_DATA(MeasurementListData, measurementListData, ZEZ_MEASUREMENT_LIST_DATA)

#define ZEZ_MEASUREMENT_DESCRIPTION_DATA(X)                                                        \
    X(uint32_t, measurementId, MeasurementId) X(MeasurementType, measurementType, MeasurementType)   \
    X(CommodityType, commodityType, CommodityType) X(UnitOfMeasurement, unit, Unit)                  \
    X(ScaledNumber, calibrationValue, CalibrationValue) X(ScopeType, scopeType, ScopeType)           \
    X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(MeasurementDescriptionData, ZEZ_MEASUREMENT_DESCRIPTION_DATA)

#define ZEZ_MEASUREMENT_DESCRIPTION_LIST_DATA(X)                                                   \
    X(std::vector<MeasurementDescriptionData>, measurementDescriptionData, MeasurementDescriptionData)
ZEZ_CMD_DATA(MeasurementDescriptionListData, measurementDescriptionListData, ZEZ_MEASUREMENT_DESCRIPTION_LIST_DATA)

#define ZEZ_MEASUREMENT_CONSTRAINTS_DATA(X)                                                        \
    X(uint32_t, measurementId, MeasurementId) X(ScaledNumber, valueRangeMin, ValueRangeMin)          \
    X(ScaledNumber, valueRangeMax, ValueRangeMax) X(ScaledNumber, valueStepSize, ValueStepSize)
ZEZ_RECORD(MeasurementConstraintsData, ZEZ_MEASUREMENT_CONSTRAINTS_DATA)

#define ZEZ_MEASUREMENT_CONSTRAINTS_LIST_DATA(X)                                                   \
    X(std::vector<MeasurementConstraintsData>, measurementConstraintsData, MeasurementConstraintsData)
ZEZ_CMD_DATA(MeasurementConstraintsListData, measurementConstraintsListData, ZEZ_MEASUREMENT_CONSTRAINTS_LIST_DATA)

// Identification.
#define ZEZ_IDENTIFICATION_DATA(X)                                                                 \
    X(uint32_t, identificationId, IdentificationId) X(IdentificationType, identificationType, IdentificationType) \
    X(std::string, identificationValue, IdentificationValue) X(bool, authorized, Authorized)
ZEZ_RECORD(IdentificationData, ZEZ_IDENTIFICATION_DATA)

#define ZEZ_IDENTIFICATION_LIST_DATA(X) X(std::vector<IdentificationData>, identificationData, IdentificationData)
ZEZ_CMD_DATA(IdentificationListData, identificationListData, ZEZ_IDENTIFICATION_LIST_DATA)

// Time series.
#define ZEZ_TIME_SERIES_SLOT(X)                                                                    \
    X(uint32_t, timeSeriesSlotId, TimeSeriesSlotId) X(TimePeriod, timePeriod, TimePeriod)            \
    X(ZezDuration, duration, Duration) X(ScaledNumber, value, Value) X(ScaledNumber, minValue, MinValue) \
    X(ScaledNumber, maxValue, MaxValue)
ZEZ_RECORD(TimeSeriesSlot, ZEZ_TIME_SERIES_SLOT)

#define ZEZ_TIME_SERIES_DATA(X)                                                                    \
    X(uint32_t, timeSeriesId, TimeSeriesId) X(TimePeriod, timePeriod, TimePeriod)                    \
    X(std::vector<TimeSeriesSlot>, timeSeriesSlot, TimeSeriesSlot)
ZEZ_RECORD(TimeSeriesData, ZEZ_TIME_SERIES_DATA)

#define ZEZ_TIME_SERIES_LIST_DATA(X) X(std::vector<TimeSeriesData>, timeSeriesData, TimeSeriesData)
ZEZ_CMD_DATA(TimeSeriesListData, timeSeriesListData, ZEZ_TIME_SERIES_LIST_DATA)

#define ZEZ_TIME_SERIES_DESCRIPTION_DATA(X)                                                        \
    X(uint32_t, timeSeriesId, TimeSeriesId) X(TimeSeriesType, timeSeriesType, TimeSeriesType)        \
    X(bool, timeSeriesWriteable, TimeSeriesWriteable) X(bool, updateRequired, UpdateRequired)        \
    X(uint32_t, measurementId, MeasurementId) X(Currency, currency, Currency) X(UnitOfMeasurement, unit, Unit) \
    X(std::string, label, Label) X(std::string, description, Description) X(ScopeType, scopeType, ScopeType)
ZEZ_RECORD(TimeSeriesDescriptionData, ZEZ_TIME_SERIES_DESCRIPTION_DATA)

#define ZEZ_TIME_SERIES_DESCRIPTION_LIST_DATA(X)                                                   \
    X(std::vector<TimeSeriesDescriptionData>, timeSeriesDescriptionData, TimeSeriesDescriptionData)
ZEZ_CMD_DATA(TimeSeriesDescriptionListData, timeSeriesDescriptionListData, ZEZ_TIME_SERIES_DESCRIPTION_LIST_DATA)

#define ZEZ_TIME_SERIES_CONSTRAINTS_DATA(X)                                                        \
    X(uint32_t, timeSeriesId, TimeSeriesId) X(uint32_t, slotCountMin, SlotCountMin)                  \
    X(uint32_t, slotCountMax, SlotCountMax) X(ZezDuration, slotDurationMin, SlotDurationMin)         \
    X(ZezDuration, slotDurationMax, SlotDurationMax) X(ZezDuration, slotDurationStepSize, SlotDurationStepSize) \
    X(std::string, earliestTimeSeriesStartTime, EarliestTimeSeriesStartTime)                         \
    X(std::string, latestTimeSeriesEndTime, LatestTimeSeriesEndTime)                                 \
    X(ScaledNumber, slotValueMin, SlotValueMin) X(ScaledNumber, slotValueMax, SlotValueMax)          \
    X(ScaledNumber, slotValueStepSize, SlotValueStepSize)
ZEZ_RECORD(TimeSeriesConstraintsData, ZEZ_TIME_SERIES_CONSTRAINTS_DATA)

#define ZEZ_TIME_SERIES_CONSTRAINTS_LIST_DATA(X)                                                   \
    X(std::vector<TimeSeriesConstraintsData>, timeSeriesConstraintsData, TimeSeriesConstraintsData)
ZEZ_CMD_DATA(TimeSeriesConstraintsListData, timeSeriesConstraintsListData, ZEZ_TIME_SERIES_CONSTRAINTS_LIST_DATA)

// Incentive table.
#define ZEZ_TARIFF_DATA(X) X(uint32_t, tariffId, TariffId) X(std::vector<uint32_t>, activeTierId, ActiveTierId)
ZEZ_RECORD(TariffData, ZEZ_TARIFF_DATA)

#define ZEZ_TIER_DATA(X)                                                                           \
    X(uint32_t, tierId, TierId) X(TimePeriod, timePeriod, TimePeriod)                                \
    X(std::vector<uint32_t>, activeIncentiveId, ActiveIncentiveId)
ZEZ_RECORD(TierData, ZEZ_TIER_DATA)

#define ZEZ_TIER_BOUNDARY_DATA(X)                                                                  \
    X(uint32_t, boundaryId, BoundaryId) X(TimePeriod, timePeriod, TimePeriod)                        \
    X(ScaledNumber, lowerBoundaryValue, LowerBoundaryValue) X(ScaledNumber, upperBoundaryValue, UpperBoundaryValue)
ZEZ_RECORD(TierBoundaryData, ZEZ_TIER_BOUNDARY_DATA)

#define ZEZ_INCENTIVE_DATA(X)                                                                      \
    X(uint32_t, incentiveId, IncentiveId) X(IncentiveValueType, valueType, ValueType)                \
    X(std::string, timestamp, Timestamp) X(TimePeriod, timePeriod, TimePeriod) X(ScaledNumber, value, Value)
ZEZ_RECORD(IncentiveData, ZEZ_INCENTIVE_DATA)

#define ZEZ_INCENTIVE_TABLE_TIER(X)                                                                \
    X(TierData, tier, Tier) X(std::vector<TierBoundaryData>, boundary, Boundary)                     \
    X(std::vector<IncentiveData>, incentive, Incentive)
ZEZ_RECORD(IncentiveTableTier, ZEZ_INCENTIVE_TABLE_TIER)

#define ZEZ_TIME_TABLE_DATA(X)                                                                     \
    X(uint32_t, timeTableId, TimeTableId) X(uint32_t, timeSlotId, TimeSlotId)                        \
    X(AbsoluteOrRecurringTime, startTime, StartTime) X(AbsoluteOrRecurringTime, endTime, EndTime)
ZEZ_RECORD(TimeTableData, ZEZ_TIME_TABLE_DATA)

#define ZEZ_INCENTIVE_TABLE_INCENTIVE_SLOT(X)                                                      \
    X(TimeTableData, timeInterval, TimeInterval) X(std::vector<IncentiveTableTier>, tier, Tier)
ZEZ_RECORD(IncentiveTableIncentiveSlot, ZEZ_INCENTIVE_TABLE_INCENTIVE_SLOT)

#define ZEZ_INCENTIVE_TABLE(X)                                                                     \
    X(TariffData, tariff, Tariff) X(std::vector<IncentiveTableIncentiveSlot>, incentiveSlot, IncentiveSlot)
ZEZ_RECORD(IncentiveTable, ZEZ_INCENTIVE_TABLE)

#define ZEZ_INCENTIVE_TABLE_DATA(X) X(std::vector<IncentiveTable>, incentiveTable, IncentiveTable)
ZEZ_CMD_DATA(IncentiveTableData, incentiveTableData, ZEZ_INCENTIVE_TABLE_DATA)

#define ZEZ_TARIFF_DESCRIPTION_DATA(X)                                                             \
    X(uint32_t, tariffId, TariffId) X(bool, tariffWriteable, TariffWriteable)                        \
    X(bool, updateRequired, UpdateRequired) X(ScopeType, scopeType, ScopeType) X(std::string, label, Label) \
    X(std::string, description, Description) X(bool, slotIdSupport, SlotIdSupport)
ZEZ_RECORD(TariffDescriptionData, ZEZ_TARIFF_DESCRIPTION_DATA)

#define ZEZ_TIER_DESCRIPTION_DATA(X) X(uint32_t, tierId, TierId) X(TierType, tierType, TierType)
ZEZ_RECORD(TierDescriptionData, ZEZ_TIER_DESCRIPTION_DATA)

#define ZEZ_TIER_BOUNDARY_DESCRIPTION_DATA(X)                                                      \
    X(uint32_t, boundaryId, BoundaryId) X(TierBoundaryType, boundaryType, BoundaryType)              \
    X(uint32_t, validForTierId, ValidForTierId) X(uint32_t, switchToTierIdWhenLower, SwitchToTierIdWhenLower) \
    X(uint32_t, switchToTierIdWhenHigher, SwitchToTierIdWhenHigher)                                  \
    X(UnitOfMeasurement, boundaryUnit, BoundaryUnit) X(std::string, label, Label)                    \
    X(std::string, description, Description)
ZEZ_RECORD(TierBoundaryDescriptionData, ZEZ_TIER_BOUNDARY_DESCRIPTION_DATA)

#define ZEZ_INCENTIVE_DESCRIPTION_DATA(X)                                                          \
    X(uint32_t, incentiveId, IncentiveId) X(IncentiveType, incentiveType, IncentiveType)             \
    X(uint32_t, incentivePriority, IncentivePriority) X(Currency, currency, Currency)                \
    X(UnitOfMeasurement, unit, Unit) X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(IncentiveDescriptionData, ZEZ_INCENTIVE_DESCRIPTION_DATA)

#define ZEZ_INCENTIVE_TABLE_DESCRIPTION_TIER(X)                                                    \
    X(TierDescriptionData, tierDescription, TierDescription)                                         \
    X(std::vector<TierBoundaryDescriptionData>, boundaryDescription, BoundaryDescription)            \
    X(std::vector<IncentiveDescriptionData>, incentiveDescription, IncentiveDescription)
ZEZ_RECORD(IncentiveTableDescriptionTier, ZEZ_INCENTIVE_TABLE_DESCRIPTION_TIER)

#define ZEZ_INCENTIVE_TABLE_DESCRIPTION(X)                                                         \
    X(TariffDescriptionData, tariffDescription, TariffDescription)                                   \
    X(std::vector<IncentiveTableDescriptionTier>, tier, Tier)
ZEZ_RECORD(IncentiveTableDescription, ZEZ_INCENTIVE_TABLE_DESCRIPTION)

#define ZEZ_INCENTIVE_TABLE_DESCRIPTION_DATA(X)                                                    \
    X(std::vector<IncentiveTableDescription>, incentiveTableDescription, IncentiveTableDescription)
ZEZ_CMD_DATA(IncentiveTableDescriptionData, incentiveTableDescriptionData, ZEZ_INCENTIVE_TABLE_DESCRIPTION_DATA)

#define ZEZ_TARIFF_OVERALL_CONSTRAINTS_DATA(X)                                                     \
    X(uint32_t, maxTiersPerTariff, MaxTiersPerTariff) X(uint32_t, maxBoundariesPerTier, MaxBoundariesPerTier) \
    X(uint32_t, maxIncentivesPerTier, MaxIncentivesPerTier)
ZEZ_RECORD(TariffOverallConstraintsData, ZEZ_TARIFF_OVERALL_CONSTRAINTS_DATA)

#define ZEZ_TIME_TABLE_CONSTRAINTS_DATA(X)                                                         \
    X(uint32_t, timeTableId, TimeTableId) X(uint32_t, slotCountMin, SlotCountMin)                    \
    X(uint32_t, slotCountMax, SlotCountMax) X(ZezDuration, slotDurationMin, SlotDurationMin)         \
    X(ZezDuration, slotDurationMax, SlotDurationMax) X(ZezDuration, slotDurationStepSize, SlotDurationStepSize) \
    X(ZezDuration, slotShiftStepSize, SlotShiftStepSize) X(std::string, firstSlotBeginsAt, FirstSlotBeginsAt)
ZEZ_RECORD(TimeTableConstraintsData, ZEZ_TIME_TABLE_CONSTRAINTS_DATA)

#define ZEZ_INCENTIVE_TABLE_CONSTRAINTS(X)                                                         \
    X(TariffData, tariff, Tariff) X(TariffOverallConstraintsData, tariffConstraints, TariffConstraints) \
    X(TimeTableConstraintsData, incentiveSlotConstraints, IncentiveSlotConstraints)
ZEZ_RECORD(IncentiveTableConstraints, ZEZ_INCENTIVE_TABLE_CONSTRAINTS)

#define ZEZ_INCENTIVE_TABLE_CONSTRAINTS_DATA(X)                                                    \
    X(std::vector<IncentiveTableConstraints>, incentiveTableConstraints, IncentiveTableConstraints)
ZEZ_CMD_DATA(IncentiveTableConstraintsData, incentiveTableConstraintsData, ZEZ_INCENTIVE_TABLE_CONSTRAINTS_DATA)

// Bill.
#define ZEZ_BILL_VALUE(X)                                                                          \
    X(uint32_t, valueId, ValueId) X(UnitOfMeasurement, unit, Unit) X(ScaledNumber, value, Value)     \
    X(ScaledNumber, valuePercentage, ValuePercentage)
ZEZ_RECORD(BillValue, ZEZ_BILL_VALUE)

#define ZEZ_BILL_COST(X)                                                                           \
    X(uint32_t, costId, CostId) X(BillCostType, costType, CostType) X(uint32_t, valueId, ValueId)    \
    X(UnitOfMeasurement, unit, Unit) X(Currency, currency, Currency) X(ScaledNumber, cost, Cost)     \
    X(ScaledNumber, costPercentage, CostPercentage)
ZEZ_RECORD(BillCost, ZEZ_BILL_COST)

#define ZEZ_BILL_POSITION(X)                                                                       \
    X(uint32_t, positionId, PositionId) X(BillPositionType, positionType, PositionType)              \
    X(TimePeriod, timePeriod, TimePeriod) X(std::vector<BillValue>, value, Value)                    \
    X(std::vector<BillCost>, cost, Cost) X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(BillPosition, ZEZ_BILL_POSITION)

#define ZEZ_BILL_DATA(X)                                                                           \
    X(uint32_t, billId, BillId) X(BillType, billType, BillType) X(ScopeType, scopeType, ScopeType)   \
    X(BillPosition, total, Total) X(std::vector<BillPosition>, position, Position)
ZEZ_RECORD(BillData, ZEZ_BILL_DATA)

#define ZEZ_BILL_LIST_DATA(X) X(std::vector<BillData>, billData, BillData)
ZEZ_CMD_DATA(BillListData, billListData, ZEZ_BILL_LIST_DATA)

#define ZEZ_BILL_DESCRIPTION_DATA(X)                                                               \
    X(uint32_t, billId, BillId) X(bool, billWriteable, BillWriteable) X(bool, updateRequired, UpdateRequired) \
    X(std::vector<BillType>, supportedBillType, SupportedBillType) X(uint32_t, sessionId, SessionId)
ZEZ_RECORD(BillDescriptionData, ZEZ_BILL_DESCRIPTION_DATA)

#define ZEZ_BILL_DESCRIPTION_LIST_DATA(X) X(std::vector<BillDescriptionData>, billDescriptionData, BillDescriptionData)
ZEZ_CMD_DATA(BillDescriptionListData, billDescriptionListData, ZEZ_BILL_DESCRIPTION_LIST_DATA)

#define ZEZ_BILL_CONSTRAINTS_DATA(X)                                                               \
    X(uint32_t, billId, BillId) X(uint32_t, positionCountMin, PositionCountMin)                      \
    X(uint32_t, positionCountMax, PositionCountMax)
ZEZ_RECORD(BillConstraintsData, ZEZ_BILL_CONSTRAINTS_DATA)

#define ZEZ_BILL_CONSTRAINTS_LIST_DATA(X) X(std::vector<BillConstraintsData>, billConstraintsData, BillConstraintsData)
ZEZ_CMD_DATA(BillConstraintsListData, billConstraintsListData, ZEZ_BILL_CONSTRAINTS_LIST_DATA)

// Node management: discovery.
#define ZEZ_POSSIBLE_OPERATIONS_READ(X) X(ElementTag, partial, Partial)
ZEZ_RECORD(PossibleOperationsRead, ZEZ_POSSIBLE_OPERATIONS_READ)
#define ZEZ_POSSIBLE_OPERATIONS_WRITE(X) X(ElementTag, partial, Partial)
ZEZ_RECORD(PossibleOperationsWrite, ZEZ_POSSIBLE_OPERATIONS_WRITE)

#define ZEZ_POSSIBLE_OPERATIONS(X) X(PossibleOperationsRead, read, Read) X(PossibleOperationsWrite, write, Write)
ZEZ_RECORD(PossibleOperations, ZEZ_POSSIBLE_OPERATIONS)

#define ZEZ_FUNCTION_PROPERTY(X) X(Function, function, Function) X(PossibleOperations, possibleOperations, PossibleOperations)
ZEZ_RECORD(FunctionProperty, ZEZ_FUNCTION_PROPERTY)

#define ZEZ_NETWORK_MANAGEMENT_DEVICE_DESCRIPTION_DATA(X)                                          \
    X(DeviceAddress, deviceAddress, DeviceAddress) X(DeviceType, deviceType, DeviceType)             \
    X(FeatureAddress, networkManagementResponsibleAddress, NetworkManagementResponsibleAddress)      \
    X(std::string, nativeSetup, NativeSetup) X(std::string, technologyAddress, TechnologyAddress)    \
    X(std::string, communicationsTechnologyInformation, CommunicationsTechnologyInformation)         \
    X(NetworkManagementFeatureSet, networkFeatureSet, NetworkFeatureSet)                             \
    X(std::string, lastStateChange, LastStateChange) X(std::string, minimumTrustLevel, MinimumTrustLevel) \
    X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(NetworkManagementDeviceDescriptionData, ZEZ_NETWORK_MANAGEMENT_DEVICE_DESCRIPTION_DATA)

#define ZEZ_NETWORK_MANAGEMENT_ENTITY_DESCRIPTION_DATA(X)                                          \
    X(EntityAddress, entityAddress, EntityAddress) X(EntityType, entityType, EntityType)             \
    X(std::string, lastStateChange, LastStateChange) X(std::string, minimumTrustLevel, MinimumTrustLevel) \
    X(std::string, label, Label) X(std::string, description, Description)
ZEZ_RECORD(NetworkManagementEntityDescriptionData, ZEZ_NETWORK_MANAGEMENT_ENTITY_DESCRIPTION_DATA)

#define ZEZ_NETWORK_MANAGEMENT_FEATURE_DESCRIPTION_DATA(X)                                         \
    X(FeatureAddress, featureAddress, FeatureAddress) X(FeatureType, featureType, FeatureType)       \
    X(std::vector<FeatureSpecificUsage>, specificUsage, SpecificUsage) X(std::string, featureGroup, FeatureGroup) \
    X(Role, role, Role) X(std::vector<FunctionProperty>, supportedFunction, SupportedFunction)       \
    X(std::string, lastStateChange, LastStateChange) X(std::string, minimumTrustLevel, MinimumTrustLevel) \
    X(std::string, label, Label) X(std::string, description, Description)                            \
    X(ZezDuration, maxResponseDelay, MaxResponseDelay)
ZEZ_RECORD(NetworkManagementFeatureDescriptionData, ZEZ_NETWORK_MANAGEMENT_FEATURE_DESCRIPTION_DATA)

#define ZEZ_SPECIFICATION_VERSION_LIST(X)                                                          \
    X(std::vector<std::string>, specificationVersion, SpecificationVersion)
ZEZ_RECORD(NodeManagementSpecificationVersionList, ZEZ_SPECIFICATION_VERSION_LIST)

#define ZEZ_DISCOVERY_DEVICE_INFORMATION(X) X(NetworkManagementDeviceDescriptionData, description, Description)
ZEZ_RECORD(NodeManagementDetailedDiscoveryDeviceInformation, ZEZ_DISCOVERY_DEVICE_INFORMATION)
#define ZEZ_DISCOVERY_ENTITY_INFORMATION(X) X(NetworkManagementEntityDescriptionData, description, Description)
ZEZ_RECORD(NodeManagementDetailedDiscoveryEntityInformation, ZEZ_DISCOVERY_ENTITY_INFORMATION)
#define ZEZ_DISCOVERY_FEATURE_INFORMATION(X) X(NetworkManagementFeatureDescriptionData, description, Description)
ZEZ_RECORD(NodeManagementDetailedDiscoveryFeatureInformation, ZEZ_DISCOVERY_FEATURE_INFORMATION)

#define ZEZ_NODE_MANAGEMENT_DETAILED_DISCOVERY_DATA(X)                                             \
    X(NodeManagementSpecificationVersionList, specificationVersionList, SpecificationVersionList)    \
    X(NodeManagementDetailedDiscoveryDeviceInformation, deviceInformation, DeviceInformation)        \
    X(std::vector<NodeManagementDetailedDiscoveryEntityInformation>, entityInformation, EntityInformation) \
    X(std::vector<NodeManagementDetailedDiscoveryFeatureInformation>, featureInformation, FeatureInformation)
ZEZ_CMD_DATA(NodeManagementDetailedDiscoveryData, nodeManagementDetailedDiscoveryData,
             ZEZ_NODE_MANAGEMENT_DETAILED_DISCOVERY_DATA)

// Node management: use cases.
#define ZEZ_USE_CASE_SUPPORT(X)                                                                    \
    X(std::string, useCaseName, UseCaseName) X(std::string, useCaseVersion, UseCaseVersion)          \
    X(bool, useCaseAvailable, UseCaseAvailable) X(std::vector<uint32_t>, scenarioSupport, ScenarioSupport) \
    X(std::string, useCaseDocumentSubRevision, UseCaseDocumentSubRevision)
ZEZ_RECORD(UseCaseSupport, ZEZ_USE_CASE_SUPPORT)

#define ZEZ_USE_CASE_INFORMATION_DATA(X)                                                           \
    X(FeatureAddress, address, Address) X(std::string, actor, Actor)                                 \
    X(std::vector<UseCaseSupport>, useCaseSupport, UseCaseSupport)
ZEZ_RECORD(UseCaseInformationData, ZEZ_USE_CASE_INFORMATION_DATA)

#define ZEZ_NODE_MANAGEMENT_USE_CASE_DATA(X)                                                       \
    X(std::vector<UseCaseInformationData>, useCaseInformation, UseCaseInformation)
ZEZ_CMD_DATA(NodeManagementUseCaseData, nodeManagementUseCaseData, ZEZ_NODE_MANAGEMENT_USE_CASE_DATA)

// Node management: subscriptions and bindings.
#define ZEZ_SUBSCRIPTION_REQUEST(X)                                                                \
    X(FeatureAddress, clientAddress, ClientAddress) X(FeatureAddress, serverAddress, ServerAddress)  \
    X(FeatureType, serverFeatureType, ServerFeatureType)
ZEZ_RECORD(SubscriptionManagementRequestCall, ZEZ_SUBSCRIPTION_REQUEST)
ZEZ_RECORD(BindingManagementRequestCall, ZEZ_SUBSCRIPTION_REQUEST)

#define ZEZ_SUBSCRIPTION_DELETE(X)                                                                 \
    X(uint64_t, subscriptionId, SubscriptionId) X(FeatureAddress, clientAddress, ClientAddress)      \
    X(FeatureAddress, serverAddress, ServerAddress)
ZEZ_RECORD(SubscriptionManagementDeleteCall, ZEZ_SUBSCRIPTION_DELETE)

#define ZEZ_BINDING_DELETE(X)                                                                      \
    X(uint64_t, bindingId, BindingId) X(FeatureAddress, clientAddress, ClientAddress)                \
    X(FeatureAddress, serverAddress, ServerAddress)
ZEZ_RECORD(BindingManagementDeleteCall, ZEZ_BINDING_DELETE)

#define ZEZ_SUBSCRIPTION_ENTRY(X)                                                                  \
    X(uint64_t, subscriptionId, SubscriptionId) X(FeatureAddress, clientAddress, ClientAddress)      \
    X(FeatureAddress, serverAddress, ServerAddress) X(std::string, label, Label)                     \
    X(std::string, description, Description)
ZEZ_RECORD(SubscriptionManagementEntryData, ZEZ_SUBSCRIPTION_ENTRY)

#define ZEZ_BINDING_ENTRY(X)                                                                       \
    X(uint64_t, bindingId, BindingId) X(FeatureAddress, clientAddress, ClientAddress)                \
    X(FeatureAddress, serverAddress, ServerAddress) X(std::string, label, Label)                     \
    X(std::string, description, Description)
ZEZ_RECORD(BindingManagementEntryData, ZEZ_BINDING_ENTRY)

#define ZEZ_NM_SUBSCRIPTION_REQUEST_CALL(X) X(SubscriptionManagementRequestCall, subscriptionRequest, SubscriptionRequest)
ZEZ_CMD_DATA(NodeManagementSubscriptionRequestCall, nodeManagementSubscriptionRequestCall, ZEZ_NM_SUBSCRIPTION_REQUEST_CALL)
#define ZEZ_NM_SUBSCRIPTION_DELETE_CALL(X) X(SubscriptionManagementDeleteCall, subscriptionDelete, SubscriptionDelete)
ZEZ_CMD_DATA(NodeManagementSubscriptionDeleteCall, nodeManagementSubscriptionDeleteCall, ZEZ_NM_SUBSCRIPTION_DELETE_CALL)
#define ZEZ_NM_BINDING_REQUEST_CALL(X) X(BindingManagementRequestCall, bindingRequest, BindingRequest)
ZEZ_CMD_DATA(NodeManagementBindingRequestCall, nodeManagementBindingRequestCall, ZEZ_NM_BINDING_REQUEST_CALL)
#define ZEZ_NM_BINDING_DELETE_CALL(X) X(BindingManagementDeleteCall, bindingDelete, BindingDelete)
ZEZ_CMD_DATA(NodeManagementBindingDeleteCall, nodeManagementBindingDeleteCall, ZEZ_NM_BINDING_DELETE_CALL)
#define ZEZ_NM_SUBSCRIPTION_DATA(X) X(std::vector<SubscriptionManagementEntryData>, subscriptionEntry, SubscriptionEntry)
ZEZ_CMD_DATA(NodeManagementSubscriptionData, nodeManagementSubscriptionData, ZEZ_NM_SUBSCRIPTION_DATA)
#define ZEZ_NM_BINDING_DATA(X) X(std::vector<BindingManagementEntryData>, bindingEntry, BindingEntry)
ZEZ_CMD_DATA(NodeManagementBindingData, nodeManagementBindingData, ZEZ_NM_BINDING_DATA)

// ---- commands and datagrams ----

// One command: the function it concerns, its filters and the data (an empty data object of a
// type is a read request for that type).
class Cmd
{
public:
    // A command without function, filters or data, for which isEmpty is true. Datagram::getCmd
    // needs this form as the answer for a datagram that has no command.
    Cmd() = default;
    // The short way to a read request: the tag alone names what is wanted, as
    // loadControlLimitListData does in a request that carries "loadControlLimitListData":[].
    // Explicit, so a tag passed where a Cmd is expected does not silently become a request.
    explicit Cmd(CmdData::Type type);
    // For data that is already held by a shared_ptr, as when a server feature fills a list and
    // sends it off in a reply. Use the template below for an object on the stack.
    explicit Cmd(std::shared_ptr<CmdData> data);
    // Copies the data into a new object of its class T, so the caller's object can change or go
    // away afterwards. The condition on T is needed: without it a shared_ptr to a derived data
    // class would match this template better than the constructor above and would be treated as
    // the data itself. T is the static type, so a reference to the abstract CmdData does not
    // compile here; clone and the pointer constructor serve that case.
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<CmdData, T>>>
    explicit Cmd(const T& data) : Cmd(std::shared_ptr<CmdData>(std::make_shared<T>(data)))
    {
    }

    // Decided by the data pointer alone. A command with a function or filters but no data object
    // is empty, whereas one with a data object that has no elements is not; the latter is how a
    // read request looks.
    bool isEmpty() const { return !m_data; }
    // The check for null comes first, so this may be called on an empty command and then gives
    // none. Switching on the result needs no isEmpty beforehand.
    CmdData::Type getDataType() const { return m_data ? m_data->getType() : CmdData::none; }
    // Gives a share in the object, not a copy, and null for an empty command. A write through this
    // pointer changes the command and also the other commands that were copied from or to it.
    std::shared_ptr<CmdData> getData() const { return m_data; }
    // The typed way to the data, to be called with the class that the tag stands for, for example
    // getDataAs<ResultData>(). A wrong class is an ordinary case and not an error, so the result
    // has to be tested before use.
    template <typename T>
    std::shared_ptr<T> getDataAs() const
    {
        // The cast checks the object's real class at run time and gives null when it is another
        // one or when there is no data. A static cast would return a pointer to the wrong class
        // instead. The result shares ownership, so it stays usable after the command is gone.
        return std::dynamic_pointer_cast<T>(m_data);
    }
    // Taken by value and moved, so a caller that passes a temporary pays for no extra reference
    // count. Null makes the command empty again. Function and filters stay as they were, so when
    // the type of data changes they have to be set anew.
    void setData(std::shared_ptr<CmdData> data) { m_data = std::move(data); }

    // Tells a function that was really given from the default value that getFunction returns
    // without one.
    bool isFunctionSet() const { return m_function.has_value(); }
    // Does not fail when no function is set but returns a default Function, which by itself can't
    // be told from one that was given. Ask isFunctionSet where the difference counts.
    Function getFunction() const { return m_function ? *m_function : Function(); }
    // Sets the function and leaves the data alone; nothing here compares the two. There is no call
    // to take the function away again, so a command without one has to be started afresh.
    void setFunction(Function function) { m_function = function; }
    // A reference into the command, valid as long as the command lives. Do not keep iterators or
    // references to single filters across setFilter or addFilter, since both may move the
    // elements.
    const std::vector<Filter>& getFilter() const { return m_filter; }
    // Replaces the whole list, so filters added before are lost; an empty vector removes them all.
    // Use addFilter to keep what is there.
    void setFilter(const std::vector<Filter>& filter) { m_filter = filter; }
    // Appends without looking at what is already there. Two filters with the same filterId both
    // stay in the list, in the order in which they were added.
    void addFilter(const Filter& filter) { m_filter.push_back(filter); }
    // Lets a receiver know whether the data is a part to merge into what it holds or a complete
    // set that replaces it. Ask before storing the data: a part that is taken for the whole would
    // drop the entries it does not mention.
    bool isPartial() const;

private:
    // Optional because the function is a member of its own on the wire, beside the data:
    // [{"function":"loadControlLimitListData"},{"loadControlLimitListData":[]}]. A command can
    // come without it, and this has to stay distinguishable from any function value.
    std::optional<Function> m_function;
    // Empty for a command without filters; there is no separate state for "filters not given".
    std::vector<Filter> m_filter;
    // Shared and not owned alone, so copying a Cmd or a Datagram is cheap and copies the pointer
    // only. The price is that the data object is common to those copies: clone it before changing
    // it if another copy may still be in use.
    std::shared_ptr<CmdData> m_data;
};

// A header with its commands, in one of three states: empty without a header, a header whose
// payload could not be read, or both parts present. The middle state exists so that a faulty
// request can still be answered with createResult. What fromJson accepts is expected to survive a
// round trip: toJson gives a text that reads again and writes to the same text.
class Datagram
{
public:
    // SPINE texts beyond this size are refused unread.
    static constexpr std::size_t kMaxTextSize = 512 * 1024;

    // An empty datagram: no header, no commands. The const getters below may still be called on it
    // and answer with defaults, but toJson gives an empty text.
    Datagram() = default;
    // Takes one command, the number that isPayloadValid asks for. A reply is built this way from a
    // copy of the request's header after changeToReply, together with a command that holds the
    // data.
    Datagram(const Header& header, const Cmd& cmd);

    // The datagram of a SPINE JSON text. A text that is no datagram gives an empty one; a
    // readable header with an unreadable payload keeps the header, so that the request can
    // still be answered (isPayloadValid is then false).
    static Datagram fromJson(const std::string& text);
    // The SPINE JSON text; empty for an empty datagram.
    std::string toJson() const;

    // Asks only whether a header object is there, not what it contains. A datagram made with a
    // default Header is not empty by this test, although Header::isEmpty is true for its header,
    // so use isHeaderValid before relying on addresses or counter.
    bool isEmpty() const { return !m_header; }
    // Source and destination with a device, a message counter and a known classifier.
    bool isHeaderValid() const;
    // Exactly one command that carries data.
    bool isPayloadValid() const;
    // Compares as int, because getCmdClassifier has to be able to give -1. Without a header or
    // with a classifier that is not known the comparison fails, so the answer is false and no
    // check is needed before the call.
    bool isReply() const { return getCmdClassifier() == CmdClassifier::reply; }
    // A result is an answer of its own kind beside the reply: it carries a ResultData with an
    // error number instead of the data asked for. Code that waits for an answer to a request has
    // to look at both.
    bool isResult() const { return getCmdClassifier() == CmdClassifier::result; }

    // Returns a default header when there is none, so that chains such as getSourceAddress need no
    // check. The reference points into this datagram and ends with it. To build an answer, copy
    // the header first and call changeToReply on the copy, since this reference is const.
    const Header& getHeader() const { return m_header ? *m_header : detail::defaultOf<Header>(); }
    // The writable counterpart of getHeader. A change made through it applies to this datagram
    // itself, for example a counter or a timestamp that is filled in later, whereas a copy taken
    // from getHeader leaves the datagram as it was.
    Header& header();
    // The classifier, -1 (CmdClassifier::UNKNOWN) when there is none or it is not known.
    int getCmdClassifier() const;
    // Goes through getCmd and so describes the first command only. Without commands, or when the
    // first has no data, the answer is none.
    CmdData::Type getCmdDataType() const { return getCmd().getDataType(); }
    // Null when there is no command or the first has no data, so test it before use. The object is
    // shared with this datagram and with its copies; see getData in Cmd.
    std::shared_ptr<CmdData> getCmdData() const { return getCmd().getData(); }
    // The first command stands for the whole payload, which is right once isPayloadValid has been
    // asked, as it demands exactly one. Before that check, further commands would go unnoticed
    // here. Without commands a default, empty Cmd is returned by reference.
    const Cmd& getCmd() const { return m_cmds.empty() ? detail::defaultOf<Cmd>() : m_cmds.front(); }
    // The full list, for code that has to see more than the first command or has to count them. It
    // is empty both for an empty datagram and for one built without any command.
    const std::vector<Cmd>& getCmds() const { return m_cmds; }
    // Refers into the header of this datagram, or into the default header if there is none. Copy
    // the address if it has to outlast the datagram.
    const FeatureAddress& getSourceAddress() const { return getHeader().getAddressSource(); }
    // The address of the feature that is to handle the datagram. In a reply the two addresses have
    // changed places, so the destination of the answer is the source of the request.
    const FeatureAddress& getDestinationAddress() const { return getHeader().getAddressDestination(); }

    // The result answering this datagram: addressed back to the sender, referring to its
    // message counter, with the error number and (when not empty) the description.
    Datagram createResult(uint32_t errorNumber, const std::string& description) const;

private:
    // Whether this holds a value is the whole definition of an empty datagram. It is kept apart
    // from the commands so that a header can remain when the payload is of no use.
    std::optional<Header> m_header;
    // A list, although one command is the valid case, so that isPayloadValid can tell none, one
    // and several apart. With a single member a surplus command would vanish without a trace.
    std::vector<Cmd> m_cmds;
    // Starts as true, so that a datagram put together in code does not pass for one with an
    // unreadable payload. It separates a payload that could not be read from one that was read and
    // has no command, which an empty list alone would not show.
    bool m_payloadReadable = true;
};

// A remote device's detailed discovery, with the questions the features ask of it.
class DetailedDiscovery
{
public:
    // Holds a discovery without any elements. As it is a complete object, it can be kept as a
    // member and assigned later, when the remote device's data is there.
    DetailedDiscovery() = default;
    // Copies the data, so the discovery does not depend on the datagram it came from and does not
    // follow later changes there. Explicit, so that raw data is not taken for a full discovery by
    // accident, which matters since a partial one has the same data class.
    explicit DetailedDiscovery(const NodeManagementDetailedDiscoveryData& data) : m_data(data) {}
    // The raw records, for what the questions below do not cover, such as the role of a feature or
    // its supported functions. The reference is valid as long as this object.
    const NodeManagementDetailedDiscoveryData& getData() const { return m_data; }
    // In the data this text lies several records deep: deviceInformation, its description, the
    // deviceAddress in that, and there the device. Any of these can be missing in what a remote
    // device sends.
    std::string getDeviceAddress() const;
    // The question is about the type alone and takes no role, so it can't be used to ask for a
    // server feature in particular. Where this matters, take the role from the feature
    // descriptions in getData. It also does not say which entity has the feature;
    // getEntitiesByFeatureType does.
    bool containsFeatureType(FeatureType type) const;
    // Entity addresses (in discovery order) that hold a feature of the type.
    std::vector<std::vector<uint32_t>> getEntitiesByFeatureType(FeatureType type) const;
    // Full addresses of the features of the type on that entity, in discovery order.
    std::vector<FeatureAddress> getFeaturesByFeatureType(const std::vector<uint32_t>& entity, FeatureType type) const;
    // This discovery with a partial one merged in: entities and features of the partial replace
    // those of the same address, new ones are appended; a "removed" state change drops them.
    DetailedDiscovery getMergedDetailedDiscovery(const class DetailedDiscoveryPartial& partial) const;

private:
    // Entities and features are two flat lists in here, joined only by their addresses: a feature
    // with entity path {1} belongs to the entity with the address {1}. Merging returns a new
    // discovery and leaves this one untouched, so a holder has to store the result to see the
    // change.
    NodeManagementDetailedDiscoveryData m_data;
};

// A change of a remote device's discovery, as announced by a notify.
class DetailedDiscoveryPartial
{
public:
    // A change without content; the data has no entities or features to merge.
    DetailedDiscoveryPartial() = default;
    // The data class is the same as for a full discovery, and only the wrapper tells them apart.
    // Choose it by what the message was: a change wrapped as DetailedDiscovery would look like a
    // device that has only the entities named in it.
    explicit DetailedDiscoveryPartial(const NodeManagementDetailedDiscoveryData& data) : m_data(data) {}
    // Gives the changed entities and features together with their state changes. Entries that are
    // absent here are unchanged, not gone; a removal is stated by the "removed" state change.
    const NodeManagementDetailedDiscoveryData& getData() const { return m_data; }

private:
    // Describes only the difference to a discovery held elsewhere, so it gives a usable picture of
    // the device only after getMergedDetailedDiscovery has applied it.
    NodeManagementDetailedDiscoveryData m_data;
};

// The use cases a remote device announced.
class UseCaseDiscovery
{
public:
    // Holds no use cases. It looks the same as a device that announced an empty list, so the time
    // before an announcement has to be tracked elsewhere if it matters.
    UseCaseDiscovery() = default;
    // Copies the announcement, so the object stays usable after the datagram is gone. Explicit, as
    // with the discovery classes above, to keep the conversion visible.
    explicit UseCaseDiscovery(const NodeManagementUseCaseData& data) : m_data(data) {}
    // The list is grouped by address and actor, and below each such entry stand the use cases with
    // their version, availability and scenarios. A use case that is listed can still be marked as
    // not available, so finding its name is not enough.
    const NodeManagementUseCaseData& getRemoteUseCaseData() const { return m_data; }

private:
    // Unlike the detailed discovery there is no merge for this data; a new announcement is taken
    // up by making a new object from it.
    NodeManagementUseCaseData m_data;
};

} // namespace zez_datagram
