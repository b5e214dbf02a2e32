#pragma once
// The active power-consumption limit of the energy manager, in watts.

class QJsonObject;
class QString;

namespace EEBus {
namespace Data {

class ActiveLimitValue
{
public:
    ~ActiveLimitValue() {}

    double value = 0.0;
    bool active = false;

    QJsonObject Serialize() const;
    // Needs a JSON object text with "active" a boolean and "value" a number; else unchanged.
    bool FromString(const QString& text);
    // Same flag and values at most |tolerance| apart.
    bool equals(const ActiveLimitValue& other, double tolerance) const;
};

} // namespace Data
} // namespace EEBus
