// The certificate helper against the peer fakes' co-processor daemon on the private bus, with
// certificates made by openssl, a clock the test sets and the real persistency daemon behind
// the store and configuration.

#include "CertificateFixture.h"

#include "certificates/CCertificateHelper.h"
#include "certificates/CertificateJobs.h"

#include "config/CChargePointConfiguration.h"
#include "config/ConfigurationTypes.h"
#include "ocpp/CertRenewal.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include <QElapsedTimer>
#include <QJsonObject>

using namespace olvtest;

namespace {

// A signing request in form only: its body is a dummy, which is enough because the tests just
// compare the text handed on by sigCSRGenerationFinished with the text the fake returned.
const char* const kCsr = "-----BEGIN CERTIFICATE REQUEST-----\nMIIBfake\n-----END CERTIFICATE REQUEST-----\n";
// The identification SetUp puts in the store. It differs from kSeccName in its middle part, so the
// arguments of a generateCSR call show which of the two sources the helper took the common name
// from.
const QString kCommonName = QStringLiteral("DE*VEL*E1234567890ABCDEF1234567890ABCDEF");
const QString kSeccName = QStringLiteral("DE*SCC*E1234567890ABCDEF1234567890ABCDEF");

// Made at the first call and then shared by the tests of this binary, so a test that needs a
// further certificate adds it under its own name. SetUp asserts ok() first, so no test body runs
// on a half-made PKI.
OpensslPki& pki()
{
    stationtest::station(); // the files lie in the scratch root
    static OpensslPki made(station::qpath(QStringLiteral("/run/pki")));
    return made;
}

// Each test gets its own configuration, store and helper, while the persistency client, the fakes
// and the PKI are shared by the binary. SetUp therefore resets what an earlier test may have left
// in the shared parts. The helper works asynchronously: a call starts a job, the job talks to the
// fake co-processor, and the resulting signals fill the record members below, which tests read
// after waitFor.
class Certificates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pki().ok());
        // The fakes start with the co-processor off the bus, and the "absent" cases take it off
        // again, so it has to be put back before every test.
        ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
        fakes().clearCalls();
        // Scripted replies live in the shared fake and outlast a test. Without this, a refusal or
        // a withheld answer scripted by one test would still be in force in the next.
        for (const char* method : {"generateCSR", "storeCertificate", "storeRootCertificate"})
            fakes().replyDefault(kICan, QLatin1String(method));
        // Certificates installed by an earlier test would otherwise be found by checkCertificates
        // and could start signing requests that this test does not expect.
        QDir(station::qpath(QStringLiteral("/media/persistence/secrets"))).removeRecursively();
        configuration = std::make_unique<ocpp::CChargePointConfiguration>(persistency().client.get());
        store = std::make_unique<CDatabase>(&setup, configuration.get(), persistency().client.get());
        DeviceIdentificationData identification;
        // The common name of signing requests comes from here unless a public vehicle certificate
        // is asked for and SeccLeafSubjectCommonName is set.
        identification.koramIdentification = kCommonName;
        store->SetChargePointIdentification(identification);
        // In mode 0 no vehicle certificate is looked at; tests that need one choose another mode
        // themselves.
        setAccessMode(0);
        helper = makeHelper();
    }
    // The helper goes first because its signal handlers write to the record members. Those are
    // declared after it, so plain member destruction would remove them while the helper was still
    // alive.
    void TearDown() override { helper.reset(); }

    // Builds a helper on the fixture's own clock and brand and records its signals. Tests change
    // both objects after this call and expect the next check to see the change, so they must
    // outlive the helper.
    std::unique_ptr<CCertificateHelper> makeHelper()
    {
        auto made = std::make_unique<CCertificateHelper>(clock, *configuration, *store, brand);
        // Bounds how long a job waits for a co-processor that never answers. The "silent" case
        // relies on it: its failure is due after about 3 seconds, within the 8 seconds the test
        // allows.
        made->setCallTimeoutMs(3000);
        // The helper is sender and context at once, so the connection ends with it. A signal
        // emitted from a job's thread would be queued to the helper's thread, which is why the
        // tests wait for the records instead of reading them at once.
        QObject::connect(made.get(), &CCertificateHelper::sigCSRGenerationFinished, made.get(),
                         [this](QString csr, ICertificateHelper::CertificateUsage usage) {
                             finished.append(qMakePair(csr, int(usage)));
                         });
        QObject::connect(made.get(), &CCertificateHelper::sigCSRGenerationFailed, made.get(), [this] { ++failed; });
        QObject::connect(made.get(), &CCertificateHelper::sigDTCError, made.get(),
                         [this](ocpp16::ErrorId id, bool active) { dtcs.append(qMakePair(int(id), active)); });
        QObject::connect(made.get(), &CCertificateHelper::sigTriggerNginxRestart, made.get(), [this] { ++nginx; });
        QObject::connect(made.get(), &CCertificateHelper::sigStoreCertificateFailed, made.get(),
                         [this](QString prefix) { storeFailures.append(prefix); });
        return made;
    }
    // A failed assertion leaves just this function, not the calling test, which runs on with the
    // failure recorded. The same holds for install().
    void setAccessMode(int mode) { ASSERT_TRUE(configuration->SetValue(ocpp::AccessMode, mode, false)); }
    // A certificate of the usage in its station file, `daysLeft` days before its expiry by the clock.
    void install(int usage, int daysLeft, const QString& name = QStringLiteral("leaf"))
    {
        ASSERT_TRUE(pki().make(name, QStringLiteral("sub"), QStringLiteral("/CN=") + name, 400, false));
        ASSERT_TRUE(writeFile(CCertificateHelper::certificateFilePath(usage), pki().pem(name)));
        // The clock is moved, not the certificate: with daysLeft 30 the time is 30 days before
        // notAfter, with -90 it is 90 days after it. Each call sets the one shared clock again, so
        // after two installs the last certificate decides the time.
        clock.now = pki().hash(name, QStringLiteral("sub")).notAfter.addDays(-daysLeft);
    }
    // The types the co-processor was asked for CSRs, in order.
    QStringList csrTypes()
    {
        // The type is the second argument of generateCSR, after the common name and before a flag.
        // The storeCertificate call made ahead of a request is left out by the member filter.
        QStringList types;
        for (const QJsonValue& call : fakes().calls(kICan, QStringLiteral("generateCSR")))
            types << call[QStringLiteral("args")][1].toString();
        return types;
    }

    // The helper is declared after the objects it works on, and the store after the setup and
    // configuration it points to, so reverse destruction never leaves one of them with a dead
    // partner.
    Clock clock;
    Brand brand;
    CProductSetup setup;
    std::unique_ptr<ocpp::CChargePointConfiguration> configuration;
    std::unique_ptr<CDatabase> store;
    std::unique_ptr<CCertificateHelper> helper;
    // Signing request text and usage of each finished request, in order of arrival. It grows
    // through the whole test unless the test clears it.
    QList<QPair<QString, int>> finished;
    int failed = 0;
    // Error id and active flag of each trouble code signal, so a test can also tell that none was
    // sent.
    QList<QPair<int, bool>> dtcs;
    int nginx = 0;
    QStringList storeFailures;
};

// A key that is absent keeps its default of 30, 180 or 180 days, but a key that is present without
// a whole number gives 0. So {"OCPP": "90"} yields 30, 0, 180: the quoted 90 is not converted. An
// empty object is valid and gives all defaults, while an array or broken text gives no periods at
// all.
TEST(CertificateRenewalPeriods, BrandTextsAreRead)
{
    struct Case
    {
        const char* text;
        bool parsed;
        int pev2g, ocpp, pubv2g;
    } cases[] = {
        {R"({"PEV2G": 10, "OCPP": 90, "PUBV2G": 60})", true, 10, 90, 60},
        {R"({"OCPP": "90"})", true, 30, 0, 180},
        {R"({"OCPP": 12.5, "PUBV2G": null})", true, 30, 0, 0},
        {R"({})", true, 30, 180, 180},
        {R"([1, 2])", false, 0, 0, 0},
        {"not json", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto periods = certrenewal::ParseRenewalPeriods(QString::fromUtf8(c.text));
        ASSERT_EQ(periods.has_value(), c.parsed) << c.text;
        // Without a result there is nothing to compare; the zeros in those rows are just fillers.
        if (!periods)
            continue;
        EXPECT_EQ(periods->PEV2G, c.pev2g) << c.text;
        EXPECT_EQ(periods->OCPP, c.ocpp) << c.text;
        EXPECT_EQ(periods->PUBV2G, c.pubv2g) << c.text;
    }
}

// One helper runs through all cases, so each check must replace the periods of the one before. The
// last row shows it: after 30, 0, 20 from the second row, text that cannot be parsed brings back
// 30, 180, 180 instead of keeping the old values.
TEST_F(Certificates, EachCheckLoadsThePeriodsOfTheBrand)
{
    struct Case
    {
        bool enabled;
        const char* value;
        int pev2g, ocpp, pubv2g;
        const char* line;
    } cases[] = {
        {false, "", 30, 180, 180, "[CCertificateHelper] Using Certificate ExpiryDate Default Values"},
        {true, R"({"OCPP": "90", "PUBV2G": 20})", 30, 0, 20, nullptr},
        {true, "{oops", 30, 180, 180, "[CCertificateHelper] Failed To Parse Certificate Expiry date value"},
    };
    for (const Case& c : cases) {
        brand.features.clear();
        if (c.enabled)
            brand.features.insert(cBranding::OCPP_CertRenewalPeriods);
        brand.values[cBranding::OCPP_CertRenewalPeriods] = QString::fromUtf8(c.value);
        stationtest::LogCapture log;
        // No certificate is installed and the mode is 0, so the check starts nothing; it is called
        // for its side effect of loading the periods.
        EXPECT_FALSE(helper->checkCertificates()) << c.value;
        EXPECT_EQ(helper->getRenewalPeriod(ICertificateHelper::V2GPE), c.pev2g) << c.value;
        EXPECT_EQ(helper->getRenewalPeriod(ICertificateHelper::OCPP), c.ocpp) << c.value;
        // OCPP and OCPP20 share one period, and a usage without an entry in the brand text, such
        // as the MO root below, stays at 180.
        EXPECT_EQ(helper->getRenewalPeriod(ICertificateHelper::OCPP20), c.ocpp) << c.value;
        EXPECT_EQ(helper->getRenewalPeriod(ICertificateHelper::V2GPub), c.pubv2g) << c.value;
        EXPECT_EQ(helper->getRenewalPeriod(ICertificateHelper::MORootCertificate), 180) << c.value;
        if (c.line)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.value;
    }
}

// Pins both limits from each side. Renewal is due once the days left are no more than the period:
// 31 against 30 is still valid, 30 is due. The trouble code follows when the certificate is 90
// days past its expiry: -89 renews silently, -90 renews and raises it.
TEST_F(Certificates, ExpiryDecidesRenewalAndOverdueRaisesTheTroubleCode)
{
    // With this feature, access mode 1 looks at the v2g- certificate. The renewal period feature
    // is not set, so the defaults of 30 and 180 days apply.
    brand.features = {cBranding::PE_V2G_VAS};
    fakes().replyWith(kICan, QStringLiteral("generateCSR"), {QString::fromLatin1(kCsr)});
    struct Case
    {
        int mode;
        int usage;
        int daysLeft;
        bool renewed;
        bool overdue;
    } cases[] = {
        {1, ICertificateHelper::V2GPE, 31, false, false},
        {1, ICertificateHelper::V2GPE, 30, true, false},
        {1, ICertificateHelper::V2GPE, -89, true, false},
        {1, ICertificateHelper::V2GPE, -90, true, true},
        {0, ICertificateHelper::OCPP, 181, false, false},
        {0, ICertificateHelper::OCPP, 180, true, false},
        {0, ICertificateHelper::OCPP, -90, true, true},
    };
    for (const Case& c : cases) {
        // Leaves just the certificate of the current case on disk, so a V2GPE file of an earlier
        // row cannot add to the result of an OCPP row.
        QDir(station::qpath(QStringLiteral("/media/persistence/secrets"))).removeRecursively();
        setAccessMode(c.mode);
        install(c.usage, c.daysLeft);
        fakes().clearCalls();
        finished.clear();
        dtcs.clear();
        stationtest::LogCapture log;
        EXPECT_EQ(helper->checkCertificates(), c.renewed) << c.usage << " " << c.daysLeft;
        EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateHelper] Certificate expiry in days: %1").arg(c.daysLeft)))
            << c.daysLeft;
        using Raised = QList<QPair<int, bool>>;
        // Read without waiting, since the trouble code is expected by the time checkCertificates
        // returns. The comparison also rejects a signal with active false in the cases that are
        // not overdue.
        EXPECT_EQ(dtcs, c.overdue ? Raised{qMakePair(1, true)} : Raised()) << c.daysLeft;
        if (c.renewed) {
            // A true result means no more than that a request was started; the signing request
            // itself arrives later, from the job.
            ASSERT_TRUE(waitFor([&] { return finished.size() == 1; })) << c.daysLeft;
            EXPECT_EQ(finished[0], qMakePair(QString::fromLatin1(kCsr), c.usage));
            EXPECT_EQ(csrTypes(), QStringList{CCertificateHelper::usageText(c.usage)});
        } else {
            EXPECT_TRUE(log.contains(c.usage == ICertificateHelper::OCPP
                                         ? QStringLiteral("[CCertificateHelper] Certificate is valid")
                                         : QStringLiteral("[CCertificateHelper]v2g- Certificate Exists and Not "
                                                          "Expired, CSR Generation is NOT Needed")));
        }
    }
}

// Mode 0 looks at no vehicle certificate, mode 3 takes v2g-pub- even with PE_V2G_VAS, mode 1 with
// that feature takes v2g-, and mode 2 without it takes v2g-pub-. The name depends on the type as
// well: v2g-pub- uses the SECC name once it is set, whereas v2g- keeps the identification even
// then.
TEST_F(Certificates, AccessModeChoosesTheVehicleCertificate)
{
    fakes().replyWith(kICan, QStringLiteral("generateCSR"), {QString::fromLatin1(kCsr)});
    struct Case
    {
        int mode;
        bool peVas;
        bool seccName;
        const char* type; // nullptr: no vehicle certificate is looked at
        const char* name;
    } cases[] = {
        {0, true, false, nullptr, nullptr},
        {3, true, false, "v2g-pub-", "DE*VEL*E1234567890ABCDEF1234567890ABCDEF"},
        {3, true, true, "v2g-pub-", "DE*SCC*E1234567890ABCDEF1234567890ABCDEF"},
        {1, true, true, "v2g-", "DE*VEL*E1234567890ABCDEF1234567890ABCDEF"},
        {2, false, true, "v2g-pub-", "DE*SCC*E1234567890ABCDEF1234567890ABCDEF"},
    };
    for (const Case& c : cases) {
        // Both vehicle certificates are due; no OCPP client certificate is installed.
        QDir(station::qpath(QStringLiteral("/media/persistence/secrets"))).removeRecursively();
        // Having both files there and due means the type requested shows the helper's choice, not
        // merely which file it happened to find.
        install(ICertificateHelper::V2GPub, 10, QStringLiteral("pub"));
        install(ICertificateHelper::V2GPE, 10, QStringLiteral("pe"));
        setAccessMode(c.mode);
        // Once set, the name stays: the cases without it come first.
        if (c.seccName)
            ASSERT_TRUE(configuration->SetValue(ocpp::SeccLeafSubjectCommonName, kSeccName, false));
        brand.features.clear();
        if (c.peVas)
            brand.features.insert(cBranding::PE_V2G_VAS);
        fakes().clearCalls();
        finished.clear();
        stationtest::LogCapture log;
        EXPECT_EQ(helper->checkCertificates(), c.type != nullptr) << c.mode;
        if (!c.type) {
            EXPECT_FALSE(log.contains(QStringLiteral("[CCertificateHelper] Checking certificate for update: v2g")));
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; })) << c.mode;
        const QJsonArray calls = fakes().calls(kICan, QStringLiteral("generateCSR"));
        // Exactly one request: the vehicle certificate not chosen must be left alone although it
        // is due too.
        ASSERT_EQ(calls.size(), 1) << c.mode;
        EXPECT_EQ(calls[0][QStringLiteral("args")].toArray(),
                  (QJsonArray{QString::fromLatin1(c.name), QString::fromLatin1(c.type), true}))
            << c.mode;
    }
}

// A missing file is not the same as an expired one. A missing vehicle certificate starts a request
// just when the brand asks for initial provisioning, and a missing OCPP certificate is not even
// checked here.
TEST_F(Certificates, MissingFilesStartOnlyWhatTheBrandAsks)
{
    fakes().replyWith(kICan, QStringLiteral("generateCSR"), {QString::fromLatin1(kCsr)});
    setAccessMode(3);
    stationtest::LogCapture log;
    EXPECT_FALSE(helper->checkCertificates());
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateHelper]v2g-pub- Certificate Doesn't Exists, CSR Generation "
                                            "is Not Needed For Current Brand")));
    EXPECT_FALSE(log.contains(QStringLiteral("Checking certificate for update: ocpp-")));

    brand.features = {cBranding::InitialV2GCertificateProvisioning};
    EXPECT_TRUE(helper->checkCertificates());
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(csrTypes(), QStringList{QStringLiteral("v2g-pub-")});

    // An unreadable OCPP certificate counts as -1 days: due.
    ASSERT_TRUE(writeFile(CCertificateHelper::certificateFilePath(ICertificateHelper::OCPP), "garbage"));
    // With provisioning off again, the still missing v2g-pub- file starts nothing, so the one
    // request left must come from the unreadable OCPP file. The finished list is not cleared,
    // hence the count of 2 below.
    brand.features.clear();
    fakes().clearCalls();
    EXPECT_TRUE(helper->checkCertificates());
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    EXPECT_EQ(csrTypes(), QStringList{QStringLiteral("ocpp-")});
}

// A request consists of two calls: storeCertificate with an empty text for the same type, then
// generateCSR. Both are read from one unfiltered list, so their order is checked and not just
// their presence.
TEST_F(Certificates, SigningRequestDropsTheStaleKeyFirst)
{
    fakes().replyWith(kICan, QStringLiteral("generateCSR"), {QString::fromLatin1(kCsr)});
    stationtest::LogCapture log;
    EXPECT_TRUE(helper->generateCSR(QStringLiteral("CP-7"), ICertificateHelper::OCPP20));
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0], qMakePair(QString::fromLatin1(kCsr), int(ICertificateHelper::OCPP20)));
    const QJsonArray calls = fakes().calls(kICan);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0][QStringLiteral("member")].toString(), "storeCertificate");
    EXPECT_EQ(calls[0][QStringLiteral("args")].toArray(), (QJsonArray{"ocpp-20-", ""}));
    EXPECT_EQ(calls[1][QStringLiteral("member")].toString(), "generateCSR");
    EXPECT_EQ(calls[1][QStringLiteral("args")].toArray(), (QJsonArray{"CP-7", "ocpp-20-", true}));
    EXPECT_TRUE(log.contains(QStringLiteral("[GenerateCSR] Generating ocpp-20- key with common name CP-7")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateHelper] Generate CSR for : CP-7ocpp-20-")));
}

// generateCSR returns true in all these cases because the job has started; failure is reported
// later, once, through sigCSRGenerationFailed. An answer counts as a signing request by its
// content, so a successful bus reply can still end as a failure.
TEST_F(Certificates, SigningRequestFailuresAreReported)
{
    struct Case
    {
        const char* name;
        std::function<void()> script;
        const char* line;
    } cases[] = {
        {"empty answer", [] { fakes().replyWith(kICan, QStringLiteral("generateCSR"), {QString()}); },
         "[GenerateCSR] Failed to generate CSR for v2g-"},
        // The co-processor's own failure text is no signing request.
        {"failure text",
         [] {
             fakes().replyWith(kICan, QStringLiteral("generateCSR"),
                               {QStringLiteral("csr generation failed due to missing config file")});
         },
         "[GenerateCSR] Failed to generate CSR for v2g-"},
        {"error", [] {
             fakes().replyWithError(kICan, QStringLiteral("generateCSR"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                    QStringLiteral("no key"));
         },
         "[GenerateCSR] Failed to generate CSR for v2g-"},
        {"silent", [] { fakes().replyNever(kICan, QStringLiteral("generateCSR")); },
         "[GenerateCSR] Failed to generate CSR for v2g-"},
        {"absent", [] { ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, false)); }, "[GenerateCSR] ICAN not responding!"},
    };
    for (const Case& c : cases) {
        c.script();
        failed = 0;
        stationtest::LogCapture log;
        EXPECT_TRUE(helper->generateCSR(kCommonName, ICertificateHelper::V2GPE)) << c.name;
        ASSERT_TRUE(waitFor([&] { return failed == 1; }, 8000)) << c.name;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.name;
        EXPECT_TRUE(finished.isEmpty()) << c.name;
    }
}

// Shows which method and type each usage turns into. Roots do not use their own name on the bus:
// the V2G root goes to v2g-pub- and the MO root to v2g-. The slot of the CSMS root follows the
// store's current profile, ocpp- for 0 and ocpp-20- for 2.
TEST_F(Certificates, StoreJobsTakeTheirSlot)
{
    fakes().replyWith(kICan, QStringLiteral("storeCertificate"), {true});
    fakes().replyWith(kICan, QStringLiteral("storeRootCertificate"), {true});
    // With this feature a stored OCPP certificate asks for an nginx restart; the rows expect none
    // for the other usages, OCPP20 included.
    brand.features = {cBranding::NginxUseOcppCert};
    const QByteArray chain = pki().pem(QStringLiteral("sub")) + pki().pem(QStringLiteral("root"));
    // Far enough before expiry to be accepted; a certificate with just 180 days left is refused
    // before a job is made.
    clock.now = pki().hash(QStringLiteral("sub"), QStringLiteral("root")).notAfter.addDays(-400);
    struct Case
    {
        int usage;
        int profile;
        const char* method;
        const char* type;
        const char* line;
        int nginx;
    } cases[] = {
        {ICertificateHelper::OCPP, 0, "storeCertificate", "ocpp-", "Store Client Cert in slot OCPP", 1},
        {ICertificateHelper::OCPP20, 0, "storeCertificate", "ocpp-20-", "Store Client Cert in slot OCPP20", 0},
        {ICertificateHelper::V2GPub, 0, "storeCertificate", "v2g-pub-", "Store V2GPub Cert", 0},
        {ICertificateHelper::V2GPE, 0, "storeCertificate", "v2g-", "Store V2G Cert", 0},
        {ICertificateHelper::V2GRootCertificate, 0, "storeRootCertificate", "v2g-pub-", "Store V2G Root Cert", 0},
        {ICertificateHelper::MORootCertificate, 0, "storeRootCertificate", "v2g-", "Store MO Root Cert", 0},
        {ICertificateHelper::CentralSystemRootCertificate, 0, "storeRootCertificate", "ocpp-",
         "Store CSMS Root Cert in slot OCPP", 0},
        {ICertificateHelper::CentralSystemRootCertificate, 2, "storeRootCertificate", "ocpp-20-",
         "Store CSMS Root Cert in slot OCPP20", 0},
    };
    for (const Case& c : cases) {
        store->SetCurrentOcppProfileId(c.profile);
        fakes().clearCalls();
        nginx = 0;
        stationtest::LogCapture log;
        // The helper's log line names the usage, not the type sent to the co-processor, so the two
        // texts can differ: the V2G root logs its usage name while the call carries v2g-pub-.
        const QString prefix = CCertificateHelper::usageText(c.usage);
        EXPECT_TRUE(helper->storeCertificate(QString::fromUtf8(chain), ICertificateHelper::CertificateUsage(c.usage)));
        ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CCertificateHelper] Store certificate for ") + prefix
                                                      + QStringLiteral(" success")); }))
            << c.line;
        EXPECT_TRUE(log.contains(QStringLiteral("[CSTORE_CERTIFICATE_JOB]: ") + QLatin1String(c.line))) << c.line;
        const QJsonArray calls = fakes().calls(kICan);
        ASSERT_EQ(calls.size(), 1) << c.line;
        EXPECT_EQ(calls[0][QStringLiteral("member")].toString(), QLatin1String(c.method)) << c.line;
        EXPECT_EQ(calls[0][QStringLiteral("args")].toArray(), (QJsonArray{QLatin1String(c.type), QString::fromUtf8(chain)}))
            << c.line;
        EXPECT_EQ(nginx, c.nginx) << c.line;
    }
    EXPECT_TRUE(storeFailures.isEmpty());
}

// Failures come at two stages. Too little validity makes storeCertificate return false without a
// job, while an unknown usage, a refusal, a bus error or an absent peer is found inside the job,
// after true was returned, and arrives through sigStoreCertificateFailed.
TEST_F(Certificates, StoresThatFailSayWhy)
{
    const QByteArray pem = pki().pem(QStringLiteral("sub"));
    const QDateTime expiry = pki().hash(QStringLiteral("sub"), QStringLiteral("root")).notAfter;
    struct Case
    {
        const char* name;
        int usage;
        int daysLeft;
        std::function<void()> script;
        bool started;
        const char* line;
    } cases[] = {
        {"root valid 180 days", ICertificateHelper::V2GRootCertificate, 180, [] {}, false,
         "[CCertificateHelper] Could not create store cert job for V2GRootCertificate"},
        {"client valid 180 days", ICertificateHelper::OCPP, 180, [] {}, false,
         "[CCertificateHelper] Could not create store cert job for ocpp-"},
        {"undefined usage", ICertificateHelper::Undefined, 400, [] {}, true,
         "[CSTORE_CERTIFICATE_JOB]: Unknown certificate type Undefined"},
        {"refused", ICertificateHelper::OCPP, 400,
         [] { fakes().replyWith(kICan, QStringLiteral("storeCertificate"), {false}); }, true,
         "[CCertificateHelper] Store certificate for ocpp- failed"},
        {"bus error", ICertificateHelper::V2GPE, 400,
         [] {
             fakes().replyWithError(kICan, QStringLiteral("storeCertificate"),
                                    QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("disk full"));
         },
         true, "[CSTORE_CERTIFICATE_JOB]: Error from DBus: disk full - org.freedesktop.DBus.Error.Failed"},
        {"absent", ICertificateHelper::MORootCertificate, 400,
         [] { ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, false)); }, true,
         "[CSTORE_CERTIFICATE_JOB]: Could not connect to ican dbus"},
    };
    for (const Case& c : cases) {
        c.script();
        // A row with 180 sets the time to 180 days before expiry, which is refused; the rows with
        // 400 pass that check and so reach the failure they are meant to show.
        clock.now = expiry.addDays(-c.daysLeft);
        storeFailures.clear();
        fakes().clearCalls();
        stationtest::LogCapture log;
        EXPECT_EQ(helper->storeCertificate(QString::fromUtf8(pem), ICertificateHelper::CertificateUsage(c.usage)),
                  c.started)
            << c.name;
        // Just a started job sends the failure signal; waiting for one in the other rows would run
        // into the time-out.
        if (c.started)
            ASSERT_TRUE(waitFor([&] { return storeFailures.size() == 1; })) << c.name;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.name << log.lines().join("\n").toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral(" success"))) << c.name;
    }
    // Text without a certificate is refused before any job.
    stationtest::LogCapture log;
    EXPECT_FALSE(helper->storeCertificate(QStringLiteral("no certificate"), ICertificateHelper::OCPP));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificateHelper] No valid SSL certificates found in the file.")));
}

// Runs the job directly in the test's thread, without helper or pool, because these prefixes are
// decided before the bus is touched: one failure signal, one log line and no call.
TEST_F(Certificates, BackendAndUnknownPrefixesMakeNoCall)
{
    for (const char* prefix : {"backend-", "Undefined", "v2g-pe-20-"}) {
        fakes().clearCalls();
        CStoreCertificateJob job(QString::fromUtf8(pki().pem(QStringLiteral("sub"))), QLatin1String(prefix), 0, 3000);
        // The job lies on the stack, so it must not be marked for deletion by whoever runs it.
        job.setAutoDelete(false);
        int failures = 0;
        // Connected without a context object, so the lambda runs inside run() and the count is
        // final when run() returns.
        QObject::connect(&job, &CStoreCertificateJob::sigStoreCertFailure, [&] { ++failures; });
        stationtest::LogCapture log;
        job.run();
        EXPECT_EQ(failures, 1) << prefix;
        EXPECT_EQ(fakes().callCount(kICan), 0) << prefix;
        EXPECT_TRUE(log.contains(QLatin1String(prefix) == QLatin1String("backend-")
                                     ? QStringLiteral("Backend certificate not supported yet")
                                     : QStringLiteral("Unknown certificate type %1").arg(QLatin1String(prefix))))
            << prefix;
    }
}

TEST_F(Certificates, HashLookupFindsEachCertificatesOwnFile)
{
    // Two certificates in the first file must not shift the file of the others.
    const QString dir = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert"));
    ASSERT_TRUE(pki().make(QStringLiteral("leafA"), QStringLiteral("sub"), QStringLiteral("/CN=Leaf A"), 400, false));
    ASSERT_TRUE(writeFile(dir + "/a_pair.pem", pki().pem(QStringLiteral("sub")) + pki().pem(QStringLiteral("root"))));
    ASSERT_TRUE(writeFile(dir + "/b_leaf.pem", pki().pem(QStringLiteral("leafA"))));
    ASSERT_TRUE(writeFile(dir + "/c_other.pem", pki().pem(QStringLiteral("other"))));
    struct Case
    {
        const char* name;
        const char* issuer;
        const char* file;
    } cases[] = {{"sub", "root", "a_pair.pem"},
                 {"root", "root", "a_pair.pem"},
                 {"leafA", "sub", "b_leaf.pem"},
                 {"other", "other", "c_other.pem"}};

    auto files = QSharedPointer<QStringList>::create();
    const QList<ocpp::type::CertificateHashData> hashes = helper->getInstalledCertificateHashes(dir, files);
    EXPECT_EQ(hashes.size(), 4);
    EXPECT_EQ(files->size(), 3);
    for (const Case& c : cases) {
        const ExpectedHash expected = pki().hash(QLatin1String(c.name), QLatin1String(c.issuer));
        ocpp::type::CertificateHashData wanted;
        wanted.hashAlgorithm = 0;
        // The lookup has to ignore letter case, so the name hash is searched in upper case and the
        // serial number in lower case, while the hashes the helper returns are compared exactly
        // below.
        wanted.issuerNameHash = expected.issuerNameHash.toUpper();
        wanted.issuerKeyHash = expected.issuerKeyHash;
        wanted.serialNumber = expected.serialNumber.toLower();
        EXPECT_EQ(std::count_if(hashes.begin(), hashes.end(),
                                [&](const ocpp::type::CertificateHashData& h) {
                                    return h.hashAlgorithm == 0 && h.issuerNameHash == expected.issuerNameHash
                                        && h.issuerKeyHash == expected.issuerKeyHash
                                        && h.serialNumber == expected.serialNumber;
                                }),
                  1)
            << c.name;
        // Starts with a leftover value to show that a hit overwrites it and that a miss, below,
        // empties it, so a caller cannot mistake an old path for a result.
        QString path = QStringLiteral("stale");
        EXPECT_TRUE(helper->findInstalledCertificate(dir, wanted, path)) << c.name;
        EXPECT_EQ(path, dir + QLatin1Char('/') + QLatin1String(c.file)) << c.name;
        // The same hashes under another algorithm must not match: the algorithm is part of the
        // identity.
        wanted.hashAlgorithm = 1;
        EXPECT_FALSE(helper->findInstalledCertificate(dir, wanted, path)) << c.name;
        EXPECT_TRUE(path.isEmpty()) << c.name;
    }
    // Names are matched without regard to case, and an algorithm outside the list gives -1.
    EXPECT_EQ(CCertificateHelper::hashAlgorithmIndex(QStringLiteral("sha384")), 1);
    EXPECT_EQ(CCertificateHelper::hashAlgorithmIndex(QStringLiteral("Sha512")), 2);
    EXPECT_EQ(CCertificateHelper::hashAlgorithmIndex(QStringLiteral("SHA1")), -1);
    QString path;
    EXPECT_FALSE(helper->findInstalledCertificate(dir + "/missing", {}, path));
}

// The key hash needs the issuer's own certificate. For the contract certificate that is sub, the
// next one in the chain; for sub it is the root, which has to come from the file passed as second
// argument. Without that file the entry is kept, but its key hash stays empty.
TEST_F(Certificates, OcspDataOfAChainIsCompletedFromTheStore)
{
    ASSERT_TRUE(pki().make(QStringLiteral("contract"), QStringLiteral("sub"), QStringLiteral("/CN=Contract"), 400, false));
    const QByteArray chain = pki().pem(QStringLiteral("contract")) + pki().pem(QStringLiteral("sub"));
    const ExpectedHash leaf = pki().hash(QStringLiteral("contract"), QStringLiteral("sub"));
    const ExpectedHash sub = pki().hash(QStringLiteral("sub"), QStringLiteral("root"));

    const QList<ocpp::type::OCSPRequestData> alone = helper->getOcspRequestData(chain, QString());
    ASSERT_EQ(alone.size(), 2);
    EXPECT_TRUE(alone[1].issuerKeyHash.isEmpty()) << "the root is not in the chain";

    const QList<ocpp::type::OCSPRequestData> data = helper->getOcspRequestData(chain, pki().path(QStringLiteral("root")));
    ASSERT_EQ(data.size(), 2);
    const ExpectedHash* expected[] = {&leaf, &sub};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(data[i].hashAlgorithm, 0);
        EXPECT_EQ(data[i].issuerNameHash, expected[i]->issuerNameHash) << i;
        EXPECT_EQ(data[i].issuerKeyHash, expected[i]->issuerKeyHash) << i;
        EXPECT_EQ(data[i].serialNumber, expected[i]->serialNumber) << i;
    }
    // The responder address comes from the certificate itself; sub has none, and that leaves the
    // field empty without dropping the entry.
    EXPECT_EQ(data[0].responderURL, "http://ocsp.test/contract");
    EXPECT_TRUE(data[1].responderURL.isEmpty());
    EXPECT_TRUE(helper->getOcspRequestData("-----BEGIN CERTIFICATE-----\nbroken\n", QString()).isEmpty());
}

// The destructor waits about 5 seconds for a running job, then logs and gives up.
TEST_F(Certificates, EndWaitsForRunningJobsOnlySoLong)
{
    fakes().replyNever(kICan, QStringLiteral("generateCSR"));
    // Has to be longer than the destructor's wait. With the fixture's 3 seconds the job would end
    // first and the destructor would return early, so the limit would never be reached.
    helper->setCallTimeoutMs(6000);
    helper->generateCSR(kCommonName, ICertificateHelper::OCPP);
    // Makes sure the job is already waiting for its answer; otherwise the helper could be
    // destroyed while the job had yet to make the call.
    ASSERT_TRUE(fakes().waitForCalls(kICan, QStringLiteral("generateCSR"), 1, 5000));
    stationtest::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    helper.reset();
    EXPECT_GE(timer.elapsed(), 4900);
    EXPECT_LT(timer.elapsed(), 7500);
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Failed to stop current diagnostic upload task.")));
    // The job left behind still ends by its call time-out.
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[GenerateCSR] Failed to generate CSR for ocpp-")); },
                        5000));
}

} // namespace
