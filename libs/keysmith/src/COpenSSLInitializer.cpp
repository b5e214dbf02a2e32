#include "keysmith/COpenSSLInitializer.h"

#include <QtGlobal>

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/ssl.h>

namespace {
const char* orNull(const char* text)
{
    return text ? text : "NULL";
}

// The structural reference of OpenSSL's "dynamic" engine after loading soPath into it,
// or null (the dynamic engine is released then).
ENGINE* loadBySoPath(const char* soPath)
{
    ENGINE* engine = ENGINE_by_id("dynamic");
    if (!engine)
        return nullptr;
    if (ENGINE_ctrl_cmd_string(engine, "SO_PATH", soPath, 0) != 1
        || ENGINE_ctrl_cmd_string(engine, "LOAD", nullptr, 0) != 1) {
        ENGINE_free(engine);
        return nullptr;
    }
    return engine;
}

void release(ENGINE* engine)
{
    ENGINE_free(engine);
}
} // namespace

COpenSSLInitializer& COpenSSLInitializer::GetInstance()
{
    static COpenSSLInitializer instance;
    return instance;
}

COpenSSLInitializer::COpenSSLInitializer()
{
    Initialize();
}

COpenSSLInitializer::~COpenSSLInitializer()
{
    Deinitialize(true);
}

void COpenSSLInitializer::Initialize() const
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    ENGINE_load_builtin_engines();
}

void COpenSSLInitializer::Deinitialize(bool cleanup) const
{
    CONF_modules_finish();
    CONF_modules_unload(0);
    if (cleanup)
        OPENSSL_cleanup();
}

bool COpenSSLInitializer::LoadSetDefaultEngine(const char* text, bool logLoadFailure)
{
    if (m_engineId || m_engineSoPath)
        return true;
    if (!text)
        return false;

    bool byId = true;
    ENGINE* engine = ENGINE_by_id(text);
    if (!engine) {
        byId = false;
        engine = loadBySoPath(text);
        if (!engine) {
            if (logLoadFailure)
                qCritical("[OpenSSL] Cannot load engine %s", text);
            return false;
        }
    }
    const int initResult = ENGINE_init(engine);
    if (!initResult) {
        qCritical("[OpenSSL] Failed to init engine: %s init result: %d", ENGINE_get_name(engine), initResult);
        release(engine);
        return false;
    }
    qInfo("[OpenSSL] Engine %s initialized successfuly", ENGINE_get_name(engine));
    ENGINE_register_complete(engine);
    ENGINE_set_default(engine, ENGINE_METHOD_ALL);
    ENGINE_finish(engine);
    ENGINE_free(engine);

    if (byId)
        m_engineId = text;
    else
        m_engineSoPath = text;
    m_pkcs11ModulePath = nullptr;
    return true;
}

bool COpenSSLInitializer::LoadSetDefaultPkcs11Engine(const char* engineId, const char* modulePath,
                                                     const char* soPath)
{
    if (m_engineId) {
        m_isPkcs11Engine = true;
        return true;
    }
    if (m_engineSoPath)
        return false;

    ENGINE* engine = nullptr;
    const char* storedId = engineId;
    if (engineId) {
        engine = ENGINE_by_id(engineId);
        if (!engine && soPath)
            engine = loadBySoPath(soPath);
    } else if (soPath) {
        engine = loadBySoPath(soPath);
        storedId = "pkcs11";
    }
    if (!engine) {
        qCritical("[OpenSSL] Cannot load pkcs11 engine id=%s, module=%s, sopath=%s", orNull(engineId),
                  orNull(modulePath), orNull(soPath));
        return false;
    }

    if (modulePath && ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", modulePath, 1) != 1)
        qWarning("[OpenSSL] Setting module path of pkcs11 engine failed: %s", modulePath);

    const int initResult = ENGINE_init(engine);
    if (!initResult) {
        qCritical("[OpenSSL] Failed to init pkcs11 engine: %s init result: %d", ENGINE_get_name(engine),
                  initResult);
        release(engine);
        return false;
    }
    qInfo("[OpenSSL] PKCS#11 engine %s initialized successfuly", ENGINE_get_name(engine));
    ENGINE_finish(engine);
    ENGINE_free(engine);

    m_engineId = storedId;
    m_engineSoPath = soPath;
    m_pkcs11ModulePath = modulePath;
    m_isPkcs11Engine = true;
    return true;
}

ENGINE* COpenSSLInitializer::LoadAndInitEngine() const
{
    ENGINE* engine = m_engineId ? ENGINE_by_id(m_engineId) : nullptr;
    if (!engine && m_engineSoPath)
        engine = loadBySoPath(m_engineSoPath);
    const char* kind = m_isPkcs11Engine ? " pkcs11" : "";
    if (!engine) {
        qCritical("[OpenSSL] Failed to load%s engine id=%s, module=%s, sopath=%s", kind, orNull(m_engineId),
                  orNull(m_pkcs11ModulePath), orNull(m_engineSoPath));
        return nullptr;
    }
    if (m_pkcs11ModulePath && m_isPkcs11Engine
        && ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", m_pkcs11ModulePath, 1) != 1)
        qWarning("[OpenSSL] Setting module path of pkcs11 engine failed: %s", m_pkcs11ModulePath);

    const int initResult = ENGINE_init(engine);
    if (!initResult) {
        qCritical("[OpenSSL] Failed to init%s engine: %s init result: %d", kind, ENGINE_get_name(engine),
                  initResult);
        release(engine);
        return nullptr;
    }
    return engine;
}
