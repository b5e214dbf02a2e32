#pragma once
// Private key files enciphered with the processor's hardware-bound key, which the kernel
// holds as a "caam" key and applies through its crypto socket interface.
//
// File format, before encipherment: n + 1 random bytes (the low 4 bits of the first are
// n), one count byte (bits 0-5: the padding length p, 1..16), the payload, p random bytes;
// every 16-byte block enciphered on its own with the library's fixed IV.

#include "keysmith/CByteArray.h"

#include <cstdint>

// The kernel's add_key system call.
int32_t add_key(const char* type, const char* description, const void* payload, unsigned long length,
                int32_t keyring);

class CSecurityModule
{
public:
    explicit CSecurityModule(const char* blobPath);
    ~CSecurityModule();
    CSecurityModule(const CSecurityModule&) = delete;
    CSecurityModule& operator=(const CSecurityModule&) = delete;

    static int32_t GenerateNewCAAMKey();
    static int32_t ImportCAAMKey(const char* blobPath);
    static int ExportCAAMKey(int32_t keySerial, const char* path);
    static bool HasLoadedCAAMKey();

    bool Init();
    bool Encrypt(const void* data, unsigned int length, const char* path);
    bool Decrypt(const char* path, CByteArray& out);
    bool Decrypt(const void* data, unsigned int length, CByteArray& out);

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    // Tests only: fixes the prefix length n (0..15); -1 draws it at random again.
    static void SetPrefixLengthForTesting(int n);

private:
    bool Unwrap(const CByteArray& image, CByteArray& out) const;
    void CloseSockets();

    const char* m_blobPath;
    int m_algSocket = -1;
    int m_opSocket = -1;
    bool m_enabled = true;
};

// Feeds bytes through the kernel one 16-byte block at a time; the inherited (wiping)
// buffer collects the transformed blocks. A final partial block is never transformed.
class CCAAMCypherStream : public CByteArray
{
public:
    CCAAMCypherStream(bool encrypt, int opSocket);
    ~CCAAMCypherStream();
    CCAAMCypherStream(const CCAAMCypherStream&) = delete;
    CCAAMCypherStream& operator=(const CCAAMCypherStream&) = delete;

    bool Write(const void* data, unsigned int length);
    unsigned int Pending() const { return m_fill; }

private:
    uint8_t m_iv[16];
    uint8_t m_block[16] = {};
    bool m_encrypt;
    uint32_t m_fill = 0;
    int m_opSocket;
};
