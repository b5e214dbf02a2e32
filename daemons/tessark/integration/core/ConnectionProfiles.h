#pragma once
// The system controller's OCPP connection records in the hub's OCPP form and back and its
// time-zone list; its priority text and update-state names are libquorra's. No bus, no hub:
// the system-controller reader calls these and the fuzz target drives them with any text.
// None of them logs a settings text, a profile list or a CSMS URL: they carry the password.

#include "core/IDatabase.h"

#include "ocpp/CQJsonHelper.h"
#include "ocpp/ProfilePriority.h"
#include "types/ocpp/OcppConnectionDetails.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace profiles {

// The settings as a network connection profile: timeout 30 s, wired, JSON transport, the
// version, the security profile and the CSMS URL of the settings.
ocpp2::type::NetworkConnectionProfile ProfileOf(const ocpp::data::OcppConnectionDetails& settings);

// The profile as settings, starting from `current` for what the profile does not carry.
// ServerUrl never keeps the URL's user information.
ocpp::data::OcppConnectionDetails SettingsOf(const ocpp2::type::NetworkConnectionProfile& profile,
                                              const ocpp::data::OcppConnectionDetails& current);

// Slot (id + 1) to profile for every object of the list with a "profile" object; a later
// element with the same id wins. Ids whose slot does not fit an int are left out.
NetworkProfileMap ProfileListOf(const QString& profileListText);

// The texts of a JSON array of texts, in order; empty when the text is no JSON array.
QStringList TimeZonesOf(const QString& text);

} // namespace profiles
