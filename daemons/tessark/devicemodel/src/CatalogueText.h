/*
 * Gives the controller catalogues short names for data types and the monitorable flag, a string
 * literal macro, and templates that turn enumerations into option or text lists.
 */
#pragma once
// Shorthands of the catalogue sources.

#include "devicemodel/ComponentBase.h"

// The argument must be a string literal; a variable does not compile.
#define DM_TEXT(t) QStringLiteral(t)

namespace devicemodel {
namespace catalogue {

constexpr auto kInteger = DataType::integer;
constexpr auto kBoolean = DataType::boolean;
constexpr auto kString = DataType::string;
constexpr auto kDecimal = DataType::decimal;
constexpr auto kOptionList = DataType::OptionList;
constexpr auto kMemberList = DataType::MemberList;
constexpr auto kSequenceList = DataType::SequenceList;
constexpr auto kDateTime = DataType::dateTime;
constexpr bool kMon = true;
constexpr bool kNoMon = false;

// Keeps the order of the given values, which counts for sequence lists such as TimeSource in
// CClockCtrlr.
template <typename E>
QVector<E> OptionsOf(std::initializer_list<typename E::Enum> values)
{
    QVector<E> list;
    for (auto v : values)
        list.append(E(v));
    return list;
}

// Every text of an enumeration, in enumeration order.
template <typename E>
QStringList TextsOf()
{
    QStringList texts;
    for (int i = 0; i < E::count(); ++i)
        texts.append(E::text(i));
    return texts;
}

} // namespace catalogue
} // namespace devicemodel
