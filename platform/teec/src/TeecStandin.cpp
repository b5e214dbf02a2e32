// The client calls against the fake environment: each call is checked as a real library
// checks it, answered from the configuration and appended to the call record.

#include "FakeTee.h"

#include "station/runtime.h"
#include "tee_client_api.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t kOpen = 0x54454543u; // marks initialised contexts and open sessions

std::string configPath()
{
    const char* named = std::getenv("TEEC_FAKE_CONFIG");
    return named && *named ? std::string(named) : station::path("/etc/teec/fake-tee.json");
}

std::string recordPath(const faketee::Config* config)
{
    if (config && !config->record.empty())
        return config->record;
    return station::path("/tmp/teec-calls.log");
}

void record(const faketee::Config* config, const std::string& line)
{
    // stdio rather than a file stream: only its mode takes close-on-exec ("e").
    if (std::FILE* out = std::fopen(recordPath(config).c_str(), "ae")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

std::string hex(uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

std::string uuidText(const TEEC_UUID& uuid)
{
    char text[48];
    const uint8_t* n = uuid.clockSeqAndNode;
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid.timeLow,
                  unsigned(uuid.timeMid), unsigned(uuid.timeHiAndVersion), n[0], n[1], n[2], n[3], n[4], n[5], n[6],
                  n[7]);
    return text;
}

faketee::Uuid uuidBytes(const TEEC_UUID& uuid)
{
    faketee::Uuid bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(uuid.timeLow >> (24 - 8 * i));
    bytes[4] = uint8_t(uuid.timeMid >> 8);
    bytes[5] = uint8_t(uuid.timeMid);
    bytes[6] = uint8_t(uuid.timeHiAndVersion >> 8);
    bytes[7] = uint8_t(uuid.timeHiAndVersion);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = uuid.clockSeqAndNode[i];
    return bytes;
}

// The operation's fields as the record shows them, or an empty text when they do not fit
// together (a reference without memory, an unknown parameter type).
bool describeOperation(const TEEC_Operation& operation, std::string& text)
{
    std::ostringstream out;
    out << "started=" << operation.started << " paramTypes=" << hex(operation.paramTypes);
    if (operation.paramTypes > 0xFFFFu)
        return false;
    for (int i = 0; i < 4; ++i) {
        const uint32_t type = TEEC_PARAM_TYPE_GET(operation.paramTypes, i);
        const TEEC_Parameter& param = operation.params[i];
        out << " p" << i << '=';
        switch (type) {
        case TEEC_NONE:
            out << "none";
            break;
        case TEEC_VALUE_INPUT:
        case TEEC_VALUE_OUTPUT:
        case TEEC_VALUE_INOUT:
            out << "value:" << param.value.a << ',' << param.value.b;
            break;
        case TEEC_MEMREF_TEMP_INPUT:
        case TEEC_MEMREF_TEMP_OUTPUT:
        case TEEC_MEMREF_TEMP_INOUT:
            if (param.tmpref.buffer == nullptr && param.tmpref.size != 0)
                return false;
            out << "tmpref:" << param.tmpref.size;
            break;
        case TEEC_MEMREF_WHOLE:
        case TEEC_MEMREF_PARTIAL_INPUT:
        case TEEC_MEMREF_PARTIAL_OUTPUT:
        case TEEC_MEMREF_PARTIAL_INOUT: {
            const TEEC_SharedMemory* parent = param.memref.parent;
            if (parent == nullptr || parent->buffer == nullptr)
                return false;
            if (type != TEEC_MEMREF_WHOLE
                && (param.memref.offset > parent->size || param.memref.size > parent->size - param.memref.offset))
                return false;
            out << "memref:" << param.memref.size << ',' << param.memref.offset;
            break;
        }
        default:
            return false;
        }
    }
    text = out.str();
    return true;
}

TEEC_Result refuse(const faketee::Config* config, const std::string& call, uint32_t* returnOrigin)
{
    record(config, call + " bad-parameters");
    if (returnOrigin)
        *returnOrigin = TEEC_ORIGIN_API;
    return TEEC_ERROR_BAD_PARAMETERS;
}

faketee::Config* configOf(const TEEC_Context* context)
{
    return context && context->imp_state == kOpen ? static_cast<faketee::Config*>(context->imp) : nullptr;
}

bool contains(const std::vector<uint32_t>& list, uint32_t value)
{
    for (uint32_t item : list)
        if (item == value)
            return true;
    return false;
}

} // namespace

extern "C" {

TEEC_Result TEEC_InitializeContext(const char* name, TEEC_Context* context)
{
    const std::string call = std::string("InitializeContext name=") + (name ? name : "-");
    if (context == nullptr)
        return refuse(nullptr, call, nullptr);
    context->imp_state = 0;
    context->imp = nullptr;

    std::FILE* in = std::fopen(configPath().c_str(), "re");
    std::string text;
    char chunk[1024];
    for (size_t got; in && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text.append(chunk, got);
    if (in)
        std::fclose(in);
    auto* config = new faketee::Config;
    TEEC_Result result = TEEC_SUCCESS;
    if (!in || !faketee::parseConfig(text, *config))
        result = TEEC_ERROR_BAD_STATE; // no usable fake configuration
    else if (!config->reachable)
        result = TEEC_ERROR_COMMUNICATION;
    else if (name != nullptr)
        result = TEEC_ERROR_ITEM_NOT_FOUND; // only the default environment exists
    record(result == TEEC_ERROR_BAD_STATE ? nullptr : config, call + " result=" + hex(result));
    if (result != TEEC_SUCCESS) {
        delete config;
        return result;
    }
    context->imp = config;
    context->imp_state = kOpen;
    return TEEC_SUCCESS;
}

void TEEC_FinalizeContext(TEEC_Context* context)
{
    faketee::Config* config = configOf(context);
    if (config == nullptr) {
        record(nullptr, "FinalizeContext bad-parameters");
        return;
    }
    record(config, "FinalizeContext");
    delete config;
    context->imp = nullptr;
    context->imp_state = 0;
}

TEEC_Result TEEC_OpenSession(TEEC_Context* context, TEEC_Session* session, const TEEC_UUID* destination,
                             uint32_t connectionMethod, const void* connectionData, TEEC_Operation* operation,
                             uint32_t* returnOrigin)
{
    faketee::Config* config = configOf(context);
    std::string call = "OpenSession";
    if (config == nullptr || session == nullptr || destination == nullptr)
        return refuse(config, call, returnOrigin);
    session->imp_state = 0;
    session->imp_context = nullptr;
    call += " uuid=" + uuidText(*destination) + " login=" + hex(connectionMethod)
          + " connectionData=" + (connectionData ? "present" : "none");
    std::string operationText = "none";
    if (operation && !describeOperation(*operation, operationText))
        return refuse(config, call, returnOrigin);
    call += " operation=" + operationText;
    call += returnOrigin ? " origin=asked" : " origin=not-asked";
    // Public and the user and application logins carry no data; group logins carry a group id.
    const bool groupLogin = connectionMethod == TEEC_LOGIN_GROUP || connectionMethod == TEEC_LOGIN_GROUP_APPLICATION;
    if (groupLogin != (connectionData != nullptr))
        return refuse(config, call, returnOrigin);

    faketee::Answer answer{TEEC_SUCCESS, TEEC_ORIGIN_TRUSTED_APP};
    bool installed = false;
    for (const faketee::Uuid& uuid : config->installed)
        installed = installed || uuid == uuidBytes(*destination);
    if (!installed)
        answer = config->missing;
    else if (!contains(config->logins, connectionMethod))
        answer = config->loginRefused;
    record(config, call + " result=" + hex(answer.code) + " returnOrigin=" + hex(answer.origin));
    if (returnOrigin)
        *returnOrigin = answer.origin;
    if (answer.code == TEEC_SUCCESS) {
        session->imp_context = context;
        session->imp_state = kOpen;
    }
    return answer.code;
}

void TEEC_CloseSession(TEEC_Session* session)
{
    if (session == nullptr || session->imp_state != kOpen || configOf(session->imp_context) == nullptr) {
        record(nullptr, "CloseSession bad-parameters");
        return;
    }
    record(configOf(session->imp_context), "CloseSession");
    session->imp_state = 0;
    session->imp_context = nullptr;
}

TEEC_Result TEEC_InvokeCommand(TEEC_Session* session, uint32_t commandID, TEEC_Operation* operation,
                               uint32_t* returnOrigin)
{
    faketee::Config* config = session && session->imp_state == kOpen ? configOf(session->imp_context) : nullptr;
    std::string call = "InvokeCommand command=" + hex(commandID);
    if (config == nullptr)
        return refuse(nullptr, call, returnOrigin);
    std::string operationText = "none";
    if (operation && !describeOperation(*operation, operationText))
        return refuse(config, call, returnOrigin);
    call += " operation=" + operationText;
    call += returnOrigin ? " origin=asked" : " origin=not-asked";

    const auto found = config->commands.find(commandID);
    const faketee::Answer answer = found != config->commands.end() ? found->second : config->unknownCommand;
    record(config, call + " result=" + hex(answer.code) + " returnOrigin=" + hex(answer.origin));
    if (returnOrigin)
        *returnOrigin = answer.origin;
    return answer.code;
}

} // extern "C"
