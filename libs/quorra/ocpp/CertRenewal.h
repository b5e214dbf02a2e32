#pragma once
// What both OCPP daemons share of their certificate renewal: the renewal periods a brand
// configures, and the co-processor link a certificate job opens on its pool thread.

#include <QString>

#include <memory>
#include <optional>

class iCanDbusInterface;

namespace certrenewal {

// Days before expiry at which a certificate is renewed, per certificate family.
struct RenewalPeriods
{
    static constexpr int kDefaultPEV2G = 30;
    static constexpr int kDefaultOCPP = 180;
    static constexpr int kDefaultPUBV2G = 180;

    int PEV2G = kDefaultPEV2G;
    int OCPP = kDefaultOCPP;
    int PUBV2G = kDefaultPUBV2G;
};

// The periods of the brand value {"PEV2G": n, "OCPP": n, "PUBV2G": n}: an absent key keeps
// its default, a present one that is no whole number within an int reads 0. Nothing when the
// text is no JSON object.
std::optional<RenewalPeriods> ParseRenewalPeriods(const QString& text);

// The co-processor's iCAN interface on the bus connection named "/" (shared by the jobs of one
// process), with the given call time-out; null when the bus or the proxy is not usable. Made
// and used in the calling thread only.
std::unique_ptr<iCanDbusInterface> OpenCoprocessorLink(int callTimeoutMs);

// Whether the co-processor's generateCSR answer is a signing request: it answers a failure
// with a text of its own ("csr generation failed ..."), which is no CSR to send.
bool IsSigningRequest(const QString& answer);

} // namespace certrenewal
