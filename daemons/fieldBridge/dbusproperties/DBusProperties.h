#pragma once
// The property sources: one description per bus read or write of another daemon's state,
// each with the converter that checks what came back and turns it into the value the
// registers use. Calls go through the peers' generated proxies; nothing is cached.

#include "helper/Value.h"

#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <string>

namespace fieldbridge {

// What one call brought: the received value, or the bus error's text.
struct CallReply
{
    QVariant value;
    std::string error;
    bool ok = false;
};

struct DBusPropertyBase
{
    using Converter = std::function<Result(const QVariant&)>;
    using InputConverter = std::function<std::pair<QVariant, Error>(const Value&)>;
    using Caller = std::function<CallReply(const DBusPropertyBase&)>;

    std::string name;
    QString destination;
    QString path;
    QString method;
    std::uint8_t flags = 0;
    QVariantList args;
    std::string valueType;
    // The call through the generated proxy of the serving interface.
    Caller call;
    // The write through that proxy (property sources that are written).
    std::function<CallReply(const DBusPropertyBase&, const QVariant&)> write;

    // Reads the source and passes the received value through the converter.
    Result get(const Converter& convert) const;
    // Converts the value and writes it as a property.
    Error set(const Value& value, const InputConverter& convert) const;

    const QString& getMethod() const { return method; }
    std::uint8_t getFlags() const { return flags; }
    const QVariantList& getMethodParameters() const { return args; }
};

// The source types: each a description with its own converter.
#define FIELDBRIDGE_SOURCE(Type)                                                                                      \
    struct Type : DBusPropertyBase                                                                                     \
    {                                                                                                                  \
        static Result convertResultValue(const QVariant& received);                                                   \
        Result Get() const { return get(&Type::convertResultValue); }                                                  \
    }
FIELDBRIDGE_SOURCE(DBusPropertyCpState);
FIELDBRIDGE_SOURCE(DBusPropertyJsonPowerLimitReason);
FIELDBRIDGE_SOURCE(DBusPropertyPropjIcanEnergy);
FIELDBRIDGE_SOURCE(DBusPropertyGetTemperatures);
FIELDBRIDGE_SOURCE(DBusPropertyPropIcanChargeLock);
FIELDBRIDGE_SOURCE(DBusPropertyCumulativeChargingDetails);
FIELDBRIDGE_SOURCE(DbusPropertyHmiCurrentMaxLimit);
FIELDBRIDGE_SOURCE(DbusPropertyHmiCurrentMinLimit);
FIELDBRIDGE_SOURCE(DBusPropertyPropjIcanPwrIdentHW);
FIELDBRIDGE_SOURCE(DBusPropertyPropjIcanKomIdentHW);
FIELDBRIDGE_SOURCE(DBusPropertyGetDTCsV2G);
FIELDBRIDGE_SOURCE(DBusPropertyGetDTCV2G);
FIELDBRIDGE_SOURCE(DBusPropertyIsAuthorized);
FIELDBRIDGE_SOURCE(DBusPropertyIsFreeChargingEnabled);
FIELDBRIDGE_SOURCE(DBusPropertyPropConsolidatedMaxCurrentLimit);
FIELDBRIDGE_SOURCE(DBusPropertyPropjIcanCurrentLimit);
#undef FIELDBRIDGE_SOURCE

struct DBusPropertyPowerControllerPowerSaving : DBusPropertyBase
{
    static Result convertResultValue(const QVariant& received);
    // Register value to bus value: 0 switches power saving on, 4 off; else "illegal data value".
    static std::pair<QVariant, Error> convertInputValue(const Value& value);
};

// The source of the server's own property; its operations are the maximum current limit's.
struct DBusPropertyModbusMaxCurrentLimit : DBusPropertyBase
{
};

// The nineteen sources, fixed when the program starts.
const DBusPropertyCpState& DBusPropCpState();
const DBusPropertyJsonPowerLimitReason& DBusPropJsonPowerLimitReason();
const DBusPropertyPropjIcanEnergy& DBusPropPropjIcanEnergy();
const DBusPropertyGetTemperatures& DBusPropGetTemperatures();
const DBusPropertyPropIcanChargeLock& DBusPropPropIcanChargeLock();
const DBusPropertyCumulativeChargingDetails& DBusPropCumulativeChargingDetails();
const DbusPropertyHmiCurrentMaxLimit& DbusPropHmiCurrentMaxLimit();
const DbusPropertyHmiCurrentMinLimit& DbusPropHmiCurrentMinLimit();
const DBusPropertyPropjIcanPwrIdentHW& DBusPropPropjIcanPwrIdentHW();
const DBusPropertyPropjIcanKomIdentHW& DBusPropPropjIcanKomIdentHW();
const DBusPropertyGetDTCsV2G& DBusPropGetDTCsV2G();
const DBusPropertyGetDTCV2G& DBusPropGetDTCV2G();
const DBusPropertyPowerControllerPowerSaving& DBusPropPowerControllerPowerSaving();
const DBusPropertyPowerControllerPowerSaving& DBusPropPowerControllerPowerSavingSet();
const DBusPropertyModbusMaxCurrentLimit& DBusPropModbusMaxCurrentLimit();
const DBusPropertyIsAuthorized& DBusPropIsAuthorized();
const DBusPropertyIsFreeChargingEnabled& DBusPropIsFreeChargingEnabled();
const DBusPropertyPropConsolidatedMaxCurrentLimit& DBusPropPropConsolidatedMaxCurrentLimit();
const DBusPropertyPropjIcanCurrentLimit& DBusPropPropjIcanCurrentLimit();

// Every source, in table order (for the checks of their descriptions).
std::vector<const DBusPropertyBase*> allSources();

// The name of a received value's type in error texts ("uint32", "string", ...).
std::string busTypeName(const QVariant& value);

} // namespace fieldbridge
