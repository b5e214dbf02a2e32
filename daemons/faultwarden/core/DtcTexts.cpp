/*
 * Turns the daemon's trouble-code entries and the power board's own codes into JSON for clients
 * and for storage. The functions work on the lists they are handed and keep no state between
 * calls. In the client lists a power-board code counts as passive: codes already listed from an
 * entry are struck from a copy, and what remains is appended. A single code goes through
 * dtcObject, whose export form can then be trimmed by removeInitialValues.
 */
#include "DtcTexts.h"

#include "CFreezeFrameJson.h"

#include <QDebug>

#include <algorithm>

namespace DtcTexts {

namespace {

// Both sides are compared as int64_t, so a negative code finds nothing: -1 does not match an
// unsigned 4294967295. The pointer leads into the vector and holds only while the vector is
// unchanged.
const CDtcEntry* firstOf(const Entries& entries, int code)
{
    for (const CDtcEntry& entry : entries) {
        if (int64_t(entry.code) == code)
            return &entry;
    }
    return nullptr;
}

bool contains(const PowerBoardCodes& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Takes out one occurrence, so a code the board lists twice is still there once after a single
// match.
void removeOne(PowerBoardCodes& codes, int code)
{
    const auto it = std::find(codes.begin(), codes.end(), code);
    if (it != codes.end())
        codes.erase(it);
}

QString indented(const nlohmann::json& j)
{
    return QString::fromStdString(j.dump(4));
}

} // namespace

QString persistencyText(const Entries& entries)
{
    nlohmann::json dtcs = nlohmann::json::array();
    for (const CDtcEntry& e : entries) {
        if (e.isValid() && (e.state == DTC_STATE_ACTIVE || e.state == DTC_STATE_PASSIVE))
            dtcs.push_back({e.code, int(e.state), e.secondsElapsed});
    }
    // Each row built above is an array in the order DTC_header names, so the two have to change
    // together.
    const nlohmann::json j = {
        {"DTC_header", {"troublecode", "state", "time_elapsed"}},
        {"DTCs", std::move(dtcs)},
        {"vMajor", "1"},
        {"vMinor", "2"},
    };
    return QString::fromStdString(j.dump());
}

QString listsText(const Entries& entries, const PowerBoardCodes& powerBoard)
{
    nlohmann::json active = nlohmann::json::array();
    nlohmann::json passive = nlohmann::json::array();
    // With board codes A and B and an active entry A, A goes to active_dtcs and is struck here,
    // and only B is added to passive_dtcs. An entry in another state skips the strike, so its
    // board code is still listed as passive.
    PowerBoardCodes rest = powerBoard;
    for (const CDtcEntry& e : entries) {
        if (e.state == DTC_STATE_ACTIVE)
            active.push_back(e.code);
        else if (e.state == DTC_STATE_PASSIVE)
            passive.push_back(e.code);
        else
            continue;
        removeOne(rest, int(e.code));
    }
    for (int code : rest)
        passive.push_back(code);
    return indented({{"active_dtcs", std::move(active)}, {"passive_dtcs", std::move(passive)}});
}

QString v2gListsText(const Entries& entries, const PowerBoardCodes& powerBoard, bool activeState)
{
    nlohmann::json ids = nlohmann::json::array();
    const eDTC_State wanted = activeState ? DTC_STATE_ACTIVE : DTC_STATE_PASSIVE;
    PowerBoardCodes rest = powerBoard;
    for (const CDtcEntry& e : entries) {
        if (e.state != wanted)
            continue;
        ids.push_back(e.code);
        removeOne(rest, int(e.code));
    }
    if (!activeState) {
        for (int code : rest)
            ids.push_back(code);
    }
    // The size has to be read before the move below hands the array over.
    const std::size_t count = ids.size();
    return indented({{"dtcId", std::move(ids)}, {"numDtc", count}});
}

nlohmann::json dtcObject(const Entries& entries, const PowerBoardCodes& powerBoard, int code, bool forExport)
{
    nlohmann::json j;
    const CDtcEntry* e = firstOf(entries, code);
    j["dtccode"] = code;
    if (e) {
        j["status"] = int(e->state);
        j["seconds_elapsed"] = e->secondsElapsed;
        j["timestamp"] = e->freezeFrame.timestampText().toStdString();
        j["classification"] = e->classification();
        j["freezeframe"] = freezeFrameJson(e->freezeFrame, false);
        if (!forExport) {
            j["userfreezeframe"] = e->freezeFrame.userData.toStdString();
            j["description"] = e->description();
        }
    } else {
        j["status"] = 0;
        j["seconds_elapsed"] = 0;
        j["timestamp"] = "";
        j["freezeframe"] = forExport ? nlohmann::json::object() : nlohmann::json();
        if (!forExport) {
            j["userfreezeframe"] = "";
            j["description"] = "";
        }
    }
    // Runs after both branches so that it overrides the status from either: a board code without
    // an entry goes from 0 to passive, while its other members stay as set above.
    if (!forExport && contains(powerBoard, code))
        j["status"] = int(DTC_STATE_PASSIVE);
    return j;
}

void removeInitialValues(nlohmann::json& dtc)
{
    struct Initial
    {
        const char* key;
        int64_t value;
    };
    static const Initial kInitial[] = {
        {"rootPart1FreeMem", -1}, {"rootPart2FreeMem", -1}, {"tempUC", -128},       {"tempCable", -128},
        {"cpLow", 126},           {"cpHigh", 254},          {"cpPwm", 254},         {"acVoltageL1", 65534},
        {"acVoltageL2", 65534},   {"acVoltageL3", 65534},   {"acCurrentL1", 32766}, {"acCurrentL2", 32766},
        {"acCurrentL3", 32766},
    };
    // operator[] adds a null member when the key is missing; the check below then ends the call.
    nlohmann::json& frame = dtc["freezeframe"];
    if (!frame.is_object())
        return;
    frame.erase("mac");
    // The loop walks the table and not the frame, so erasing a member does not disturb it. Only an
    // integer equal to the table value goes: tempUC at -128 is dropped, at -127 it stays.
    for (const Initial& initial : kInitial) {
        const auto it = frame.find(initial.key);
        if (it == frame.end() || !it->is_number_integer() || it->get<int64_t>() != initial.value)
            continue;
        qWarning().noquote() << QStringLiteral("[GetDTCV2G] Removed ") + QLatin1String(initial.key) +
                                    QStringLiteral(" has initial value:")
                             << initial.value;
        frame.erase(it);
    }
}

} // namespace DtcTexts
