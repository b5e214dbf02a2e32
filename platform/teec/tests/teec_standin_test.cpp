// The stand-in client library called in-process: its configuration reader, the answers of
// the fake environment, and arguments a real library refuses.

#include "FakeTee.h"
#include "tee_client_api.h"

#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

const TEEC_UUID kApp = {0xee4e317c, 0x568b, 0x485f, {0xb0, 0xb3, 0xd4, 0x92, 0x42, 0x6c, 0x47, 0x96}};

class TeecStandin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configure(R"({"installed": ["ee4e317c-568b-485f-b0b3-d492426c4796"], "logins": [0],
                      "commands": {"0": {"code": 0, "origin": 4}}})");
    }
    void TearDown() override { unsetenv("TEEC_FAKE_CONFIG"); }

    void configure(const QByteArray& json)
    {
        ASSERT_TRUE(root.writeFile("/etc/fake.json", json));
        setenv("TEEC_FAKE_CONFIG", root.file("/etc/fake.json").toUtf8().constData(), 1);
    }

    stationtest::ScratchRoot root;
};

TEST(FakeTeeConfig, ReadsEveryMember)
{
    faketee::Config config;
    ASSERT_TRUE(faketee::parseConfig(R"({"reachable": false, "installed": ["ee4e317c-568b-485f-b0b3-d492426c4796"],
        "logins": [0, "0x4"], "missing": {"code": "0xffff0008", "origin": 3},
        "commands": {"0": {"code": 0, "origin": 4}, "4294967295": {"code": "0xFFFF0000", "origin": "0x4"}},
        "record": "/r"})",
                                     config));
    EXPECT_FALSE(config.reachable);
    ASSERT_EQ(config.installed.size(), 1u);
    EXPECT_EQ(config.installed[0][0], 0xee);
    EXPECT_EQ(config.installed[0][15], 0x96);
    EXPECT_EQ(config.logins, (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(config.missing.code, 0xffff0008u);
    EXPECT_EQ(config.commands.at(0xFFFFFFFFu).code, 0xFFFF0000u);
    EXPECT_EQ(config.commands.at(0xFFFFFFFFu).origin, 4u);
    EXPECT_EQ(config.record, "/r");
}

TEST(FakeTeeConfig, RefusesMalformedTexts)
{
    const char* cases[] = {
        "",
        "[]",
        "{\"reachable\": \"yes\"}",
        "{\"installed\": [\"ee4e317c-568b-485f-b0b3-d492426c479\"]}",
        "{\"installed\": [\"ee4e317c+568b-485f-b0b3-d492426c4796\"]}",
        "{\"installed\": [\"ge4e317c-568b-485f-b0b3-d492426c4796\"]}",
        "{\"commands\": {\"0\": {\"code\": \"0x\", \"origin\": 4}}}",
        "{\"commands\": {\"0\": {\"code\": \"0x-1\", \"origin\": 4}}}",
        "{\"commands\": {\"0\": {\"code\": 4294967296, \"origin\": 4}}}",
        "{\"commands\": {\"0\": {\"code\": -1, \"origin\": 4}}}",
        "{\"commands\": {\"0\": {\"code\": 0}}}",
        "{\"commands\": {\"x\": {\"code\": 0, \"origin\": 4}}}",
        "{\"commands\": {\"4294967296\": {\"code\": 0, \"origin\": 4}}}",
        "{\"logins\": [1.5]}",
        "{\"record\": 3}",
        "{\"installed\": [] ",
    };
    for (const char* text : cases) {
        faketee::Config config;
        config.record = "kept";
        EXPECT_FALSE(faketee::parseConfig(text, config)) << text;
        EXPECT_EQ(config.record, "kept") << text;
    }
}

TEST_F(TeecStandin, ContextFailsWithDocumentedCodes)
{
    struct Case
    {
        const char* name;
        QByteArray config; // empty: no file
        const char* environment;
        TEEC_Result expected;
    } cases[] = {
        {"no configuration", {}, nullptr, TEEC_ERROR_BAD_STATE},
        {"malformed configuration", "{\"reachable\": ", nullptr, TEEC_ERROR_BAD_STATE},
        {"unreachable", "{\"reachable\": false}", nullptr, TEEC_ERROR_COMMUNICATION},
        {"named environment", "{}", "other", TEEC_ERROR_ITEM_NOT_FOUND},
        {"default environment", "{}", nullptr, TEEC_SUCCESS},
    };
    for (const Case& c : cases) {
        if (c.config.isEmpty())
            setenv("TEEC_FAKE_CONFIG", root.file("/etc/absent.json").toUtf8().constData(), 1);
        else
            configure(c.config);
        TEEC_Context context{};
        EXPECT_EQ(TEEC_InitializeContext(c.environment, &context), c.expected) << c.name;
        if (c.expected == TEEC_SUCCESS)
            TEEC_FinalizeContext(&context);
        else
            EXPECT_EQ(context.imp_state, 0u) << c.name;
    }
}

TEST_F(TeecStandin, RefusesInconsistentArguments)
{
    TEEC_Context context{};
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &context), TEEC_SUCCESS);
    TEEC_Session open{};
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&context, &open, &kApp, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin), TEEC_SUCCESS);
    TEEC_SharedMemory shared{};
    char buffer[8] = {};
    shared.buffer = buffer;
    shared.size = sizeof(buffer);
    const uint32_t group = 7;

    using Call = std::function<TEEC_Result(uint32_t*)>;
    auto withOperation = [&](std::function<void(TEEC_Operation&)> fill) {
        return Call([&open, fill](uint32_t* o) {
            TEEC_Operation operation{};
            fill(operation);
            return TEEC_InvokeCommand(&open, 0, &operation, o);
        });
    };
    TEEC_Context uninitialised{};
    TEEC_Session closed{};
    TEEC_Session scratch{};
    const std::pair<const char*, Call> cases[] = {
        {"open on no context",
         [&](uint32_t* o) { return TEEC_OpenSession(nullptr, &scratch, &kApp, 0, nullptr, nullptr, o); }},
        {"open on an uninitialised context",
         [&](uint32_t* o) { return TEEC_OpenSession(&uninitialised, &scratch, &kApp, 0, nullptr, nullptr, o); }},
        {"open without session", [&](uint32_t* o) { return TEEC_OpenSession(&context, nullptr, &kApp, 0, nullptr, nullptr, o); }},
        {"open without destination",
         [&](uint32_t* o) { return TEEC_OpenSession(&context, &scratch, nullptr, 0, nullptr, nullptr, o); }},
        {"public login with data",
         [&](uint32_t* o) { return TEEC_OpenSession(&context, &scratch, &kApp, TEEC_LOGIN_PUBLIC, &group, nullptr, o); }},
        {"group login without data",
         [&](uint32_t* o) { return TEEC_OpenSession(&context, &scratch, &kApp, TEEC_LOGIN_GROUP, nullptr, nullptr, o); }},
        {"invoke without session", [](uint32_t* o) { return TEEC_InvokeCommand(nullptr, 0, nullptr, o); }},
        {"invoke on a closed session", [&](uint32_t* o) { return TEEC_InvokeCommand(&closed, 0, nullptr, o); }},
        {"temporary reference without buffer", withOperation([](TEEC_Operation& op) {
             op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
             op.params[0].tmpref.size = 4;
         })},
        {"registered reference without memory", withOperation([](TEEC_Operation& op) {
             op.paramTypes = TEEC_PARAM_TYPES(TEEC_NONE, TEEC_MEMREF_WHOLE, TEEC_NONE, TEEC_NONE);
         })},
        {"partial reference beyond its memory", withOperation([&shared](TEEC_Operation& op) {
             op.paramTypes = TEEC_PARAM_TYPES(TEEC_NONE, TEEC_NONE, TEEC_MEMREF_PARTIAL_INOUT, TEEC_NONE);
             op.params[2].memref.parent = &shared;
             op.params[2].memref.offset = 6;
             op.params[2].memref.size = 3;
         })},
        {"unknown parameter type", withOperation([](TEEC_Operation& op) {
             op.paramTypes = TEEC_PARAM_TYPES(TEEC_NONE, TEEC_NONE, TEEC_NONE, 4);
         })},
        {"types beyond four parameters", withOperation([](TEEC_Operation& op) { op.paramTypes = 0x10000; })},
    };
    for (const auto& [name, call] : cases) {
        uint32_t origin = 0;
        EXPECT_EQ(call(&origin), TEEC_ERROR_BAD_PARAMETERS) << name;
        EXPECT_EQ(origin, TEEC_ORIGIN_API) << name;
        EXPECT_EQ(call(nullptr), TEEC_ERROR_BAD_PARAMETERS) << name << " (no origin asked)";
    }
    EXPECT_EQ(TEEC_InitializeContext(nullptr, nullptr), TEEC_ERROR_BAD_PARAMETERS);
    // Closing or finalising what is not open is ignored.
    TEEC_CloseSession(nullptr);
    TEEC_CloseSession(&closed);
    TEEC_FinalizeContext(nullptr);
    TEEC_FinalizeContext(&uninitialised);

    // A valid operation with values and references still goes through.
    TEEC_Operation operation{};
    operation.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_MEMREF_PARTIAL_INPUT, TEEC_NONE);
    operation.params[0].value.a = 1;
    operation.params[1].tmpref.buffer = buffer;
    operation.params[1].tmpref.size = 8;
    operation.params[2].memref.parent = &shared;
    operation.params[2].memref.offset = 6;
    operation.params[2].memref.size = 2;
    EXPECT_EQ(TEEC_InvokeCommand(&open, 0, &operation, &origin), TEEC_SUCCESS);
    TEEC_CloseSession(&open);
    EXPECT_EQ(TEEC_InvokeCommand(&open, 0, nullptr, &origin), TEEC_ERROR_BAD_PARAMETERS);
    TEEC_FinalizeContext(&context);
}

TEST_F(TeecStandin, AnswersFromTheConfiguration)
{
    configure(R"({"installed": ["ee4e317c-568b-485f-b0b3-d492426c4796"], "logins": [0],
                  "loginRefused": {"code": "0xffff0001", "origin": 3},
                  "commands": {"0": {"code": 0, "origin": 4}, "1": {"code": "0xffff000c", "origin": 2}}})");
    TEEC_Context context{};
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &context), TEEC_SUCCESS);
    TEEC_Session session{};
    uint32_t origin = 0;
    TEEC_UUID other = kApp;
    other.clockSeqAndNode[7] = 0x97;
    EXPECT_EQ(TEEC_OpenSession(&context, &session, &other, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
    EXPECT_EQ(TEEC_OpenSession(&context, &session, &kApp, TEEC_LOGIN_USER, nullptr, nullptr, &origin),
              TEEC_ERROR_ACCESS_DENIED);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
    ASSERT_EQ(TEEC_OpenSession(&context, &session, &kApp, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin), TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    TEEC_Operation operation{};
    EXPECT_EQ(TEEC_InvokeCommand(&session, 1, &operation, &origin), TEEC_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(origin, TEEC_ORIGIN_COMMS);
    EXPECT_EQ(TEEC_InvokeCommand(&session, 2, &operation, &origin), TEEC_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    TEEC_CloseSession(&session);
    TEEC_FinalizeContext(&context);
}

} // namespace
