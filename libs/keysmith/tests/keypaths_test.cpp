#include "keysmith/KeyPaths.h"

#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

namespace {

struct PathCase
{
    int id;
    const char* path;
};

// Ids the OCPP daemons hand their gateways, the neighbours of the gap at 93, and the ends.
const PathCase kCases[] = {
    {76, "/media/persistence/secrets/"},
    {89, "/media/persistence/secrets/ocpp/ocpp_privatekey.encr"},
    {90, "/media/persistence/secrets/ocpp/ocpp_x509.encr"},
    {91, "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem"},
    {92, "/media/persistence/secrets/eebus_privatekey.encr"},
    {93, nullptr},
    {94, "/media/persistence/secrets/eebus_x509.encr"},
    {100, "/media/persistence/secrets/ocpp-20/ocpp_20_privatekey.encr"},
    {101, "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr"},
    {102, "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem"},
    {75, nullptr},
    {103, nullptr},
    {-1, nullptr},
};

TEST(KeysmithKeyPaths, IdsNameTheirFilesUnderTheStationRoot)
{
    stationtest::ScratchRoot root;
    for (const PathCase& c : kCases) {
        const QString path = KeyPaths::GetSecretFilePath(KeyPaths::eSecureKeyPath(c.id));
        if (!c.path) {
            EXPECT_TRUE(path.isNull()) << c.id;
            continue;
        }
        EXPECT_EQ(path, root.path() + QLatin1String(c.path)) << c.id;
    }
}

} // namespace
