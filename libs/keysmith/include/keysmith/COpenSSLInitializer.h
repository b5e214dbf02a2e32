#pragma once
// One per process: initialises OpenSSL and configures at most one engine, either a general
// engine made the default for every algorithm or the PKCS#11 engine that loads token keys.
//
// Texts handed in are kept by pointer: pass texts that live as long as the process.

#include <openssl/types.h>

class COpenSSLInitializer
{
public:
    static COpenSSLInitializer& GetInstance();

    void Initialize() const;
    void Deinitialize(bool cleanup) const;

    bool LoadSetDefaultEngine(const char* engineIdOrSoPath, bool logLoadFailure);
    bool LoadSetDefaultPkcs11Engine(const char* engineId, const char* pkcs11ModulePath,
                                    const char* engineSoPath);
    // A functional reference; release it with ENGINE_finish and ENGINE_free.
    ENGINE* LoadAndInitEngine() const;

    bool HasEngine() const { return m_engineId || m_engineSoPath; }
    bool IsPKCS11Engine() const { return HasEngine() && m_isPkcs11Engine; }

    const char* EngineId() const { return m_engineId; }
    const char* EngineSoPath() const { return m_engineSoPath; }
    const char* Pkcs11ModulePath() const { return m_pkcs11ModulePath; }

    COpenSSLInitializer(const COpenSSLInitializer&) = delete;
    COpenSSLInitializer& operator=(const COpenSSLInitializer&) = delete;

private:
    COpenSSLInitializer();
    ~COpenSSLInitializer();

    const char* m_engineId = nullptr;
    const char* m_engineSoPath = nullptr;
    const char* m_pkcs11ModulePath = nullptr;
    bool m_isPkcs11Engine = false;
};
