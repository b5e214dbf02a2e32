// The secure storage in its trusted-execution form: the station's PKCS#11 module path
// leads to SoftHSM, the PKCS#11 engine is Debian's, key files hold token references.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CPkcs11Helper.h"
#include "keysmith/CPkcs11Key.h"
#include "keysmith/CSecureStorage.h"

#include "station/runtime.h"
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

using keysmith::CPkcs11Helper;
using keysmith::CPkcs11Key;
using stationtest::LogCapture;

using keysmithtest::buffer;

namespace {

// The token and storage are built once and shared, so objects created by one test are still on the
// token in the next. The tests therefore look for their own labels and never assume an empty
// token.
class KeysmithStorageTee : public ::testing::Test
{
protected:
    // The order matters. The token's constructor sets SOFTHSM2_CONF and writes the PIN file, the
    // next call puts the module link and the kernel command line in place, and the storage comes
    // last so that Automatic finds a complete trusted-execution station.
    static void SetUpTestSuite()
    {
        s_token = new keysmithtest::SoftHsmToken();
        s_token->root().makeDir(QStringLiteral("/media/persistence/secrets/ocpp"));
        // "useoptee" inside a longer word still counts.
        keysmithtest::useSoftHsmAsPlatformModule(*s_token, "console=ttymxc0,115200 xuseopteey rootwait\n");
        s_storage = new CSecureStorage(CSecureStorage::Automatic);
    }
    static void TearDownTestSuite()
    {
        // The storage goes first, while the scratch root with its module link and token store
        // still exists.
        delete s_storage;
        delete s_token;
    }
    // A fatal failure in SetUp keeps the test body from running, so a token that could not be
    // initialised is reported here and not as a series of key errors.
    void SetUp() override { ASSERT_TRUE(s_token->ok()); }

    QByteArray file(const QString& name) const { return s_token->root().file(QLatin1Char('/') + name).toLocal8Bit(); }
    // A file that cannot be opened reads the same as an empty one, so it is the checks on the
    // content that report it.
    static QByteArray read(const QByteArray& path)
    {
        QFile f(QString::fromLocal8Bit(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a
    // failed load the test carries on with whatever the key then holds.
    static CPkcs11Key reference(const QByteArray& path)
    {
        CPkcs11Key key;
        EXPECT_TRUE(CPkcs11Key::LoadFromJSON(buffer(read(path)), key)) << path.constData();
        return key;
    }
    static QList<CPkcs11Key> tokenObjects()
    {
        QList<CPkcs11Key> objects;
        EXPECT_TRUE(CPkcs11Helper::GetAllKeyObjects(objects));
        return objects;
    }
    static int objectsWithLabel(const QByteArray& label)
    {
        // The whole label must match, not a prefix, so callers pass the label read back from the
        // key file. A complete key pair counts 2, its public and its private object.
        int n = 0;
        for (const CPkcs11Key& object : tokenObjects())
            n += object.label == label ? 1 : 0;
        return n;
    }

    static keysmithtest::SoftHsmToken* s_token;
    static CSecureStorage* s_storage;
};

keysmithtest::SoftHsmToken* KeysmithStorageTee::s_token = nullptr;
CSecureStorage* KeysmithStorageTee::s_storage = nullptr;

TEST_F(KeysmithStorageTee, AutomaticWithUseopteeConfiguresThePkcsEngine)
{
    // The storage was asked for Automatic, so this shows the mode it settled on, not the one
    // passed in.
    EXPECT_EQ(s_storage->GetMode(), CSecureStorage::TrustedExecution);
    EXPECT_TRUE(s_storage->IsEngineLoaded());
    EXPECT_TRUE(s_storage->isPKCS11Engine());
    EXPECT_EQ(QByteArray(COpenSSLInitializer::GetInstance().Pkcs11ModulePath()),
              QByteArray::fromStdString(station::path("/usr/lib/libckteec.so.0")));
    // A second storage, built while the first still exists in the same process, must find the
    // engine usable too.
    CSecureStorage later(CSecureStorage::TrustedExecution);
    EXPECT_TRUE(later.IsEngineLoaded());
}

TEST_F(KeysmithStorageTee, KeysOnTheTokenSignAndMatchTheirCertificates)
{
    const QByteArray privatePath = file(QStringLiteral("media/persistence/secrets/ocpp/ocpp_privatekey.encr"));
    const QByteArray publicPath = file(QStringLiteral("ocpp_pub.pem"));
    ASSERT_TRUE(s_storage->GenerateNewKey(privatePath.constData(), publicPath.constData(), false, "ocpp"));
    const QByteArray json = read(privatePath);
    // In this mode the private key file holds a JSON reference to the token object instead of the
    // key itself.
    EXPECT_TRUE(QJsonDocument::fromJson(json).isObject()) << json.constData();
    struct stat keyFile = {};
    ASSERT_EQ(::stat(privatePath.constData(), &keyFile), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: 0600
    // is read and write for the owner alone.
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u) << "key file readable by others";
    const CPkcs11Key key = reference(privatePath);
    // In PKCS#11 object class 3 is a private key and class 2 a public key; the refusal at the end
    // of this test relies on the same numbers.
    EXPECT_EQ(key.objectclass, 3u);
    // The requested name is a prefix of the label, so the full label is taken from the reference
    // before the objects are counted.
    EXPECT_TRUE(key.label.startsWith("ocpp"));
    EXPECT_EQ(objectsWithLabel(key.label), 2);
    // Whatever the caller passes, what is read from a key file is wiped after use.
    CByteArray content;
    ASSERT_TRUE(s_storage->ReadPrivateKey(privatePath.constData(), content));
    EXPECT_TRUE(content.IsWipe());

    CByteArray data = buffer(QByteArray(1024, 'q'));
    QByteArray signature;
    ASSERT_TRUE(s_storage->SignData(privatePath.constData(), data, signature));
    // Verification uses just the exported public key file, which proves that the file belongs to
    // the private key on the token that made the signature.
    EXPECT_TRUE(CKeysmith::VerifySignature(buffer(read(publicPath)), data, buffer(signature)));

    CSRFields fields;
    fields.Country = "DE";
    fields.Organization = "Station";
    fields.CommonName = "CP-7";
    fields.DomainComponents = {"ocpp", "example"};
    const QByteArray certificate = file(QStringLiteral("ocpp_cert.pem"));
    ASSERT_TRUE(s_storage->CreateSelfSignedCertificate(fields, privatePath.constData(), certificate.constData()));
    EXPECT_TRUE(s_storage->CheckKeyConsistency(privatePath.constData(), certificate.constData()));
    const QByteArray csr = file(QStringLiteral("ocpp.csr"));
    // Set after the first certificate was made, so it applies to the request and to the second
    // certificate below.
    fields.ExtendedKeyUsage = "clientAuth";
    ASSERT_TRUE(s_storage->CreateCSR(fields, privatePath.constData(), csr.constData()));
    QByteArray output;
    // An outside tool has to parse the request, so the check does not depend on the library
    // reading back its own output.
    EXPECT_EQ(keysmithtest::run(QStringLiteral("openssl"),
                                {QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"),
                                 QStringLiteral("-in"), QString::fromLocal8Bit(csr)},
                                &output),
              0)
        << output.constData();

    // Another token key's certificate does not match.
    const QByteArray otherKey = file(QStringLiteral("other.key"));
    const QByteArray otherCertificate = file(QStringLiteral("other.pem"));
    // Null for the public key path and for the label is accepted: neither is required to create a
    // key.
    ASSERT_TRUE(s_storage->GenerateNewKey(otherKey.constData(), nullptr, false, nullptr));
    ASSERT_TRUE(s_storage->CreateSelfSignedCertificate(fields, otherKey.constData(), otherCertificate.constData()));
    LogCapture log;
    EXPECT_FALSE(s_storage->CheckKeyConsistency(privatePath.constData(), otherCertificate.constData()));
    // A PKCS#11 URI can carry the PIN in its pin-value attribute, so the messages of the failed
    // comparison are searched for it.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("pin-value"))) << line.toStdString();

    // A reference to a public key is refused as a private key.
    CPkcs11Key publicReference = key;
    publicReference.objectclass = 2;
    const QByteArray publicRef = file(QStringLiteral("public.ref"));
    ASSERT_TRUE(buffer(publicReference.ToCompactJSON()).SaveToFile(publicRef.constData(), true));
    log.clear();
    EXPECT_EQ(s_storage->LoadPrivateKey(publicRef.constData()), nullptr);
    // Comparing the complete list also proves that the refusal logs one line and nothing else.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SecureStorage] Failed to load private key from %1, the referenced "
                                                      "key is of class 2 and not a private key")
                                           .arg(QString::fromLocal8Bit(publicRef))});
}

TEST_F(KeysmithStorageTee, GarbageCollection)
{
    QByteArray paths[4];
    QByteArray labels[4];
    for (int i = 0; i < 4; ++i) {
        paths[i] = file(QStringLiteral("gc%1.key").arg(i));
        // The digit makes the names differ, gc0 to gc3, so the objects of one key can be counted
        // apart from those of the others.
        ASSERT_TRUE(s_storage->GenerateNewKey(paths[i].constData(), nullptr, false, QByteArray("gc").append('0' + i)));
        labels[i] = reference(paths[i]).label;
    }
    const QFileInfo info[4] = {QFileInfo(QString::fromLocal8Bit(paths[0])), QFileInfo(QString::fromLocal8Bit(paths[1])),
                               QFileInfo(QString::fromLocal8Bit(paths[2])), QFileInfo(QString::fromLocal8Bit(paths[3]))};

    // Nothing is destroyed while a listed file cannot be read, nor for an empty list.
    const QFileInfo missing(QString::fromLocal8Bit(file(QStringLiteral("missing.key"))));
    LogCapture log;
    // The first entry is readable and the second is not, so one bad entry has to stop the whole
    // run. Otherwise the objects of the unreadable key would look unreferenced and be destroyed.
    EXPECT_FALSE(s_storage->CollectGarbage({info[0], missing}));
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] Failed to read private key from file: %1")
                                 .arg(missing.absoluteFilePath())));
    // With an empty list every object would count as unreferenced, so the call refuses instead of
    // clearing the token.
    EXPECT_FALSE(s_storage->CollectGarbage({}));
    for (const QByteArray& label : labels)
        EXPECT_EQ(objectsWithLabel(label), 2);

    // Key 3's objects go away behind the storage's back: its file is an orphan. Key 2's
    // file is not listed: its objects are unreferenced.
    ASSERT_TRUE(CPkcs11Helper::DeleteObjects(reference(paths[3]).id, true));
    // Counted after key 3's objects were deleted, so they play no part in the comparison with this
    // number below.
    const int before = tokenObjects().size();
    log.clear();
    ASSERT_TRUE(s_storage->CollectGarbage({info[0], info[1], info[3]}));
    EXPECT_EQ(objectsWithLabel(labels[0]), 2);
    EXPECT_EQ(objectsWithLabel(labels[1]), 2);
    EXPECT_EQ(objectsWithLabel(labels[2]), 0);
    // Once for each of the pair's two listed objects.
    EXPECT_EQ(log.lines().count(QStringLiteral("will delete object %1").arg(QString::fromLatin1(labels[2]))), 2);
    // Asks the file system again by path, because a QFileInfo may answer from what it cached
    // earlier.
    EXPECT_TRUE(QFile::exists(info[0].absoluteFilePath()));
    EXPECT_TRUE(QFile::exists(info[1].absoluteFilePath()));
    // Key 2's objects are gone but its file stays: collection removes files from the list it was
    // given, and this one was not on it.
    EXPECT_TRUE(QFile::exists(info[2].absoluteFilePath()));
    EXPECT_FALSE(QFile::exists(info[3].absoluteFilePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("collect orphan file %1").arg(info[3].absoluteFilePath())));
    // Objects of other, unlisted keys went as well; the listed ones stayed.
    EXPECT_LE(tokenObjects().size(), before - 2);

    // Deleting a key destroys both its objects and removes its file.
    s_storage->DeleteKeyAndDestroyObjects(paths[1].constData());
    EXPECT_EQ(objectsWithLabel(labels[1]), 0);
    EXPECT_FALSE(QFile::exists(info[1].absoluteFilePath()));
}

} // namespace
