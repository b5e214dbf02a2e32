#include "certificates/CertConfig.h"

#include "clients/branding/cBranding.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

int CertConfig::PEV2G = CertConfig::kDefaultPEV2G;
int CertConfig::OCPP = CertConfig::kDefaultOCPP;
int CertConfig::PUBV2G = CertConfig::kDefaultPUBV2G;

namespace {

// Whole numbers only; anything else a brand writes counts as 0 days.
int daysOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

} // namespace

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
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        qWarning("%s", qPrintable(QStringLiteral("[CertConfig] Failed to parse configuration:\n  - Error: Invalid JSON "
                                                 "format\n  - Action: Using default values\n  - Raw input: %1")
                                      .arg(text)));
        SetDefaults();
        return;
    }
    const QJsonObject object = document.object();
    const struct
    {
        const char* key;
        int fallback;
        int* field;
    } fields[] = {{"PEV2G", kDefaultPEV2G, &PEV2G}, {"OCPP", kDefaultOCPP, &OCPP}, {"PUBV2G", kDefaultPUBV2G, &PUBV2G}};
    for (const auto& f : fields) {
        const QString key = QLatin1String(f.key);
        if (object.contains(key)) {
            *f.field = daysOf(object.value(key));
            qInfo("%s", qPrintable(QStringLiteral("[CertConfig][%1] Configuration: - Source: Branding  - Configured "
                                                  "days: %2  - Default days: %3  - Status: %4")
                                       .arg(key)
                                       .arg(*f.field)
                                       .arg(f.fallback)
                                       .arg(*f.field == f.fallback ? QStringLiteral("Default")
                                                                   : QStringLiteral("Modified"))));
        } else {
            *f.field = f.fallback;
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
    default: return kDefaultOCPP;
    }
}
