#pragma once
// The system controller's OCPP connection records in the hub's OCPP form and back, its
// priority text, its time-zone list and its update-state names. No bus, no hub: the
// system-controller reader calls these and the fuzz target drives them with any text.
// None of them logs a settings text, a profile list or a CSMS URL: they carry the password.

#include "core/IDatabase.h"

#include "types/ocpp/OcppConnectionDetails.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace profiles {

// Profile ids of the system controller count from 0, the hub's configuration slots from 1.
constexpr int kSlotOffset = 1;

// The settings as a network connection profile: timeout 30 s, wired, JSON transport, the
// version, the security profile and the CSMS URL of the settings.
ocpp2::type::NetworkConnectionProfile ProfileOf(const ocpp::data::OcppConnectionDetails& settings);

// The profile as settings, starting from `current` for what the profile does not carry.
// ServerUrl never keeps the URL's user information.
ocpp::data::OcppConnectionDetails SettingsOf(const ocpp2::type::NetworkConnectionProfile& profile,
                                              const ocpp::data::OcppConnectionDetails& current);

// The array of a JSON text; an empty array when the text is no JSON array.
QJsonArray JsonArrayOf(const QString& text);

// Slot (id + 1) to profile for every object of the list with a "profile" object; a later
// element with the same id wins. Ids whose slot does not fit an int are left out.
NetworkProfileMap ProfileListOf(const QString& profileListText);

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

// The texts of a JSON array of texts, in order; empty when the text is no JSON array.
QStringList TimeZonesOf(const QString& text);

// The system controller's name of an update state for the log; empty above 16.
QString UpdateStateName(int state);

} // namespace profiles

// Lookups in JSON arrays of objects.
class CQJsonHelper
{
public:
    // The index of the first object of `array` whose `key` holds the int `value`; -1 (logged)
    // when there is none.
    static int IndexOfObject(const QJsonArray& array, const QString& key, int value);
};
