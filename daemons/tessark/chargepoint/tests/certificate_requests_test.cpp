// The charge point's certificate duties against a strict CSMS (npm ocpp-rpc, signing with the
// test PKI) and a co-processor double on the private bus that makes real keys and CSRs.

#include "CertificatePki.h"
#include "ChargePointFixture.h"
#include "NodePeer.h"
#include "SeccFakes.h"

#include "certificates/CCertificatesManager.h"
#include "certificates/CertificateJobs.h"
#include "certpeer/CoprocessorCertificates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace cptest;
using namespace certtest;
using S = CChargePointImpl::RegistrationState;
using Peer = certpeer::CoprocessorCertificates;

namespace {

const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");

// One CSMS process serves the whole suite, while each test gets its own charge point and
// co-processor double. A test drives the station through call(), which writes a command to the
// CSMS and reads the station's answer back, and watches it through line(), which picks out what
// the CSMS reports about this station. The double's call list, the certificate files and the
// captured log show what happened on the station's side.
class CertificateRequests : public ChargePointTest
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        // Started once and shared by the suite, so stations of different tests are told apart by
        // identity alone. The suite owns the raw pointer and frees it in TearDownTestSuite().
        csms = new csmstest::NodePeer(QStringLiteral("daemons/tessark/chargepoint/tests/peers/certificate_csms.js"),
                                      {pkiDir()});
        port = csms->port();
    }
    static void TearDownTestSuite()
    {
        delete csms;
        csms = nullptr;
    }

    void SetUp() override
    {
        ChargePointTest::SetUp();
        // Placing an empty text leaves no file, so certificates and roots stored by an earlier
        // test cannot make a renewal due or turn a bootstrap installation into a checked one.
        for (const QString& file : {kOcppCertificate, kV2GPeCertificate, kV2GPubCertificate, kCsmsRoots, kCsmsBackup,
                                    kV2GRoots, kMoRoots})
            place(file, QString());
        // The co-processor's name belongs to this double here, not to the binary's peer fakes.
        ASSERT_TRUE(profiletest::seccFakes().setServiceRegistered(kCoprocessor, false));
        // The double comes after the fakes have released the name, as two holders of one bus name
        // would collide.
        peer = std::make_unique<Peer>();
        ASSERT_TRUE(peer->start());
    }

    void TearDown() override
    {
        if (csms) {
            // The blank after the identity keeps accept-1 from being charged with the failures of
            // accept-12.
            const QStringList failures = csms->failures().filter(identity + QLatin1Char(' '));
            EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
        }
        // Reverse order of SetUp(): the base fixture goes down while the double can still answer,
        // then the double lets go of the name, and last the shared fakes take it again.
        ChargePointTest::TearDown();
        peer.reset();
        profiletest::seccFakes().setServiceRegistered(kCoprocessor, true);
    }

    // Brings up a registered station. The script name reaches the CSMS as the first part of the
    // identity in the URL, so it selects how the CSMS behaves. On return the CONNECT and startup
    // SECURITY lines are already consumed, and a later line() call meets what the test itself
    // caused.
    void start(const char* script, int slot = 1)
    {
        // An empty port means that the CSMS has not come up; without this stop each later wait
        // would run into its time-out.
        ASSERT_FALSE(port.isEmpty());
        // The counter runs on across tests and across repeated starts in one test, so a name such
        // as accept-3 is used once per process and lines of an earlier station do not match.
        static int run = 0;
        identity = QStringLiteral("%1-%2").arg(QLatin1String(script)).arg(++run);
        StationIdentification ids;
        ids[6] = QStringLiteral("KORAM-0815");
        hub->SetStationIdentification(ids);
        profiles({{slot, profile(QStringLiteral("ws://127.0.0.1:%1/ocpp/%2").arg(port, identity), 3, 5)}}, slot);
        make();
        auto& comm = cp->Model().OCPPCommCtrlr;
        // Set between make(), which builds the model, and Initialize(), so that even the first
        // reconnect uses the short back-off and the waits for new links stay within their limits.
        comm.RetryBackOffRandomRange.SetValue(0, false);
        comm.RetryBackOffWaitMinimum.SetValue(1, false);
        comm.RetryBackOffRepeatTimes.SetValue(0, false); // every retry after a second
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        // Queued, so the slot runs from the event loop after this call has returned and not inside
        // it.
        QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::QueuedConnection);
        ASSERT_EQ(line("CONNECT"), QStringLiteral("CONNECT"));
        ASSERT_TRUE(waitState(S::NormalOp));
        ASSERT_EQ(line("SECURITY "), QStringLiteral("SECURITY StartupOfTheDevice"));
    }

    // A new CSMS root or OCPP certificate reconnects the station; calls wait for the new link.
    void awaitReconnect()
    {
        // The CONNECT line has to come first: the state alone could still be the NormalOp of the
        // link about to be dropped, and the wait would pass too early.
        ASSERT_EQ(line("CONNECT"), QStringLiteral("CONNECT"));
        ASSERT_TRUE(waitState(S::NormalOp));
    }

    // Waits for the next line of this station that starts with the prefix and returns it without
    // the identity. A time-out gives an empty string, which tests with a short limit use to show
    // that nothing came. A trailing blank in the prefix matters: "SIGN " does not match a "SIGNED
    // Accepted" line.
    QString line(const char* prefix, int timeoutMs = 30000)
    {
        const QString lead = identity + QLatin1Char(' ');
        return csms->waitForLine(lead + QLatin1String(prefix), timeoutMs).mid(lead.size());
    }

    // The CSMS calls the station; the answer's JSON, or an empty object on an error.
    QJsonObject call(const char* action, const QJsonObject& params)
    {
        // One command is one line: identity, action and compact JSON, parted by blanks. The
        // compact form keeps the parameters free of line breaks, and line feeds inside a PEM text
        // are escaped by JSON.
        csms->write((identity + QLatin1Char(' ') + QLatin1String(action) + QLatin1Char(' ')
                     + QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)))
                        .toUtf8());
        // Waiting for the RESULT of the same action lets other lines, such as a SIGN report,
        // arrive in between without being taken for the answer.
        const QString answer = line((QStringLiteral("RESULT ") + QLatin1String(action) + QLatin1Char(' ')).toUtf8());
        // For "RESULT TriggerMessage {...}" the JSON is field 2, and section() without an end
        // takes everything from there on, so blanks inside the JSON survive.
        return QJsonDocument::fromJson(answer.section(QLatin1Char(' '), 2).toUtf8()).object();
    }

    // An error answer yields an empty string here, which equals none of the statuses the tests
    // expect.
    QString status(const char* action, const QJsonObject& params)
    {
        return call(action, params).value(QStringLiteral("status")).toString();
    }

    static QJsonObject trigger(const char* message)
    {
        return {{QStringLiteral("requestedMessage"), QLatin1String(message)}};
    }

    static QJsonObject install(const char* type, const QString& certificate)
    {
        return {{QStringLiteral("certificateType"), QLatin1String(type)}, {QStringLiteral("certificate"), certificate}};
    }

    // Counts the begin markers of a bundle without parsing the certificates; a file with two roots
    // gives 2.
    static int certificatesIn(const QString& fixedPath)
    {
        return read(fixedPath).count(QStringLiteral("BEGIN CERTIFICATE"));
    }

    static csmstest::NodePeer* csms;
    static QString port;
    // Set by start() and renewed by each further start(); line(), call() and TearDown() select
    // their lines by it.
    QString identity;
    std::unique_ptr<Peer> peer;
};

csmstest::NodePeer* CertificateRequests::csms = nullptr;
QString CertificateRequests::port;

} // namespace

// Follows one combined trigger from the answer to the reconnect: three CSRs made in turn, three
// signing requests, three signed certificates stored under the prefix of their own key, and a new
// link because the OCPP certificate is among them.
TEST_F(CertificateRequests, CombinedTriggerRunsJobsInTurnAndTheSignedOcppCertificateReconnects)
{
    peer->setCsrDelayMs(60000); // until the second trigger was answered
    start("autosign");
    // Taken after the first connection is up, so growth beyond this count comes from the reconnect
    // at the end.
    const size_t initsBefore = inits.size();
    EXPECT_EQ(status("TriggerMessage", trigger("SignCombinedCertificate")), QStringLiteral("Accepted"));
    EXPECT_TRUE(cp->CsrInProgress());
    // The main thread is free while the co-processor works: a second trigger is answered
    // before the first CSR came back, refused as one is under way.
    EXPECT_EQ(status("TriggerMessage", trigger("SignTavoPECertificate")), QStringLiteral("Rejected"));
    // Use 0 is OCPP, 1 is V2G-PUB and 2 is V2G-PE. The record holds no CSR yet, which shows that
    // the rejection was sent while the co-processor was still busy.
    EXPECT_TRUE(cp->PendingSigning(0).request.csr.isEmpty());
    // The delay of 60 s is longer than the 30 s that line() waits, so the SIGN lines below depend
    // on the first job getting past it now.
    peer->setCsrDelayMs(0);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[ChargePointImpl] Trigger V2G-PE-CSR Generation (certificate for V2G-PE) - rejected")));

    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN ChargingStationCertificate"));
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN V2GCertificate"));
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN TavoPECertificate"));
    for (const char* generated : {"[ChargePointImpl] Generated CSR of OCPP (ChargingStationCertificate)",
                                  "[ChargePointImpl] Generated CSR of V2G-PUB (V2GCertificate)",
                                  "[ChargePointImpl] Generated CSR of V2G-PE (TavoPECertificate)"})
        EXPECT_TRUE(log.contains(QLatin1String(generated))) << generated;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(line("SIGNED "), QStringLiteral("SIGNED Accepted"));
    // Before each CSR the job before it stores an empty certificate under the same prefix. The
    // pairs must not interleave, hence the comparison of the exact sequence.
    const QStringList inTurn{
        QStringLiteral("storeCertificate ocpp- empty"),    QStringLiteral("generateCSR ocpp-"),
        QStringLiteral("storeCertificate v2g-pub- empty"), QStringLiteral("generateCSR v2g-pub-"),
        QStringLiteral("storeCertificate v2g- empty"),     QStringLiteral("generateCSR v2g-"),
    };
    // Nine calls are the six above plus one store for each of the three signed certificates.
    ASSERT_TRUE(stationtest::waitFor([&] { return peer->calls().size() >= 9; }, 20000))
        << qPrintable(peer->calls().join('\n'));
    EXPECT_EQ(peer->calls().mid(0, 6), inTurn);
    // The stores follow the CSMS's answers, so their order among themselves is left open.
    EXPECT_TRUE(peer->calls().mid(6).contains(QStringLiteral("storeCertificate ocpp-")));

    // Each certificate went where its own CSR's key waits (the double records a call before
    // it writes the file).
    for (const auto& [type, file] : {std::pair{"ocpp-", kOcppCertificate}, std::pair{"v2g-pub-", kV2GPubCertificate},
                                     std::pair{"v2g-", kV2GPeCertificate}}) {
        SCOPED_TRACE(type);
        // The bindings are captured by copies with new names, since C++17 lambdas cannot capture
        // structured bindings directly.
        EXPECT_TRUE(stationtest::waitFor(
            [&, type = type, file = file] {
                return CCertificatesManager::CertificateMatchesCsr(peer->lastCsr(QLatin1String(type)), read(file));
            },
            5000));
    }
    // The V2G-PE certificate must also be found, with the same text, in this second file.
    EXPECT_EQ(read(QStringLiteral("/media/persistence/secrets/tmp_v2g.crt")), read(kV2GPeCertificate));
    // An empty messageId means that no signing is outstanding for that use; all three must have
    // ended, or the periodic check would stay suspended.
    for (int use = 0; use < 3; ++use)
        EXPECT_TRUE(cp->PendingSigning(use).messageId.isEmpty());
    EXPECT_FALSE(cp->CsrInProgress());
    EXPECT_EQ(line("CONNECT"), QStringLiteral("CONNECT"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] ocpp charging station certificate successfully updated. "
                                            "Going to trigger web socket reconnect")));
    EXPECT_GT(inits.size(), initsBefore);
}

// Runs the answers to InstallCertificate through one station, from types that are stored or
// refused to the tests a CSMS root has to pass.
TEST_F(CertificateRequests, InstallCertificateByTheFirstMatchingRow)
{
    start("accept");
    // The rows build on each other and cannot be reordered. csms_root is a bootstrap installation
    // because no CSMS root exists yet; after it csms_other fails for want of a chain to that root,
    // while csms_sub passes as it was issued under it.
    struct Case
    {
        const char* type;
        QString certificate;
        const char* status;
        const char* logLine;
        // True where an accepted CSMS root makes the station reconnect; the next row may not call
        // before the new link stands.
        bool reconnects = false;
    } cases[] = {
        {"V2GRootCertificate", pem("v2g_root"), "Accepted", "Successfully Stored V2GRootCertificate"},
        {"V2GRootCertificate", pem("v2g_root2"), "Accepted", "Successfully Stored V2GRootCertificate"},
        {"V2GRootCertificate", pem("v2g_root"), "Accepted", "Successfully Stored V2GRootCertificate"},
        {"MORootCertificate", pem("mo_root"), "Accepted", "Successfully Stored MORootCertificate"},
        {"ManufacturerRootCertificate", pem("csms_root"), "Rejected",
         "Reject InstallCertificateRequest for ManufacturerRootCertificate"},
        {"CSMSRootCertificate", QString(), "Rejected", "Can not install Empty Certificate"},
        {"CSMSRootCertificate", QStringLiteral("not a certificate"), "Rejected",
         "Reject InstallCertificateRequest for Invalid certificate"},
        {"CSMSRootCertificate", pem("expired"), "Rejected", "Reject InstallCertificateRequest for expired certificate"},
        {"CSMSRootCertificate", pem("csms_179"), "Rejected", "Cannot Install Root Certificate With Days < 180"},
        {"CSMSRootCertificate", pem("csms_root"), "Accepted",
         "Successfully installed new root certificate in bootstrap mode.", true},
        {"CSMSRootCertificate", pem("csms_other"), "Rejected", "AdditionalRootCertificate Check (Chain Verification) "
                                                               "Failed"},
        {"CSMSRootCertificate", pem("csms_sub"), "Accepted", "Successfully Stored CSMSRootCertificate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        EXPECT_EQ(status("InstallCertificate", install(c.type, c.certificate)), QLatin1String(c.status));
        EXPECT_TRUE(log.contains(QStringLiteral("[CChargePointImpl_InstCertReq] ") + QLatin1String(c.logLine)));
        if (c.reconnects)
            awaitReconnect();
    }
    // A second root keeps the first; the same one again is not repeated.
    EXPECT_EQ(certificatesIn(kV2GRoots), 2);
    // The MO root went into its own bundle and did not add to the V2G roots, which hold 2 after
    // three accepted installations.
    EXPECT_EQ(certificatesIn(kMoRoots), 1);
    // csms_root from the bootstrap row and csms_sub make 2; the refused rows in between left
    // nothing in the file.
    EXPECT_EQ(certificatesIn(kCsmsRoots), 2);
    // The short limit is enough because a missing line is the expected outcome and would otherwise
    // cost the full 30 s.
    EXPECT_EQ(line("SECURITY ", 500), QString()); // nothing failed to store
    EXPECT_FALSE(log.contains(QStringLiteral("Bootstrap root certificate installation failed")));

    // The link came back with the new root: its trial ends and the backup goes.
    EXPECT_TRUE(log.contains(QStringLiteral("New Installed Certificate Works After AdditionalRootCertificateCheck")));
    EXPECT_FALSE(QFile::exists(station::qpath(kCsmsBackup)));
}

// Covers the trial of an additional CSMS root: the old bundle is backed up, the new root is kept
// through the counted attempts, and then the backup takes its place again.
TEST_F(CertificateRequests, NewCsmsRootThatNeverConnectsGivesWayToTheOldRootsOnTheFourthFailure)
{
    // This CSMS refuses the station once it installed a new CSMS root.
    place(kCsmsRoots, pem("csms_root"));
    // The root has to be in place before the request, as an empty store would take the bootstrap
    // way, where there is nothing to fall back to.
    start("trial");
    EXPECT_EQ(status("InstallCertificate", install("CSMSRootCertificate", pem("csms_sub"))),
              QStringLiteral("Accepted"));
    // The backup is the bundle as it was before the installation, text for text, while the live
    // file already holds both roots.
    EXPECT_EQ(read(kCsmsBackup), pem("csms_root"));
    EXPECT_EQ(certificatesIn(kCsmsRoots), 2);
    // Looks in the middle of the trial: after two of three attempts the new root must still be
    // there. With a retry each second the 20 s leave ample room.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("Attempt[ 2 of 3 ]")); }, 20000));
    EXPECT_EQ(certificatesIn(kCsmsRoots), 2);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("Maximum Attempts of AdditionalRootCertificateCheck Excedded")); },
        20000));
    // The restored bundle equals the old text exactly, so csms_sub is gone, and the backup file is
    // used up.
    EXPECT_EQ(read(kCsmsRoots), pem("csms_root"));
    EXPECT_FALSE(QFile::exists(station::qpath(kCsmsBackup)));
}

// Shows first that the chain test and the backup belong to the additional check, then how a
// failing store and an absent co-processor are answered.
TEST_F(CertificateRequests, CsmsRootWithoutTheAdditionalCheckAndRootsThatCannotBeStored)
{
    start("accept");
    place(kCsmsRoots, pem("csms_root"));
    cp->Model().SecurityCtrlr.AdditionalRootCertificateCheck.SetValue(false, false);
    // csms_other does not chain to csms_root and was refused with the check on. With the check off
    // it is accepted, both roots stay and no backup is written.
    EXPECT_EQ(status("InstallCertificate", install("CSMSRootCertificate", pem("csms_other"))),
              QStringLiteral("Accepted"));
    awaitReconnect();
    EXPECT_EQ(certificatesIn(kCsmsRoots), 2);
    EXPECT_FALSE(QFile::exists(station::qpath(kCsmsBackup)));

    // From here on the double refuses to store, so certificates that pass the tests still end in
    // Failed instead of Rejected.
    peer->setStoreResult(false);
    EXPECT_EQ(status("InstallCertificate", install("MORootCertificate", pem("mo_root"))), QStringLiteral("Failed"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargePointImpl_InstCertReq] Failed To Store MORootCertificate")));
    EXPECT_EQ(status("InstallCertificate", install("CSMSRootCertificate", pem("csms_sub"))), QStringLiteral("Failed"));
    // The first SECURITY line after the two failures is the one for the CSMS root.
    EXPECT_EQ(line("SECURITY "), QStringLiteral("SECURITY InvalidCsmsCertificate"));

    // Without the co-processor daemon nothing is looked at.
    peer->setRegistered(false);
    // An empty certificate is answered with Rejected while the co-processor is present. Failed
    // shows that its absence is found before the certificate is examined.
    EXPECT_EQ(status("InstallCertificate", install("CSMSRootCertificate", QString())), QStringLiteral("Failed"));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[CChargePointImpl_InstCertReq] Failed To Install Certificate Since iCan Interface is down")));
}

// Each requested type adds its chains in the order of the request, a root bundle giving one chain
// per root. A type that yields nothing is passed over; NotFound comes when no chain was found at
// all.
TEST_F(CertificateRequests, InstalledCertificateIdsPerRequestedTypeInRequestOrder)
{
    start("accept");
    place(kV2GRoots, pem("v2g_root") + pem("v2g_root2"));
    place(kMoRoots, pem("mo_root"));
    place(kCsmsRoots, pem("csms_root"));
    // v2g_chain holds the leaf and its sub CA. The leaf is the chain's own entry and the sub CA
    // its one child, hence "V2GCertificateChain 1".
    place(kV2GPeCertificate, pem("v2g_chain"));
    struct Case
    {
        QStringList types;
        const char* status;
        QStringList chains; // certificateType of each chain, with its children count
    } cases[] = {
        {{"V2GRootCertificate", "MORootCertificate"},
         "Accepted",
         {"V2GRootCertificate 0", "V2GRootCertificate 0", "MORootCertificate 0"}},
        {{"MORootCertificate", "CSMSRootCertificate", "V2GRootCertificate"},
         "Accepted",
         {"MORootCertificate 0", "CSMSRootCertificate 0", "V2GRootCertificate 0", "V2GRootCertificate 0"}},
        {{"ManufacturerRootCertificate"}, "NotFound", {}},
        {{"ManufacturerRootCertificate", "V2GCertificateChain"}, "Accepted", {"V2GCertificateChain 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.types.join(',')));
        const QJsonObject answer = call("GetInstalledCertificateIds",
                                        {{QStringLiteral("certificateType"), QJsonArray::fromStringList(c.types)}});
        EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QLatin1String(c.status));
        // Flattening each chain to its type and number of children lets one list comparison check
        // count, order and depth together.
        QStringList chains;
        for (const QJsonValue& chain : answer.value(QStringLiteral("certificateHashDataChain")).toArray())
            chains << QStringLiteral("%1 %2")
                          .arg(chain[QStringLiteral("certificateType")].toString())
                          .arg(chain[QStringLiteral("childCertificateHashData")].toArray().size());
        EXPECT_EQ(chains, c.chains);
    }
}

// The certificate type decides the required days: with 180 left an OCPP certificate is refused and
// with 181 it is taken, while V2G-PE takes 179 because its period is 30 days. Text that cannot be
// read is refused with the same message as an expired certificate.
TEST_F(CertificateRequests, CertificateSignedIsTestedForItsUseAndFitness)
{
    start("accept");
    struct Case
    {
        const char* type; // empty: none given
        QString chain;
        const char* status;
        const char* logLine;
        const char* stored; // the double's call, empty when nothing is stored
    } cases[] = {
        {"ChargingStationCertificate", pem("leaf_180"), "Rejected",
         "[CChargePointImpl] Can't install expired OCPP Certificate", ""},
        {"ChargingStationCertificate", pem("leaf_181"), "Accepted",
         "[ChargePointImpl] Ocpp-Certificate Signed. Begin certificate installation", "storeCertificate ocpp-"},
        {"V2GCertificate", pem("leaf_181"), "Accepted",
         "[ChargePointImpl] V2G-Certificate Signed. Begin certificate installation", "storeCertificate v2g-pub-"},
        {"TavoPECertificate", pem("leaf_179"), "Accepted", "Certificate is Valid", "storeCertificate v2g-"},
        {"TavoPECertificate", pem("expired"), "Rejected",
         "[CChargePointImpl] Can't install expired V2G Private Certificate",
         ""},
        {"V2GCertificate", QStringLiteral("not a certificate"), "Rejected",
         "[CChargePointImpl] Can't install expired V2G Public Certificate", ""},
        {"ChargingStationCertificate20", pem("leaf_181"), "Rejected",
         "Can't install unknown certificate ChargingStationCertificate20", ""},
        {"", pem("leaf_181"), "Rejected",
         "[ChargePointImpl] Reject CertificateSignedRequest. Can't install unknown certificate <?>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        // Without this a store from an earlier row would satisfy the wait of a later one.
        peer->clearCalls();
        QJsonObject params{{QStringLiteral("certificateChain"), c.chain}};
        // The empty type leaves the key out of the request altogether, which is not the same as
        // sending an empty string.
        if (*c.type)
            params.insert(QStringLiteral("certificateType"), QLatin1String(c.type));
        const QString answer = status("CertificateSigned", params);
        EXPECT_EQ(answer, QLatin1String(c.status));
        EXPECT_TRUE(log.contains(QLatin1String(c.logLine)));
        if (answer == QLatin1String("Rejected")) {
            // The event has this one name for V2G certificates and unknown types as well. Reading
            // it in each refused row also keeps it from being taken for the event of the next.
            EXPECT_EQ(line("SECURITY "), QStringLiteral("SECURITY InvalidChargingStationCertificate"));
        }
        if (*c.stored) {
            // The answer goes out before the certificate is handed over, so the call has to be
            // waited for.
            EXPECT_TRUE(stationtest::waitFor([&] { return peer->calls().contains(QLatin1String(c.stored)); }, 3000));
        }
        if (QLatin1String(c.stored) == QLatin1String("storeCertificate ocpp-"))
            awaitReconnect();
    }
}

// Both files are due, yet one signing at a time is started, OCPP first. The test moves the clock
// through the first check, a suspended one and the check after a time-out.
TEST_F(CertificateRequests, DueCertificateIsRenewedOnScheduleAndSuspendsTheCheckWhileSigning)
{
    place(kOcppCertificate, pem("leaf_179"));
    place(kV2GPeCertificate, pem("expired"));
    start("silent");
    EXPECT_EQ(line("SIGN ", 1500), QString()); // not before the first half hour
    // Shifts the station's clock by 30 minutes without waiting; the check notices at its next
    // tick.
    skewMs += 1800000;
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN ChargingStationCertificate"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Update of the ocpp certificate is due")));
    EXPECT_FALSE(log.contains(QStringLiteral("[ChargePointImpl] Update of the V2G-PE certificate is due")));
    // The misspelt word is part of the log text and has to match. Fixing the days at 0 leaves the
    // hours to be tested: an interval from 4 up to but not including 8 hours shows 4 to 7 here.
    const QRegularExpression next(QStringLiteral(
        R"(Next Certificate Expiry Check In \[0 Days : (\d+) Hours : (\d+) Mintues : (\d+) Seconds\] \.\. From Now!)"));
    const QRegularExpressionMatch m = next.match(log.lines().join('\n'));
    ASSERT_TRUE(m.hasMatch());
    const int hours = m.captured(1).toInt();
    EXPECT_GE(hours, 4);
    EXPECT_LT(hours, 8);
    const QString outstanding = cp->PendingSigning(0).messageId;
    ASSERT_FALSE(outstanding.isEmpty());

    // Past the next check time, but the OCPP signing is still outstanding: no check.
    skewMs += 9 * 3600000LL;
    EXPECT_EQ(line("SIGN ", 1500), QString());
    // Still the one check from the first half hour; a second line would mean that the outstanding
    // signing did not hold it back.
    EXPECT_EQ(log.count(QStringLiteral("[CChargePointImpl] Checking certificates expiration")), 1);

    // The request's time-out ends the signing; the CSR stays for matching, and the next tick
    // checks again, the OCPP certificate still first.
    const QString kept = cp->PendingSigning(0).request.csr;
    // A direct call ends the signing at once instead of waiting for the real time-out, and the
    // expectations that follow can look at the record without polling.
    QMetaObject::invokeMethod(cp.get(), "onRequestToCSMSTimedOut", Qt::DirectConnection, Q_ARG(QString, outstanding),
                              Q_ARG(QString, QStringLiteral("SignCertificate")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Ocpp-Charging-Station CSR signing timed out")));
    EXPECT_TRUE(cp->PendingSigning(0).messageId.isEmpty());
    EXPECT_EQ(cp->PendingSigning(0).request.csr, kept);
    // A new request shows in both fields: a message is outstanding again and the CSR differs from
    // the kept one.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return !cp->PendingSigning(0).messageId.isEmpty() && cp->PendingSigning(0).request.csr != kept; }, 5000));
    EXPECT_EQ(log.count(QStringLiteral("[ChargePointImpl] Update of the ocpp certificate is due")), 2);
}

// Three ways for a signing to end without a certificate. A refusal and an error answer end it at
// once, while an accepted one stays open until kSigningLapseMs has passed.
TEST_F(CertificateRequests, AnsweredSigningEndsOnRefusalOrErrorAndLapsesWithoutCertificate)
{
    struct Case
    {
        const char* script;
        // How far the clock is moved after the answer; 0 marks the rows where the answer itself
        // ends the signing.
        std::int64_t skew;
        const char* logLine;
    } cases[] = {
        {"reject", 0, "[ChargePointImpl] Ocpp-Charging-Station CSR rejected by the CSMS"},
        // An error answer ends the signing too: otherwise no later check would run at all.
        {"error", 0, "[ChargePointImpl] Ocpp-Charging-Station CSR refused by the CSMS with an error answer"},
        {"accept", CChargePointImpl::kSigningLapseMs,
         "[ChargePointImpl] Ocpp-Charging-Station CSR accepted but no certificate came; signing given up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        start(c.script);
        EXPECT_EQ(status("TriggerMessage", trigger("SignChargingStationCertificate")), QStringLiteral("Accepted"));
        ASSERT_EQ(line("SIGN "), QStringLiteral("SIGN ChargingStationCertificate"));
        // Answered: accepted (time noted) or refused (signing ended).
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return cp->PendingSigning(0).acceptedMs >= 0 || cp->PendingSigning(0).messageId.isEmpty(); }, 3000));
        // In the two rows without skew the signing must be over already, in the accept row it must
        // still be open before the clock moves.
        EXPECT_EQ(cp->PendingSigning(0).messageId.isEmpty(), c.skew == 0);
        skewMs += c.skew;
        EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(QLatin1String(c.logLine)); }, 3000));
        EXPECT_TRUE(cp->PendingSigning(0).messageId.isEmpty());
        // Each script needs a fresh station and log, so the fixture is cycled by hand. Ending on
        // SetUp() leaves the state that the framework's own TearDown() expects after the last row.
        TearDown();
        SetUp();
    }
}

// A CSR that fails must leave nothing behind: no flag, no outstanding message and no CSR, so that
// later triggers work. The second half shows just that with the local trigger.
TEST_F(CertificateRequests, CsrThatCannotBeMadeRaisesFailedToGenerateCsr)
{
    start("accept");
    struct Case
    {
        const char* name;
        bool registered;
        const char* logLine;
    } cases[] = {
        {"empty answer", true, "[GenerateCSR] Failed to generate CSR for v2g-pub-"},
        {"co-processor absent", false, "[GenerateCSR] ICAN not responding!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->setEmptyCsr(true);
        peer->setRegistered(c.registered);
        // Accepted even without the co-processor, because the trigger is answered before the CSR
        // is attempted; the failure shows up as a security event.
        EXPECT_EQ(status("TriggerMessage", trigger("SignV2GCertificate")), QStringLiteral("Accepted"));
        EXPECT_EQ(line("SECURITY "), QStringLiteral("SECURITY FailedToGenerateCSR"));
        EXPECT_TRUE(log.contains(QLatin1String(c.logLine)));
        EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] CSR Generation Failed")));
        // Had the flag stayed set, the trigger of the next row would be rejected.
        EXPECT_FALSE(cp->CsrInProgress());
        EXPECT_TRUE(cp->PendingSigning(1).messageId.isEmpty());
        EXPECT_TRUE(cp->PendingSigning(1).request.csr.isEmpty());
    }
    peer->setRegistered(true);
    peer->setEmptyCsr(false);

    // The local trigger asks for all three without the in-progress flag; the second OCPP set
    // has no CSR and only cleans up.
    QMetaObject::invokeMethod(cp.get(), "onTriggerCSRGen", Qt::DirectConnection);
    EXPECT_FALSE(cp->CsrInProgress());
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN ChargingStationCertificate"));
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN V2GCertificate"));
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN TavoPECertificate"));
    cp->GenerateCSR(3);
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CStoreCertificateJob] unknown certificate type ")); }, 3000));

    // A CSR under a prefix no use has is dropped: no record takes it, nothing is sent.
    QMetaObject::invokeMethod(cp.get(), "onCSRGenerationFinished", Qt::DirectConnection,
                              Q_ARG(QString, QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----")),
                              Q_ARG(QString, QStringLiteral("backend-")));
    // The odd word in the message is the logged text and must be kept for the match.
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains(
        QStringLiteral("[ChargePointImpl] A CSR war generated for an unsupported prefix backend-")))
        << log.dump().toStdString();
    // The records still hold the CSRs of the three requests above, so the test is that none took
    // this text, not that they are empty.
    for (int use = 0; use < 3; ++use)
        EXPECT_NE(cp->PendingSigning(use).request.csr, QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----")) << use;
}

// Runs the job on the test's own thread, without charge point or pool, to see which prefixes it
// passes on and which of its two signals it gives.
TEST_F(CertificateRequests, StoreJobHandsOverKnownPrefixesOnly)
{
    struct Case
    {
        const char* prefix;
        bool registered;
        bool success;
        const char* logLine;
    } cases[] = {
        {"v2g-pub-", true, true, "[CStoreCertificateJob] Saveing cert for v2g-pub- "},
        {"ocpp-20-", true, true, "[CStoreCertificateJob] Saveing cert for ocpp-20- "},
        {"backend-", true, false, "[CStoreCertificateJob] backend certificate not supported yet "},
        {"eebus-", true, false, "[CStoreCertificateJob] unknown certificate type eebus-"},
        {"v2g-pub-", false, false, "[CStoreCertificateJob] Could not connect to ican dbus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        peer->setRegistered(c.registered);
        CStoreCertificateJob job(pem("leaf_181"), QLatin1String(c.prefix));
        // The job lives on the stack, so it must not be marked for deletion by a thread pool.
        job.setAutoDelete(false);
        QString succeeded;
        bool failed = false;
        QObject::connect(&job, &CStoreCertificateJob::sigStoreCertSuccess, [&](const QString& p) { succeeded = p; });
        QObject::connect(&job, &CStoreCertificateJob::sigStoreCertFailure, [&] { failed = true; });
        // run() returns when the job is done and its signals reach the lambdas directly, so both
        // results can be read on the next lines.
        job.run();
        EXPECT_EQ(succeeded, c.success ? QLatin1String(c.prefix) : QLatin1String(""));
        EXPECT_EQ(failed, !c.success);
        EXPECT_TRUE(log.contains(QLatin1String(c.logLine)));
    }
    // count() compares whole entries. The prefix occurs in two rows, but the second had no
    // co-processor to call, which leaves one.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return peer->calls().count(QStringLiteral("storeCertificate v2g-pub-")) == 1; }, 3000));
}

// With slot 2 the second OCPP set is the one checked. Its leaf_179 is due, while the leaf_181 of
// the first set is not, so the request can stem from the second set alone.
TEST_F(CertificateRequests, SecondOcppSetIsCheckedAndSignedUnderItsOwnPrefix)
{
    const QString ocpp20 = QStringLiteral("/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr");
    place(kOcppCertificate, pem("leaf_181"));
    place(ocpp20, pem("leaf_179"));
    start("accept", 2);
    skewMs += 1800000;
    // The CSMS sees the common type name; the name ending in 20 and the prefix ocpp-20- stay
    // inside the station.
    EXPECT_EQ(line("SIGN "), QStringLiteral("SIGN ChargingStationCertificate"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CCertificatesManager] CSR is Needed for ChargingStationCertificate20")));
    EXPECT_TRUE(peer->calls().contains(QStringLiteral("generateCSR ocpp-20-")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Generated CSR of OCPP (ChargingStationCertificate)")));
    // The list is searched for whole entries, so "generateCSR ocpp-20-" does not count as a match
    // for the first set's prefix.
    EXPECT_FALSE(peer->calls().contains(QStringLiteral("generateCSR ocpp-")));
    // SetUp() does not clear this path, so the file has to go here or it would still be there for
    // later tests.
    place(ocpp20, QString());
}

TEST_F(CertificateRequests, JobsQueuedWhenTheChargePointStopsStillRun)
{
    // The trigger queues six jobs at once; both the shutdown and the destruction wait for
    // those still to come within their bounds.
    const QStringList inTurn{
        QStringLiteral("storeCertificate ocpp- empty"),    QStringLiteral("generateCSR ocpp-"),
        QStringLiteral("storeCertificate v2g-pub- empty"), QStringLiteral("generateCSR v2g-pub-"),
        QStringLiteral("storeCertificate v2g- empty"),     QStringLiteral("generateCSR v2g-"),
    };
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
    for (const bool shutdownFirst : {true, false}) {
        SCOPED_TRACE(shutdownFirst ? "Shutdown" : "destruction");
        // The assignment destroys the previous double before start() runs, so the new one finds
        // the bus name free and begins with an empty call list.
        peer = std::make_unique<Peer>();
        ASSERT_TRUE(peer->start());
        // Three CSRs at 300 ms take about 0.9 s: long enough for jobs to be waiting when the stop
        // comes, and well within the 3000 ms given to Shutdown().
        peer->setCsrDelayMs(300);
        make();
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        cp->onTriggerCSRGen();
        if (shutdownFirst) {
            cp->Shutdown(3000);
            EXPECT_EQ(peer->calls(), inTurn);
        }
        cp.reset();
        // After a Shutdown() the list must be unchanged, so no job ran twice; without one it is
        // the destructor that has to let all six finish.
        EXPECT_EQ(peer->calls(), inTurn);
    }
}
