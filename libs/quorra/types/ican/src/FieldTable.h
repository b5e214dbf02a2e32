#pragma once
// One table of (key, member) per flat record: the writer puts every field, the reader is
// all-or-nothing (every key present with its JSON type, else nothing changes). Integers
// follow the whole-number rule: QJsonValue::toInt gives the fallback for fractions and values
// outside the int range.
//
// These records are read on every iCAN change in several daemons, and a key lookup in a
// QJsonObject costs a binary search with slow string compares. Both the object and the table
// keep their keys sorted, so the reader first walks the object once alongside the table and
// compares keys without making strings; only when that walk misses a key does it fall back
// to lookups by key, which decide the result.

#include <QCborMap>
#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace iCan::data::fields {

template <class R>
struct Field
{
    const char* key;
    int R::*asInt = nullptr;
    bool R::*asBool = nullptr;
    double R::*asDouble = nullptr;
};

template <class R>
constexpr Field<R> intField(const char* key, int R::*m) { return {key, m, nullptr, nullptr}; }
template <class R>
constexpr Field<R> boolField(const char* key, bool R::*m) { return {key, nullptr, m, nullptr}; }
template <class R>
constexpr Field<R> doubleField(const char* key, double R::*m) { return {key, nullptr, nullptr, m}; }

template <class R, std::size_t N>
class FieldTable
{
public:
    explicit FieldTable(const Field<R> (&fields)[N])
    {
        std::copy(fields, fields + N, m_fields);
        std::size_t order[N];
        for (std::size_t i = 0; i < N; ++i)
            order[i] = i;
        std::sort(order, order + N, [&](std::size_t a, std::size_t b) {
            return std::strcmp(fields[a].key, fields[b].key) < 0;
        });
        for (std::size_t i = 0; i < N; ++i) {
            m_sortedField[i] = order[i];
            m_sortedKey[i] = QCborValue(QLatin1String(fields[order[i]].key));
        }
    }

    const Field<R>* begin() const { return m_fields; }
    const Field<R>* end() const { return m_fields + N; }

    void write(const R& record, QJsonObject& out) const
    {
        for (const Field<R>& f : m_fields) {
            if (f.asInt)
                out.insert(QLatin1String(f.key), record.*f.asInt);
            else if (f.asBool)
                out.insert(QLatin1String(f.key), record.*f.asBool);
            else
                out.insert(QLatin1String(f.key), record.*f.asDouble);
        }
    }

    QJsonObject object(const R& record) const
    {
        QJsonObject o;
        write(record, o);
        return o;
    }

    // The values of every key in table order; a missing key gives an undefined value.
    void collect(const QJsonObject& in, QCborValue (&values)[N]) const
    {
        const QCborMap map = QCborMap::fromJsonObject(in); // shares the object's data
        std::size_t next = 0;
        for (auto it = map.constBegin(), end = map.constEnd(); it != end && next < N; ++it) {
            if (it.key() == m_sortedKey[next])
                values[m_sortedField[next++]] = it.value();
        }
        if (next == N)
            return;
        for (std::size_t i = 0; i < N; ++i)
            values[i] = QCborValue::fromJsonValue(in.value(QLatin1String(m_fields[i].key)));
    }

    static bool isNumber(const QCborValue& v) { return v.isInteger() || v.isDouble(); }
    static bool hasType(const Field<R>& f, const QCborValue& v) { return f.asBool ? v.isBool() : isNumber(v); }
    // The whole-number rule as the JSON classes define it (QJsonValue::toInt of the number),
    // without making a JSON value per field.
    static int toInt(const QCborValue& v, int fallback)
    {
        if (v.isInteger()) {
            const qint64 n = v.toInteger();
            return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? int(n) : fallback;
        }
        if (!v.isDouble())
            return fallback;
        const double d = v.toDouble();
        return d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max() && std::floor(d) == d
            ? int(d)
            : fallback;
    }

    void assign(const Field<R>& f, const QCborValue& v, R& record) const
    {
        if (f.asInt)
            record.*f.asInt = toInt(v, 0);
        else if (f.asBool)
            record.*f.asBool = v.toBool();
        else
            record.*f.asDouble = v.toDouble();
    }

    bool read(const QJsonObject& in, R& record) const
    {
        QCborValue values[N];
        collect(in, values);
        for (std::size_t i = 0; i < N; ++i) {
            if (!hasType(m_fields[i], values[i]))
                return false;
        }
        for (std::size_t i = 0; i < N; ++i)
            assign(m_fields[i], values[i], record);
        return true;
    }

private:
    Field<R> m_fields[N];
    QCborValue m_sortedKey[N];
    std::size_t m_sortedField[N];
};

template <class R, std::size_t N>
FieldTable<R, N> makeTable(const Field<R> (&fields)[N])
{
    return FieldTable<R, N>(fields);
}

// Text form of a record: indented document, keys sorted as the JSON library keeps them.
inline QString indentedText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace iCan::data::fields
