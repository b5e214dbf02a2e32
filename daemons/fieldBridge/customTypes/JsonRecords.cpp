/*
 * Turns JSON texts into typed records, all or nothing. Each decode() overload hands decodeWith() a
 * lambda that names the record's keys; decodeWith() parses the text, lets a Fields reader fill a
 * temporary record and copies it out only if every field fitted. Absent and null values leave a
 * field unset and are no error. The first misfit writes its reason through the error pointer,
 * which must therefore be valid, and the && chains stop there.
 */
#include "customTypes/JsonRecords.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

namespace fieldbridge {

namespace {
using Json = nlohmann::ordered_json;

// Both texts have to end together, so "L1" does not match "L10". The casts matter because
// std::tolower is undefined for negative char values.
bool sameIgnoringCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// The value under the key: the exact key, else the last key equal but for letter case.
const Json* member(const Json& object, const char* key)
{
    const auto exact = object.find(key);
    if (exact != object.end())
        return &*exact;
    // No early exit, so the last match wins: for "numDtc", {"numdtc":1,"NUMDTC":2} gives 2. The
    // pointer refers into the object and is valid only while that lives.
    const Json* found = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (sameIgnoringCase(it.key(), key))
            found = &it.value();
    return found;
}

std::string kindOf(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    // Callers deal with null beforehand, so only numbers get here. The value is added to the text,
    // as in "number 1.5", since it is often the value and not the type that doesn't fit.
    default: return "number " + v.dump();
    }
}

bool unfit(const Json& v, const char* key, const char* type, std::string* error)
{
    *error = "cannot unmarshal " + kindOf(v) + " into field " + key + " of type " + type;
    // The constant false lets a caller report and fail in a single return statement.
    return false;
}

// The reader of one record: takes fields by key; the first field that does not fit ends it.
class Fields
{
public:
    // Keeps a reference and a pointer, no copies: the JSON value and the error string must outlive
    // the reader.
    Fields(const Json& object, std::string* error) : m_object(object), m_error(error) {}

    // True means "nothing wrong", not "found": an absent or null key returns true and leaves the
    // field unset.
    bool number(const char* key, std::optional<float>& field)
    {
        const Json* v = member(m_object, key);
        if (!v || v->is_null())
            return true;
        if (!v->is_number())
            return unfit(*v, key, "float32", m_error);
        const double d = v->get<double>();
        // Converting a double beyond the float range is undefined, so 1e39 is refused here before
        // the cast.
        if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX))
            return unfit(*v, key, "float32", m_error);
        field = float(d);
        return true;
    }

    template <typename T>
    bool integer(const char* key, std::optional<T>& field)
    {
        const Json* v = member(m_object, key);
        if (!v || v->is_null())
            return true;
        T value;
        // The value is uninitialized until integerOf() succeeds, so it may be used only after this
        // check.
        if (!integerOf(*v, value))
            return unfit(*v, key, typeName<T>(), m_error);
        field = value;
        return true;
    }

    // A number with a fraction is cut toward zero (the sender sums energies as doubles).
    bool truncated(const char* key, std::optional<std::int64_t>& field)
    {
        const Json* v = member(m_object, key);
        if (!v || v->is_null())
            return true;
        if (v->is_number_float()) {
            const double d = std::trunc(v->get<double>());
            // The upper limit is exclusive because 2^63 itself no longer fits, while -2^63 does.
            // Written as a negated range, the test also refuses NaN. 12.9 becomes 12 and -2.7
            // becomes -2.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                return unfit(*v, key, "int64", m_error);
            field = std::int64_t(d);
            return true;
        }
        // Whole numbers bypass the double, which could not hold each integer above 2^53 exactly.
        return integer(key, field);
    }

    bool integerList(const char* key, std::optional<std::vector<std::uint32_t>>& field)
    {
        const Json* v = member(m_object, key);
        if (!v || v->is_null())
            return true;
        if (!v->is_array())
            return unfit(*v, key, "[]uint32", m_error);
        std::vector<std::uint32_t> list;
        list.reserve(v->size());
        for (const Json& item : *v) {
            std::uint32_t n = 0;
            // A null item keeps its place as 0, so [1,null,3] becomes 1, 0, 3. An item that
            // doesn't fit discards the whole list, as the field is set only after the loop.
            if (!item.is_null() && !integerOf(item, n))
                return unfit(item, key, "uint32", m_error);
            list.push_back(n);
        }
        field = std::move(list);
        return true;
    }

    // With withFrequency false, a "Frequency" key is never looked at, so even a wrong type there
    // does no harm.
    bool phase(const char* key, std::optional<JsonPhase>& field, bool withFrequency)
    {
        const Json* v = member(m_object, key);
        if (!v || v->is_null())
            return true;
        if (!v->is_object())
            return unfit(*v, key, "object", m_error);
        JsonPhase p;
        // The nested reader shares the error string, so a reason from inside names the inner key,
        // such as "Ampere", and not the phase.
        Fields inner(*v, m_error);
        if (!inner.number("Ampere", p.Ampere) || (withFrequency && !inner.number("Frequency", p.Frequency))
            || !inner.number("Power", p.Power) || !inner.number("Volts", p.Volts))
            return false;
        field = p;
        return true;
    }

private:
    // Used only for the error text. Types without a branch are called "uint32", so a new integer
    // width needs a branch of its own.
    template <typename T>
    static const char* typeName()
    {
        if (std::is_same_v<T, std::int32_t>)
            return "int32";
        if (std::is_same_v<T, std::int64_t>)
            return "int64";
        if (std::is_same_v<T, std::uint16_t>)
            return "uint16";
        return "uint32";
    }

    template <typename T>
    static bool integerOf(const Json& v, T& out)
    {
        // Tested first because is_number_integer() is true for unsigned values too, and one above
        // the int64 maximum would not survive being read as signed. For uint16, 70000 fails
        // against 65535.
        if (v.is_number_unsigned()) {
            const std::uint64_t n = v.get<std::uint64_t>();
            if (n > std::uint64_t(std::numeric_limits<T>::max()))
                return false;
            out = T(n);
            return true;
        }
        if (v.is_number_integer()) {
            const std::int64_t n = v.get<std::int64_t>();
            // The n > 0 test guards the cast: a negative n would turn into a huge unsigned number
            // and be refused even for signed types. For unsigned types the minimum is 0, so -1
            // already fails on the left side.
            if (n < std::int64_t(std::numeric_limits<T>::min()) || (n > 0 && std::uint64_t(n) > std::uint64_t(std::numeric_limits<T>::max())))
                return false;
            out = T(n);
            return true;
        }
        return false; // a fraction, a text, an object ...
    }

    const Json& m_object;
    std::string* m_error;
};

// Parses the text; false with the reason unless it is an object or null.
bool parse(const std::string& text, Json& out, bool& isNull, std::string* error)
{
    // The last argument turns exceptions off; a syntax error then yields a discarded value, which
    // is checked next.
    out = Json::parse(text, nullptr, false);
    if (out.is_discarded()) {
        *error = "the text is no valid JSON";
        return false;
    }
    isNull = out.is_null();
    if (!isNull && !out.is_object()) {
        *error = "cannot unmarshal " + kindOf(out) + " into an object";
        return false;
    }
    return true;
}

template <typename Record, typename Read>
bool decodeWith(const std::string& text, Record& out, std::string* error, Read read)
{
    // Emptied before parsing, so a failure leaves an empty record and never the caller's old
    // values.
    out = Record{};
    Json json;
    bool isNull = false;
    if (!parse(text, json, isNull, error))
        return false;
    if (isNull)
        return true;
    Fields fields(json, error);
    // Fields read before a misfit stay in this temporary. {"L1":1,"L2":"x"} read as power limit
    // reasons fails at L2, and the 1 for L1 doesn't reach the caller.
    Record record;
    if (!read(fields, record))
        return false;
    out = std::move(record);
    return true;
}
} // namespace

bool decode(const std::string& text, JsonPropjIcanEnergy& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonPropjIcanEnergy& r) {
        return f.phase("L1", r.L1, true) && f.phase("L2", r.L2, false) && f.phase("L3", r.L3, false);
    });
}

// The keys are read in the order written here, which decides whose reason is reported when several
// values don't fit.
bool decode(const std::string& text, JsonGetTemperatures& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonGetTemperatures& r) {
        return f.number("ComCPU", r.ComCPU) && f.number("DevHumiSensor", r.DevHumiSensor)
               && f.number("DevTempSensor", r.DevTempSensor) && f.number("EMMC", r.EMMC)
               && f.number("EnergyMeter", r.EnergyMeter) && f.number("HmiBoardTemp", r.HmiBoardTemp)
               && f.number("InputPath", r.InputPath) && f.number("OutputPath", r.OutputPath)
               && f.number("PwrMCU", r.PwrMCU) && f.number("ReductionPercentage", r.ReductionPercentage)
               && f.number("Relais", r.Relais);
    });
}

bool decode(const std::string& text, JsonPropjIcanCurrentLimit& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonPropjIcanCurrentLimit& r) {
        return f.number("CarCableLimit", r.CarCableLimit) && f.number("HWLimit", r.HWLimit)
               && f.number("LimitL1", r.LimitL1) && f.number("LimitL2", r.LimitL2) && f.number("LimitL3", r.LimitL3)
               && f.number("SystemLimit", r.SystemLimit) && f.number("UserSettingLimit", r.UserSettingLimit);
    });
}

bool decode(const std::string& text, JsonPropjIcanIdentHW& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonPropjIcanIdentHW& r) {
        return f.number("HwFvkMajor", r.HwFvkMajor) && f.number("HwFvkMinor", r.HwFvkMinor)
               && f.number("HwHwgkMajor", r.HwHwgkMajor) && f.number("HwHwgkMinor", r.HwHwgkMinor)
               && f.number("HwMbid", r.HwMbid) && f.number("HwRvkMajor", r.HwRvkMajor)
               && f.number("HwRvkMinor", r.HwRvkMinor);
    });
}

bool decode(const std::string& text, JsonCumulativeChargingDetails& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonCumulativeChargingDetails& r) {
        // The two differ on fractions: 12.5 fails the decoding as totalChargingTime but becomes 12
        // as totalEnergy.
        return f.integer("totalChargingTime", r.TotalChargingTime) && f.truncated("totalEnergy", r.TotalEnergy);
    });
}

bool decode(const std::string& text, JsonPowerLimitReason& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonPowerLimitReason& r) {
        return f.integer(kPowerLimitReasonKeys[0], r.L1) && f.integer(kPowerLimitReasonKeys[1], r.L2)
               && f.integer(kPowerLimitReasonKeys[2], r.L3);
    });
}

bool decode(const std::string& text, JsonGetDTCsV2G& out, std::string* error)
{
    return decodeWith(text, out, error, [](Fields& f, JsonGetDTCsV2G& r) {
        // The count is taken as sent and not compared with the length of the list; above 65535 it
        // fails the decoding.
        return f.integerList("dtcId", r.DtcId) && f.integer("numDtc", r.NumDtc);
    });
}

} // namespace fieldbridge
