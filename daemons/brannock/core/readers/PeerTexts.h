#pragma once
// The JSON texts the SECC daemon's readers and error handler take from their peers, read
// without touching the bus or the store, so that odd texts can be thrown at them freely.

#include "types/ocpp/ChargingCurrentLimit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace brannock::peertexts {

// The OCPP daemon's current limit; on a non-zero result the record is the default one.
int readCurrentLimit(const QString& text, ocpp::data::CChargingCurrentLimit& limit);

// Writes the non-empty "brand", "model" and "UserDefinedName" of the text into the car
// details; false (details untouched) when none of them is set.
bool mergeCarDetails(const QString& text, QJsonObject& details);

// The energy manager's limit in force: none when the text is no "active"/"value" object;
// else the watts while active and an empty value while not.
std::optional<std::optional<double>> readLpcLimit(const QString& text);

// The text as a JSON array; none when it is anything else.
std::optional<QJsonArray> readArray(const QString& text);

// Whether a new load-limit list must wake the car: every obligation limit in force before
// was below the vehicle's minimum current, and the number of those below it has changed.
bool carNeedsWakeUp(const QJsonArray& previous, const QJsonArray& next, double vehicleMinCurrent);

struct UseCases
{
    enum Status { Read, NotJson, NotObject } status = Read;
    int parseError = 0;
    std::optional<bool> selfConsumption;
    std::optional<bool> finalEVCharging;
    std::optional<bool> coordinatedCharging;
};
UseCases readUseCases(const QString& text);

// The codes of a change report of the trouble-code daemon: "active_dtcs" when codes were
// added, else "passive_dtcs". None when the text is no JSON (notJson set) or the list is
// missing; a document that is no object counts as an object without members.
std::optional<std::vector<int>> readDtcList(const QString& text, bool added, bool& notJson);

// "classification" of a trouble code's description; none when the reply is no non-empty
// object (0 when the object lacks it).
std::optional<int> readDtcClassification(const QString& reply);

// The "dtcId" list of the active V2G codes.
std::vector<int> readV2GDtcIds(const QString& reply);

} // namespace brannock::peertexts
