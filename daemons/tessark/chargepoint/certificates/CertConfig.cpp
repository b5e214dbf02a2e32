/*
 * Decides how many days before its expiry each kind of certificate is renewed. LoadFromBranding
 * replaces the built-in values with those of the brand, or puts all three back to the defaults
 * when the feature is off or its text cannot be parsed, so a failed load leaves no mixture.
 * RenewalDays then serves both the renewal check and the installation test. The three fields are
 * plain ints without a lock, so loading has to be finished before another thread reads them.
 */
#include "certificates/CertConfig.h"

#include "clients/branding/cBranding.h"
#include "ocpp/CertRenewal.h"

#include <QJsonDocument>
#include <QJsonObject>

// Constant initialisation: the defaults hold before any code runs, also when InitCertificates
// finds no branding and loads nothing.
int CertConfig::PEV2G = CertConfig::kDefaultPEV2G;
int CertConfig::OCPP = CertConfig::kDefaultOCPP;
int CertConfig::PUBV2G = CertConfig::kDefaultPUBV2G;

void CertConfig::SetDefaults()
{
    PEV2G = kDefaultPEV2G;
    OCPP = kDefaultOCPP;
    PUBV2G = kDefaultPUBV2G;
}

void CertConfig::LoadFromBranding(cBranding& branding)
{
    qInfo("[CertConfig] Starting certificate expiry configuration");
    if (!branding.checkFeature(cBranding::OCPP_CertRenewalPeriods)) {
        qInfo("[CCertificatesManager] Using Certificate ExpiryDays Default Values");
        qInfo("%s", qPrintable(QStringLiteral("[CertConfig] Using default configuration:  - Reason: "
                                              "OCPP_CertRenewalPeriods feature not enabled  - PEV2G: %1 days  - "
                                              "OCPP: %2 days  - PUBV2G: %3 days")
                                   .arg(kDefaultPEV2G)
                                   .arg(kDefaultOCPP)
                                   .arg(kDefaultPUBV2G)));
        SetDefaults();
        return;
    }
    const QString text = branding.getFeatureValue(cBranding::OCPP_CertRenewalPeriods);
    qInfo("[CertConfig] Source: Branding configuration");
    qInfo("[CertConfig] Raw config: %s", qPrintable(text));
    const std::optional<certrenewal::RenewalPeriods> parsed = certrenewal::ParseRenewalPeriods(text);
    if (!parsed) {
        qWarning("%s", qPrintable(QStringLiteral("[CertConfig] Failed to parse configuration:\n  - Error: Invalid JSON "
                                                 "format\n  - Action: Using default values\n  - Raw input: %1")
                                      .arg(text)));
        SetDefaults();
        return;
    }
    // The keys the brand names, for the log only.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const struct
    {
        const char* key;
        int fallback;
        int* field;
        int parsed;
    } fields[] = {{"PEV2G", kDefaultPEV2G, &PEV2G, parsed->PEV2G},
                  {"OCPP", kDefaultOCPP, &OCPP, parsed->OCPP},
                  {"PUBV2G", kDefaultPUBV2G, &PUBV2G, parsed->PUBV2G}};
    for (const auto& f : fields) {
        // The parsed value is stored whether or not the key is present; the lookup in object only
        // chooses the log line.
        const QString key = QLatin1String(f.key);
        *f.field = f.parsed;
        if (object.contains(key)) {
            // The status compares numbers, not presence: PEV2G set to 30 is logged as Default, set
            // to 45 as Modified.
            qInfo("%s", qPrintable(QStringLiteral("[CertConfig][%1] Configuration: - Source: Branding  - Configured "
                                                  "days: %2  - Default days: %3  - Status: %4")
                                       .arg(key)
                                       .arg(*f.field)
                                       .arg(f.fallback)
                                       .arg(*f.field == f.fallback ? QStringLiteral("Default")
                                                                   : QStringLiteral("Modified"))));
        } else {
            qInfo("%s", qPrintable(QStringLiteral("[CertConfig][%1] Using default value: %2 days (no configuration "
                                                  "found in branding)")
                                       .arg(key)
                                       .arg(f.fallback)));
        }
    }
    qInfo("%s", qPrintable(QStringLiteral("[CertConfig] Final configuration:\n  - PEV2G: %1 days  - OCPP: %2 days  - "
                                          "PUBV2G: %3 days")
                               .arg(PEV2G)
                               .arg(OCPP)
                               .arg(PUBV2G)));
}

int CertConfig::RenewalDays(int use)
{
    switch (use) {
    case 0:
    case 3: return OCPP;
    case 1: return PUBV2G;
    case 2: return PEV2G;
    // An unknown use gets the built-in 180 even when the brand set OCPP: with OCPP at 90, use 3
    // gives 90 and use 4 gives 180.
    default: return kDefaultOCPP;
    }
}
