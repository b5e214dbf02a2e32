#pragma once
// The one engine behind every model class. A class is data: a table of its fields (JSON key,
// accessor and flag stems, where the value and the two flags sit in the object, whether the
// field is required, how its value converts), and reading, writing and the checks walk it.

#include "vantor/models/Conversions.h"
#include "vantor/models/Internal.h"
#include "vantor/models/OAIEnum.h"
#include "vantor/models/OAIObject.h"

#include <QJsonObject>
#include <QLatin1String>

#include <cstdint>
#include <type_traits>

namespace OpenAPI {
namespace detail {

// One field of a model: its value, whether it is to be written, whether its last read worked.
template <class T>
struct Field
{
    T value{};
    bool set = false;
    bool valid = false;
};

struct FieldOps
{
    bool (*read)(void* value, const QJsonValue& json);
    QJsonValue (*write)(const void* value);
    // Whether a nested model, enum or list is to be written; null: the field's set flag says.
    bool (*present)(const void* value);
};

template <class T>
VANTOR_INTERNAL bool readAs(void* value, const QJsonValue& json)
{
    return fromJsonValue(*static_cast<T*>(value), json);
}

template <class T>
VANTOR_INTERNAL QJsonValue writeAs(const void* value)
{
    return toJsonValue(*static_cast<const T*>(value));
}

template <class T>
VANTOR_INTERNAL bool memberIsSet(const void* value)
{
    return static_cast<const T*>(value)->isSet();
}

template <class T>
VANTOR_INTERNAL bool notEmpty(const void* value)
{
    return !static_cast<const T*>(value)->isEmpty();
}

template <class T>
struct IsList : std::false_type
{};
template <class T>
struct IsList<QList<T>> : std::true_type
{};

template <class T>
constexpr FieldOps opsFor()
{
    if constexpr (IsList<T>::value)
        return {&readAs<T>, &writeAs<T>, &notEmpty<T>};
    else if constexpr (std::is_same_v<T, OAIObject>) // an any-object field: its own set flag
        return {&readAs<T>, &writeAs<T>, nullptr};
    else if constexpr (std::is_base_of_v<OAIObject, T> || std::is_base_of_v<OAIEnum, T>)
        return {&readAs<T>, &writeAs<T>, &memberIsSet<T>};
    else
        return {&readAs<T>, &writeAs<T>, nullptr};
}

template <class T>
VANTOR_INTERNAL inline constexpr FieldOps kOps = opsFor<T>();

struct FieldDef
{
    const char* key;
    const char* stem;
    const char* flag;
    std::uint16_t value;
    std::uint16_t set;
    std::uint16_t valid;
    bool required;
    const FieldOps* ops;
};

struct ModelDef
{
    const char* name;
    const FieldDef* fields;
    int count;
};

// The walks over a model object (its address as the most derived class).
VANTOR_INTERNAL void clearFlags(void* model, const ModelDef& def);
VANTOR_INTERNAL void read(void* model, const ModelDef& def, const QJsonObject& json);
VANTOR_INTERNAL QJsonObject write(const void* model, const ModelDef& def);
VANTOR_INTERNAL bool isSet(const void* model, const ModelDef& def);
VANTOR_INTERNAL bool isValid(const void* model, const ModelDef& def);

// One field's flags, by its flag stem; false when the model has no such field.
bool findFlags(const void* model, const ModelDef& def, QLatin1String flag, bool& set, bool& valid);

// A model's text: four spaces per level and a final line break.
VANTOR_INTERNAL QString indented(const QJsonObject& json);
// The text's object up to its first NUL; empty when it does not parse or is an array.
VANTOR_INTERNAL QJsonObject parseObject(const QString& text);

// Enum models: the 1-based index of the first text equal to the given one ignoring case, or 0.
VANTOR_INTERNAL int matchEnum(const QString& text, const char* const* texts, int count);
VANTOR_INTERNAL QString enumText(int value, const char* const* texts, int count);

} // namespace detail
} // namespace OpenAPI
