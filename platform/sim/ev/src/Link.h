// The vehicle's V2GTP connection to the SECC: TCP, or TLS 1.2 with the cipher suites of
// ISO 15118-2 (ECDHE-ECDSA with AES-128-CBC and SHA-256 on P-256). Non-blocking; the caller
// polls fd() for reading.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace evsim {

class CLink
{
public:
    struct TlsOptions
    {
        bool enabled = false;
        std::string caFile; // empty: the server's certificate is accepted unverified
    };

    // Connects (and completes the TLS handshake) before untilMs on the monotonic clock.
    // Null with the reason on failure; report lines (the TLS parameters) go to lines.
    static std::unique_ptr<CLink> open(const sockaddr_in6& secc, const TlsOptions& tls, int64_t untilMs,
                                       std::vector<std::string>* lines, std::string* why);
    ~CLink();
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;

    int fd() const { return m_fd; }
    bool write(const std::vector<uint8_t>& bytes, int64_t untilMs, std::string* why);

    enum class Read { Data, Nothing, Closed, Error };
    // Everything readable now, appended to out.
    Read read(std::vector<uint8_t>* out, std::string* why);

private:
    CLink() = default;
    bool handshake(const TlsOptions& tls, int64_t untilMs, std::vector<std::string>* lines, std::string* why);

    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
};

// The monotonic clock in milliseconds.
int64_t monotonicMs();

// Waits for events on fd until untilMs: 1 ready, 0 timed out, -1 error.
int waitFd(int fd, short events, int64_t untilMs);

} // namespace evsim
