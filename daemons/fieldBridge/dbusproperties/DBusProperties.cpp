/*
 * Describes values of other D-Bus services as source objects, fetches or writes them, and turns
 * raw replies into checked results. Each source is a static built on first use that holds its
 * address and, where set, the functions doing the bus call. get() makes sure of a connection, runs
 * the source's call and hands the value to a converter; set() converts first, then connects and
 * writes. The converters refuse wrong types, absent JSON fields and values out of range, and some
 * rescale or recode what they accept. Failures travel as errors inside the returned values, not as
 * exceptions.
 */
#include "dbusproperties/DBusProperties.h"

#include "dbusmodule/DBus.h"
#include "dbusproperties/Peers.h"
#include "logging/Logging.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/fieldbridge/CFieldBridgeDbusInterface.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <cmath>

namespace fieldbridge {

Peers& peers()
{
    // Made at the first call and shared by the sources' call functions, which ask it for a proxy
    // and treat a null one as no connection.
    static Peers p;
    return p;
}

namespace {
const QString kGet = QStringLiteral("org.freedesktop.DBus.Properties.Get");

// What the reply body must hold: one variant to be unwrapped, one plain value taken as it is, or
// nothing, in which case the body is not looked at.
enum class Expect { Variant, Value, Nothing };

CallReply fromMessage(const QDBusMessage& reply, Expect expect)
{
    CallReply r;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // An error reply may come without text; its name is used then, so that the error is not
        // left blank.
        r.error = reply.errorMessage().toStdString();
        if (r.error.empty())
            r.error = reply.errorName().toStdString();
        return r;
    }
    if (expect == Expect::Nothing) {
        r.ok = true;
        return r;
    }
    if (reply.arguments().size() != 1) {
        r.error = "reply carries " + std::to_string(reply.arguments().size()) + " values instead of one";
        return r;
    }
    // The count has been checked, so the index is in range. A reply to Properties.Get wraps the
    // value in a variant, and unwrapping it here lets the converters test the real type.
    QVariant value = reply.arguments().at(0);
    if (expect == Expect::Variant) {
        if (value.userType() != qMetaTypeId<QDBusVariant>()) {
            r.error = "a property read answered without a variant";
            return r;
        }
        value = value.value<QDBusVariant>().variant();
    }
    r.value = value;
    r.ok = true;
    return r;
}

CallReply noConnection()
{
    CallReply r;
    r.error = "not connected to D-Bus";
    return r;
}

// A property read through the generated proxy of its interface.
template <typename Proxy>
DBusPropertyBase::Caller propertyRead()
{
    return [](const DBusPropertyBase& source) {
        const auto proxy = peers().proxy<Proxy>(source.destination, source.path);
        if (!proxy)
            return noConnection();
        // args holds interface and property in the order of Properties.Get, so the property is at
        // index 1. The interface itself comes from the proxy type; both must name the same one.
        const QByteArray member = source.args.value(1).toString().toUtf8();
        return fromMessage(quorra::proxyPropertyReply(*proxy, member.constData()), Expect::Variant);
    };
}

template <typename Proxy>
std::function<CallReply(const DBusPropertyBase&, const QVariant&)> propertyWrite()
{
    // The lookup of the proxy is repeated on each write, so the function stores no connection of
    // its own and can live in a static source.
    return [](const DBusPropertyBase& source, const QVariant& value) {
        const auto proxy = peers().proxy<Proxy>(source.destination, source.path);
        if (!proxy)
            return noConnection();
        // Interface and property from the method's name, split at its last dot.
        const QByteArray member = source.method.mid(source.method.lastIndexOf(QLatin1Char('.')) + 1).toUtf8();
        return fromMessage(quorra::proxySetPropertyReply(*proxy, member.constData(), value), Expect::Nothing);
    };
}

template <typename Reply>
CallReply pendingReply(Reply reply)
{
    // Blocks the calling thread until the peer answers or the call times out. The typed value is
    // read only after isError() has been ruled out.
    reply.waitForFinished();
    CallReply r;
    if (reply.isError()) {
        r.error = reply.error().message().toStdString();
        if (r.error.empty())
            r.error = reply.error().name().toStdString();
        return r;
    }
    r.value = QVariant::fromValue(reply.value());
    r.ok = true;
    return r;
}

// Fills a source that reads one property through Proxy. No write function is set: a source that
// must also be written needs write and a method ending in the property's name, because kGet would
// make propertyWrite address a property called "Get".
template <typename Proxy, typename Source>
Source propertySource(const char* name, const char* destination, const char* path, const char* property,
                      const char* valueType)
{
    Source s;
    s.name = name;
    s.destination = QString::fromLatin1(destination);
    s.path = QString::fromLatin1(path);
    s.method = kGet;
    s.args = {QString::fromLatin1(Proxy::staticInterfaceName()), QString::fromLatin1(property)};
    s.valueType = valueType;
    s.call = propertyRead<Proxy>();
    return s;
}

// Errors ----------------------------------------------------------------------------------

Result typeKind1(const QVariant& received)
{
    return Result::failed(Error::text("invalid value type: " + busTypeName(received)));
}

// The same refusal as typeKind1 without the received type. Which of the two a converter uses
// decides the error text its caller sees.
Result typeKind2()
{
    return Result::failed(Error::text("invalid value type"));
}

Result typeKind3()
{
    const Error e = Error::text("wrong format: JSON string was expected");
    Logger().Error(e);
    return Result::failed(e);
}

// Logs and fails with one and the same text. Converters that build their Result directly leave the
// logging to whoever receives the error.
Result logged(const std::string& text)
{
    const Error e = Error::text(text);
    Logger().Error(e);
    return Result::failed(e);
}

Result missing(const char* field)
{
    return logged(std::string("json property ") + field + " is missing");
}

// The JSON text of a reply decoded into a fresh record (kind 3 when it is no text).
template <typename Record>
bool decodeText(const QVariant& received, Record& record, Result& failure)
{
    // On false, failure holds the Result the converter has to return at once, and record must not
    // be used. True only means that the text was decoded: the fields are optionals, and each
    // converter checks the ones it needs before dereferencing them.
    if (received.userType() != QMetaType::QString) {
        failure = typeKind3();
        return false;
    }
    std::string error;
    if (!decode(received.toString().toStdString(), record, &error)) {
        failure = logged("failed to unmarshal json:\n" + error);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> bytesOf(std::uint32_t v)
{
    // Highest byte first, whatever the machine's byte order: 0x12345678 becomes 12, 34, 56, 78 in
    // hexadecimal.
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
} // namespace

std::string busTypeName(const QVariant& value)
{
    // Go-style type names for error texts: a double where something else was expected reads
    // "invalid value type: float64".
    switch (value.userType()) {
    case QMetaType::Bool: return "bool";
    case QMetaType::UChar: return "uint8";
    case QMetaType::Short: return "int16";
    case QMetaType::UShort: return "uint16";
    case QMetaType::Int: return "int32";
    case QMetaType::UInt: return "uint32";
    case QMetaType::LongLong: return "int64";
    case QMetaType::ULongLong: return "uint64";
    case QMetaType::Double: return "float64";
    case QMetaType::QString: return "string";
    case QMetaType::QStringList: return "[]string";
    case QMetaType::QByteArray: return "[]uint8";
    default:
        // The ids of these D-Bus types are found at run time and cannot be case labels, hence the
        // comparisons. A QDBusArgument is a value Qt has not demarshalled; its signature is the
        // best description there is, as in "dbus.(ii)".
        if (value.userType() == qMetaTypeId<QDBusObjectPath>())
            return "dbus.ObjectPath";
        if (value.userType() == qMetaTypeId<QDBusSignature>())
            return "dbus.Signature";
        if (value.userType() == qMetaTypeId<QDBusArgument>())
            return "dbus." + value.value<QDBusArgument>().currentSignature().toStdString();
        return value.isValid() ? std::string(value.typeName()) : std::string("<nil>");
    }
}

// Reading and writing ------------------------------------------------------------------------

Result DBusPropertyBase::get(const Converter& convert) const
{
    // The placeholder every failed read carries; callers use only the error.
    Result result{Value(int(65535)), {}};
    // Tested before anything else, so a source without a name costs neither a connection attempt
    // nor a call.
    if (name.empty()) {
        result.error = Error::text("property name is empty");
        return result;
    }
    InternalDBus().TryConnect(); // a call without a connection fails below and says so
    // An empty call function counts as having no connection. Any failure up to this point is
    // reported with the prefix below, while errors of the converter are passed on unchanged.
    const CallReply reply = call ? call(*this) : noConnection();
    if (!reply.ok) {
        result.error = Error::text("failed to call method: " + reply.error);
        return result;
    }
    Logger().Debugf("Result from calling %v: %v", name, reply.value);
    return convert(reply.value);
}

Error DBusPropertyBase::set(const Value& value, const InputConverter& convert) const
{
    if (name.empty())
        return Error::text("property name is empty");
    // Conversion precedes the connection: a refused value returns its own error without touching
    // the bus, and the peer only receives values the converter has accepted.
    const auto [busValue, error] = convert(value);
    if (error)
        return error;
    InternalDBus().TryConnect();
    const CallReply reply = write ? write(*this, busValue) : noConnection();
    if (!reply.ok)
        return Error::text("failed to set property: " + reply.error);
    Logger().Debugf("Successfully set value for %v: %v", name, busValue);
    return {};
}

// The sources ----------------------------------------------------------------------------------

const DBusPropertyCpState& DBusPropCpState()
{
    // Function-local statics are initialised once, even with several threads calling, and stay
    // until the program ends. References to a source may therefore be kept, which allSources
    // relies on.
    static const auto s = propertySource<iCanDbusInterface, DBusPropertyCpState>(
        "Cp State", "de.Velmora.RPMessage", "/iCanController", "propIcanStateEVSE", "uint32");
    return s;
}

const DBusPropertyJsonPowerLimitReason& DBusPropJsonPowerLimitReason()
{
    static const auto s = propertySource<SccDbusInterface, DBusPropertyJsonPowerLimitReason>(
        "json_powerLimitReason", "de.tolvik.SCC", "/", "json_powerLimitReason", "int32");
    return s;
}

const DBusPropertyPropjIcanEnergy& DBusPropPropjIcanEnergy()
{
    static const auto s = propertySource<iCanDbusInterface, DBusPropertyPropjIcanEnergy>(
        "PropjIcanEnergy", "de.Velmora.RPMessage", "/iCanController", "propjIcanEnergy", "JsonPropjIcanEnergy");
    return s;
}

const DBusPropertyGetTemperatures& DBusPropGetTemperatures()
{
    static const auto s = propertySource<frostLineDbusInterface, DBusPropertyGetTemperatures>(
        "GetTemperatures", "de.Velmora.frostline", "/", "getTemperatures", "JsonGetTemperatures");
    return s;
}

const DBusPropertyPropIcanChargeLock& DBusPropPropIcanChargeLock()
{
    static const auto s = propertySource<iCanDbusInterface, DBusPropertyPropIcanChargeLock>(
        "PropIcanChargeLock", "de.Velmora.RPMessage", "/iCanController", "propIcanChargeLock", "bool");
    return s;
}

const DBusPropertyCumulativeChargingDetails& DBusPropCumulativeChargingDetails()
{
    static const auto s = propertySource<CSaltmarshDBusInf, DBusPropertyCumulativeChargingDetails>(
        "CumulativeChargingDetails", "de.tolvik.Saltmarsh", "/", "cumulativeChargingDetails",
        "JsonCumulativeChargingDetails");
    return s;
}

const DbusPropertyHmiCurrentMaxLimit& DbusPropHmiCurrentMaxLimit()
{
    static const auto s = propertySource<SccDbusInterface, DbusPropertyHmiCurrentMaxLimit>(
        "PropHmiCurrentMaxLimit", "de.tolvik.SCC", "/", "propHmiCurrentMaxLimit", "uint32");
    return s;
}

const DbusPropertyHmiCurrentMinLimit& DbusPropHmiCurrentMinLimit()
{
    static const auto s = propertySource<SccDbusInterface, DbusPropertyHmiCurrentMinLimit>(
        "PropHmiCurrentMinLimit", "de.tolvik.SCC", "/", "propHmiCurrentMinLimit", "uint32");
    return s;
}

const DBusPropertyPropjIcanPwrIdentHW& DBusPropPropjIcanPwrIdentHW()
{
    static const auto s = propertySource<iCanDbusInterface, DBusPropertyPropjIcanPwrIdentHW>(
        "PropjIcanPwrIdentHW", "de.Velmora.RPMessage", "/iCanController", "propjIcanPwrIdentHW", "uint32");
    return s;
}

const DBusPropertyPropjIcanKomIdentHW& DBusPropPropjIcanKomIdentHW()
{
    static const auto s = propertySource<iCanDbusInterface, DBusPropertyPropjIcanKomIdentHW>(
        "PropjIcanKomIdentHW", "de.Velmora.RPMessage", "/iCanController", "propjIcanKomIdentHW", "uint32");
    return s;
}

const DBusPropertyGetDTCsV2G& DBusPropGetDTCsV2G()
{
    // Assembled by hand because this is a method call, not a property read: method carries the
    // interface and the method's name, and args the call's own parameter instead of an interface
    // and property pair.
    static const DBusPropertyGetDTCsV2G s = [] {
        DBusPropertyGetDTCsV2G d;
        d.name = "GetDTCsV2G";
        d.destination = QStringLiteral("de.tolvik.Faultwarden");
        d.path = QStringLiteral("/");
        d.method = QString::fromLatin1(FaultwardenDbusInterface::staticInterfaceName()) + QStringLiteral(".GetDTCsV2G");
        d.args = {true};
        d.valueType = "JsonGetDTCsV2G";
        d.call = [](const DBusPropertyBase& source) {
            const auto proxy = peers().proxy<FaultwardenDbusInterface>(source.destination, source.path);
            // The parameter is taken from the source passed in, so args stays the one place to
            // change it. The plain return value needs no unwrapping from a variant.
            return proxy ? pendingReply(proxy->GetDTCsV2G(source.args.value(0).toBool())) : noConnection();
        };
        return d;
    }();
    return s;
}

const DBusPropertyGetDTCV2G& DBusPropGetDTCV2G()
{
    static const DBusPropertyGetDTCV2G s = [] {
        DBusPropertyGetDTCV2G d;
        // Declared without a name: every read refuses before the bus (registers 500 to 819).
        d.destination = QStringLiteral("de.tolvik.Faultwarden");
        d.path = QStringLiteral("/");
        d.method = QString::fromLatin1(FaultwardenDbusInterface::staticInterfaceName()) + QStringLiteral(".GetDTCV2G");
        d.args = {1048591};
        d.valueType = "JsonGetDTCV2G";
        d.call = [](const DBusPropertyBase& source) {
            const auto proxy = peers().proxy<FaultwardenDbusInterface>(source.destination, source.path);
            return proxy ? pendingReply(proxy->GetDTCV2G(source.args.value(0).toInt())) : noConnection();
        };
        return d;
    }();
    return s;
}

const DBusPropertyPowerControllerPowerSaving& DBusPropPowerControllerPowerSaving()
{
    static const auto s = propertySource<CPowerControllerDBusInterface, DBusPropertyPowerControllerPowerSaving>(
        "PowerControllerPowerSaving", "de.Velmora.systemController", "/PowerController", "powerSaving", "bool");
    return s;
}

const DBusPropertyPowerControllerPowerSaving& DBusPropPowerControllerPowerSavingSet()
{
    static const DBusPropertyPowerControllerPowerSaving s = [] {
        auto d = propertySource<CPowerControllerDBusInterface, DBusPropertyPowerControllerPowerSaving>(
            "PowerControllerPowerSaving", "de.Velmora.systemController", "/PowerController", "powerSaving", "bool");
        // The write twin: its method names the property to write.
        d.method = QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName()) + QStringLiteral(".powerSaving");
        // Reading still works as in the other source, because propertyRead takes the property from
        // args and not from method.
        d.write = propertyWrite<CPowerControllerDBusInterface>();
        return d;
    }();
    return s;
}

const DBusPropertyModbusMaxCurrentLimit& DBusPropModbusMaxCurrentLimit()
{
    static const DBusPropertyModbusMaxCurrentLimit s = [] {
        DBusPropertyModbusMaxCurrentLimit d;
        d.name = "modbusMaxCurrentLimit";
        // Must be set before method and args, which are both derived from it: the interface name
        // serves as destination too.
        d.destination = QString::fromLatin1(CFieldBridgeDbusInterface::staticInterfaceName());
        d.path = QStringLiteral("/");
        d.method = d.destination + QStringLiteral(".modbusMaxCurrentLimit");
        d.args = {d.destination, QStringLiteral("modbusMaxCurrentLimit")};
        d.valueType = "float64";
        return d;
    }();
    return s;
}

const DBusPropertyIsAuthorized& DBusPropIsAuthorized()
{
    static const auto s = propertySource<CPermiraBusLink, DBusPropertyIsAuthorized>(
        "IsAuthorized", "de.Velmora.permira", "/", "isAuthorized", "bool");
    return s;
}

const DBusPropertyIsFreeChargingEnabled& DBusPropIsFreeChargingEnabled()
{
    static const auto s = propertySource<CPermiraBusLink, DBusPropertyIsFreeChargingEnabled>(
        "IsFreeChargingEnabled", "de.Velmora.permira", "/", "isFreeChargingEnabled", "bool");
    return s;
}

const DBusPropertyPropConsolidatedMaxCurrentLimit& DBusPropPropConsolidatedMaxCurrentLimit()
{
    static const auto s = propertySource<SccDbusInterface, DBusPropertyPropConsolidatedMaxCurrentLimit>(
        "PropConsolidatedMaxCurrentLimit", "de.tolvik.SCC", "/", "propConsolidatedMaxCurrentLimit", "uint16");
    return s;
}

const DBusPropertyPropjIcanCurrentLimit& DBusPropPropjIcanCurrentLimit()
{
    static const auto s = propertySource<iCanDbusInterface, DBusPropertyPropjIcanCurrentLimit>(
        "PropjIcanCurrentLimit", "de.Velmora.RPMessage", "/iCanController", "propjIcanCurrentLimit",
        "JsonPropjIcanCurrentLimit");
    return s;
}

std::vector<const DBusPropertyBase*> allSources()
{
    // Pointers to the statics above, valid for the life of the program; calling this builds every
    // source listed. Names are no unique key here: the two power saving sources share one, and
    // GetDTCV2G's is empty.
    return {&DBusPropCpState(),
            &DBusPropJsonPowerLimitReason(),
            &DBusPropPropjIcanEnergy(),
            &DBusPropGetTemperatures(),
            &DBusPropPropIcanChargeLock(),
            &DBusPropCumulativeChargingDetails(),
            &DbusPropHmiCurrentMaxLimit(),
            &DbusPropHmiCurrentMinLimit(),
            &DBusPropPropjIcanPwrIdentHW(),
            &DBusPropPropjIcanKomIdentHW(),
            &DBusPropGetDTCsV2G(),
            &DBusPropGetDTCV2G(),
            &DBusPropPowerControllerPowerSaving(),
            &DBusPropPowerControllerPowerSavingSet(),
            &DBusPropModbusMaxCurrentLimit(),
            &DBusPropIsAuthorized(),
            &DBusPropIsFreeChargingEnabled(),
            &DBusPropPropConsolidatedMaxCurrentLimit(),
            &DBusPropPropjIcanCurrentLimit()};
}

// Converters ----------------------------------------------------------------------------------

Result DBusPropertyCpState::convertResultValue(const QVariant& received)
{
    // The type must match exactly: a signed integer is refused even if its value would fit.
    if (received.userType() != QMetaType::UInt)
        return typeKind1(received);
    const std::uint32_t state = received.toUInt();
    // Accepts 0 to 8, 14 and 15. So 8 passes, 9 to 13 fail the first test and 16 fails the second.
    if ((state > 8 && state < 14) || state > 15)
        return Result::failed(Error::text("value is out of allowed range {0,..., 8, 14, 15}"));
    return Result::of(state);
}

Result DBusPropertyJsonPowerLimitReason::convertResultValue(const QVariant& received)
{
    JsonPowerLimitReason r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    // Presence comes first, since the loop below dereferences all three. The first absent phase in
    // the order L1, L2, L3 is the one named in the error.
    if (!r.L1)
        return missing(kPowerLimitReasonKeys[0]);
    if (!r.L2)
        return missing(kPowerLimitReasonKeys[1]);
    if (!r.L3)
        return missing(kPowerLimitReasonKeys[2]);
    // Both ends are allowed, and one bad phase refuses the whole record: 0, 11, 3 fails because of
    // the 11.
    for (std::int32_t v : {*r.L1, *r.L2, *r.L3})
        if (v < 0 || v > 10)
            return Result::failed(Error::text("value is out of allowed range [0,..., 10]"));
    return Result::of(r);
}

Result DBusPropertyPropjIcanEnergy::convertResultValue(const QVariant& received)
{
    JsonPropjIcanEnergy r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    // Stands in for a phase absent from the JSON, so that its fields show up as missing instead of
    // an empty optional being dereferenced. Without L2 the error names "L2.Ampere".
    const JsonPhase none;
    const JsonPhase& l1 = r.L1 ? *r.L1 : none;
    const JsonPhase& l2 = r.L2 ? *r.L2 : none;
    const JsonPhase& l3 = r.L3 ? *r.L3 : none;
    const std::pair<bool, const char*> presence[] = {
        {bool(l1.Ampere), "L1.Ampere"}, {bool(l1.Frequency), "L1.Frequency"}, {bool(l1.Power), "L1.Power"},
        {bool(l1.Volts), "L1.Volts"},   {bool(l2.Ampere), "L2.Ampere"},       {bool(l2.Power), "L2.Power"},
        {bool(l2.Volts), "L2.Volts"},   {bool(l3.Ampere), "L3.Ampere"},       {bool(l3.Power), "L3.Power"},
        {bool(l3.Volts), "L3.Volts"}};
    // Once this loop has passed, all three phases exist and the values read below are set. The
    // frequency is required for L1 alone.
    for (const auto& [present, field] : presence)
        if (!present)
            return missing(field);
    // Tenths of an ampere.
    for (auto* phase : {&*r.L1, &*r.L2, &*r.L3})
        *phase->Ampere = *phase->Ampere * 10.0f;
    // Runs after the scaling, so the limit of 350 means 35 A: 16.2 A becomes 162 and passes, 35.1
    // A becomes 351 and fails. The negated form also refuses NaN, for which both comparisons are
    // false.
    for (auto* phase : {&*r.L1, &*r.L2, &*r.L3})
        if (!(*phase->Ampere >= 0.0f && *phase->Ampere <= 350.0f))
            return logged("at least one Ampere value is out of allowed range [0,..., 350]");
    // Only the sum is limited, so a single phase may be negative: -50, 100 and 0 give 50 and pass.
    const float sum = *r.L1->Power + *r.L2->Power + *r.L3->Power;
    if (!(sum >= 0.0f && sum <= 65535.0f))
        return logged("the sum of all Power values is out of allowed range [0,..., 65535]");
    // Volts are checked as received, without the factor of ten used for the currents.
    for (auto* phase : {&*r.L1, &*r.L2, &*r.L3})
        if (!(*phase->Volts >= 0.0f && *phase->Volts <= 65535.0f))
            return logged("at least one Volts value is out of allowed range [0,..., 65535]");
    return Result::of(r);
}

Result DBusPropertyGetTemperatures::convertResultValue(const QVariant& received)
{
    JsonGetTemperatures r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    const std::pair<bool, const char*> presence[] = {
        {bool(r.ComCPU), "ComCPU"},           {bool(r.DevHumiSensor), "DevHumiSensor"},
        {bool(r.DevTempSensor), "DevTempSensor"}, {bool(r.EMMC), "EMMC"},
        {bool(r.EnergyMeter), "EnergyMeter"}, {bool(r.HmiBoardTemp), "HmiBoardTemp"},
        {bool(r.InputPath), "InputPath"},     {bool(r.OutputPath), "OutputPath"},
        {bool(r.PwrMCU), "PwrMCU"},           {bool(r.ReductionPercentage), "ReductionPercentage"},
        {bool(r.Relais), "Relais"}};
    // All eleven fields must be there, although only Relais is checked and rescaled below. A peer
    // that drops any of them makes the whole read fail.
    for (const auto& [present, field] : presence)
        if (!present)
            return missing(field);
    // Zero passes. The value is tested before it is scaled in place, so the record returned holds
    // tenths: 45.3 becomes 453.
    if (*r.Relais < 0.0f)
        return logged("json property Relais is a negative number: it must be positive");
    *r.Relais = *r.Relais * 10.0f;
    // The bounds are in tenths while the message speaks of whole units: 200 arrives as 2000 and
    // passes. NaN gets past the sign test above and is refused here.
    if (!(*r.Relais >= -2000.0f && *r.Relais <= 2000.0f))
        return Result::failed(Error::text("value is out of allowed range [-200,..., 200]"));
    return Result::of(r);
}

Result DBusPropertyPropIcanChargeLock::convertResultValue(const QVariant& received)
{
    if (received.userType() != QMetaType::Bool)
        return typeKind2();
    // The word is the inverse of the flag: true gives 0, false gives 1.
    return Result::of(std::uint16_t(received.toBool() ? 0 : 1));
}

Result DBusPropertyCumulativeChargingDetails::convertResultValue(const QVariant& received)
{
    JsonCumulativeChargingDetails r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    // The charging time must be present although only the energy is returned.
    if (!r.TotalChargingTime)
        return missing("totalChargingTime");
    if (!r.TotalEnergy)
        return missing("totalEnergy");
    // A negative total counts as 0 instead of an error, whereas one too large is refused: -5 gives
    // 0, 4294967295 passes and 4294967296 fails. Clamping first also keeps a negative number from
    // turning huge in the unsigned cast.
    const std::int64_t energy = *r.TotalEnergy < 0 ? 0 : *r.TotalEnergy;
    if (energy > 4294967295LL)
        return Result::failed(Error::text("value is out of allowed range [0,..., 4294967295]"));
    return Result::of(std::uint64_t(energy));
}

namespace {
Result hmiLimit(const QVariant& received)
{
    if (received.userType() != QMetaType::UInt)
        return typeKind2();
    // Shared by the maximum and the minimum limit; 0 and 64 are both valid. The two are not
    // compared with each other.
    if (received.toUInt() > 64)
        return Result::failed(Error::text("value is out of allowed range [0,..., 64]"));
    return Result::of(std::uint32_t(received.toUInt()));
}

Result identification(const QVariant& received)
{
    JsonPropjIcanIdentHW r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    const std::pair<bool, const char*> presence[] = {
        {bool(r.HwFvkMajor), "HwFvkMajor"}, {bool(r.HwFvkMinor), "HwFvkMinor"}, {bool(r.HwHwgkMajor), "HwHwgkMajor"},
        {bool(r.HwHwgkMinor), "HwHwgkMinor"}, {bool(r.HwMbid), "HwMbid"},     {bool(r.HwRvkMajor), "HwRvkMajor"},
        {bool(r.HwRvkMinor), "HwRvkMinor"}};
    for (const auto& [present, field] : presence)
        if (!present)
            return missing(field);
    // The range is tested before the casts, because converting a float that does not fit into 16
    // bits is undefined in C++. NaN fails here too.
    for (float v : {*r.HwFvkMajor, *r.HwFvkMinor})
        if (!(v >= 0.0f && v <= 65535.0f))
            return Result::failed(Error::text("value is out of allowed range [0,..., 65535]"));
    // The cast drops the fraction, so 2.9 becomes 2. The major number is the result; the minor one
    // is range-checked and logged, and can thus still make the read fail.
    const auto major = std::uint16_t(*r.HwFvkMajor);
    const auto minor = std::uint16_t(*r.HwFvkMinor);
    // Logged as two bytes, high one first: 258 appears as 1 and 2.
    Logger().Debug(std::vector<std::uint8_t>{std::uint8_t(major >> 8), std::uint8_t(major)});
    Logger().Debug(std::vector<std::uint8_t>{std::uint8_t(minor >> 8), std::uint8_t(minor)});
    return Result::of(major);
}
} // namespace

Result DbusPropertyHmiCurrentMaxLimit::convertResultValue(const QVariant& received)
{
    return hmiLimit(received);
}

Result DbusPropertyHmiCurrentMinLimit::convertResultValue(const QVariant& received)
{
    return hmiLimit(received);
}

Result DBusPropertyPropjIcanPwrIdentHW::convertResultValue(const QVariant& received)
{
    return identification(received);
}

Result DBusPropertyPropjIcanKomIdentHW::convertResultValue(const QVariant& received)
{
    return identification(received);
}

Result DBusPropertyGetDTCsV2G::convertResultValue(const QVariant& received)
{
    JsonGetDTCsV2G r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    if (!r.DtcId)
        return missing("dtcId");
    // The count must be present but is not used: the length of the id list decides how many codes
    // are taken.
    if (!r.NumDtc)
        return missing("numDtc");
    std::vector<std::uint16_t> words;
    words.reserve(19);
    // At most nine codes are taken, further ones are dropped. Each gives two words, high half
    // first: 0x00100001 becomes 0x0010 and 0x0001.
    for (std::size_t i = 0; i < r.DtcId->size() && i < 9; ++i) {
        const std::uint32_t code = (*r.DtcId)[i];
        Logger().Debug(bytesOf(code));
        words.push_back(std::uint16_t(code >> 16));
        words.push_back(std::uint16_t(code & 0xffff));
    }
    // The result has 19 words whatever the peer sent. Two codes fill four words and leave 15
    // zeros; nine codes fill 18, so the last word is zero in every case.
    words.resize(19, 0);
    Logger().Debugf("result: %v", words);
    return Result::of(words);
}

Result DBusPropertyGetDTCV2G::convertResultValue(const QVariant&)
{
    // The reply is ignored and 0 returned. get() refuses this source for its empty name before it
    // would come to a conversion.
    return Result::of(std::uint16_t(0));
}

Result DBusPropertyPowerControllerPowerSaving::convertResultValue(const QVariant& received)
{
    if (received.userType() != QMetaType::Bool)
        return typeKind2();
    // Power saving on reads as 0 and off as 4. convertInputValue is the inverse, so a word read
    // can be written back; change both together.
    return Result::of(std::uint16_t(received.toBool() ? 0 : 4));
}

std::pair<QVariant, Error> DBusPropertyPowerControllerPowerSaving::convertInputValue(const Value& value)
{
    const auto [word, error] = CheckType<std::uint16_t>(value);
    // The error is tested first, as word means nothing after a failed type check. Only 0 and 4 are
    // valid; 1, for example, is answered as an illegal data value.
    if (error || (word != 0 && word != 4))
        return {QVariant(), Error::illegalDataValue()};
    // 0 switches power saving on, 4 switches it off.
    return {QVariant(word == 0), {}};
}

Result DBusPropertyIsAuthorized::convertResultValue(const QVariant& received)
{
    if (received.userType() != QMetaType::Bool)
        return typeKind2();
    return Result::of(received.toBool());
}

Result DBusPropertyIsFreeChargingEnabled::convertResultValue(const QVariant& received)
{
    if (received.userType() != QMetaType::Bool)
        return typeKind2();
    return Result::of(received.toBool());
}

Result DBusPropertyPropConsolidatedMaxCurrentLimit::convertResultValue(const QVariant& received)
{
    if (received.userType() != QMetaType::Double)
        return typeKind2();
    // The fraction goes before the range test: 16.9 gives 16, 65535.9 still passes as 65535, and
    // -0.5 becomes zero and passes, while -1.0 is refused.
    const double amperes = std::trunc(received.toDouble());
    // Never a wrapped value: outside 16 bits (or NaN) is a range error.
    if (!(amperes >= 0.0 && amperes <= 65535.0))
        return Result::failed(Error::text("value is out of allowed range [0,...,65535]"));
    return Result::of(std::uint16_t(amperes));
}

Result DBusPropertyPropjIcanCurrentLimit::convertResultValue(const QVariant& received)
{
    JsonPropjIcanCurrentLimit r;
    Result failure;
    if (!decodeText(received, r, failure))
        return failure;
    const std::pair<bool, const char*> presence[] = {
        {bool(r.CarCableLimit), "carCableLimit"}, {bool(r.HWLimit), "hWLimit"},         {bool(r.LimitL1), "limitL1"},
        {bool(r.LimitL2), "limitL2"},             {bool(r.LimitL3), "limitL3"},         {bool(r.SystemLimit), "systemLimit"},
        {bool(r.UserSettingLimit), "userSettingLimit"}};
    // All seven limits must be present, although the system limit alone makes up the result.
    for (const auto& [present, field] : presence)
        if (!present)
            return missing(field);
    // A negative limit counts as 0. The fraction is then cut before the comparison, so 6553.9
    // gives 6553 and 6554 is refused. NaN is not below zero, passes through trunc() unchanged and
    // fails the negated test, so it does not reach the cast.
    const float limit = *r.SystemLimit < 0.0f ? 0.0f : *r.SystemLimit;
    const float whole = std::trunc(limit);
    if (!(whole <= 6553.0f))
        return Result::failed(Error::text("value is out of allowed range [0,..., 6553]"));
    return Result::of(std::uint16_t(whole));
}

} // namespace fieldbridge
