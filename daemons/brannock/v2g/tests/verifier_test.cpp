// The vehicle chain check: decoding, chain of trust against the station's root store (any of
// its roots, validity errors failing as openssl verify fails them), and the leaf's checks.
#include "TestPki.h"

#include "v2g/certs/PLACertVerifier.h"

#include "halvard/VEnvironment.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace v2gtest;
using stationtest::LogCapture;

namespace {

// Shared fixture. The four CA certificates are made once for the suite, while the scratch root,
// trust store and verifier belong to each test. A test may therefore alter or delete the store
// without affecting the next one, but must leave the static certificates unchanged.
class VerifierTest : public ::testing::Test
{
protected:
    // The roots come first because each sub-CA is issued by dereferencing one of them: s_sub hangs
    // under the first root, s_sub2 under the second.
    static void SetUpTestSuite()
    {
        s_root1 = new Certificate(makeRoot(QStringLiteral("/CN=V2G Root One/O=Grid/DC=V2G")));
        s_root2 = new Certificate(makeRoot(QStringLiteral("/CN=V2G Root Two/O=Grid")));
        s_sub = new Certificate(makeSubCa(QStringLiteral("/CN=MO Sub/O=Mobility"), *s_root1));
        s_sub2 = new Certificate(makeSubCa(QStringLiteral("/CN=MO Sub Two/O=Mobility"), *s_root2));
    }
    static void TearDownTestSuite()
    {
        delete s_root1;
        delete s_root2;
        delete s_sub;
        delete s_sub2;
    }
    // Puts both roots into one store file, so that tests can tell a verifier that searches all
    // anchors from one that reads only the first.
    void SetUp() override
    {
        root.makeDir(QStringLiteral("/media/persistence/secrets/V2GPE/rootcert"));
        root.writeFile(QStringLiteral("/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem"),
                       pemChain({*s_root1, *s_root2}));
    }

    // Runs the verifier over DER entries.
    bool verify(const QList<QByteArray>& ders, bool verifyChain = true)
    {
        // The entries hold raw pointers into the buffers of ders and own nothing, so they are
        // usable only as long as the caller's list lives; for a braced temporary that ends with
        // the calling statement. The casts limit an entry to 65535 bytes and the list to 255
        // entries.
        entries.clear();
        for (const QByteArray& der : ders)
            entries.push_back({reinterpret_cast<const uint8_t*>(der.constData()), uint16_t(der.size())});
        // Tests run several chains through the same verifier, so it is reset before each init.
        // Entry 0 is the leaf and the issuing CAs follow it.
        verifier.reset();
        return verifier.init(entries.data(), uint8_t(entries.size()), verifyChain);
    }
    // openssl verify with the same store and chain.
    int judge(const Certificate& leaf, const QList<Certificate>& subs)
    {
        root.writeFile(QStringLiteral("/judge-leaf.pem"), leaf.pem());
        // Written even when there are no sub-CAs, but then left empty and not passed on: the
        // -untrusted option is added only for a non-empty list.
        root.writeFile(QStringLiteral("/judge-untrusted.pem"), subs.isEmpty() ? QByteArray() : pemChain(subs));
        // Used as it stands, whereas the judge files go through root.file(). It names the same
        // store the verifier reads, so both judgements rest on the same anchors.
        QStringList args{QStringLiteral("verify"), QStringLiteral("-CAfile"), PLACertVerifier::trustStorePath()};
        if (!subs.isEmpty())
            args << QStringLiteral("-untrusted") << root.file(QStringLiteral("/judge-untrusted.pem"));
        args << root.file(QStringLiteral("/judge-leaf.pem"));
        // The exit status of openssl; callers treat 0 as a verified chain and anything else as a
        // refusal.
        return run(QStringLiteral("openssl"), args);
    }

    // Declared ahead of the verifier, so it is constructed earlier and destroyed later.
    stationtest::ScratchRoot root;
    PLACertVerifier verifier;
    std::vector<SccCertType> entries;
    static Certificate* s_root1;
    static Certificate* s_root2;
    static Certificate* s_sub;
    static Certificate* s_sub2;
};

Certificate* VerifierTest::s_root1 = nullptr;
Certificate* VerifierTest::s_root2 = nullptr;
Certificate* VerifierTest::s_sub = nullptr;
Certificate* VerifierTest::s_sub2 = nullptr;

// Compares three opinions on every chain: the expected value in the table, the openssl command and
// the verifier. Checking openssl against the table too shows that the expectation itself is right.
TEST_F(VerifierTest, ChainsAreJudgedAsOpensslVerifyJudgesThem)
{
    const Certificate good = makeContractLeaf(QStringLiteral("/CN=EMAID1/O=Mobility/OU=Contracts/DC=MO"), *s_sub);
    // Same issuer as the good leaf; the -2 argument is what sets it apart and gets it refused.
    const Certificate expired = makeContractLeaf(QStringLiteral("/CN=EMAID2/O=Mobility"), *s_sub, -2);
    const Certificate underSecond = makeContractLeaf(QStringLiteral("/CN=EMAID3/O=Mobility"), *s_sub2);
    const Certificate direct = makeContractLeaf(QStringLiteral("/CN=EMAID4/O=Mobility"), *s_root1);
    // The foreign root exists only as a temporary issuer. It is neither in the store nor passed as
    // a sub-CA, so no path leads to an anchor.
    const Certificate stranger = makeContractLeaf(QStringLiteral("/CN=EMAID5/O=Mobility"),
                                                  makeRoot(QStringLiteral("/CN=Foreign/O=X")));
    struct Case
    {
        const char* name;
        // A reference to one of the leaves above, which must outlive the table.
        const Certificate& leaf;
        QList<Certificate> subs;
        bool trusted;
    } cases[] = {
        {"leaf under sub-CA of the first root", good, {*s_sub}, true},
        {"expired leaf", expired, {*s_sub}, false},
        {"chain under the second root", underSecond, {*s_sub2}, true},
        {"leaf issued by the anchor", direct, {}, true},
        {"foreign root", stranger, {}, false},
    };
    for (const Case& c : cases) {
        QList<QByteArray> ders{c.leaf.der()};
        for (const Certificate& sub : c.subs)
            ders << sub.der();
        // Success here means that the input was decoded, not that the chain is trusted: the
        // expired and foreign leaves get through as well.
        ASSERT_TRUE(verify(ders)) << c.name;
        EXPECT_EQ(judge(c.leaf, c.subs) == 0, c.trusted) << c.name;
        // The flag is the inverse of trusted. For the foreign root openssl exits non-zero, trusted
        // is false and the flag must be true.
        EXPECT_EQ(verifier.chainVerificationFailed(), !c.trusted) << c.name;
        // Accepted whatever the chain check found.
        EXPECT_TRUE(verifier.isValid()) << c.name;
    }
}

TEST_F(VerifierTest, GoodLeafPassesEveryCheckAndKeepsItsNames)
{
    const Certificate leaf = makeContractLeaf(QStringLiteral("/CN=EMAID1/O=Mobility/OU=Contracts/DC=MO"), *s_sub);
    LogCapture log;
    ASSERT_TRUE(verify({leaf.der(), s_sub->der()}));
    EXPECT_EQ(verifier.keyUsageResult(), 0);
    EXPECT_EQ(verifier.basicConstraintsResult(), 0);
    EXPECT_EQ(verifier.subjectNamesMissing(), 0);
    // The issuer "MO Sub" carries only CN and O, so a missing OU or DC does not count against an
    // issuer.
    EXPECT_EQ(verifier.issuerNamesMissing(), 0);
    EXPECT_EQ(verifier.subjectCN(), "EMAID1");
    EXPECT_EQ(verifier.subjectOU(), "Contracts");
    EXPECT_EQ(verifier.subjectDC(), "MO");
    EXPECT_EQ(verifier.issuerCN(), "MO Sub");
    EXPECT_EQ(verifier.issuerO(), "Mobility");
    EXPECT_FALSE(verifier.signature().empty());
    EXPECT_EQ(verifier.leafPem().toLatin1(), leaf.pem());
    // Leaf first, then the sub-CA, joined with nothing between the PEM blocks.
    EXPECT_EQ(verifier.chainPem().toLatin1(), leaf.pem() + s_sub->pem());
    EXPECT_FALSE(log.contains(QStringLiteral("considered valid anyway")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PLACertVerifier] Begin Certificate Stack:")));
}

// Each row breaks the leaf's extensions in one way and expects a numeric code plus its warning,
// while the leaf stays valid.
TEST_F(VerifierTest, LeafFindingsAreCodedAndAcceptedAnyway)
{
    struct Case
    {
        // A null string here or in basicConstraints leaves that extension out of the certificate
        // altogether.
        const char* keyUsage;
        const char* basicConstraints;
        // The first finding in checking order wins. "critical,nonRepudiation" lacks
        // digitalSignature, keyEncipherment and keyAgreement, yet yields 3 for digitalSignature.
        // Likewise the dataEncipherment row also lacks keyAgreement but yields 7, not 8.
        // Reordering the checks changes these codes.
        int keyUsageResult;
        // 1 for an absent extension, 2 for one not marked critical, 3 for CA:TRUE with or without
        // a pathlen.
        int basicConstraintsResult;
        const char* text;
    } cases[] = {
        {nullptr, "critical,CA:FALSE", 1, 0, "keyUsage extension is not present in certificate!"},
        {"digitalSignature,nonRepudiation,keyEncipherment,keyAgreement", "critical,CA:FALSE", 2, 0,
         "keyUsageExtension:critical is not set!"},
        {"critical,nonRepudiation", "critical,CA:FALSE", 3, 0, "keyUsage:digitalSignature is not 1!"},
        {"critical,digitalSignature,keyAgreement", "critical,CA:FALSE", 4, 0, "keyUsage:nonRepudiation is not 1!"},
        {"critical,digitalSignature,nonRepudiation,keyAgreement", "critical,CA:FALSE", 6, 0,
         "keyUsage:keyEncipherment is not 1!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment", "critical,CA:FALSE", 7, 0,
         "keyUsage:dataEncipherment is set!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment", "critical,CA:FALSE", 8, 0,
         "keyUsage:keyAgreement is not 1!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement,keyCertSign", "critical,CA:FALSE", 9, 0,
         "keyUsage:keyCertSign is set!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement,cRLSign", "critical,CA:FALSE", 10, 0,
         "keyUsage:cRLSign is set!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement,encipherOnly", "critical,CA:FALSE", 11,
         0, "keyUsage:encipherOnly is set!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement,decipherOnly", "critical,CA:FALSE", 12,
         0, "keyUsage:decipherOnly is set!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement", nullptr, 0, 1,
         "BasicConstraints extension is not present in certificate!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement", "CA:FALSE", 0, 2,
         "BasicConstraints:Critical is not set!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement", "critical,CA:TRUE", 0, 3,
         "BasicConstraints:CA is not set to FALSE!"},
        {"critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement", "critical,CA:TRUE,pathlen:0", 0, 3,
         "BasicConstraints:CA is not set to FALSE!"},
    };
    for (const Case& c : cases) {
        CertificateOrder order{QStringLiteral("/CN=EMAID/O=Mobility"), {}, -1, 365};
        if (c.keyUsage)
            order.extensions.append(qMakePair(QByteArray("keyUsage"), QByteArray(c.keyUsage)));
        if (c.basicConstraints)
            order.extensions.append(qMakePair(QByteArray("basicConstraints"), QByteArray(c.basicConstraints)));
        const Certificate leaf = makeCertificate(order, s_sub);
        // A new capture per row, so that a warning logged for an earlier row cannot satisfy this
        // one.
        LogCapture log;
        // The chain check is switched off to leave the extensions as the only thing under test.
        ASSERT_TRUE(verify({leaf.der(), s_sub->der()}, false)) << c.text;
        EXPECT_EQ(verifier.keyUsageResult(), c.keyUsageResult) << c.text;
        EXPECT_EQ(verifier.basicConstraintsResult(), c.basicConstraintsResult) << c.text;
        EXPECT_TRUE(log.contains(QString::fromLatin1("[PLACertVerifier] WARNING: ") + QLatin1String(c.text))) << c.text;
        EXPECT_TRUE(log.contains(QStringLiteral("considered valid anyway"))) << c.text;
        EXPECT_TRUE(verifier.isValid()) << c.text;
    }
}

TEST_F(VerifierTest, MissingNamesAndSkippedChainAreReported)
{
    const Certificate leaf = makeCertificate(
        {QStringLiteral("/CN=OnlyCN"),
         {{"basicConstraints", "critical,CA:FALSE"},
          {"keyUsage", "critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement"}}},
        s_sub);
    LogCapture log;
    ASSERT_TRUE(verify({leaf.der()}, false));
    // The subject lacks O, OU and DC, yet the result is 1, so it is not a tally of those three.
    EXPECT_EQ(verifier.subjectNamesMissing(), 1);
    EXPECT_EQ(verifier.issuerNamesMissing(), 0);
    // A skipped check counts as not failed, even though the sub-CA was not supplied.
    EXPECT_FALSE(verifier.chainVerificationFailed());
    EXPECT_TRUE(log.contains(QStringLiteral("[PLACertVerifier] Skipped chain verification of EV's Leaf Certificate")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[PLACertVerifier] According to requirement ISO-001 this is normal - chain considered valid")));
}

TEST_F(VerifierTest, UndecodableEntriesAndEmptyInput)
{
    const Certificate leaf = makeContractLeaf(QStringLiteral("/CN=EMAID1/O=Mobility"), *s_sub);
    {
        LogCapture log;
        // The bad entry is at index 1, behind a sound leaf. Init still succeeds and the leaf stays
        // valid, but no chain PEM is built and the chain counts as failed.
        ASSERT_TRUE(verify({leaf.der(), QByteArray("\x30\x03\x02\x01\x01", 5)}));
        EXPECT_TRUE(log.contains(QStringLiteral("[PLACertVerifier] X509 Null for chain cert[ 1 ]")));
        EXPECT_TRUE(log.contains(QStringLiteral("[PLACertVerifier] Could not build chain for later usage")));
        EXPECT_TRUE(log.contains(QStringLiteral("Failed to setup certificates required for the validation process")));
        EXPECT_TRUE(verifier.chainPem().isEmpty());
        EXPECT_TRUE(verifier.chainVerificationFailed());
        EXPECT_TRUE(verifier.isValid());
    }
    {
        LogCapture log;
        QByteArray truncated = leaf.der();
        // Cuts a copy, leaving the leaf itself whole. With entry 0 undecodable, init fails
        // outright, unlike the case above.
        truncated.chop(10);
        EXPECT_FALSE(verify({truncated, s_sub->der()}));
        EXPECT_TRUE(log.contains(QStringLiteral("Certificate could not be decoded correctly (DER->PEM)")));
        EXPECT_FALSE(verifier.isValid());
        EXPECT_FALSE(verifier.isInitialized());
        EXPECT_TRUE(verifier.chainVerificationFailed());
        // The same code as for an absent keyUsage extension, so after a failed init the result
        // does not read as a pass.
        EXPECT_EQ(verifier.keyUsageResult(), 1);
    }
    LogCapture log;
    // Calls init directly to cover both forms of empty input: a null pointer, and a valid pointer
    // with a count of zero.
    EXPECT_FALSE(verifier.init(nullptr, 0, true));
    SccCertType one{nullptr, 0};
    EXPECT_FALSE(verifier.init(&one, 0, true));
    EXPECT_TRUE(log.contains(QStringLiteral("[PLACertVerifier] Could not init CertVerifier - cert not valid")));
    EXPECT_FALSE(verifier.isInitialized());
}

TEST_F(VerifierTest, MissingTrustStoreLeavesTheChainFailed)
{
    // Removes the store that SetUp has just written. The chain below would be trusted with it in
    // place, so the failure comes from the missing file alone, and init still returns true.
    QFile::remove(PLACertVerifier::trustStorePath());
    const Certificate leaf = makeContractLeaf(QStringLiteral("/CN=EMAID1/O=Mobility"), *s_sub);
    LogCapture log;
    ASSERT_TRUE(verify({leaf.der(), s_sub->der()}));
    EXPECT_TRUE(log.contains(QStringLiteral("[PLACertVerifier] ERROR: Root CA for EV's certificate verification not found!")));
    EXPECT_TRUE(verifier.chainVerificationFailed());
}

} // namespace
