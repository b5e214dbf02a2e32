// Certificates, key references, root stores and signing requests on a SoftHSM token.
#include "CertsFixture.h"

#include "certs/CertificateHelper.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/CPkcs11Helper.h"
#include "keysmith/CPkcs11Key.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"
#include "types/ican/CertificateTypes.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace iCan::CertificateTypes;
using certstest::CertsStation;

namespace {

// One member per type, with %1 standing for the name given to the request. Locality is a number on
// purpose of the backend case: the request must still succeed with a member that is not a string.
// There is no entry for CERTTYPE_OCPP20, which getCommonName() is tested with.
const char* const kConfig = R"({
  "backend-": {"CommonName": "SN-%1", "Country": "DE", "Organization": "Test Org",
               "DomainComponents": ["station", "test"], "Locality": 5},
  "ocpp-": {"CommonName": "OCPP-%1", "Country": "DE"},
  "v2g-": {"CommonName": "V2G-%1", "Country": "DE"}
})";

// All tests share one station, and with it one token and one CA, while each gets a helper of its
// own. SetUp clears files but not token objects, so keys pile up on the token across tests; checks
// therefore count the objects of one id and not the total.
class CertificateHelperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_station = new CertsStation();
        // The hashes are computed as in the daemon: by a short run of its program.
        CertificateHelper::setRootHashProgram(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
    }
    static void TearDownTestSuite()
    {
        // The helper of the last test is already destroyed here, as gtest destroys a test's
        // fixture object before it tears the suite down. The helper holds a reference to the
        // station's storage.
        delete s_station;
        s_station = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test's body.
        ASSERT_TRUE(s_station->token.ok());
        // Every test starts from an empty store and a fresh configuration.
        for (const QString& dir : QDir(st().file(QStringLiteral("/media/persistence/secrets")))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (dir != QLatin1String("pkcs11"))  // the token's PIN stays
                QDir(st().file(QStringLiteral("/media/persistence/secrets/") + dir)).removeRecursively();
        // The whole folder goes, so a test that needs it before the helper has made it must create
        // it.
        QDir(st().file(QStringLiteral("/media/persistence/tempkeypath"))).removeRecursively();
        // Without this marker initPrivateKey() makes no key; tests that need a current key write
        // it first.
        QFile::remove(st().file(QStringLiteral("/media/persistence/firstboot")));
        // Lets a test take the absence of the log as proof that it deleted nothing through the key
        // tool.
        QFile::remove(st().toolLog);
        for (const QString& csr : QDir(st().file(QStringLiteral("/tmp"))).entryList({QStringLiteral("uds_*")}))
            QFile::remove(st().file(QStringLiteral("/tmp/") + csr));
        st().write(configPath(), kConfig);
        helper.reset(new CertificateHelper(*st().storage, configPath()));
        CertificateHelper::Timings fast;
        // Retries of the consistency check follow after 5 ms instead of 2000. Both collection
        // delays are set to a minute, so that no collection removes token objects while a test
        // counts them; a deletion seen in a test then comes from the store itself.
        fast.consistencySleepMs = 5;
        fast.collectAfterStoreMs = 60000;
        fast.collectAfterKeyFailureMs = 60000;
        helper->setTimings(fast);
    }
    static CertsStation& st() { return *s_station; }
    static QString configPath() { return st().file(QStringLiteral("/etc/config/branding/CertificateSigningRequestInput.json")); }
    static QString path(const char* stationPath) { return st().file(QString::fromLatin1(stationPath)); }
    static QByteArray read(const char* stationPath) { return CertsStation::read(path(stationPath)); }
    // Lists private and public objects separately, so a complete key pair appears as two entries
    // with the same id.
    static QList<keysmith::CPkcs11Key> tokenKeys()
    {
        QList<keysmith::CPkcs11Key> keys;
        keysmith::CPkcs11Helper::GetAllKeyObjects(keys);
        return keys;
    }
    // Takes the id out of a key reference file. A missing file or one that does not parse gives an
    // empty id, so a non-empty result shows more than that the file exists.
    static QByteArray keyId(const char* stationPath)
    {
        keysmith::CPkcs11Key key;
        CByteArray text;
        const QByteArray bytes = read(stationPath);
        text.Append(bytes.constData(), unsigned(bytes.size()));
        return keysmith::CPkcs11Key::LoadFromJSON(text, key) ? key.id : QByteArray();
    }
    // A complete pair counts 2, and 0 means that both halves are gone.
    static int objectsWithId(const QByteArray& id)
    {
        int n = 0;
        for (const keysmith::CPkcs11Key& key : tokenKeys())
            n += key.id == id ? 1 : 0;
        return n;
    }
    // The request's subject as openssl verifies it, or the failure.
    static QByteArray verifiedSubject(const QString& csr)
    {
        // The same file is rewritten at each call; the request passes through disk because openssl
        // reads it with -in.
        const QString file = st().tmp.path() + QStringLiteral("/verify.csr");
        st().write(file, csr.toUtf8());
        return st().openssl({QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"),
                             QStringLiteral("-subject"), QStringLiteral("-in"), file});
    }

    static CertsStation* s_station;
    // Made anew in SetUp with the fast timings; a test may replace those through setTimings().
    std::unique_ptr<CertificateHelper> helper;
};

CertsStation* CertificateHelperTest::s_station = nullptr;

// Checks the mapping from type to files by planting distinct text in each file and reading it
// back, then checks that types without files are refused by all readers and both store methods.
TEST_F(CertificateHelperTest, ReadsEachTypesFilesAndRefusesOthers)
{
    struct Case
    {
        QString type;
        const char* leaf;
        const char* store;
    };
    // The folders and names do not follow one pattern: both V2G types use the same file names in
    // different folders, and the store of CERTTYPE_V2GPE20 lies beside its leaf instead of in a
    // rootcert folder.
    const Case cases[] = {
        {CERTTYPE_V2GPE, "/media/persistence/secrets/V2GPE/v2g_x509.encr", "/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem"},
        {CERTTYPE_V2GPUB, "/media/persistence/secrets/V2GPUB/v2g_x509.encr", "/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem"},
        {CERTTYPE_BACKEND, "/media/persistence/secrets/backend/backend_x509.encr", "/media/persistence/secrets/backend/rootcert/x509_ca_store.pem"},
        {CERTTYPE_OCPP, "/media/persistence/secrets/ocpp/ocpp_x509.encr", "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem"},
        {CERTTYPE_OCPP20, "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr", "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem"},
        {CERTTYPE_V2GPE20, "/media/persistence/secrets/V2G20/v2g20pe_x509.encr", "/media/persistence/secrets/V2G20/v2g20_ca_store.pem"},
    };
    for (const Case& c : cases) {
        // Text after a NUL is not part of the PEM.
        st().write(path(c.leaf), QByteArray("LEAF ") + c.type.toLatin1() + QByteArray("\0tail", 5));
        st().write(path(c.store), "ROOT " + c.type.toUtf8());
        // The file holds "LEAF ", the type, a NUL and "tail"; for the OCPP type the expected text
        // is "LEAF ocpp-". The explicit length of 5 in the write above is needed, since a plain C
        // string would end at its leading NUL.
        EXPECT_EQ(helper->readLeafCertificate(c.type), QStringLiteral("LEAF ") + c.type) << c.type.toStdString();
        EXPECT_EQ(helper->readRootCertificate(c.type), QStringLiteral("ROOT ") + c.type) << c.type.toStdString();
        // CERTTYPE_V2GPE20 is the exception: its leaf can be read through readLeafCertificate(),
        // yet x509PublicCertificate() gives nothing for it.
        EXPECT_EQ(helper->x509PublicCertificate(c.type).isEmpty(), c.type == CERTTYPE_V2GPE20) << c.type.toStdString();
    }
    // Capturing starts after the valid types, so the lines matched below come from the refusals.
    stationtest::LogCapture log;
    // CERTTYPE_V2GPUB20 is a declared type but has no files here, and must be treated like a name
    // that is no type at all.
    for (const QString& other : {CERTTYPE_V2GPUB20, QStringLiteral("bogus-")}) {
        EXPECT_TRUE(helper->readLeafCertificate(other).isEmpty());
        EXPECT_TRUE(helper->readRootCertificate(other).isEmpty());
        EXPECT_TRUE(helper->x509PublicCertificate(other).isEmpty());
        EXPECT_FALSE(helper->storeRootCertificate(other, QStringLiteral("x")));
        EXPECT_FALSE(helper->x509StoreCertificate(other, QStringLiteral("x")));
    }
    // Each warning starts with its function's signature as written in the source.
    for (const char* line : {"QString CertificateHelper::x509PublicCertificate(const QString&) const unknown type.",
                             "bool CertificateHelper::x509StoreCertificate(const QString&, const QString&) unknown type."})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown certificate type: bogus-")));
    // This type's root store can be read but not written through the helper; the text planted
    // above must survive the attempt.
    EXPECT_FALSE(helper->storeRootCertificate(CERTTYPE_V2GPE20, QStringLiteral("x")));
    EXPECT_EQ(helper->readRootCertificate(CERTTYPE_V2GPE20), QStringLiteral("ROOT v2g-pe-20-"));
    QFile::remove(path("/media/persistence/secrets/ocpp/ocpp_x509.encr"));
    // A known type with no file also reads as empty. The log line is what tells this case from an
    // unknown type.
    EXPECT_TRUE(helper->readLeafCertificate(CERTTYPE_OCPP).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to open leaf certificate:")));
}

// Needs the references of CERTTYPE_V2GPE, CERTTYPE_BACKEND and CERTTYPE_OCPP together; two of them
// are not enough. An empty JSON object is accepted, so the answer does not prove that a usable key
// is on the token.
TEST_F(CertificateHelperTest, PrivateKeyAvailableOnlyWithTheThreeReferences)
{
    for (const QString& type : {CERTTYPE_V2GPE, CERTTYPE_BACKEND})
        st().write(CertificateHelper::filesOf(type).key, "{}");
    EXPECT_FALSE(helper->isPrivateKeyAvailable());
    st().write(CertificateHelper::filesOf(CERTTYPE_OCPP).key, "{}");
    EXPECT_TRUE(helper->isPrivateKeyAvailable());
}

// Covers both reasons for initPrivateKey() to return false: the first boot marker is missing, or
// the type already has a key. False therefore means that no key was made, not necessarily that
// something failed.
TEST_F(CertificateHelperTest, KeysAreMadeAtStartOnlyAfterTheFirstBoot)
{
    EXPECT_FALSE(helper->initPrivateKey(CERTTYPE_OCPP));
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/secrets/ocpp/ocpp_privatekey.encr")));
    st().write(path("/media/persistence/firstboot"), "");
    helper->onLateInit();
    // Reads the id from the reference instead of testing for the file, so an empty or broken
    // reference fails too.
    for (const char* key : {"/media/persistence/secrets/backend/backend_privatekey.encr",
                            "/media/persistence/secrets/V2GPE/v2g_privatekey.encr",
                            "/media/persistence/secrets/ocpp/ocpp_privatekey.encr",
                            "/media/persistence/secrets/ocpp-20/ocpp_20_privatekey.encr"})
        EXPECT_FALSE(keyId(key).isEmpty()) << key;
    // The start makes no key for CERTTYPE_V2GPUB, although that type has a key path.
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/secrets/V2GPUB/v2g_privatekey.encr")));
    const QByteArray before = read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");
    EXPECT_FALSE(helper->initPrivateKey(CERTTYPE_OCPP));  // exists: kept
    // Equal bytes show that the reference was not replaced by one to a newer key.
    EXPECT_EQ(read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr"), before);
}

// Follows a request with a new key: the key reference goes to the exchange folder, the request
// goes to a file and to csr(), and a second request finds that reference and keeps using it until
// a certificate is stored.
TEST_F(CertificateHelperTest, RequestCarriesTheConfiguredSubjectAndReusesTheKeyUnderExchange)
{
    QSignalSpy changed(helper.get(), &CertificateHelper::csrChanged);
    const QString csr = helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_BACKEND, true);
    ASSERT_TRUE(csr.startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----"))) << csr.toStdString();
    const QByteArray subject = verifiedSubject(csr);
    // The configured "SN-%1" with the name ABC gives SN-ABC.
    EXPECT_TRUE(subject.contains("CN = SN-ABC")) << subject.constData();
    EXPECT_TRUE(subject.contains("O = Test Org")) << subject.constData();
    EXPECT_EQ(CertsStation::read(path("/tmp/uds_backend_csr_ABC.pem")), csr.toUtf8());
    EXPECT_EQ(helper->csr(), csr);
    // The new key is kept apart from the installed one; the reference under secrets is left alone
    // until the matching certificate arrives.
    const QByteArray key = read("/media/persistence/tempkeypath/backend_privatekey.encr");
    ASSERT_FALSE(key.isEmpty());

    stationtest::LogCapture log;
    const QString again = helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_BACKEND, true);
    EXPECT_TRUE(log.contains(QStringLiteral("reuse temporary private key.")));
    // The unchanged reference confirms what the log line says: without the reuse, a certificate
    // for the first request would no longer match the key under exchange.
    EXPECT_EQ(read("/media/persistence/tempkeypath/backend_privatekey.encr"), key);
    EXPECT_FALSE(again.isEmpty());
    // A request equal to the last one is announced again.
    EXPECT_EQ(changed.count(), 2);

    // No name: the subject and the file keep only what surrounds it.
    const QString unnamed = helper->generateCSR(QString(), CERTTYPE_BACKEND, true);
    ASSERT_TRUE(unnamed.startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----"))) << unnamed.toStdString();
    EXPECT_TRUE(verifiedSubject(unnamed).contains("CN = SN-")) << verifiedSubject(unnamed).constData();
    // The name is the last part of the file name, so an empty one leaves the trailing underscore.
    EXPECT_EQ(CertsStation::read(path("/tmp/uds_backend_csr_.pem")), unnamed.toUtf8());
}

// Separates the two failure texts: one for a configuration that is missing or has no member for
// the type, and a general one for everything that goes wrong after that.
TEST_F(CertificateHelperTest, RequestFailuresGiveTheirTexts)
{
    QFile::remove(configPath());
    QSignalSpy changed(helper.get(), &CertificateHelper::csrChanged);
    const QString missing = QStringLiteral("csr generation failed due to missing config file");
    EXPECT_EQ(helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_BACKEND, true), missing);
    // The failure text takes the place of the request and is announced in the same way, so a
    // listener on csrChanged must be ready to find a text that is no PEM.
    EXPECT_EQ(helper->csr(), missing);
    EXPECT_EQ(changed.count(), 1);
    // An array instead of an object, an object without members, and one with another type's member
    // all count as a missing configuration.
    for (const char* config : {"[1]", "{}", R"({"ocpp-": {"CommonName": "x"}})"}) {
        st().write(configPath(), config);
        EXPECT_EQ(helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_BACKEND, true), missing) << config;
    }
    st().write(configPath(), kConfig);
    // No key reference for the current key, a caller's name that would leave /tmp, a type
    // without files.
    const QString failed = QStringLiteral("csr generation failed");
    // With newPriv false the installed key is used, and this test has not created one.
    EXPECT_EQ(helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_OCPP, false), failed);
    // The name becomes part of a file name, so a slash or an embedded NUL is refused. The length
    // of 3 keeps the NUL inside the third name, which would otherwise be just "a".
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QString::fromLatin1("a\0b", 3)}) {
        EXPECT_EQ(helper->generateCSR(name, CERTTYPE_BACKEND, true), failed);
        // A refused name must not leave a key reference behind, or the next request would pick it
        // up as the key under exchange.
        EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/tempkeypath/backend_privatekey.encr")));
    }
    EXPECT_TRUE(QDir(path("/tmp")).entryList({QStringLiteral("uds_*")}).isEmpty());
    // The type's member is there but no object: an empty subject, refused, its new key gone.
    st().write(configPath(), R"({"backend-": "SN-%1"})");
    // A member of the wrong kind is not a missing one, so the general text is expected here.
    EXPECT_EQ(helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_BACKEND, true), failed);
    EXPECT_EQ(helper->csr(), failed);
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/tempkeypath/backend_privatekey.encr")));
    st().write(configPath(), kConfig);
    EXPECT_EQ(helper->getCommonName(QStringLiteral("K1"), CERTTYPE_OCPP), QStringLiteral("OCPP-K1"));
    // Without a configured CommonName the given name is returned as it is.
    EXPECT_EQ(helper->getCommonName(QStringLiteral("K1"), CERTTYPE_OCPP20), QStringLiteral("K1"));
}

// Walks through a full key exchange: a current key, a request with a new key, the CA's answer, and
// the store that swaps both files in and deletes the old pair from the token.
TEST_F(CertificateHelperTest, StoringTheAnswerMovesTheNewKeyInAndRetiresTheOldOne)
{
    st().write(path("/media/persistence/firstboot"), "");
    ASSERT_TRUE(helper->initPrivateKey(CERTTYPE_OCPP));
    // Taken before the store replaces the reference, since afterwards no file names the old key.
    const QByteArray oldId = keyId("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");
    ASSERT_EQ(objectsWithId(oldId), 2);
    const QString csr = helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_OCPP, true);
    const QByteArray newRef = read("/media/persistence/tempkeypath/ocpp_privatekey.encr");
    // The certificate carries the public key of the request, which is what lets the consistency
    // check pass against the key under exchange.
    const QByteArray cert = st().sign(csr.toUtf8(), QStringLiteral("ocpp"));
    ASSERT_TRUE(cert.startsWith("-----BEGIN CERTIFICATE-----")) << cert.constData();

    EXPECT_TRUE(helper->x509StoreCertificate(CERTTYPE_OCPP, QString::fromUtf8(cert)));
    EXPECT_EQ(read("/media/persistence/secrets/ocpp/ocpp_x509.encr"), cert);
    // The same bytes as before show that the reference was moved over and not written for some
    // other key.
    EXPECT_EQ(read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr"), newRef);
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/tempkeypath/ocpp_privatekey.encr")));
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/tempkeypath/ocpp_x509.encr")));
    EXPECT_EQ(helper->readLeafCertificate(CERTTYPE_OCPP), QString::fromUtf8(cert));
    // The delayed collection is a minute away, so the old pair was deleted by the store.
    EXPECT_EQ(objectsWithId(oldId), 0);
    // The tool got the PIN only through its environment.
    const QByteArray args = CertsStation::read(st().toolLog);
    // The wrapper logs the arguments as received, with the id in hex. The PIN appears there as the
    // name of a variable, because a command line can be read by other processes.
    EXPECT_TRUE(args.contains("--delete-object --id " + oldId.toHex() + " --type privkey --pin env:MURRIK_TOKEN_PIN"))
        << args.constData();
    EXPECT_TRUE(args.contains("--type pubkey")) << args.constData();
    EXPECT_FALSE(args.contains(st().token.pin()));
}

// With no earlier key there is nothing to retire. The failed load of the old reference is logged,
// but the store must still succeed and install both files.
TEST_F(CertificateHelperTest, FirstKeyUnderExchangeBecomesTheKeyWithoutDeletingAnything)
{
    const QString csr = helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_BACKEND, true);
    const QByteArray newRef = read("/media/persistence/tempkeypath/backend_privatekey.encr");
    ASSERT_FALSE(newRef.isEmpty());
    const QByteArray cert = st().sign(csr.toUtf8(), QStringLiteral("first"));
    stationtest::LogCapture log;
    EXPECT_TRUE(helper->x509StoreCertificate(CERTTYPE_BACKEND, QString::fromUtf8(cert)));
    EXPECT_EQ(read("/media/persistence/secrets/backend/backend_privatekey.encr"), newRef);
    EXPECT_EQ(read("/media/persistence/secrets/backend/backend_x509.encr"), cert);
    EXPECT_TRUE(log.contains(QStringLiteral("[CertificateHelper] Failed to load key from ")
                             + path("/media/persistence/secrets/backend/backend_privatekey.encr")))
        << log.dump().toStdString();
    // No log file means that the tool did not run, so the new pair cannot have been deleted in
    // place of an old one.
    EXPECT_FALSE(QFile::exists(st().toolLog));
    EXPECT_EQ(objectsWithId(keyId("/media/persistence/secrets/backend/backend_privatekey.encr")), 2);
}

// Installs a matching certificate first, so there is something to lose, then offers one for a key
// that is not on the token while an exchange is under way.
TEST_F(CertificateHelperTest, CertificateOfAnotherKeyIsRefusedAndLeavesTheStoreAsItWas)
{
    st().write(path("/media/persistence/firstboot"), "");
    ASSERT_TRUE(helper->initPrivateKey(CERTTYPE_OCPP));
    // With newPriv false the request is signed by the installed key, and the store below succeeds
    // without any key under exchange.
    const QString csr = helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_OCPP, false);
    const QByteArray good = st().sign(csr.toUtf8(), QStringLiteral("current"));
    ASSERT_TRUE(helper->x509StoreCertificate(CERTTYPE_OCPP, QString::fromUtf8(good)));
    const QByteArray keyRef = read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");

    // Opens an exchange, so that the refusal has a pending key reference to clean up.
    helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_OCPP, true);
    ASSERT_TRUE(QFileInfo::exists(path("/media/persistence/tempkeypath/ocpp_privatekey.encr")));
    stationtest::LogCapture log;
    EXPECT_FALSE(helper->x509StoreCertificate(CERTTYPE_OCPP, QString::fromUtf8(st().foreignCertificate(QStringLiteral("other")))));
    EXPECT_TRUE(log.contains(QStringLiteral("Initial key consistency check failed for ocpp- certificate")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("bool CertificateHelper::x509StoreCertificate(const QString&, const QString&) not consistent.")))
        << log.dump().toStdString();
    EXPECT_EQ(read("/media/persistence/secrets/ocpp/ocpp_x509.encr"), good);
    EXPECT_EQ(read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr"), keyRef);
    // The refusal ends the exchange as well: a later certificate for that request no longer finds
    // its key, and a new request is needed.
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/tempkeypath/ocpp_privatekey.encr")));
    // The token objects of the dropped key stay for now, with no reference to them; removing such
    // objects is the work of the collection.
    EXPECT_FALSE(QFile::exists(st().toolLog));  // no token object was deleted
}

// Lowers the file-size limit of this process, so that a write beyond it fails (EFBIG).
class FileSizeLimit
{
public:
    // The old limit is read first, because its hard value is passed on unchanged. Only the soft
    // limit drops, which an unprivileged process may raise again later. SIGXFSZ must be ignored
    // before the limit applies, as its default action ends the process instead of letting the
    // write fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse order: the limit is lifted before the signal gets its old handler back, so
    // no write can meet the low limit with the default action in force. While the object lives,
    // the limit holds for all files this process writes.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    // To be asserted by the test; if the limit were not in force, the large write would simply
    // succeed.
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

// Provokes two failures, a write that breaks off midway and a folder that cannot be used, and
// checks that the installed files keep their old content.
TEST_F(CertificateHelperTest, FailedWritesLeaveTheInstalledFilesAsTheyWere)
{
    const char* const store = "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem";
    st().write(path(store), "OLD ROOTS");
    stationtest::LogCapture log;
    {
        // The store to write has 65536 bytes against a limit of 4096, so the write starts but
        // cannot finish. The inner block restores the limit before the checks and the openssl runs
        // below.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(helper->storeRootCertificate(CERTTYPE_OCPP, QString(65536, QLatin1Char('R'))));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to write file:"))) << log.dump().toStdString();
    // The old text must be complete, neither cut short nor mixed with the new one, although part
    // of the new content could be written.
    EXPECT_EQ(read(store), QByteArray("OLD ROOTS"));

    // No place for the certificate under exchange: the type's own two lines, nothing installed.
    st().write(path("/media/persistence/firstboot"), "");
    ASSERT_TRUE(helper->initPrivateKey(CERTTYPE_OCPP));
    const QByteArray keyRef = read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");
    const QString csr = helper->generateCSR(QStringLiteral("ABC"), CERTTYPE_OCPP, false);
    const QByteArray cert = st().sign(csr.toUtf8(), QStringLiteral("current"));
    // The request above used the installed key, so nothing was put into the exchange folder and
    // its path is free for a plain file. No file can be opened beneath it then.
    st().write(path("/media/persistence/tempkeypath"), "a file, not a folder");
    stationtest::LogCapture storing;
    EXPECT_FALSE(helper->x509StoreCertificate(CERTTYPE_OCPP, QString::fromUtf8(cert)));
    EXPECT_TRUE(storing.contains(QStringLiteral("Failed to open temporary certificate file: ")));
    EXPECT_TRUE(storing.contains(QStringLiteral(
        "bool CertificateHelper::x509StoreCertificate(const QString&, const QString&) failed to open file.")))
        << storing.dump().toStdString();
    // The general line for a failed open must not appear next to the specific ones.
    EXPECT_FALSE(storing.contains(QStringLiteral("Failed to open:"))) << storing.dump().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("/media/persistence/secrets/ocpp/ocpp_x509.encr")));
    EXPECT_EQ(read("/media/persistence/secrets/ocpp/ocpp_privatekey.encr"), keyRef);
    // SetUp clears this path as a folder, which does nothing to a plain file; left here, it would
    // break the tests that follow.
    QFile::remove(path("/media/persistence/tempkeypath"));
}

// The two chains are laid out differently but end in the same CA, so both hashes must equal its
// fingerprint. The hash is that of the root, not of the leaf.
TEST_F(CertificateHelperTest, StartPublishesBothRootHashes)
{
    // As the local run lays it: the private chain's root in the leaf file, the mobility root
    // in its store.
    st().write(path("/media/persistence/secrets/V2GPE/v2g_x509.encr"),
               st().foreignCertificate(QStringLiteral("v2gpe")) + CertsStation::read(st().ca));
    st().write(path("/media/persistence/secrets/V2GPUB/v2g_x509.encr"), st().foreignCertificate(QStringLiteral("v2gpub")));
    st().write(path("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem"), CertsStation::read(st().ca));
    // The spies are connected before the start, as the signals are emitted during onLateInit().
    QSignalSpy mo(helper.get(), &CertificateHelper::v2gMOHashChanged);
    QSignalSpy pe(helper.get(), &CertificateHelper::v2gPeHashChanged);
    helper->onLateInit();
    EXPECT_EQ(pe.count(), 1);
    EXPECT_EQ(mo.count(), 1);
    EXPECT_EQ(helper->v2gHash(), st().caFingerprint());
    EXPECT_EQ(helper->v2gMOHash(), st().caFingerprint());

    // A read before the start hashes the files then; the start finds nothing changed.
    CertificateHelper early(*st().storage, configPath());
    // Connected before the first read, so the count of 0 covers both steps: computing a hash at a
    // read emits nothing, and the start then finds the same value.
    QSignalSpy earlyMo(&early, &CertificateHelper::v2gMOHashChanged);
    EXPECT_EQ(early.v2gMOHash(), st().caFingerprint());
    early.onLateInit();
    EXPECT_EQ(earlyMo.count(), 0);
}

// The run's hash is the one OpenSSL gives in this process, and the CA's fingerprint as the
// openssl tool prints it, for every way a chain is laid down.
TEST_F(CertificateHelperTest, RootHashOfARunAgreesWithOpenssl)
{
    const QByteArray ca = CertsStation::read(st().ca);
    // Signed directly by the CA, so the chain has two certificates and the issuer is the root
    // looked for.
    const QByteArray leaf = st().foreignCertificate(QStringLiteral("v2gpub"));
    const QString leafFile = path("/media/persistence/secrets/V2GPUB/v2g_x509.encr");
    const QString store = path("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem");
    struct Case
    {
        const char* name;
        QByteArray leaf;  // empty: no file
        QByteArray store;  // empty: no file
        // True puts the store's content into root.pem inside a folder at the store path, instead
        // of into a file at that path.
        bool storeIsFolder;
        bool hashed;
    };
    // A hash is expected where the chain can be followed to a self-signed root, whether that lies
    // behind the leaf, in the store, or is the leaf itself. A store that holds just the leaf does
    // not contain its issuer and gives none.
    const Case cases[] = {
        {"chain in the leaf file", leaf + ca, {}, false, true},
        {"root in the store file", leaf, ca, false, true},
        {"root in a store folder", leaf, ca, true, true},
        {"self-signed leaf", ca, {}, false, true},
        {"store without the issuer", leaf, leaf, false, false},
        {"no store", leaf, {}, false, false},
        {"leaf that is no certificate", "junk", ca, false, false},
        {"no leaf", {}, ca, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left a file or a folder at the store path. QFile::remove
        // clears the one and removeRecursively the other, so both are called.
        QFile::remove(leafFile);
        QFile::remove(store);
        QDir(store).removeRecursively();
        if (!c.leaf.isEmpty())
            ASSERT_TRUE(st().write(leafFile, c.leaf));
        if (!c.store.isEmpty())
            ASSERT_TRUE(st().write(c.storeIsFolder ? store + QStringLiteral("/root.pem") : store, c.store));
        stationtest::LogCapture log;
        // The helper is shared by all rows, so a row without a hash also shows that the value of
        // the row before is cleared.
        helper->updateV2gPkiChainHash(CERTTYPE_V2GPUB);
        QByteArray here;
        const bool hashedHere = CKeysmith::CalcROOTCertificateHash(QFile::encodeName(leafFile).constData(),
                                                                   QFile::encodeName(store).constData(), here, "SHA1",
                                                                   100, nullptr);
        // Three sources are compared: the row's expectation, the calculation in this process, and
        // the helper's value. The line on the fingerprint adds the openssl tool as a check that
        // does not depend on CKeysmith.
        EXPECT_EQ(hashedHere, c.hashed);
        EXPECT_EQ(helper->v2gMOHash(), hashedHere ? QString::fromLatin1(here.toBase64()) : QString());
        EXPECT_EQ(helper->v2gMOHash(), c.hashed ? st().caFingerprint() : QString());
        EXPECT_EQ(log.contains(QStringLiteral("Failed to calculate the privates chain hash.")), !c.hashed);
        // The helper falls back to hashing here when its run fails, and that would give the same
        // value. Without this check the test could pass with no successful run at all.
        EXPECT_FALSE(log.contains(QStringLiteral("root hash run failed")));
    }
}

// A program that cannot be started must cost no more than a log line: the hash is then computed in
// this process.
TEST_F(CertificateHelperTest, RootHashesAreComputedHereWhenTheRunFails)
{
    st().write(path("/media/persistence/secrets/V2GPE/v2g_x509.encr"),
               st().foreignCertificate(QStringLiteral("v2gpe")) + CertsStation::read(st().ca));
    stationtest::LogCapture log;
    CertificateHelper::setRootHashProgram(st().tmp.path() + QStringLiteral("/no-such-program"));
    helper->updateV2gPkiChainHash(CERTTYPE_V2GPE);
    // The program is a static setting shared by all helpers, so it is put back before the checks;
    // later tests rely on it.
    CertificateHelper::setRootHashProgram(stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
    EXPECT_EQ(helper->v2gHash(), st().caFingerprint());
    EXPECT_TRUE(log.contains(QStringLiteral("root hash run failed")));
}

// Storing the root of the mobility chain recomputes that chain's hash at once. The signal follows
// changes of the value, not calls, and the other chain's signal stays silent.
TEST_F(CertificateHelperTest, RootStoreOfTheMobilityChainPublishesItsFingerprint)
{
    const QByteArray leaf = st().foreignCertificate(QStringLiteral("v2gpub"));
    st().write(path("/media/persistence/secrets/V2GPUB/v2g_x509.encr"), leaf);
    // Writing this file creates the rootcert folder, which storeRootCertificate() needs to find:
    // the last check of this test shows it failing where the folder is missing.
    st().write(path("/media/persistence/secrets/V2GPUB/rootcert/.keep"), "");
    QSignalSpy mo(helper.get(), &CertificateHelper::v2gMOHashChanged);
    QSignalSpy pe(helper.get(), &CertificateHelper::v2gPeHashChanged);
    ASSERT_TRUE(helper->storeRootCertificate(CERTTYPE_V2GPUB, QString::fromLatin1(CertsStation::read(st().ca))));
    EXPECT_EQ(helper->v2gMOHash(), st().caFingerprint());
    EXPECT_EQ(mo.count(), 1);
    EXPECT_EQ(pe.count(), 0);
    // The same store again changes nothing.
    ASSERT_TRUE(helper->storeRootCertificate(CERTTYPE_V2GPUB, QString::fromLatin1(CertsStation::read(st().ca))));
    EXPECT_EQ(mo.count(), 1);
    // A store the leaf does not chain to: no hash.
    stationtest::LogCapture log;
    // The first 40 bytes hold the BEGIN line and a few characters, not a whole certificate. The
    // store still returns true, since it reports the write and not the content; the hash becomes
    // empty, which counts as the second change.
    ASSERT_TRUE(helper->storeRootCertificate(CERTTYPE_V2GPUB, QString::fromLatin1(leaf.left(40))));
    EXPECT_TRUE(helper->v2gMOHash().isEmpty());
    EXPECT_EQ(mo.count(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to calculate the privates chain hash.")));
    // A folder that cannot take the file: false.
    QDir(path("/media/persistence/secrets/ocpp")).removeRecursively();
    EXPECT_FALSE(helper->storeRootCertificate(CERTTYPE_OCPP, QStringLiteral("x")));
}

} // namespace

namespace {

// Sets up one pair without a reference and one with, then checks that the delayed collection
// removes the first and spares the second.
TEST_F(CertificateHelperTest, StoreIsFollowedByACollectionOfOrphanedTokenObjects)
{
    // A key whose reference file is gone leaves token objects nobody refers to.
    const QString stray = path("/media/persistence/tempkeypath/stray_privatekey.encr");
    // SetUp has removed this folder, and the storage is called here directly, without the helper.
    QDir().mkpath(path("/media/persistence/tempkeypath"));
    ASSERT_TRUE(st().storage->GenerateNewKey(QFile::encodeName(stray).constData(), nullptr, true, "stray-"));
    // The id must be read while the reference still exists; without the file nothing else ties the
    // test to these objects.
    const QByteArray strayId = keyId("/media/persistence/tempkeypath/stray_privatekey.encr");
    ASSERT_EQ(objectsWithId(strayId), 2);
    QFile::remove(stray);
    st().write(path("/media/persistence/firstboot"), "");
    ASSERT_TRUE(helper->initPrivateKey(CERTTYPE_OCPP));
    // The counterpart to the stray key: its reference stays in place, so its pair must outlive the
    // collection.
    const QByteArray kept = keyId("/media/persistence/secrets/ocpp/ocpp_privatekey.encr");

    // A fresh set of timings, so the fields not assigned here have their defaults and not the
    // values from SetUp.
    CertificateHelper::Timings soon;
    soon.consistencySleepMs = 5;
    soon.collectAfterStoreMs = 50;
    helper->setTimings(soon);
    // The text is no certificate, so the store is refused, and a collection must follow all the
    // same.
    EXPECT_FALSE(helper->x509StoreCertificate(CERTTYPE_OCPP, QStringLiteral("not a certificate")));
    EXPECT_EQ(objectsWithId(strayId), 2);  // not before the delay
    // Waits for the condition instead of a fixed time, as the collection begins 50 ms after the
    // store at the earliest and needs time of its own to delete the objects.
    EXPECT_TRUE(stationtest::waitFor([&] { return objectsWithId(strayId) == 0; }, 5000));
    EXPECT_EQ(objectsWithId(kept), 2);
}

} // namespace
