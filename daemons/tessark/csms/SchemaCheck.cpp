#include "csms/SchemaCheck.h"

#include "csms/CompiledSchemas.h"

// valijson's headers include <iostream> only for std::cerr, where they write their message
// before aborting with exceptions off. That include puts a standard-stream initialiser in this
// file, which sets the streams and C++ locales up at the daemon's start (0.3 MiB of libstdc++
// resident at idle). With exceptions on they throw instead, stopOnValijsonFailure ends the
// process as they did, and <iostream> is left out.
#include <istream>
#include <ostream>
#define VALIJSON_USE_EXCEPTIONS 1
#define _GLIBCXX_IOSTREAM 1
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>
#undef _GLIBCXX_IOSTREAM

#include <nlohmann/json.hpp>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace ocpp2 {

namespace {

// Our own values beyond the OCPP 2.0.1 lists, added in memory: the files stay as published.
const std::pair<const char*, const char*> kOwnEnumValues[] = {
    {"CertificateSigningUseEnumType", "TavoPECertificate"},
    {"CertificateSigningUseEnumType", "ChargingStationCertificate20"},
    {"MessageTriggerEnumType", "SignTavoPECertificate"},
};

// Members the schemas do not know (a newer CSMS, customData) are tolerated, not refused.
void dropAdditionalProperties(nlohmann::json& node)
{
    if (node.is_object()) {
        node.erase("additionalProperties");
        for (auto& item : node.items())
            dropAdditionalProperties(item.value());
    } else if (node.is_array()) {
        for (auto& item : node)
            dropAdditionalProperties(item);
    }
}

// valijson's own failures, thrown as exactly std::runtime_error or std::logic_error, end the
// process as they did with exceptions off: the message on stderr, then abort.
void stopOnValijsonFailure(const std::exception& e)
{
    if (typeid(e) == typeid(std::runtime_error) || typeid(e) == typeid(std::logic_error)) {
        std::fprintf(stderr, "%s\n", e.what());
        std::abort();
    }
}

// One action's schema, parsed at its first request: a station whose CSMS sends only a few
// actions keeps only theirs (all of them held about 0.35 MiB). Null when it did not parse.
std::unique_ptr<valijson::Schema> loadSchema(const CompiledSchema& compiled)
{
    try {
        nlohmann::json document = nlohmann::json::parse(compiled.text);
        for (const auto& value : kOwnEnumValues) {
            auto definitions = document.find("definitions");
            if (definitions != document.end() && definitions->contains(value.first))
                (*definitions)[value.first]["enum"].push_back(value.second);
        }
        dropAdditionalProperties(document);
        auto schema = std::make_unique<valijson::Schema>();
        valijson::SchemaParser parser;
        valijson::adapters::NlohmannJsonAdapter adapter(document);
        parser.populateSchema(adapter, *schema);
        return schema;
    } catch (const std::exception& e) {
        stopOnValijsonFailure(e);
        qCritical("[ChargePointStub] Schema of %s not loadable: %s", compiled.action, e.what());
        return nullptr;
    }
}

// The schema of the action, or null for an action without one (or one that did not parse).
const valijson::Schema* schemaOf(std::string_view action)
{
    // Keyed by the compiled table's entries, so the map holds at most one per compiled schema.
    static std::mutex lock;
    static std::map<std::string_view, std::unique_ptr<valijson::Schema>, std::less<>> parsed;
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = parsed.find(action); found != parsed.end())
        return found->second.get();
    for (int i = 0; i < kCompiledSchemaCount; ++i) {
        if (action == kCompiledSchemas[i].action)
            return parsed.emplace(kCompiledSchemas[i].action, loadSchema(kCompiledSchemas[i])).first->second.get();
    }
    return nullptr;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The CALLERROR code of one validation error; None for the errors that only wrap a nested one.
ocpp::ErrorCode codeOf(const std::string& description)
{
    if (startsWith(description, "Missing required property") || startsWith(description, "Array should contain") ||
        startsWith(description, "Array contains more items"))
        return ocpp::ErrorCode::OccurenceConstraintViolation;
    if (startsWith(description, "Value type not permitted"))
        return ocpp::ErrorCode::TypeConstraintViolation;
    if (startsWith(description, "String should be") || startsWith(description, "Expected number") ||
        startsWith(description, "Failed to match against any enum") ||
        startsWith(description, "Failed to match regex") || startsWith(description, "Value should be a multiple"))
        return ocpp::ErrorCode::PropertyConstraintViolation;
    return ocpp::ErrorCode::None;
}

} // namespace

SchemaVerdict CheckCsmsRequest(const char* action, const nlohmann::json& payload)
{
    SchemaVerdict verdict;
    const valijson::Schema* schema = schemaOf(action);
    if (!schema)
        return verdict;
    if (!payload.is_object()) {
        verdict.valid = false;
        verdict.code = ocpp::ErrorCode::FormationViolation;
        verdict.description = QStringLiteral("Payload is not a JSON object");
        return verdict;
    }
    thread_local valijson::Validator validator(valijson::Validator::kStrongTypes); // keeps its regex cache
    valijson::adapters::NlohmannJsonAdapter target(payload);
    // Without a results object the validator skips its error texts: the common case is fast,
    // and only a refused payload is checked a second time for its description.
    valijson::ValidationResults results;
    try {
        if (validator.validate(*schema, target, nullptr))
            return verdict;
        validator.validate(*schema, target, &results);
    } catch (const std::exception& e) {
        stopOnValijsonFailure(e);
        throw;
    }

    verdict.valid = false;
    verdict.code = ocpp::ErrorCode::PropertyConstraintViolation;
    valijson::ValidationResults::Error error;
    bool first = true;
    while (results.popError(error)) {
        const ocpp::ErrorCode code = codeOf(error.description);
        if (code == ocpp::ErrorCode::None && !first)
            continue;
        std::string where;
        for (const std::string& part : error.context)
            where += part;
        verdict.description = QString::fromStdString(where + ": " + error.description);
        if (code != ocpp::ErrorCode::None) {
            verdict.code = code;
            break;
        }
        first = false;
    }
    return verdict;
}

} // namespace ocpp2
