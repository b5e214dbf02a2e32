/*
 * Defines the certificate prefixes declared in the header.
 */
#include "types/ican/CertificateTypes.h"

namespace iCan::CertificateTypes {
// This also begins the next three prefixes, as "ocpp-" begins "ocpp-20-": a starts-with test must
// try longer ones first.
const QString CERTTYPE_V2GPE = QStringLiteral("v2g-");
const QString CERTTYPE_V2GPUB = QStringLiteral("v2g-pub-");
const QString CERTTYPE_V2GPE20 = QStringLiteral("v2g-pe-20-");
const QString CERTTYPE_V2GPUB20 = QStringLiteral("v2g-pub-20-");
const QString CERTTYPE_BACKEND = QStringLiteral("backend-");
const QString CERTTYPE_OCPP = QStringLiteral("ocpp-");
const QString CERTTYPE_OCPP20 = QStringLiteral("ocpp-20-");
} // namespace iCan::CertificateTypes
