#pragma once
// A text that identifies something (token values, transaction ids, certificate serials):
// a QString with conversions of its own, which accept only JSON strings.

#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ocpp2 {
namespace type {

class IdentifierString : public QString
{
public:
    IdentifierString() = default;
    IdentifierString(const QString& text) : QString(text) {}
    IdentifierString(const char* utf8) : QString(QString::fromUtf8(utf8)) {}
};

void to_json(nlohmann::json& j, const IdentifierString& value);
// A non-string throws type_error 303.
void from_json(const nlohmann::json& j, IdentifierString& value);

} // namespace type
} // namespace ocpp2

Q_DECLARE_METATYPE(ocpp2::type::IdentifierString)
