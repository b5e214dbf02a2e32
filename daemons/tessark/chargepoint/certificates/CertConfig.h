#pragma once
// The renewal periods of the station's certificates in days, as the brand configures them.
// One process-wide record: written once at start-up, read afterwards.

class cBranding;

class CertConfig
{
public:
    static constexpr int kDefaultPEV2G = 30;
    static constexpr int kDefaultOCPP = 180;
    static constexpr int kDefaultPUBV2G = 180;

    static void LoadFromBranding(cBranding& branding);
    // The days of a certificate use (CertificateSigningUseEnum number); 180 for any other.
    static int RenewalDays(int use);
    static void SetDefaults();

    static int PEV2G;
    static int OCPP;
    static int PUBV2G;
};
