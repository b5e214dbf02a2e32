#pragma once
// Reads one received payload in the order the readers share: presence of the required keys
// (7), then the values (12 at the first that fails), optional keys only when present.

#include "messages/Types.h"

#include <QUrl>

namespace ocpp::type {

constexpr ErrorCode kMissingKey = ErrorCode::OccurenceConstraintViolation;

class PayloadReader
{
public:
    explicit PayloadReader(const QJsonObject& payload) : m_payload(payload) {}

    // False when a key is missing; a null counts as present.
    bool has(std::initializer_list<const char*> keys) const
    {
        for (const char* key : keys) {
            if (!m_payload.contains(QLatin1String(key)))
                return false;
        }
        return true;
    }
    bool present(const char* key) const { return m_payload.contains(QLatin1String(key)); }
    QJsonValue value(const char* key) const { return m_payload.value(QLatin1String(key)); }

    // Each runs only while nothing failed; an optional key that is absent passes.
    PayloadReader& integer(const char* key, OptionalInt& target, bool required = true)
    {
        return step(key, required, [&](const QJsonValue& v) { return readInteger(v, target); });
    }
    PayloadReader& text(const char* key, QString& target, bool required = true)
    {
        return step(key, required, [&](const QJsonValue& v) { return readString(v, target); });
    }
    PayloadReader& dateTime(const char* key, DateTime& target, bool required = true)
    {
        return step(key, required, [&](const QJsonValue& v) { return readDateTime(v, target); });
    }
    PayloadReader& enumeration(const char* key, Enum table, int& target, bool required = true)
    {
        return step(key, required, [&](const QJsonValue& v) { return readEnum(v, table, target); });
    }
    // Tolerant parsing; the empty text (also of a value that is no string) is no URL.
    PayloadReader& url(const char* key, QUrl& target)
    {
        return step(key, true, [&](const QJsonValue& v) {
            const QUrl parsed(v.toString(), QUrl::TolerantMode);
            if (v.toString().isEmpty() || !parsed.isValid())
                return false;
            target = parsed;
            return true;
        });
    }
    template <typename Read>
    PayloadReader& step(const char* key, bool required, Read read)
    {
        if (m_ok && (required || present(key)))
            m_ok = read(value(key));
        return *this;
    }

    ErrorCode result() const { return m_ok ? ErrorCode::None : ErrorCode::TypeConstraintViolation; }

private:
    const QJsonObject& m_payload;
    bool m_ok = true;
};

} // namespace ocpp::type
