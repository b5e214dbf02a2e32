// Any bytes into the SHIP message reader; what it accepts must write back and read again
// as the same kind. The reader's own JSON checks must agree with the JSON library's: the
// object check exactly, and a data message it reads must be valid JSON whose payload and
// protocol id the library finds the same.
#include "ShipMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace {

using json = nlohmann::json;

bool libraryObject(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* first = std::find_if(data, end, [](uint8_t c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
    return first != end && *first == '{' && json::accept(data, end);
}

// The payload and protocol id of the data message as the library reads it; false when they
// are not both there once.
bool libraryData(const json& document, json& payload, std::string& protocolId)
{
    const auto data = document.find("data");
    if (document.size() != 1 || data == document.end() || !data->is_array())
        return false;
    int payloads = 0;
    for (const json& element : *data) {
        if (!element.is_object() || element.size() != 1)
            return false;
        if (element.contains("payload")) {
            payload = element["payload"];
            ++payloads;
        } else if (element.contains("header")) {
            for (const json& member : element["header"])
                if (member.is_object() && member.contains("protocolId") && member["protocolId"].is_string())
                    protocolId = member["protocolId"].get<std::string>();
        }
    }
    return payloads == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (zez_ship::wire::isJsonObject(data, size) != libraryObject(data, size))
        std::abort();
    std::string error;
    const zez_ship::wire::Message message = zez_ship::wire::parse(data, size, error);
    if (message.kind == zez_ship::wire::Message::Kind::Invalid)
        return 0;
    if (message.kind == zez_ship::wire::Message::Kind::Data) {
        const json document = json::parse(data + 1, data + size, nullptr, false);
        json payload;
        std::string protocolId;
        if (document.is_discarded() || !libraryData(document, payload, protocolId)
            || json::parse(message.payload, nullptr, false) != payload || protocolId != message.protocolId)
            std::abort();
    }
    const zez_ship::wire::Bytes written = zez_ship::wire::write(message);
    const zez_ship::wire::Message again = zez_ship::wire::parse(written, error);
    if (again.kind != message.kind)
        std::abort();
    return 0;
}
