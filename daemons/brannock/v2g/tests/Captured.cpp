/*
 * Finds a recorded vehicle request by message name and occurrence, decodes it, puts the caller's
 * session id in and encodes it again.
 */
#include "Captured.h"

#include "ExiJson.h"
#include "SessionSupport.h"

#include <cstdio>

namespace v2gtest {

halvardtest::Bytes capturedRequest(const std::string& message, std::uint64_t sid, int occurrence,
                                   const std::function<void(nlohmann::json&)>& edit)
{
    for (const auto& v : halvardtest::vectors()["vectors"]) {
        if (v["capture"] != "ISO-2_AC_DS5366" || v["direction"] != "EV->EVSE" || v["message"] != message ||
            v["occurrence"] != occurrence)
            continue;
        const halvardtest::Bytes exi = halvardtest::fromHex(v["exi_hex"].get<std::string>());
        // Returned byte for byte: this handshake request has no session id to replace, and edit is
        // not called for it.
        if (message == "supportedAppProtocolReq")
            return exi;
        auto document = norrow::json::decode(EXI_SCHEMA_SET_ISO, exi).document;
        char hex[17];
        // Sixteen digits with leading zeros, so sid 7 is written as 0000000000000007.
        std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(sid));
        *const_cast<nlohmann::json*>(halvardtest::findKey(document, "SessionID")) = hex;
        if (edit)
            edit(document);
        return norrow::json::encode(document).bytes;
    }
    return {};
}

} // namespace v2gtest
