/* Test stand-in for the trusted-execution engine: an OpenSSL engine with the id "imxoptee"
 * that provides no algorithm of its own. FAKE_ENGINE_INIT_FAIL makes its init fail. */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/engine.h>

#include <stdlib.h>
#include <string.h>

static int fake_init(ENGINE* e)
{
    (void)e;
    return getenv("FAKE_ENGINE_INIT_FAIL") ? 0 : 1;
}

#define FAKE_CMD_MODULE_PATH ENGINE_CMD_BASE

static const ENGINE_CMD_DEFN fake_cmds[] = {
    {FAKE_CMD_MODULE_PATH, "MODULE_PATH", "module path (refused when it contains \"refuse\")", ENGINE_CMD_FLAG_STRING},
    {0, NULL, NULL, 0},
};

static int fake_ctrl(ENGINE* e, int cmd, long i, void* p, void (*f)(void))
{
    (void)e;
    (void)i;
    (void)f;
    if (cmd == FAKE_CMD_MODULE_PATH)
        return p && strstr((const char*)p, "refuse") ? 0 : 1;
    return 0;
}

static int fake_bind(ENGINE* e, const char* id)
{
    if (id && strcmp(id, "imxoptee") != 0)
        return 0;
    return ENGINE_set_id(e, "imxoptee") && ENGINE_set_name(e, "fake trusted execution engine")
        && ENGINE_set_init_function(e, fake_init) && ENGINE_set_cmd_defns(e, fake_cmds)
        && ENGINE_set_ctrl_function(e, fake_ctrl);
}

IMPLEMENT_DYNAMIC_CHECK_FN()
IMPLEMENT_DYNAMIC_BIND_FN(fake_bind)
