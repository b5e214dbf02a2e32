#pragma once
// Device-model variables: one typed value of one component, its characteristics and its
// MinSet/MaxSet bounds. Every variable reaches the observer, the monitors and the store
// through its owning component.

#include "devicemodel/OptionList.h"
#include "devicemodel/ValueText.h"
#include "messages/DeviceModel.h"
#include "messages/Enums.h"
#include "sendal/DateTime.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

namespace ocpp2 {
namespace cmodel {

class IComponent;

// Characteristics as the components declare them: unit from the Unit table (none for 33 and
// above), allowed values joined with ",".
type::VariableCharacteristics MakeCharacteristics(type::DataEnum dataType, bool supportsMonitoring, type::Unit unit,
                                                  const QStringList& valuesList = QStringList());

// Variables are members of their component by value and never deleted through this
// interface, hence no virtual destructor.
class IVariable
{
public:
    IVariable(IComponent* owner, const type::VariableCharacteristics& characteristics)
        : m_owner(owner), m_characteristics(characteristics)
    {
    }

    virtual void NotifyValueChanged(int evseId, int connectorId);
    virtual const QString& GetName() const = 0;
    virtual const QString& GetInstance() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual bool SetValueFromString(const QString& text, bool force) = 0;
    virtual void GetValueString(QString& text) const = 0;
    virtual bool IsPersistent() const = 0;
    virtual QString GetKey() const;
    virtual QString GetUniqueKey() const;
    virtual type::Variable ToVariableType() const;
    virtual bool HasMinSet() const { return MinSet.has_value(); }
    virtual bool HasMaxSet() const { return MaxSet.has_value(); }
    virtual double GetMinSet(double fallback) const { return MinSet.value_or(fallback); }
    virtual double GetMaxSet(double fallback) const { return MaxSet.value_or(fallback); }
    virtual const IComponent* GetComponent() const { return m_owner; }
    virtual IComponent* GetComponent() { return m_owner; }
    virtual const type::VariableCharacteristics& GetCharacteristics() const { return m_characteristics; }
    virtual void Persist();
    virtual bool ToInt(int& /*value*/) const { return false; }
    virtual bool ExceedsThreshold(bool /*upper*/, double /*threshold*/) const { return false; }

    // The one later change: the supported time zones replace a valuesList text.
    type::VariableCharacteristics& Characteristics() { return m_characteristics; }

    std::optional<double> MinSet;
    std::optional<double> MaxSet;

protected:
    // MinSet before minLimit, MaxSet before maxLimit, even when wider.
    std::optional<double> LowerBound() const { return MinSet ? MinSet : m_characteristics.minLimit; }
    std::optional<double> UpperBound() const { return MaxSet ? MaxSet : m_characteristics.maxLimit; }
    bool WithinBounds(double value) const;
    // Tells the observer and, where they apply, the monitors, with the owner's own ids.
    void NotifyOwnChange();

    IComponent* m_owner;
    type::VariableCharacteristics m_characteristics;
};

namespace detail {

template <typename T>
struct IsEnum : std::false_type
{
};
template <typename E>
struct IsEnum<type::EnumClass<E>> : std::true_type
{
};
template <typename T>
struct IsOption : std::false_type
{
};
template <typename E>
struct IsOption<type::TOptionList<E>> : std::true_type
{
};
template <typename T>
struct IsMultiple : std::false_type
{
};
template <bool B, typename E>
struct IsMultiple<type::TMultipleOptionsList<B, E>> : std::true_type
{
};

template <typename T>
constexpr bool isNumber = std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, double>;
template <typename T>
constexpr bool isVector = std::is_same_v<T, QVector<int>> || std::is_same_v<T, QVector<QString>>;

// Enumeration texts are unique per table, so equal texts mean equal numbers, and every
// value outside the table has the same empty text.
template <typename E>
bool SameEnumText(const type::EnumClass<E>& a, const type::EnumClass<E>& b)
{
    if (!a.isSet() && !b.isSet())
        return true;
    return a.number() == b.number();
}

// A double bound as a value of an integer type: fraction dropped, kept within the type.
template <typename T>
T BoundAs(double bound)
{
    if constexpr (std::is_same_v<T, double>) {
        return bound;
    } else {
        const double t = std::trunc(bound);
        if (!(t > static_cast<double>(std::numeric_limits<T>::min())))
            return std::numeric_limits<T>::min();
        if (!(t < static_cast<double>(std::numeric_limits<T>::max())))
            return std::numeric_limits<T>::max();
        return static_cast<T>(t);
    }
}

} // namespace detail

template <typename T, bool ReadOnly, bool Persistent>
class TVariable final : public IVariable
{
public:
    TVariable(IComponent* owner, const T& initial, const QString& name,
              const type::VariableCharacteristics& characteristics)
        : IVariable(owner, characteristics), m_value(initial), m_name(name)
    {
    }
    TVariable(IComponent* owner, const T& initial, const QString& name, const QString& instance,
              const type::VariableCharacteristics& characteristics)
        : IVariable(owner, characteristics), m_value(initial), m_name(name), m_instance(instance)
    {
    }

    const QString& GetName() const override { return m_name; }
    const QString& GetInstance() const override { return m_instance; }
    bool IsReadOnly() const override { return ReadOnly; }
    bool IsPersistent() const override { return Persistent; }

    bool SetValueFromString(const QString& text, bool force) override;
    void GetValueString(QString& text) const override;

    bool ToInt(int& value) const override
    {
        if constexpr (std::is_same_v<T, unsigned int>) {
            value = static_cast<int>(m_value);
            return true;
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, bool>) {
            value = static_cast<int>(m_value);
            return true;
        } else if constexpr (std::is_same_v<T, double>) {
            value = detail::BoundAs<int>(m_value);
            return true;
        } else if constexpr (detail::IsEnum<T>::value) {
            value = m_value.number();
            return true;
        } else if constexpr (detail::IsOption<T>::value) {
            value = m_value.selected.number();
            return true;
        } else {
            return IVariable::ToInt(value);
        }
    }

    bool ExceedsThreshold(bool upper, double threshold) const override
    {
        if constexpr (detail::isNumber<T> || std::is_same_v<T, bool>) {
            const double v = std::is_same_v<T, bool> ? (m_value ? 1.0 : 0.0) : static_cast<double>(m_value);
            return upper ? v > threshold : v < threshold;
        } else {
            return IVariable::ExceedsThreshold(upper, threshold);
        }
    }

    T& ValueRef() { return m_value; }
    const T& GetValue() const { return m_value; }
    const T& ConstValueRef() const { return m_value; }
    const T& Value() const { return GetValue(); }

    // A value from the system itself: bounds and allowed values refuse it silently.
    void SetValue(const T& value, bool notify);
    // A value from outside: numbers are brought to the nearest bound; always notifies.
    void WriteValue(const T& value);

    // Length within minLimit/maxLimit (UTF-16 units) and, with a valuesList, one of its items.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, QString>>>
    bool IsValidValue(const QString& text) const
    {
        const auto& c = m_characteristics;
        if (c.minLimit && text.size() < *c.minLimit)
            return false;
        if (c.maxLimit && text.size() > *c.maxLimit)
            return false;
        return InValuesList(c.valuesList, text);
    }

    // Whether the text form of value differs from the current one.
    bool ValueDiffers(const T& value) const { return !SameValue(value); }

private:
    bool SameValue(const T& value) const
    {
        if constexpr (std::is_same_v<T, double>)
            return std::fabs(value - m_value) <= 0.000001;
        else if constexpr (detail::IsEnum<T>::value)
            return detail::SameEnumText(value, m_value);
        else if constexpr (detail::IsOption<T>::value)
            return detail::SameEnumText(value.selected, m_value.selected);
        else if constexpr (detail::IsMultiple<T>::value)
            return value.ToString() == m_value.ToString();
        else if constexpr (detail::isVector<T>) {
            QString a, b;
            ValueToString(value, a);
            ValueToString(m_value, b);
            return a == b;
        } else
            return value == m_value;
    }

    bool AllowedNumber(const T& value) const
    {
        return m_characteristics.valuesList.isEmpty() ||
               InValuesList(m_characteristics.valuesList, AllowedValueText(value));
    }

    void Store(const T& value, bool persist, bool notify)
    {
        m_value = value;
        if (persist)
            Persist();
        if (notify)
            NotifyOwnChange();
    }

    // Text to a new value, without any test of bounds or allowed values.
    bool Convert(const QString& text, T& value) const
    {
        if constexpr (detail::IsEnum<T>::value) {
            return value.fromString(text);
        } else if constexpr (detail::IsOption<T>::value || detail::IsMultiple<T>::value) {
            value = m_value;
            return value.FromString(text);
        } else {
            return ValueFromString(text, value);
        }
    }

    T m_value;
    QString m_name;
    QString m_instance;
};

template <typename T, bool ReadOnly, bool Persistent>
void TVariable<T, ReadOnly, Persistent>::GetValueString(QString& text) const
{
    if constexpr (detail::IsEnum<T>::value)
        text = m_value.toString();
    else if constexpr (detail::IsOption<T>::value)
        text = m_value.selected.toString();
    else if constexpr (detail::IsMultiple<T>::value)
        text = m_value.ToString();
    else
        ValueToString(m_value, text);
}

template <typename T, bool ReadOnly, bool Persistent>
bool TVariable<T, ReadOnly, Persistent>::SetValueFromString(const QString& text, bool force)
{
    if (ReadOnly && !force)
        return false;
    T value{};
    if (!Convert(text, value))
        return false;
    if constexpr (!ReadOnly && detail::isNumber<T>) {
        if (!force && (!WithinBounds(static_cast<double>(value)) || !AllowedNumber(value)))
            return false;
    } else if constexpr (!ReadOnly && std::is_same_v<T, QString>) {
        if (!force && !IsValidValue(value))
            return false;
    }
    Store(value, !ReadOnly && !force, true);
    return true;
}

template <typename T, bool ReadOnly, bool Persistent>
void TVariable<T, ReadOnly, Persistent>::SetValue(const T& value, bool notify)
{
    if constexpr (detail::isNumber<T>) {
        if (!WithinBounds(static_cast<double>(value)) || !AllowedNumber(value))
            return;
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!IsValidValue(value))
            return;
    }
    if (SameValue(value))
        return;
    Store(value, true, notify);
}

template <typename T, bool ReadOnly, bool Persistent>
void TVariable<T, ReadOnly, Persistent>::WriteValue(const T& value)
{
    if constexpr (ReadOnly) {
        (void)value;
        return;
    } else {
        if (SameValue(value))
            return;
        if constexpr (detail::isNumber<T>) {
            T bounded = value;
            const auto lower = LowerBound();
            const auto upper = UpperBound();
            if (lower && static_cast<double>(value) < *lower)
                bounded = detail::BoundAs<T>(*lower);
            else if (upper && static_cast<double>(value) > *upper)
                bounded = detail::BoundAs<T>(*upper);
            if (SameValue(bounded))
                return;
            Store(bounded, true, true);
        } else {
            Store(value, true, true);
        }
    }
}

// The read-only date-time whose value is computed on every read.
template <typename T>
class TVirtualVariable;

template <>
class TVirtualVariable<ocpp::type::DateTime> final : public IVariable
{
public:
    using Getter = std::function<ocpp::type::DateTime()>;

    TVirtualVariable(IComponent* owner, Getter getter, const QString& name,
                     const type::VariableCharacteristics& characteristics)
        : IVariable(owner, characteristics), m_getter(std::move(getter)), m_name(name)
    {
    }
    TVirtualVariable(IComponent* owner, Getter getter, const QString& name, const QString& instance,
                     const type::VariableCharacteristics& characteristics)
        : IVariable(owner, characteristics), m_getter(std::move(getter)), m_name(name), m_instance(instance)
    {
    }

    const QString& GetName() const override { return m_name; }
    const QString& GetInstance() const override { return m_instance; }
    bool IsReadOnly() const override { return true; }
    bool IsPersistent() const override { return false; }
    bool SetValueFromString(const QString&, bool) override { return false; }
    // Left as it was without a getter.
    void GetValueString(QString& text) const override;

    ocpp::type::DateTime Value() const { return GetValue(); }
    // A null date-time, with a critical line, when the getter is missing.
    ocpp::type::DateTime GetValue() const;

private:
    Getter m_getter;
    QString m_name;
    QString m_instance;
};

} // namespace cmodel
} // namespace ocpp2
