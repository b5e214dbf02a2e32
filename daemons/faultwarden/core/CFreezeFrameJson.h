#pragma once
// The JSON object of a freeze frame, for the texts that embed it.

#include "CFreezeFrame.h"

#include <nlohmann/json.hpp>

// All members; "userData" only when asked (the persistency form has it, exports do not).
nlohmann::json freezeFrameJson(const CFreezeFrame& frame, bool withUserData);
