// Prints what the conformance check compares with the official schemas.
//   tessark_messages_dump                 every enumeration table and the payload names
//   tessark_messages_dump --rewrite FILE  reads {payload: sample} and prints, per payload,
//                                         {"written": text} or {"error": what()}
#include "PayloadRegistry.h"
#include "messages/Enums.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    nlohmann::json out;
    if (argc == 3 && std::strcmp(argv[1], "--rewrite") == 0) {
        std::ifstream file(argv[2]);
        const nlohmann::json samples = nlohmann::json::parse(file);
        for (const auto& sample : samples.items()) {
            nlohmann::json written;
            const std::string error = ocpp2test::rewriteError(sample.key(), sample.value(), &written);
            if (error.empty())
                out[sample.key()]["written"] = written;
            else
                out[sample.key()]["error"] = error;
        }
        std::cout << out.dump(2) << std::endl;
        return 0;
    }
    nlohmann::json& enums = out["enums"];
    for (int t = 0; t < ocpp2::type::enumTableCount(); ++t) {
        const ocpp2::type::EnumTable& table = ocpp2::type::enumTableAt(t);
        nlohmann::json texts = nlohmann::json::array();
        for (int i = 0; i < table.count; ++i)
            texts.push_back(table.texts[i]);
        enums[table.name] = texts;
    }
    out["payloads"] = ocpp2test::payloadNames();
    std::cout << out.dump(2) << std::endl;
    return 0;
}
