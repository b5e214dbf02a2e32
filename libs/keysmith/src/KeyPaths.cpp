#include "keysmith/KeyPaths.h"

#include "station/runtime.h"

namespace KeyPaths {

namespace {

struct Entry
{
    eSecureKeyPath id;
    const char* path;
};

constexpr Entry kPaths[] = {
    {SecretsDir, "/media/persistence/secrets/"},
    {CaamKeyBlob, "/media/persistence/secrets/caam_key_blob.bin"},
    {BackendPrivateKey, "/media/persistence/secrets/backend/backend_privatekey.encr"},
    {BackendPublicKey, "/media/persistence/secrets/backend/backend_pubkey.pem"},
    {BackendCertificate, "/media/persistence/secrets/backend/backend_x509.encr"},
    {BackendRootCa, "/media/persistence/secrets/backend/rootcert/x509_ca_store.pem"},
    {BackendHashCert, "/media/persistence/secrets/backend/hashcert"},
    {V2gPePrivateKey, "/media/persistence/secrets/V2GPE/v2g_privatekey.encr"},
    {V2gPeCertificate, "/media/persistence/secrets/V2GPE/v2g_x509.encr"},
    {V2gPeRootCa, "/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem"},
    {V2gPubRootCa, "/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem"},
    {V2gPubPrivateKey, "/media/persistence/secrets/V2GPUB/v2g_privatekey.encr"},
    {V2gPubCertificate, "/media/persistence/secrets/V2GPUB/v2g_x509.encr"},
    {OcppPrivateKey, "/media/persistence/secrets/ocpp/ocpp_privatekey.encr"},
    {OcppCertificate, "/media/persistence/secrets/ocpp/ocpp_x509.encr"},
    {OcppRootCa, "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem"},
    {EebusPrivateKey, "/media/persistence/secrets/eebus_privatekey.encr"},
    {EebusCertificate, "/media/persistence/secrets/eebus_x509.encr"},
    {V2g20PePrivateKey, "/media/persistence/secrets/V2G20/v2g20pe_privatekey.encr"},
    {V2g20PeCertificate, "/media/persistence/secrets/V2G20/v2g20pe_x509.encr"},
    {V2g20CaStore, "/media/persistence/secrets/V2G20/v2g20_ca_store.pem"},
    {V2g20PubPrivateKey, "/media/persistence/secrets/V2G20/v2g20pub_privatekey.encr"},
    {V2g20PubCertificate, "/media/persistence/secrets/V2G20/v2gpub_x509.crt"},
    {Ocpp20PrivateKey, "/media/persistence/secrets/ocpp-20/ocpp_20_privatekey.encr"},
    {Ocpp20Certificate, "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr"},
    {Ocpp20RootCa, "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem"},
};

} // namespace

QString GetSecretFilePath(eSecureKeyPath id)
{
    for (const Entry& entry : kPaths) {
        if (entry.id == id)
            return station::qpath(QString::fromLatin1(entry.path));
    }
    return QString();
}

} // namespace KeyPaths
