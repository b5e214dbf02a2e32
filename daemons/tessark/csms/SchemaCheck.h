#pragma once
// Checks a request of the CSMS against the official JSON schema of its action before anything
// acts on it: the codec alone accepts payloads the schemas forbid.

#include "sendal/OcppDatagram.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ocpp2 {

struct SchemaVerdict
{
    bool valid = true;
    ocpp::ErrorCode code = ocpp::ErrorCode::None; // the CALLERROR code when not valid
    QString description;
};

// An action without a schema passes; the stub answers it on its own.
SchemaVerdict CheckCsmsRequest(const char* action, const nlohmann::json& payload);

} // namespace ocpp2
