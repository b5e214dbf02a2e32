// The two register maps: every address, the lowest layout version that offers it and its
// operation.

#include "fieldbridgetcpmodule/FieldBridgeTcpHandler.h"

#include "dbusmodule/DBus.h"
#include "dbusproperties/DBusProperties.h"
#include "dbusproperties/MaxCurrentLimit.h"
#include "logging/Logging.h"
#include "modbusregisters/HeldLimit.h"
#include "modbusregisters/ModbusRegisters.h"

namespace fieldbridge {

namespace {
// A source read and its type check; the register's error otherwise.
template <typename T, typename Source>
std::pair<T, Error> read(const Source& source)
{
    // On an error the value is not looked at, and the caller gets a default T that must not be
    // taken for a reading.
    const Result r = source.Get();
    if (r.error)
        return {T{}, r.error};
    return CheckType<T>(r.value);
}

template <typename T>
std::pair<T, Error> readWith(const DBusPropertyBase& source, Result (*convert)(const QVariant&))
{
    // The converter is passed in, so the caller chooses how the bus value becomes a register
    // value; T has to be the type that converter puts into its result.
    const Result r = source.get(convert);
    if (r.error)
        return {T{}, r.error};
    return CheckType<T>(r.value);
}

// A master wrote register 257 or 262: the watchdog guards its fail-safe current from now on,
// kept for a restart and told on the bus (the SECC runs it while the server is away).
void armWatchdog()
{
    ModBusReg257ModbusWatchdogTimeout& watchdog = VarModbusReg257ModbusWatchdogTimeout();
    // Both values are read back from their objects, so a caller must store the new one before
    // calling this. The file and the bus then get the same pair.
    const std::uint16_t timeout = watchdog.Get();
    const std::uint16_t failSafe = VarModBusReg262ModbusFailSafeMaxCurrent().Get();
    watchdog.setArmed(true);
    HeldLimitFile().armed(timeout, failSafe);
    InternalDBus().publishWatchdog(timeout, failSafe);
    watchdog.Update();
    // Switching the watchdog off is a request of a master that is heard: only a request after
    // its time-out ran out ends a fail-safe the SECC holds meanwhile.
    if (timeout == 0)
        InternalDBus().publishLastRequest(modbuswatchdog::bootClockMs());
}

// The value is dropped when an error is set, so callers may cast and pass it without testing the
// error first.
RegisterResult word(std::uint16_t value, const Error& error)
{
    return error ? RegisterResult::failed(error) : RegisterResult::of(value);
}

// Registers 6 to 12 and 14: a field of the phase values, in single precision, cut to an integer.
RegisterResult phaseValue(std::optional<float> JsonPhase::*field, int phase)
{
    // The field pointer picks current, voltage or another phase member, so one function serves
    // several registers. Each call gets the energy value anew: reading registers 6 to 8 in one
    // request makes three separate reads.
    const auto [energy, error] = readWith<JsonPropjIcanEnergy>(DBusPropPropjIcanEnergy(),
                                                               &DBusPropertyPropjIcanEnergy::convertResultValue);
    if (error)
        return RegisterResult::failed(error);
    // A phase other than 1 or 2 selects L3. The optionals are dereferenced without a test, which
    // relies on the converter having reported an error for a missing phase or field.
    const std::optional<JsonPhase>& p = phase == 1 ? energy.L1 : phase == 2 ? energy.L2 : energy.L3;
    // The converter checked every field within 0 to 65535.
    return RegisterResult::of(std::uint16_t(*((*p).*field)));
}

RegisterResult totalPower()
{
    const auto [energy, error] = readWith<JsonPropjIcanEnergy>(DBusPropPropjIcanEnergy(),
                                                               &DBusPropertyPropjIcanEnergy::convertResultValue);
    if (error)
        return RegisterResult::failed(error);
    // Added in single precision and cut, not rounded, once at the end: 1200.5, 1100.25 and
    // 1000.125 make 3300.875 and give 3300. Cutting each phase first could lose up to two units
    // more.
    const float sum = *energy.L1->Power + *energy.L2->Power + *energy.L3->Power;
    return RegisterResult::of(std::uint16_t(sum));
}

RegisterResult chargingState()
{
    // Both sources are read on every request, the state first; the first failure answers.
    const auto [state, stateError] = readWith<std::uint32_t>(DBusPropCpState(), &DBusPropertyCpState::convertResultValue);
    const auto [reason, reasonError] = readWith<JsonPowerLimitReason>(
        DBusPropJsonPowerLimitReason(), &DBusPropertyJsonPowerLimitReason::convertResultValue);
    if (stateError)
        return RegisterResult::failed(stateError);
    if (reasonError)
        return RegisterResult::failed(reasonError);
    // States 0 to 4, 7 and 8 answer the state plus 2. States 5 and 6 share a case in which the
    // limit reasons decide the answer.
    switch (state) {
    case 0: return RegisterResult::of(2);
    case 1: return RegisterResult::of(3);
    case 2: return RegisterResult::of(4);
    case 3: return RegisterResult::of(5);
    case 4: return RegisterResult::of(6);
    case 5:
    // One phase with reason 5 is enough: reasons 0, 5, 0 give 8, while 0, 0, 0 give 7, whichever
    // of the two states is reported.
    case 6: return RegisterResult::of(*reason.L1 == 5 || *reason.L2 == 5 || *reason.L3 == 5 ? 8 : 7);
    case 7: return RegisterResult::of(9);
    case 8: return RegisterResult::of(10);
    // An unknown state is not an error: 9, for example, answers 11.
    default: return RegisterResult::of(11);
    }
}
} // namespace

void FieldBridgeTcpHandler::initInputRegisterMap()
{
    const std::int32_t version = m_registerVersion;
    // Captures the version by value instead of the handler, so the stored operations do not depend
    // on the handler's address.
    const auto from = [version](std::int32_t lowest) { return version >= lowest; };
    // Wraps an operation so that its source is not touched when the layout is too low. Reads need
    // this, because handleRegisters compares the layout with the entry's lowest version for writes
    // alone.
    const auto offered = [from](std::int32_t lowest, auto op) {
        return [from, lowest, op] { return from(lowest) ? op() : RegisterResult::notOffered(); };
    };

    // Layout 108 goes out as 0x0108, which a master showing registers in decimal displays as 264.
    addInput(4, 4, 0, [version] {
        Logger().Debugf("Result from calling modbus register layouts version: %v", version);
        Logger().Info("0x", std::to_string(version));
        return RegisterResult::of(layoutVersionWord(version));
    });
    // A lowest version of 0 needs no wrapper: handleRegisters has already turned away layouts
    // below 100.
    addInput(5, 5, 0, chargingState);
    addInput(6, 6, 0, [] { return phaseValue(&JsonPhase::Ampere, 1); });
    addInput(7, 7, 0, [] { return phaseValue(&JsonPhase::Ampere, 2); });
    addInput(8, 8, 0, [] { return phaseValue(&JsonPhase::Ampere, 3); });
    addInput(9, 9, 0, [] {
        const auto [temperatures, error] = readWith<JsonGetTemperatures>(
            DBusPropGetTemperatures(), &DBusPropertyGetTemperatures::convertResultValue);
        // The converter refused negative values and anything beyond 2000 tenths.
        return error ? RegisterResult::failed(error) : RegisterResult::of(std::uint16_t(*temperatures.Relais));
    });
    addInput(10, 10, 0, [] { return phaseValue(&JsonPhase::Volts, 1); });
    addInput(11, 11, 0, [] { return phaseValue(&JsonPhase::Volts, 2); });
    addInput(12, 12, 0, [] { return phaseValue(&JsonPhase::Volts, 3); });
    addInput(13, 13, 0, [] {
        const auto [lock, error] = readWith<std::uint16_t>(DBusPropPropIcanChargeLock(),
                                                           &DBusPropertyPropIcanChargeLock::convertResultValue);
        return word(lock, error);
    });
    addInput(14, 14, 0, totalPower);
    // The operation called with high set sits at the lower address of each pair, 15 and 17. The
    // flag is captured by value, since the loop variable is gone when a request runs the
    // operation. The pairs differ in layout: under 105, registers 15 and 16 answer but 17 and 18
    // are not offered.
    for (const bool high : {true, false}) {
        addInput(high ? 15 : 16, high ? 15 : 16, 104, offered(104, [high] {
                     const auto [w, error] = VarModbusRegModbusEnergySincePowerOn().refreshedWord(high);
                     return word(w, error);
                 }));
        addInput(high ? 17 : 18, high ? 17 : 18, 107, offered(107, [high] {
                     const auto [w, error] = VarModbusRegModbusEnergySinceInstallation().refreshedWord(high);
                     return word(w, error);
                 }));
    }
    addInput(100, 100, 0, [] {
        const auto [limit, error] = readWith<std::uint32_t>(DbusPropHmiCurrentMaxLimit(),
                                                            &DbusPropertyHmiCurrentMaxLimit::convertResultValue);
        return word(std::uint16_t(limit), error); // at most 64
    });
    addInput(101, 101, 0, [] {
        const auto [limit, error] = readWith<std::uint32_t>(DbusPropHmiCurrentMinLimit(),
                                                            &DbusPropertyHmiCurrentMinLimit::convertResultValue);
        return word(std::uint16_t(limit), error);
    });
    // These 32 registers answer a constant 0 from layout 104 on, without reading a source.
    addInput(102, 133, 104, offered(104, [] { return RegisterResult::of(0); }));
    addInput(200, 200, 103, offered(103, [] {
                 const auto [id, error] = readWith<std::uint16_t>(DBusPropPropjIcanPwrIdentHW(),
                                                                  &DBusPropertyPropjIcanPwrIdentHW::convertResultValue);
                 return word(id, error);
             }));
    // Addresses 201 and 202 have no entry, so one read spanning 200 to 203 is refused as an
    // illegal address; the two registers have to be read separately.
    addInput(203, 203, 105, offered(105, [] {
                 const auto [id, error] = readWith<std::uint16_t>(DBusPropPropjIcanKomIdentHW(),
                                                                  &DBusPropertyPropjIcanKomIdentHW::convertResultValue);
                 return word(id, error);
             }));
    // Registers 300 to 318 map to words 0 to 18 of one list, which is fetched again for each
    // register. A list that is too short is a failure, not a zero: with five words, 300 to 304
    // answer, and 305 ends the request with a device failure.
    for (std::uint16_t k = 0; k < 19; ++k)
        addInput(std::uint16_t(300 + k), std::uint16_t(300 + k), 104, offered(104, [k] {
                     const auto [words, error] = read<std::vector<std::uint16_t>>(DBusPropGetDTCsV2G());
                     if (error)
                         return RegisterResult::failed(error);
                     return k < words.size() ? RegisterResult::of(words[k]) : RegisterResult::failed(Error::serverDeviceFailure());
                 }));
    // All 320 addresses share this operation. The value read is discarded and 0 is answered, but
    // the read still matters: if it fails or yields another type, the master gets that error
    // instead of 0.
    addInput(500, 819, 104, offered(104, [] {
                 const auto [ignored, error] = read<std::uint16_t>(DBusPropGetDTCV2G());
                 return word(0, error);
             }));
}

void FieldBridgeTcpHandler::initHoldingRegisterMap()
{
    const std::int32_t version = m_registerVersion;
    const auto from = [version](std::int32_t lowest) { return version >= lowest; };
    using Request = modbustcp::RegisterRequest;

    addHolding(257, 101, [from](const Request&, bool isWrite, std::uint16_t written) {
        // The lowest version stands twice and must agree: the map entry's number lets
        // handleRegisters refuse a write up front, while this test covers reads.
        if (!from(101))
            return RegisterResult::notOffered();
        ModBusReg257ModbusWatchdogTimeout& watchdog = VarModbusReg257ModbusWatchdogTimeout();
        if (isWrite) {
            Logger().Debugf("Written value: %v in Register 257", written);
            // Stored before arming, because armWatchdog takes the time-out from this object to
            // save and publish it.
            watchdog.timeoutValue = written;
            armWatchdog();
            return RegisterResult::of(written);
        }
        return RegisterResult::of(watchdog.Get());
    });

    addHolding(258, 104, [from](const Request&, bool isWrite, std::uint16_t written) {
        if (!from(104))
            return RegisterResult::notOffered();
        // Reads are covered as well: layouts 104 to 107 answer 0 either way, and the power
        // controller is not contacted.
        if (!from(108))
            return RegisterResult::of(0); // accepted without effect before layout 108
        if (isWrite) {
            Logger().Debugf("Written value: %v in Register 258", written);
            // Writes go through a separate property object with its own input conversion. The
            // answer repeats the written word; the state is not read back.
            const Error error = DBusPropPowerControllerPowerSavingSet().set(
                Value(written), &DBusPropertyPowerControllerPowerSaving::convertInputValue);
            return error ? RegisterResult::failed(error) : RegisterResult::of(written);
        }
        const auto [state, error] = readWith<std::uint16_t>(DBusPropPowerControllerPowerSaving(),
                                                            &DBusPropertyPowerControllerPowerSaving::convertResultValue);
        return word(state, error);
    });

    addHolding(259, 104, [from](const Request&, bool isWrite, std::uint16_t written) {
        if (!from(104))
            return RegisterResult::notOffered();
        if (isWrite) {
            Logger().Debugf("Written value: %v in Register 259", written);
            // The address is offered, so a write passes the range check and is refused here, for
            // its value, whatever that value is. Reads give a constant 1.
            return RegisterResult::failed(Error::illegalDataValue());
        }
        return RegisterResult::of(1);
    });

    addHolding(261, 107, [from](const Request&, bool isWrite, std::uint16_t written) {
        if (!from(107))
            return RegisterResult::notOffered();
        MaxCurrentLimit& limit = ModbusMaxCurrentLimit();
        if (isWrite) {
            Logger().Debugf("Written value: %v in Register 261", written);
            // The word is in tenths of an ampere, so 160 asks for 16 A.
            const Error error = limit.SetByClient(double(written));
            if (error)
                return RegisterResult::failed(error);
            // Reached after a successful write only: a refused limit leaves the free-charging
            // supervision running.
            limit.StopFreeChargingVerificationProcess();
            return RegisterResult::of(written);
        }
        // This is the consolidated limit, not an echo of the last write, so a master may read back
        // a different number from the one it wrote.
        const auto [value, error] = limit.Get();
        return word(value, error);
    });

    addHolding(262, 107, [from](const Request&, bool isWrite, std::uint16_t written) {
        if (!from(107))
            return RegisterResult::notOffered();
        ModBusReg262ModbusFailSafeMaxCurrent& failSafe = VarModBusReg262ModbusFailSafeMaxCurrent();
        if (isWrite) {
            Logger().Debugf("Written value: %v in Register 262", written);
            // The new current has to be stored before armWatchdog reads it back. Writing this
            // register arms the watchdog even if 257 has not been written, with whatever time-out
            // that object holds.
            failSafe.Set(written);
            armWatchdog();
            return RegisterResult::of(written);
        }
        return RegisterResult::of(failSafe.Get());
    });
}

} // namespace fieldbridge
