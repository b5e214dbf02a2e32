#pragma once
// One EEBus service as the HEMS manager sees it.

#include <QString>

class QJsonObject;

namespace EEBus {
namespace Data {

enum class EEBusState : int { Unknown = 0, Pairing = 1, Connecting = 2, Connected = 3, Compatible = 4, Incompatible = 5 };

class EEBusServiceDetails
{
public:
    QString ski;
    QString name;
    QString brand;
    QString model;
    QString type;
    QString serialnumber;
    QString swrev;
    QString hwrev;
    EEBusState state = EEBusState::Unknown;

    operator QJsonObject const() const;
    // All nine keys or nothing; a state outside 0 to 5 keeps the old state (still true).
    bool Deserialize(const QJsonObject& json);
    // "Unknown" for any value outside the table.
    QString StateToString(EEBusState state) const;
};

} // namespace Data
} // namespace EEBus
