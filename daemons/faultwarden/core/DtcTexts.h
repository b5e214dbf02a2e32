#pragma once
// The texts clients and the persistency read, built from the lists under their mutex.

#include "CDtcEntry.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace DtcTexts {

using Entries = std::vector<CDtcEntry>;
using PowerBoardCodes = std::vector<int>;

// "DTC_CODES": compact, ACTIVE and PASSIVE codes with their state and seconds.
QString persistencyText(const Entries& entries);
// GetDTCs (also the SigUpdatedDTCs list), indented.
QString listsText(const Entries& entries, const PowerBoardCodes& powerBoard);
// GetDTCsV2G, indented.
QString v2gListsText(const Entries& entries, const PowerBoardCodes& powerBoard, bool activeState);
// GetDTC object; forExport gives the GetDTCV2G base (no user text, no description, no
// power-board status, an empty freeze frame instead of null).
nlohmann::json dtcObject(const Entries& entries, const PowerBoardCodes& powerBoard, int code, bool forExport);
// Drops "mac" and the members still at their initial value from an export object, with a
// warning each.
void removeInitialValues(nlohmann::json& dtc);

} // namespace DtcTexts
