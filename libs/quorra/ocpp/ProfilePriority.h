#pragma once
// The network-profile priority as both OCPP daemons exchange it with the system controller,
// and the names of its update states. No bus: the system-controller readers call these and
// their fuzz targets drive them with any text.

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace profiles {

// Profile ids of the system controller count from 0, the daemons' configuration slots from 1.
constexpr int kSlotOffset = 1;

// The slot of a profile id (id + 1); nothing when it does not fit an int.
std::optional<int> SlotOfId(qint64 id);

// The array of a JSON text; an empty array when the text is no JSON array.
QJsonArray JsonArrayOf(const QString& text);

// A priority text "{0,2,1}" as slots [1,3,2]. `faultyParts` gets each part that is no
// decimal int (or whose slot would not fit one); the slots count only when it stays empty.
struct PriorityParse
{
    QVector<int> order;
    QStringList faultyParts;
    bool ok() const { return faultyParts.isEmpty(); }
};
PriorityParse ParsePriority(const QString& text);

// Slots [1,3,2] as the text "{0,2,1}".
QString PriorityText(const QVector<int>& order);

// The position in `order` of the first slot whose profile id is in `profileList`; -1 when
// none is. Each miss is logged by the lookup.
int FirstKnownSlot(const QVector<int>& order, const QJsonArray& profileList);

// `order` with the entry at `index` moved to the front, the others in their order.
QVector<int> MovedToFront(QVector<int> order, int index);

// The system controller's name of an update state for the log; empty above 16.
QString UpdateStateName(int state);

} // namespace profiles
