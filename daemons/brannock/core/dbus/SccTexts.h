#pragma once
// The texts other daemons hand the served SECC interface, read without touching the store:
// each gives what it found or nothing, and never throws.

#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <optional>

namespace scc_texts {

struct UpdateParams
{
    std::optional<bool> autoUpdate;
    std::optional<bool> autoInstall;
};

// Booleans only; nothing when the text is no JSON object.
std::optional<UpdateParams> readUpdateParams(const QString& text);

// The cable's maximum current of a JSON text (0 when the key is missing); nothing when the
// text is no JSON.
std::optional<int> readCableMaximum(const QString& text);

// An ISO 8601 date and time as local time; invalid when the text is none.
QDateTime readLocalTime(const QString& text);

// Whether the text is a JSON list of charging profiles; the reason in error when not.
bool readProfileList(const QString& text, QString& error);

// The JSON array of a text; nothing when the text is no array.
std::optional<QJsonArray> readArray(const QString& text);

// A tariff table of the energy manager with every "absoluteCost" price's scale raised by 5
// (a missing scale counts as 0); everything else as given.
QJsonArray scaleAbsoluteCosts(QJsonArray table);

} // namespace scc_texts
