/*
 * Converts the profile priority between the system controller's text of ids and the daemons' list
 * of slots, and finds the first entry that the profile list knows. FirstKnownSlot yields an index
 * that MovedToFront takes as it is, -1 included. The functions keep no state between calls.
 */
#include "ocpp/ProfilePriority.h"

#include "ocpp/CQJsonHelper.h"

#include <QJsonDocument>

#include <iterator>
#include <limits>

namespace profiles {

std::optional<int> SlotOfId(qint64 id)
{
    // Added in 64 bits, so the highest int as id, 2147483647, gives 2147483648 and is refused
    // instead of wrapping.
    const qint64 slot = id + kSlotOffset;
    if (slot < std::numeric_limits<int>::min() || slot > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(slot);
}

QJsonArray JsonArrayOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array(); // empty for anything but an array
}

PriorityParse ParsePriority(const QString& text)
{
    PriorityParse result;
    QString body = text;
    // Braces are removed wherever they stand and are not required.
    body.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    // "{}" leaves an empty text, which splits into one empty part and so counts as faulty;
    // "{0,x,2}" gives the slots [1,3] with "x" as faulty part.
    for (const QString& part : body.split(QLatin1Char(','))) { // empty parts stay parts
        bool converted = false;
        const int id = part.toInt(&converted, 10);
        const std::optional<int> slot = converted ? SlotOfId(id) : std::nullopt;
        if (slot)
            result.order.append(*slot);
        else
            result.faultyParts.append(part);
    }
    return result;
}

QString PriorityText(const QVector<int>& order)
{
    QStringList ids;
    ids.reserve(order.size());
    for (int slot : order)
        ids.append(QString::number(qint64(slot) - kSlotOffset));
    return QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}');
}

int FirstKnownSlot(const QVector<int>& order, const QJsonArray& profileList)
{
    for (int i = 0; i < order.size(); ++i) {
        const qint64 id = qint64(order[i]) - kSlotOffset;
        // The lowest int as slot has an id one below the int range, which the cast would change.
        if (id < std::numeric_limits<int>::min())
            continue;
        if (CQJsonHelper::IndexOfObject(profileList, QStringLiteral("id"), static_cast<int>(id)) >= 0)
            return i;
    }
    return -1;
}

QVector<int> MovedToFront(QVector<int> order, int index)
{
    // Index 0 is at the front already and -1 means none was found; both leave the order alone.
    // [1,3,2] with index 2 becomes [2,1,3].
    if (index > 0 && index < order.size())
        order.move(index, 0);
    return order;
}

QString UpdateStateName(int state)
{
    static const char* const kNames[] = {"Idle",
                                         "Extracting",
                                         "Verifying",
                                         "Verified",
                                         "Flashing Comm Controller",
                                         "Prepare Power Controller Update",
                                         "Flashing Power Controller",
                                         "Failed",
                                         "ComUpdateFinished",
                                         "PwrUpdateFinished",
                                         "Downloading",
                                         "Downloading Failed",
                                         "Update available for install",
                                         "Update successful",
                                         "PostponedByCharging",
                                         "Download available",
                                         "ExtractionFinished"};
    if (state < 0 || state >= int(std::size(kNames)))
        return QString();
    return QString::fromLatin1(kNames[state]);
}

} // namespace profiles
