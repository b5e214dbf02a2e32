#pragma once
// Prefixes that tell the kind of a stored certificate; daemons build store jobs and compare
// stored certificates by them.

#include <QString>

namespace iCan::CertificateTypes {
extern const QString CERTTYPE_V2GPE;    // "v2g-"
extern const QString CERTTYPE_V2GPUB;   // "v2g-pub-"
extern const QString CERTTYPE_V2GPE20;  // "v2g-pe-20-"
extern const QString CERTTYPE_V2GPUB20; // "v2g-pub-20-"
extern const QString CERTTYPE_BACKEND;  // "backend-"
extern const QString CERTTYPE_OCPP;     // "ocpp-"
extern const QString CERTTYPE_OCPP20;   // "ocpp-20-"
} // namespace iCan::CertificateTypes
