#pragma once
// The forms in which the store writes values: one for time stamps (so that the textual range
// conditions hold) and the "Error %d %s. %s" tail of its step failures.

#include "sendal/DateTime.h"

#include <QByteArray>

class SqlDB;

namespace ocpp2 {

// ISO 8601 in UTC to the second, ending in "Z"; empty for an invalid value.
QByteArray StoreTime(const ocpp::type::DateTime& time);

// "Error <code> <SQLite's text for it>. <the connection's message>".
QByteArray StepError(const SqlDB& db, int rc);

} // namespace ocpp2
