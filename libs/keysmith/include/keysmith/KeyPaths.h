#pragma once
// The ids of the key store's files and folders under "/media/persistence/secrets/", and the
// station path each one names.

#include <QString>

namespace KeyPaths {

enum eSecureKeyPath : int {
    NoPath = -1,
    SecretsDir = 76,
    CaamKeyBlob = 77,
    BackendPrivateKey = 78,
    BackendPublicKey = 79,
    BackendCertificate = 80,
    BackendRootCa = 81,
    BackendHashCert = 82,
    V2gPePrivateKey = 83,
    V2gPeCertificate = 84,
    V2gPeRootCa = 85,
    V2gPubRootCa = 86,
    V2gPubPrivateKey = 87,
    V2gPubCertificate = 88,
    OcppPrivateKey = 89,
    OcppCertificate = 90,
    OcppRootCa = 91,
    EebusPrivateKey = 92,
    EebusCertificate = 94,
    V2g20PePrivateKey = 95,
    V2g20PeCertificate = 96,
    V2g20CaStore = 97,
    V2g20PubPrivateKey = 98,
    V2g20PubCertificate = 99,
    Ocpp20PrivateKey = 100,
    Ocpp20Certificate = 101,
    Ocpp20RootCa = 102,
};

// The station path of the id under the station root; a null text for an id without a file.
QString GetSecretFilePath(eSecureKeyPath id);

} // namespace KeyPaths
