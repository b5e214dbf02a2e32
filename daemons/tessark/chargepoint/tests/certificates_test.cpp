// The certificate module over real files of an openssl test PKI: renewal periods from the
// brand, days left and due tests, fitness for installation, the additional root check, and
// the OCPP hash data compared with values python3-cryptography computes on its own.

#include "CertificatePki.h"

#include "certificates/CCertificatesManager.h"
#include "certificates/CertConfig.h"

#include "clients/branding/cBranding.h"
#include "libCommon/CTimeProvider.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace certtest;
using M = CCertificatesManager;

namespace {

// Brand with one switchable feature. The value is returned whatever feature is asked for, while
// checkFeature() admits the renewal periods alone, so code has to ask that first to see the
// feature as off.
class FixedBrand : public cBranding
{
public:
    FixedBrand(bool enabled, QString value) : m_enabled(enabled), m_value(std::move(value)) {}
    bool checkFeature(eFeatures feature) override { return feature == OCPP_CertRenewalPeriods && m_enabled; }
    QString getFeatureValue(eFeatures) override { return m_value; }

private:
    bool m_enabled;
    QString m_value;
};

// The renewal periods are static members of CertConfig and outlive a test. They are reset on both
// sides, so a test neither inherits changed periods nor leaves its own behind.
class Certificates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        pkiDir();
        CertConfig::SetDefaults();
    }
    void TearDown() override { CertConfig::SetDefaults(); }
    stationtest::LogCapture log;
};

} // namespace

// Feeds LoadFromBranding() a feature that is off, partial objects and unusable text, and checks
// the resulting periods together with the log line that explains them.
TEST_F(Certificates, RenewalPeriodsFromTheBrand)
{
    struct Case
    {
        const char* name;
        bool enabled;
        const char* value;
        // Expected days after loading. An absent key gives the default of 30, 180 or 180. A
        // present key counts even if it is no integer: the string "45" and 12.5 both become 0,
        // while -3 is taken as it stands.
        int pev2g, ocpp, pubv2g;
        const char* line;
    } cases[] = {
        {"feature off", false, "{\"OCPP\": 5}", 30, 180, 180, "Reason: OCPP_CertRenewalPeriods feature not enabled"},
        {"two keys", true, "{\"PEV2G\": 45, \"OCPP\": 90}", 45, 90, 180,
         "[CertConfig][OCPP] Configuration: - Source: Branding  - Configured days: 90  - Default days: 180  - Status: "
         "Modified"},
        {"default value", true, "{\"OCPP\": 180}", 30, 180, 180, "Default days: 180  - Status: Default"},
        {"absent key", true, "{\"OCPP\": 180}", 30, 180, 180,
         "[CertConfig][PUBV2G] Using default value: 180 days (no configuration found in branding)"},
        {"array", true, "[1, 2]", 30, 180, 180, "  - Error: Invalid JSON format"},
        {"empty text", true, "", 30, 180, 180, "  - Error: Invalid JSON format"},
        {"not integers", true, "{\"PEV2G\": \"45\", \"OCPP\": 12.5, \"PUBV2G\": -3}", 0, 0, -3,
         "Configured days: 0  - Default days: 30  - Status: Modified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 1 is no default, so a period that loading failed to write would show up as 1.
        CertConfig::PEV2G = CertConfig::OCPP = CertConfig::PUBV2G = 1;
        FixedBrand brand(c.enabled, QString::fromUtf8(c.value));
        CertConfig::LoadFromBranding(brand);
        EXPECT_EQ(CertConfig::PEV2G, c.pev2g);
        EXPECT_EQ(CertConfig::OCPP, c.ocpp);
        EXPECT_EQ(CertConfig::PUBV2G, c.pubv2g);
        // RenewalDays() goes by use number: 2 is V2G-PE, and 3, the second OCPP set, shares the
        // OCPP period. An unknown number such as 7 gives 180, even in the row that sets OCPP to
        // 90.
        EXPECT_EQ(CertConfig::RenewalDays(2), c.pev2g);
        EXPECT_EQ(CertConfig::RenewalDays(3), c.ocpp);
        EXPECT_EQ(CertConfig::RenewalDays(7), 180);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line)));
    }
}

// A certificate is due once the days left are no more than the period: 179 and 180 are due under
// 180, 181 is not. Without a readable certificate there is nothing to renew and the answer is no.
TEST_F(Certificates, DueWhenTheDaysLeftReachTheRenewalPeriodAndNeverWithoutAFile)
{
    struct Case
    {
        const char* name;
        const char* certificate; // empty: no file
        // Renewal period for the row. -1 becomes a huge number in the unsigned comparison, so even
        // 181 days left fall below it and the certificate is due.
        int ocppDays;
        // Needed beside the days, since an expired certificate and a missing file both give 0 days
        // and differ in this result alone.
        bool read;
        int daysLeft;
        bool due;
    } cases[] = {
        {"179 days under 180", "leaf_179", 180, true, 179, true},
        {"180 days under 180", "leaf_180", 180, true, 180, true},
        {"181 days under 180", "leaf_181", 180, true, 181, false},
        {"expired", "expired", 180, true, 0, true},
        {"negative period counts unsigned", "leaf_181", -1, true, 181, true},
        {"no file", "", 180, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertConfig::OCPP = c.ocppDays;
        place(kOcppCertificate, *c.certificate ? pem(QString::fromUtf8(c.certificate)) : QString());
        // Starts at a value no row expects, which shows that the days are written even when
        // reading fails.
        int days = -1;
        EXPECT_EQ(M::GetDaysLeft(M::GetCertificateFilePath(0), days), c.read);
        EXPECT_EQ(days, c.daysLeft);
        EXPECT_EQ(M::IsCsrNeeded(0), c.due);
    }
    // A file that exists but holds no certificate counts like a missing one.
    place(kOcppCertificate, QStringLiteral("no certificate at all"));
    EXPECT_FALSE(M::IsCsrNeeded(0));
    place(kOcppCertificate, QString());
    EXPECT_EQ(M::GetCertificateFilePath(3), station::qpath("/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr"));
    // An unknown use falls back to the path of the second OCPP set.
    EXPECT_EQ(M::GetCertificateFilePath(9), M::GetCertificateFilePath(3));
}

// The counterpart of the due test: a certificate is fit when its days left exceed the period, so
// one that is accepted is not due for renewal at once. 180 days fail for uses 0 and 1, while 179
// suffice for use 2 with its 30 days.
TEST_F(Certificates, FitForInstallationOnlyAboveTheRenewalPeriod)
{
    libCommon::CTimeProvider now;
    struct Case
    {
        const char* certificate;
        int use;
        bool fit;
    } cases[] = {
        {"leaf_180", 0, false}, {"leaf_181", 0, true},  {"leaf_179", 2, true}, {"leaf_180", 1, false},
        {"expired", 2, false},  {"csms_root", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        EXPECT_EQ(M::IsValidForInstallation(now, c.use, pem(QString::fromUtf8(c.certificate))), c.fit);
    }
    EXPECT_FALSE(M::IsValidForInstallation(now, 0, QString()));
    // A begin line without an end line is no readable PEM block; it has to be refused and logged,
    // like any text that does not parse.
    EXPECT_FALSE(M::IsValidForInstallation(now, 0, QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificatesManager] Error reading certificate: ")));
}

// A new root passes if it chains to a root already in the file. The installed root itself passes
// too, an unrelated root and plain garbage do not.
TEST_F(Certificates, NewRootMustChainToAnInstalledRoot)
{
    place(kCsmsRoots, pem(QStringLiteral("csms_root")));
    EXPECT_TRUE(M::VerifyAgainstRootStore(pem(QStringLiteral("csms_sub")), 91));
    EXPECT_TRUE(M::VerifyAgainstRootStore(pem(QStringLiteral("csms_root")), 91));
    EXPECT_TRUE(log.contains(QStringLiteral("Certificate verification succeeded")));
    EXPECT_FALSE(M::VerifyAgainstRootStore(pem(QStringLiteral("csms_other")), 91));
    EXPECT_FALSE(M::VerifyAgainstRootStore(QStringLiteral("garbage"), 91));
    // Without the file there is no anchor, so even csms_sub fails, and the log names both the
    // unopened file and the failed verification.
    place(kCsmsRoots, QString());
    EXPECT_FALSE(M::VerifyAgainstRootStore(pem(QStringLiteral("csms_sub")), 91));
    EXPECT_TRUE(log.contains(QStringLiteral("Error opening file: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Certificate verification failed: ")));
}

TEST_F(Certificates, HashDataEqualIndependentValues)
{
    // python3-cryptography: issuer name hash, issuer key hash (of the issuer's key bits) and
    // the serial in OpenSSL's hexadecimal form, per certificate of a file.
    const auto expected = [](const QStringList& files) {
        QProcess python;
        // With -c the script's argv[1] is the PKI directory and the names follow from argv[2]. It
        // finds an issuer by comparing subject bytes, and writes the serial in whole bytes, so a
        // serial of 10 reads 0A.
        python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QStringLiteral(R"(
import hashlib, json, sys
from cryptography import x509
from cryptography.hazmat.primitives import serialization
def bits(c):
    return c.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
d = sys.argv[1]
issuers = {x509.load_pem_x509_certificate(open(d + '/' + n + '.pem', 'rb').read()).subject.public_bytes(): n
           for n in ['csms_root', 'v2g_root', 'v2g_root2', 'mo_root', 'v2g_sub']}
out = []
for name in sys.argv[2:]:
    c = x509.load_pem_x509_certificate(open(d + '/' + name + '.pem', 'rb').read())
    issuer = x509.load_pem_x509_certificate(open(d + '/' + issuers[c.issuer.public_bytes()] + '.pem', 'rb').read())
    s = c.serial_number
    out.append({'issuerNameHash': hashlib.sha256(c.issuer.public_bytes()).hexdigest(),
                'issuerKeyHash': hashlib.sha256(bits(issuer)).hexdigest(),
                'serialNumber': s.to_bytes((s.bit_length() + 7) // 8 or 1, 'big').hex().upper()})
print(json.dumps(out))
)"), pkiDir()} + files);
        // The result is not looked at here: if python is missing or fails, its output is no JSON
        // array and the size check on the four entries stops the test.
        python.waitForFinished(30000);
        return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    };
    // Compares one entry field by field; the algorithm is checked apart, as the script hashes with
    // SHA-256 throughout.
    const auto same = [](const ocpp2::type::CertificateHashData& data, const QJsonValue& want) {
        EXPECT_EQ(data.hashAlgorithm.toString(), QStringLiteral("SHA256"));
        EXPECT_EQ(QString(data.issuerNameHash), want[QStringLiteral("issuerNameHash")].toString());
        EXPECT_EQ(data.issuerKeyHash, want[QStringLiteral("issuerKeyHash")].toString());
        EXPECT_EQ(QString(data.serialNumber), want[QStringLiteral("serialNumber")].toString());
    };

    // One run of python for all four: its start is the slow part.
    const QJsonArray want = expected(
        {QStringLiteral("v2g_root"), QStringLiteral("mo_root"), QStringLiteral("v2g_leaf"), QStringLiteral("v2g_sub")});
    ASSERT_EQ(want.size(), 4);
    // Two roots with different names and keys in one file show that the entries come out in the
    // order of the file.
    place(kV2GRoots, pem(QStringLiteral("v2g_root")) + pem(QStringLiteral("mo_root")));
    std::vector<ocpp2::type::CertificateHashData> store;
    M::CollectStoreHashData(station::qpath(kV2GRoots), store);
    ASSERT_EQ(store.size(), 2u);
    same(store[0], want[0]);
    same(store[1], want[1]);

    // The leaf's issuer is in the file, the sub CA's only in the CA store.
    place(kV2GPeCertificate, pem(QStringLiteral("v2g_chain")));
    place(kV2GRoots, pem(QStringLiteral("v2g_root")));
    ocpp2::type::CertificateHashDataChain chain;
    // The last argument is the pool searched for issuers that the chain file does not hold.
    ASSERT_TRUE(M::CollectChainHashData(station::qpath(kV2GPeCertificate),
                                        ocpp2_enum_decl::GetCertificateIdUseEnum::V2GCertificateChain, chain,
                                        station::qpath(kV2GRoots)));
    EXPECT_EQ(chain.certificateType.toString(), QStringLiteral("V2GCertificateChain"));
    same(chain.certificateHashData, want[2]);
    // One child, the sub CA: the root lends its key for the hash but is not listed in the chain.
    ASSERT_EQ(chain.childCertificateHashData.size(), 1u);
    same(chain.childCertificateHashData[0], want[3]);

    // Without the root in the pool the sub CA's issuer key stays unknown.
    place(kV2GRoots, QString());
    // The same object is passed again on purpose. An entry left over from the first call would
    // still carry its key hash, so the empty one proves that the result was replaced.
    ASSERT_TRUE(M::CollectChainHashData(station::qpath(kV2GPeCertificate),
                                        ocpp2_enum_decl::GetCertificateIdUseEnum::V2GCertificateChain, chain,
                                        station::qpath(kV2GRoots)));
    EXPECT_TRUE(chain.childCertificateHashData[0].issuerKeyHash.isEmpty());
    place(kV2GPeCertificate, QString());
    EXPECT_FALSE(M::CollectChainHashData(station::qpath(kV2GPeCertificate),
                                         ocpp2_enum_decl::GetCertificateIdUseEnum::V2GCertificateChain, chain,
                                         station::qpath(kV2GRoots)));
}

// The first certificate of the text has to belong to the request. Roots appended to it do not
// disturb the match, and an empty or unreadable text on either side is a plain no.
TEST_F(Certificates, SignedCertificateAnswersItsOwnRequestOnly)
{
    const QString request = csr(QStringLiteral("leaf_181"));
    EXPECT_TRUE(M::CertificateMatchesCsr(request, pem(QStringLiteral("leaf_181"))));
    EXPECT_TRUE(M::CertificateMatchesCsr(request, pem(QStringLiteral("leaf_181")) + pem(QStringLiteral("csms_root"))));
    EXPECT_FALSE(M::CertificateMatchesCsr(request, pem(QStringLiteral("leaf_180"))));
    EXPECT_FALSE(M::CertificateMatchesCsr(request, QString()));
    EXPECT_FALSE(M::CertificateMatchesCsr(QString(), pem(QStringLiteral("leaf_181"))));
    EXPECT_FALSE(M::CertificateMatchesCsr(QStringLiteral("not a request"), pem(QStringLiteral("leaf_181"))));
    EXPECT_FALSE(M::CertificateMatchesCsr(request, QStringLiteral("not a certificate")));
}

// The argument is spread over the four hours above the minimum: 0 gives 4 h, and 0x80000000, half
// the 32-bit range, gives 4 h + 2 h = 21600000 ms.
TEST_F(Certificates, CheckIntervalsLieBetweenFourAndEightHours)
{
    EXPECT_EQ(M::CheckIntervalMs(0), 14400000);
    EXPECT_EQ(M::CheckIntervalMs(0x80000000u), 21600000);
    EXPECT_LT(M::CheckIntervalMs(0xFFFFFFFFu), 28800000);
    // Together with the line before this pins the largest argument to 28799999 ms, one short of
    // eight hours.
    EXPECT_GE(M::CheckIntervalMs(0xFFFFFFFFu), 28800000 - 1);
    EXPECT_EQ(M::DurationText(1800000), QStringLiteral("[0 Days : 0 Hours : 30 Mintues : 0 Seconds]"));
    // Parts of a second are cut off, not rounded: the 999 ms left over do not turn 7:59:59 into 8
    // hours.
    EXPECT_EQ(M::DurationText(28799999), QStringLiteral("[0 Days : 7 Hours : 59 Mintues : 59 Seconds]"));
    // 90061 s are 86400 + 3600 + 60 + 1, one of each unit, so a mixed-up divisor would show.
    EXPECT_EQ(M::DurationText(90061000), QStringLiteral("[1 Days : 1 Hours : 1 Mintues : 1 Seconds]"));
}
