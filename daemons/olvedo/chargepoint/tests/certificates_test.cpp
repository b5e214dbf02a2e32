// The certificate calls of the CSMS and the station's signing requests, against the strict CSMS:
// CertificateSigned and InstallCertificate with their store usages, answers and security events,
// a finished signing request as SignCertificate or as the extension's DataTransfer, the end of
// that DataTransfer by its answer or a CALLERROR, and the Base64 PKCS#7 chains of the extensions.

#include "CertificateStation.h"
#include "readers/CDBSysCtrlSync.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace certtest {

// One store of the usage, or none for -2.
void expectStored(const RecordingJobs& jobs, int usage)
{
    // The mark for no store is -2 and not Usage::Undefined, because a store can carry Undefined:
    // the manufacturer root below is stored under it.
    if (usage == -2) {
        EXPECT_TRUE(jobs.stores.isEmpty());
        return;
    }
    // The ASSERT guards the index in the next line. It leaves only this helper, so the calling
    // test goes on to its next check after a failure.
    ASSERT_EQ(jobs.stores.size(), 1);
    EXPECT_EQ(jobs.stores[0].first, usage);
}

// One CertificateSigned call: the first members after the name set the scene, the last two are the
// outcome. The usage is checked even for a Rejected answer, since a store job that does not start
// has still been asked for.
struct Signed
{
    const char* name;
    bool validPem;
    bool storeStarts;
    // Becomes the store's current OCPP profile before the call and decides the usage of the
    // certificate: 0 leads to OCPP, 2 to OCPP20.
    int profileId;
    const char* answer;
    int usage; // -2: nothing stored
};

TEST(Certificates, CertificateSignedStoresTheClientCertificate)
{
    const Signed cases[] = {
        {"accepted", true, true, 0, "Accepted", Usage::OCPP},
        {"profile", true, true, 2, "Accepted", Usage::OCPP20},
        {"refused", true, false, 0, "Rejected", Usage::OCPP},
        {"garbage", false, true, 0, "Rejected", -2},
    };
    // One station serves all the cases, so what the recorder and the event list gathered in one
    // case has to be cleared before the next; otherwise the size check of 1 would fail on the
    // second store.
    Station station(QStringLiteral("accept-60-certsigned"));
    cptest::Host& host = station.host;
    for (const Signed& c : cases) {
        SCOPED_TRACE(c.name);
        station.jobs.stores.clear();
        station.jobs.storeStarts = c.storeStarts;
        host.securityEvents.clear();
        host.store.SetCurrentOcppProfileId(c.profileId);
        const QString chain = c.validPem ? QString::fromLatin1(Pki::get().pem) : QStringLiteral("not a certificate");
        host.csmsCall(QStringLiteral("CertificateSigned"), json({{"certificateChain", chain}}));
        // Reading the answer comes before looking at the stores: the answer depends on whether the
        // store started, so once it is here the handler has made its decision. The line is
        // compared whole, so an additional field in the answer would fail too.
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL CertificateSigned")).toStdString(),
                  std::string("CALL CertificateSigned {\"status\":\"") + c.answer + "\"}");
        if (c.usage == -2) {
            EXPECT_TRUE(station.jobs.stores.isEmpty());
        } else {
            ASSERT_EQ(station.jobs.stores.size(), 1);
            EXPECT_EQ(station.jobs.stores[0].first, c.usage);
            // The chain must reach the store job unchanged, exactly as the CSMS sent it.
            EXPECT_EQ(station.jobs.stores[0].second, chain);
        }
        // The event is tied to the answer in both directions: a rejection must raise it, whether
        // the chain was unreadable or the store did not start, and an accepted chain must not.
        const bool rejected = QLatin1String(c.answer) == QLatin1String("Rejected");
        EXPECT_EQ(station.hasEvent(cp16::InvalidChargingStationCertificate, true), rejected)
            << qPrintable(host.securityEvents.join('\n'));
    }
    // Comes from the profile case. The log is not cleared between the cases, so it can be looked
    // at after the loop.
    EXPECT_TRUE(host.log.contains(QStringLiteral("[CChargePointImpl] Certificateocpp-20- Saved")));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// Built like Signed, but the usage follows from the certificate type in the call and not from the
// current profile.
struct Install
{
    const char* type;
    bool validPem;
    bool storeStarts;
    const char* answer;
    int usage; // -2: nothing stored
};

// The security extension's schema offers the CSMS and manufacturer roots; the usages of the
// other types are in the rules' table.
TEST(Certificates, InstallCertificateStoresRootsUnderTheirUsage)
{
    // The manufacturer root is accepted and stored although its usage is Undefined, so Undefined
    // alone is no reason to refuse here. The third case is refused only after its store was
    // attempted, the fourth before any store.
    const Install cases[] = {
        {"CentralSystemRootCertificate", true, true, "Accepted", Usage::CentralSystemRootCertificate},
        {"ManufacturerRootCertificate", true, true, "Accepted", Usage::Undefined},
        {"CentralSystemRootCertificate", true, false, "Rejected", Usage::CentralSystemRootCertificate},
        {"ManufacturerRootCertificate", false, true, "Rejected", -2},
    };
    Station station(QStringLiteral("accept-60-certinstall"));
    cptest::Host& host = station.host;
    for (const Install& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " valid " << c.validPem << " store " << c.storeStarts);
        station.jobs.stores.clear();
        station.jobs.storeStarts = c.storeStarts;
        host.securityEvents.clear();
        // The unreadable text begins like a PEM block, so a look at its first characters would not
        // be enough to turn it away.
        const QString pem = c.validPem ? QString::fromLatin1(Pki::get().pem) : QStringLiteral("-----BEGIN nothing");
        host.csmsCall(QStringLiteral("InstallCertificate"),
                      json({{"certificateType", QLatin1String(c.type)}, {"certificate", pem}}));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL InstallCertificate")).toStdString(),
                  std::string("CALL InstallCertificate {\"status\":\"") + c.answer + "\"}");
        // Checked after the answer has been read, for the same reason as with CertificateSigned.
        expectStored(station.jobs, c.usage);
        const bool rejected = QLatin1String(c.answer) == QLatin1String("Rejected");
        // A bad root raises the event for the CSMS certificate, not the one for the station's own
        // certificate, and does so for the manufacturer root too.
        EXPECT_EQ(station.hasEvent(cp16::InvalidCsmsCertificate, true), rejected)
            << qPrintable(host.securityEvents.join('\n'));
    }
    EXPECT_TRUE(host.log.contains(QStringLiteral("[CChargePointImpl] CertificateManufacturerRootCertificate Saved")));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Certificates, ASigningRequestStartsOnlyForTheStationsOwnCertificates)
{
    Station station(QStringLiteral("accept-60-csrtrigger"));
    DeviceIdentificationData identification;
    // A recognizable identification, because it is handed to the signing job together with the
    // usage and shows up in the recorded text.
    identification.koramIdentification = QStringLiteral("KORAM-7");
    station.host.store.SetChargePointIdentification(identification);
    // The casts give the braced list one element type, int, which the loop needs. The first four
    // usages are the station's own; the last two must start nothing, each in its own way.
    for (int usage : {int(Usage::OCPP), int(Usage::V2GPub), int(Usage::V2GPE), int(Usage::OCPP20),
                      int(Usage::V2GRootCertificate), int(Usage::Undefined)})
        station.host.chargePoint->onTriggerCSRGen(usage);
    // Each entry is the identification, a space and the number of the usage, so OCPP20 appears as
    // 6. The missing entries for the last two usages are as much part of the check as the four
    // present.
    EXPECT_EQ(station.jobs.csrs, (QStringList{"KORAM-7 0", "KORAM-7 1", "KORAM-7 2", "KORAM-7 6"}));
    // Exactly one line: the V2G root usage is reported as unknown, while Undefined is passed over
    // in silence.
    EXPECT_EQ(station.host.log.count(QStringLiteral("[CChargePointImpl] Unknown usage for CSR Generation")), 1);

    station.host.chargePoint->onCSRGenerationFailed();
    EXPECT_TRUE(station.hasEvent(cp16::FailedToGenerateCSR, true));
    // The gateway's certificate failures reach only the security log.
    station.host.chargePoint->onInvalidCertificate(true);
    // The flag picks the event: true stands for the certificate of the CSMS, false for the
    // station's own. Both calls are made before the checks, which tell them apart by the event's
    // id.
    station.host.chargePoint->onInvalidCertificate(false);
    EXPECT_TRUE(station.hasEvent(cp16::InvalidCsmsCertificate, false));
    EXPECT_TRUE(station.hasEvent(cp16::InvalidChargingStationCertificate, false));
}

// The finished request is handed in directly, so no key is generated and any text can serve as the
// CSR. Each block has its own station, and the first is gone before the second starts.
TEST(Certificates, AFinishedClientRequestGoesOutInTheExtensionsForm)
{
    {
        SCOPED_TRACE("open extension: SignCertificate");
        Station station(QStringLiteral("accept-60-csroca"));
        // The extension has to be set before the request finishes, since it decides at that moment
        // which message carries the CSR.
        station.host.configuration.SetValue(ocpp::ISO15118PnCExtension, QStringLiteral("org.openchargealliance.iso15118pnc"), false);
        station.host.chargePoint->onCSRGenerationFinished(QStringLiteral("CSR-OCA"), Usage::OCPP);
        EXPECT_EQ(station.host.csmsLine(QStringLiteral("SIGNCSR")), QStringLiteral("SIGNCSR CSR-OCA"));
        // The answer of the CSMS arrives through the event loop, so its log line has to be waited
        // for; a plain check here could come too early.
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return station.host.log.contains(QStringLiteral("[CChargePointImpl] CSMS has Accepted CSR ")); },
            10000));
        // SignCertificate leaves no DataTransfer session open. In the operator's block the same id
        // is non-zero until the answer is in.
        EXPECT_EQ(station.host.chargePoint->csrSigning().reqId, 0u);
        EXPECT_TRUE(station.host.failures().isEmpty()) << qPrintable(station.host.failures().join('\n'));
    }
    {
        SCOPED_TRACE("operator extension: DataTransfer");
        Station station(QStringLiteral("accept-60-csrop"));
        station.host.configuration.SetValue(ocpp::ISO15118PnCExtension, QStringLiteral("iso15118"), false);
        station.host.chargePoint->onCSRGenerationFinished(QStringLiteral("CSR-OP"), Usage::OCPP);
        // Has to be read before the next line: while csmsLine waits, events are handled and the
        // answer may already end the session and set the id back to 0.
        EXPECT_NE(station.host.chargePoint->csrSigning().reqId, 0u);
        const QString line = station.host.csmsLine(QStringLiteral("DATATRANSFER"));
        // The line is the word DATATRANSFER, a space and the JSON. Taking everything from the
        // first space on keeps spaces inside the JSON intact.
        const QJsonObject sent = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 1).toUtf8()).object();
        EXPECT_EQ(sent.value(QStringLiteral("vendorId")).toString(), QStringLiteral("iso15118"));
        EXPECT_EQ(sent.value(QStringLiteral("messageId")).toString(), QStringLiteral("SignCertificate"));
        // The data field is a string that itself holds JSON, so it is compared as text; the sorted
        // keys make that text stable.
        EXPECT_EQ(sent.value(QStringLiteral("data")).toString(),
                  QStringLiteral(R"({"csr":"CSR-OP","typeOfCertificate":"ChargingStationCertificate"})"));
        // The id returning to 0 marks the end of the session, brought about here by a regular
        // answer.
        EXPECT_TRUE(stationtest::waitFor([&] { return station.host.chargePoint->csrSigning().reqId == 0; }, 10000));
        EXPECT_TRUE(station.host.log.contains(
            QStringLiteral("[ChargePointImpl] DataTransferResponse - SignCertificat Conf Accepted")));
        EXPECT_TRUE(station.host.failures().isEmpty()) << qPrintable(station.host.failures().join('\n'));
    }
}

TEST(Certificates, ACallErrorEndsTheSigningDataTransfer)
{
    Station station(QStringLiteral("dterror-60-csrerror"));
    station.host.configuration.SetValue(ocpp::ISO15118PnCExtension, QStringLiteral("iso15118"), false);
    station.host.chargePoint->onCSRGenerationFinished(QStringLiteral("CSR-1"), Usage::V2GPub);
    // Kept for the comparison at the end, because the session's own id is set back to 0 in
    // between.
    const quint64 first = station.host.chargePoint->csrSigning().reqId;
    ASSERT_NE(first, 0u);
    // Reading also takes the line of CSR-1 out of the way, so that the last check of this test
    // meets the line of CSR-2.
    EXPECT_FALSE(station.host.csmsLine(QStringLiteral("DATATRANSFER")).isEmpty());
    // Here the CSMS answers with a CALLERROR, which must clear the id just as an accepted answer
    // does.
    EXPECT_TRUE(stationtest::waitFor([&] { return station.host.chargePoint->csrSigning().reqId == 0; }, 10000));
    // The next request goes out as a session of its own.
    station.host.chargePoint->onCSRGenerationFinished(QStringLiteral("CSR-2"), Usage::V2GPub);
    EXPECT_NE(station.host.chargePoint->csrSigning().reqId, 0u);
    // A different number from the first, so an answer can be assigned to one of the two requests
    // without doubt.
    EXPECT_NE(station.host.chargePoint->csrSigning().reqId, first);
    EXPECT_TRUE(station.host.csmsLine(QStringLiteral("DATATRANSFER")).contains(QStringLiteral("CSR-2")));
}

TEST(Certificates, TheHourlyCheckRunsEveryTwentyThirdHour)
{
    // Declared before the host, because the object given to it counts into this variable and must
    // not outlive it.
    int checks = 0;
    cptest::Host host(QStringLiteral("accept-60-certcheck"));
    // Put in place before start, so that the check on entering NormalOp is counted as well.
    host.certificates = std::make_unique<CountingChecks>(checks);
    host.start();
    ASSERT_TRUE(host.waitState(cp16::NormalOp));
    // Entering NormalOp runs the check once.
    EXPECT_EQ(checks, 1);
    // The slot is called directly, so no hour has to pass. Calls 1 to 22 leave the count at 1 and
    // the 23rd, after the loop, brings it to 2; the check on entering NormalOp does not shorten
    // that span.
    for (int hour = 1; hour <= 22; ++hour)
        host.chargePoint->onCertificateCheckUpdateHourTimeout();
    EXPECT_EQ(checks, 1);
    host.chargePoint->onCertificateCheckUpdateHourTimeout();
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] 23 hours have passed until certificate check")));
}

// The payload goes straight into installCertificateChain, without the CSMS. result is its return
// value, 0 for an installed chain and 1 for every failure in the table; an empty warning means
// that no log line is looked for.
struct Chain
{
    const char* name;
    QJsonObject payload;
    bool storeStarts;
    int result;
    int usage; // -2: nothing stored
    const char* warning;
};

TEST(Certificates, Base64Pkcs7ChainsAreInstalledByType)
{
    Station station(QStringLiteral("accept-60-chains"));
    const QString bundle = QString::fromLatin1(Pki::get().pkcs7.toBase64());
    // Sound Base64 around the wrong content: it passes the decoding step and must fail only when
    // the PKCS#7 chain is converted.
    const QString pemBase64 = QString::fromLatin1(Pki::get().pem.toBase64());
    // The cases follow the steps of the installation: type and text present, Base64 decoded, chain
    // converted to PEM, store started. Only a case that gets to the last step leaves a store
    // behind, which is why the refused client chain has a usage and the other failures have -2.
    const Chain cases[] = {
        {"v2g", {{"cert", bundle}, {"typeOfCertificate", "V2GCertificate"}}, true, 0, Usage::V2GPub, ""},
        {"client", {{"cert", bundle}, {"typeOfCertificate", "ChargingStationCertificate"}}, true, 0, Usage::OCPP, ""},
        {"client refused", {{"cert", bundle}, {"typeOfCertificate", "ChargingStationCertificate"}}, false, 1,
         Usage::OCPP, ""},
        {"no type", {{"cert", bundle}}, true, 1, -2, "[CChargePointImpl] Unknown certificate type"},
        {"bad type", {{"cert", bundle}, {"typeOfCertificate", ""}}, true, 1, -2, ""},
        {"no cert", {{"typeOfCertificate", "V2GCertificate"}}, true, 1, -2, ""},
        {"bad base64", {{"cert", "**not base64**"}, {"typeOfCertificate", "V2GCertificate"}}, true, 1, -2,
         "[CChargePointImpl] Could not decode base64 certificate"},
        // An empty text is sound Base64; it is the chain that is missing.
        {"empty cert", {{"cert", ""}, {"typeOfCertificate", "V2GCertificate"}}, true, 1, -2,
         "[CChargePointImpl] Could not convert chain to PEM"},
        {"not pkcs7", {{"cert", pemBase64}, {"typeOfCertificate", "V2GCertificate"}}, true, 1, -2,
         "[CChargePointImpl] Could not convert chain to PEM"},
    };
    for (const Chain& c : cases) {
        SCOPED_TRACE(c.name);
        station.jobs.stores.clear();
        station.jobs.storeStarts = c.storeStarts;
        station.host.securityEvents.clear();
        // The result is returned directly, so the recorded stores can be checked at once, without
        // waiting for a line of the CSMS.
        EXPECT_EQ(station.host.chargePoint->installCertificateChain(c.payload), c.result);
        if (c.usage == -2) {
            EXPECT_TRUE(station.jobs.stores.isEmpty());
        } else {
            ASSERT_EQ(station.jobs.stores.size(), 1);
            EXPECT_EQ(station.jobs.stores[0].first, c.usage);
            // The call brought PKCS#7 but the store job receives PEM, so the conversion has taken
            // place before the job is started.
            EXPECT_TRUE(station.jobs.stores[0].second.startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----")));
        }
        if (*c.warning)
            EXPECT_TRUE(station.host.log.contains(QString::fromLatin1(c.warning)));
        // The event belongs to the last step alone, a client chain whose store does not start.
        // Chains that fail earlier raise none, and here the flag is false, unlike for the
        // CertificateSigned call of the CSMS.
        EXPECT_EQ(station.hasEvent(cp16::InvalidChargingStationCertificate, false),
                  QLatin1String(c.name) == QLatin1String("client refused"));
    }
}

// One DataTransfer of the CSMS. data is a string even when it holds JSON, which lets the table
// send text that is no JSON at all. The two trailing members default to -2, so a row names them
// only when something is started.
struct Transfer
{
    const char* name;
    const char* vendorId;
    const char* messageId;
    QString data;
    std::string answer; // the CSMS's line after "CALL DataTransfer "
    int usage = -2;     // stored, -2 none
    int csr = -2;       // signing request started, -2 none
};

// The answer has two levels: the outer status of the DataTransfer and an inner one inside data,
// which is a string, hence the escaped quotes. data comes first because the keys are sorted. For
// Accepted and Rejected the result is {"data":"{\"status\":\"Rejected\"}","status":"Accepted"}.
std::string statusAnswer(const char* outer, const char* inner)
{
    return std::string(R"({"data":"{\"status\":\")") + inner + R"(\"}","status":")" + outer + "\"}";
}

TEST(PlugAndCharge, DataTransferRequestsAreRoutedAndAnswered)
{
    const QString pem = QString::fromLatin1(Pki::get().pem);
    // Vendor and message id are settled before the content: an unknown id is answered as such, and
    // text that is no JSON gives an error instead of a status. The two levels can differ, as for
    // the request with a readable csr, rejected outside and accepted inside. An MO root is stored
    // under the V2G root usage, a CSMS root is refused before any store, and a trigger without a
    // requested message starts the V2G request.
    const Transfer cases[] = {
        {"unknown vendor", "com.example", "Any", "{}", R"({"status":"UnknownVendorId"})"},
        {"operator while off", "iso15118", "InstallCertificate", "{}", R"({"status":"UnknownMessageId"})"},
        {"unparsable", "org.openchargealliance.iso15118pnc", "TriggerMessage", "not json",
         "error FormationViolation Could not parse payload for org.openchargealliance.iso15118pnc"},
        {"empty oca data", "org.openchargealliance.iso15118pnc", "TriggerMessage", "",
         "error FormationViolation Could not parse payload for org.openchargealliance.iso15118pnc"},
        {"station-only id", "org.openchargealliance.iso15118pnc", "Authorize", "{}",
         R"({"status":"UnknownMessageId"})"},
        {"case differs", "org.openchargealliance.iso15118pnc", "triggermessage", "{}",
         R"({"status":"UnknownMessageId"})"},
        {"sign from csms", "org.openchargealliance.iso15118pnc", "SignCertificate", R"({"csr":"x"})",
         statusAnswer("Rejected", "Accepted")},
        {"sign bad csr", "org.openchargealliance.iso15118pnc", "SignCertificate", R"({"csr":1})",
         statusAnswer("Rejected", "Rejected")},
        {"signed", "org.openchargealliance.iso15118pnc", "CertificateSigned",
         json({{"certificateChain", pem}, {"certificateType", "V2GCertificate"}}), statusAnswer("Accepted", "Accepted"),
         Usage::V2GPub},
        {"signed bad type", "org.openchargealliance.iso15118pnc", "CertificateSigned",
         R"({"certificateType":"Other"})", statusAnswer("Rejected", "Rejected")},
        {"install mo root", "org.openchargealliance.iso15118pnc", "InstallCertificate",
         json({{"certificate", pem}, {"certificateType", "MORootCertificate"}}), statusAnswer("Accepted", "Accepted"),
         Usage::V2GRootCertificate},
        {"install csms root", "org.openchargealliance.iso15118pnc", "InstallCertificate",
         json({{"certificate", pem}, {"certificateType", "CentralSystemRootCertificate"}}),
         statusAnswer("Rejected", "Rejected")},
        {"install unreadable", "org.openchargealliance.iso15118pnc", "InstallCertificate", R"({"certificate":1})",
         statusAnswer("Rejected", "")},
        {"trigger empty", "org.openchargealliance.iso15118pnc", "TriggerMessage", "{}",
         statusAnswer("Accepted", "Accepted"), -2, Usage::V2GPub},
        {"trigger v2g", "org.openchargealliance.iso15118pnc", "TriggerMessage",
         R"({"requestedMessage":"SignV2GCertificate"})", statusAnswer("Accepted", "Accepted"), -2, Usage::V2GPub},
        {"trigger other", "org.openchargealliance.iso15118pnc", "TriggerMessage", R"({"requestedMessage":"Heartbeat"})",
         statusAnswer("Rejected", "Rejected")},
        {"vendor empty data", "de.Velmora.config", "Unknown", "", R"({"status":"UnknownMessageId"})"},
    };
    Station station(QStringLiteral("accept-60-pnc"));
    cptest::Host& host = station.host;
    for (const Transfer& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are cleared, since every row also states what must not have been started.
        station.jobs.stores.clear();
        station.jobs.csrs.clear();
        host.csmsCall(QStringLiteral("DataTransfer"),
                      json({{"vendorId", QLatin1String(c.vendorId)}, {"messageId", QLatin1String(c.messageId)},
                            {"data", c.data}}));
        // The expected text begins with a brace for a regular answer and with the word error for a
        // CALLERROR; the same comparison covers both.
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(), "CALL DataTransfer " + c.answer);
        expectStored(station.jobs, c.usage);
        // Only the number of signing requests is checked here; the operator's test below compares
        // their usage as well.
        EXPECT_EQ(station.jobs.csrs.size(), c.csr == -2 ? 0 : 1);
    }
    // Each extension logs the request with its own id before the data is read; the operator's
    // only while it is configured.
    EXPECT_TRUE(host.log.contains(
        QStringLiteral("[ChargePointStub] Got new Data Transfer Request for oca iso15118pnc ext 9 TriggerMessage not json")));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointStub] Got new Data Transfer Request for Velmora Config ext 0 Unknown")));
    // The second row did send a request for this vendor, so the missing line shows that the
    // operator's branch was not entered while the other extension was in force.
    EXPECT_FALSE(host.log.contains(QStringLiteral("VXB iso15118 ext")));

    // A root the store job does not take is no installation, so the CSMS is not told it is.
    station.jobs.stores.clear();
    // From here on the job refuses to start, while the PEM is the same one that was accepted in
    // the table.
    station.jobs.storeStarts = false;
    host.csmsCall(QStringLiteral("DataTransfer"),
                  json({{"vendorId", "org.openchargealliance.iso15118pnc"}, {"messageId", "InstallCertificate"},
                        {"data", json({{"certificate", pem}, {"certificateType", "V2GRootCertificate"}})}}));
    // The refusal has to show on both levels, the outer status and the inner one.
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
              "CALL DataTransfer " + statusAnswer("Rejected", "Rejected"));
    // One recorded attempt proves that the answer comes from the job and not from an earlier check
    // of the type or the certificate.
    EXPECT_EQ(station.jobs.stores.size(), 1);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// Like Transfer, with two differences: data is an object, turned into text when it is sent, and a
// security event can be expected. For the event -1 stands for none, whereas usage and csr use -2.
struct OperatorCase
{
    const char* name;
    const char* messageId;
    QJsonObject data;
    std::string answer;
    int usage = -2; // stored, -2 none
    int csr = -2;   // signing request started, -2 none
    int event = -1; // security event raised, -1 none
};

TEST(PlugAndCharge, TheOperatorExtensionAnswersWhileItIsConfigured)
{
    const QString bundle = QString::fromLatin1(Pki::get().pkcs7.toBase64());
    const QString pem = QString::fromLatin1(Pki::get().pem);
    // The operator's chain travels as cert with typeOfCertificate, its roots as certificate with
    // certificateType. An unreadable chain is rejected on both levels, but an unreadable CSMS root
    // only on the inner one, and that raises the event. The two queries for ids differ in the
    // outer status alone: without a type Rejected, with one Accepted, while the list is empty and
    // NotFound in both.
    const OperatorCase cases[] = {
        {"signed v2g", "CertificateSigned", {{"cert", bundle}, {"typeOfCertificate", "V2GCertificate"}},
         statusAnswer("Accepted", "Accepted"), Usage::V2GPub},
        {"signed bad base64", "CertificateSigned", {{"cert", "**"}, {"typeOfCertificate", "V2GCertificate"}},
         statusAnswer("Rejected", "Rejected")},
        {"install csms root", "InstallCertificate", {{"certificate", pem}, {"certificateType", "CSMSRootCertificate"}},
         statusAnswer("Accepted", "Accepted"), Usage::CentralSystemRootCertificate},
        {"install bad csms root", "InstallCertificate",
         {{"certificate", "garbage"}, {"certificateType", "CSMSRootCertificate"}}, statusAnswer("Accepted", "Rejected"),
         -2, -2, cp16::InvalidCsmsCertificate},
        {"ids without type", "GetInstalledCertificateIds", {},
         R"({"data":"{\"certificateHashData\":[],\"status\":\"NotFound\"}","status":"Rejected"})"},
        {"ids v2g", "GetInstalledCertificateIds", {{"typeOfCertificate", "V2GRootCertificate"}},
         R"({"data":"{\"certificateHashData\":[],\"status\":\"NotFound\"}","status":"Accepted"})"},
        {"trigger client", "ExtendedTriggerMessage", {{"requestedMessage", "SignChargePointCertificate"}},
         statusAnswer("Accepted", "Accepted"), -2, Usage::OCPP},
        {"trigger v2g", "ExtendedTriggerMessage", {{"requestedMessage", "SignV2GCertificate"}},
         statusAnswer("Accepted", "Accepted"), -2, Usage::V2GPub},
        {"trigger other", "ExtendedTriggerMessage", {{"requestedMessage", "Heartbeat"}},
         statusAnswer("Rejected", "Rejected")},
        {"sign by type", "SignCertificate", {{"typeOfCertificate", "V2GCertificate"}},
         statusAnswer("Rejected", "Accepted")},
        {"sign empty", "SignCertificate", {}, statusAnswer("Rejected", "Rejected")},
        {"not served", "Update15118EVCertificate", {}, R"({"status":"UnknownMessageId"})"},
    };
    Station station(QStringLiteral("accept-60-operator"));
    cptest::Host& host = station.host;
    // Without this setting the vendor iso15118 is answered with UnknownMessageId, as the second
    // row of the previous table shows.
    host.configuration.SetValue(ocpp::ISO15118PnCExtension, QStringLiteral("iso15118"), false);
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        station.jobs.stores.clear();
        station.jobs.csrs.clear();
        host.securityEvents.clear();
        host.csmsCall(QStringLiteral("DataTransfer"), json({{"vendorId", "iso15118"},
                                                            {"messageId", QLatin1String(c.messageId)},
                                                            {"data", json(c.data)}}));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(), "CALL DataTransfer " + c.answer);
        expectStored(station.jobs, c.usage);
        // No identification is set in this test, so the recorded text starts with the space that
        // separates it from the usage: " 0" for the client certificate, " 1" for V2G.
        if (c.csr == -2)
            EXPECT_TRUE(station.jobs.csrs.isEmpty());
        else
            EXPECT_EQ(station.jobs.csrs, QStringList{QStringLiteral(" ") + QString::number(c.csr)});
        EXPECT_EQ(station.hasEvent(c.event, true), c.event != -1);
    }
    // The request line names the operator's own id, also for one the station only sends.
    EXPECT_TRUE(host.log.contains(
        QStringLiteral("[ChargePointStub] Got new Data Transfer Request for VXB iso15118 ext 10 Update15118EVCertificate")));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The hash data of an installed root as openssl computes it, and its deletion by them.
TEST(PlugAndCharge, InstalledRootsAreListedAndDeletedByHashData)
{
    Station station(QStringLiteral("accept-60-roots"));
    cptest::Host& host = station.host;
    // The directory in which roots of the MO type are looked up. The file is placed there
    // directly, so the test does not depend on a store job, which is only recorded here.
    const QString directory = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPE/rootcert"));
    QDir().mkpath(directory);
    const QString file = directory + QStringLiteral("/mo-root.pem");
    {
        // The inner block closes the file and so writes it out before openssl and the station read
        // it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Pki::get().pem);
    }
    QProcess serial;
    serial.start(QStringLiteral("openssl"), {"x509", "-noout", "-serial", "-in", file});
    ASSERT_TRUE(serial.waitForFinished(10000));
    // openssl prints one line such as serial=0A1B; the part after the equals sign is the
    // hexadecimal serial.
    const QString expectedSerial = QString::fromLatin1(serial.readAllStandardOutput()).trimmed().section('=', 1);

    // Sends one request and returns the outer status together with the inner object. The first two
    // words of the line, CALL and DataTransfer, are cut off before parsing; data is a string and
    // has to be parsed a second time. An error line is no JSON, so it gives an empty status and
    // fails the checks that follow.
    auto call = [&](const char* messageId, const QJsonObject& data) {
        host.csmsCall(QStringLiteral("DataTransfer"),
                      json({{"vendorId", "org.openchargealliance.iso15118pnc"}, {"messageId", messageId},
                            {"data", json(data)}}));
        const QString line = host.csmsLine(QStringLiteral("CALL DataTransfer"));
        const QJsonObject conf = QJsonDocument::fromJson(line.section(' ', 2).toUtf8()).object();
        return std::make_pair(conf.value("status").toString(),
                              QJsonDocument::fromJson(conf.value("data").toString().toUtf8()).object());
    };

    auto [outer, inner] = call("GetInstalledCertificateIds", {{"certificateType", "MORootCertificate"}});
    EXPECT_EQ(outer.toStdString(), "Accepted");
    EXPECT_EQ(inner.value("status").toString().toStdString(), "Accepted");
    const QJsonArray hashes = inner.value("certificateHashData").toArray();
    ASSERT_EQ(hashes.size(), 1);
    const QJsonObject hash = hashes[0].toObject();
    // Compared without regard to case, because hexadecimal digits may be written either way.
    EXPECT_EQ(hash.value("serialNumber").toString().compare(expectedSerial, Qt::CaseInsensitive), 0)
        << qPrintable(hash.value("serialNumber").toString()) << " " << qPrintable(expectedSerial);

    // The PEM lies in the MO directory only, so a query for the V2G type must not find it: the
    // type selects the directory.
    std::tie(outer, inner) = call("GetInstalledCertificateIds", {{"certificateType", "V2GRootCertificate"}});
    EXPECT_EQ(inner.value("status").toString().toStdString(), "NotFound");
    // An unknown type is refused on the outer level, unlike a known type without certificates,
    // which is NotFound on the inner one.
    std::tie(outer, inner) = call("GetInstalledCertificateIds", {{"certificateType", "Other"}});
    EXPECT_EQ(outer.toStdString(), "Rejected");

    // The hash data go back exactly as they were listed, so what the list gives out must be enough
    // to find the file again.
    std::tie(outer, inner) = call("DeleteCertificate", {{"certificateHashData", hash}});
    EXPECT_EQ(outer.toStdString(), "Accepted");
    EXPECT_EQ(inner.value("status").toString().toStdString(), "Accepted");
    EXPECT_FALSE(QFile::exists(file));
    // The same data once more: the file is gone, so the answer is NotFound and not a second
    // Accepted.
    std::tie(outer, inner) = call("DeleteCertificate", {{"certificateHashData", hash}});
    EXPECT_EQ(inner.value("status").toString().toStdString(), "NotFound");
    // Hash data with only a serial number are incomplete and are refused outright, not searched
    // for.
    std::tie(outer, inner) = call("DeleteCertificate", {{"certificateHashData", QJsonObject{{"serialNumber", "1"}}}});
    EXPECT_EQ(outer.toStdString(), "Rejected");
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The operator's list of V2G roots carries the CertID openssl puts into an OCSP request for them.
TEST(PlugAndCharge, V2GRootHashDataAreOpenSslsCertIds)
{
    Station station(QStringLiteral("accept-60-certids"));
    cptest::Host& host = station.host;
    host.configuration.SetValue(ocpp::ISO15118PnCExtension, QStringLiteral("iso15118"), false);
    const QString directory = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert"));
    QDir().mkpath(directory);
    const QString file = directory + QStringLiteral("/v2g-root.pem");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Pki::get().pem);
    }
    // A self-signed root is its own issuer.
    const QTemporaryDir scratch;
    const QString request = scratch.filePath(QStringLiteral("certid.der"));
    // The digest option stands before the certificate because openssl applies it to the
    // certificates that follow. The nonce is left out since it would add another octet string to
    // the request, and exactly two are expected below.
    ASSERT_TRUE(openssl({"ocsp", "-issuer", file, "-sha256", "-cert", file, "-no_nonce", "-reqout", request}));
    QProcess parse;
    parse.start(QStringLiteral("openssl"), {"asn1parse", "-inform", "DER", "-in", request});
    ASSERT_TRUE(parse.waitForFinished(10000));
    QStringList octets;
    QString serial;
    // Picks the CertID out of the parse output: the octet strings are the hashes, and the only
    // integer is the serial number, because DER leaves out a version that has its default value.
    for (const QString& line : QString::fromLatin1(parse.readAllStandardOutput()).split('\n')) {
        if (line.contains(QLatin1String("OCTET STRING")))
            octets.append(line.section(QLatin1String("[HEX DUMP]:"), 1).trimmed());
        else if (line.contains(QLatin1String("INTEGER")))
            serial = line.section(':', -1).trimmed();
    }
    // A CertID holds the hash of the issuer's name first and that of its key second, so the
    // indices 0 and 1 below rely on this order. The ASSERT protects both of them.
    ASSERT_EQ(octets.size(), 2) << "issuer name and key hashes";

    host.csmsCall(QStringLiteral("DataTransfer"),
                  json({{"vendorId", "iso15118"}, {"messageId", "GetInstalledCertificateIds"},
                        {"data", json({{"typeOfCertificate", "V2GRootCertificate"}})}}));
    const QJsonObject conf =
        QJsonDocument::fromJson(host.csmsLine(QStringLiteral("CALL DataTransfer")).section(' ', 2).toUtf8()).object();
    EXPECT_EQ(conf.value("status").toString().toStdString(), "Accepted");
    const QJsonObject inner = QJsonDocument::fromJson(conf.value("data").toString().toUtf8()).object();
    EXPECT_EQ(inner.value("status").toString().toStdString(), "Accepted");
    // Hexadecimal text again, so upper and lower case count as equal.
    auto same = [](const QJsonValue& ours, const QString& theirs) {
        return ours.toString().compare(theirs, Qt::CaseInsensitive) == 0;
    };
    // Other tests of this binary may have left roots of their own in the directory.
    QJsonObject hash;
    // The entry is found by the hash of the issuer's name, not by its place in the list. Without a
    // match the object stays empty and the next check fails on the missing algorithm.
    for (const QJsonValue& entry : inner.value("certificateHashData").toArray())
        if (same(entry.toObject().value("issuerNameHash"), octets[0]))
            hash = entry.toObject();
    EXPECT_EQ(hash.value("hashAlgorithm").toString().toStdString(), "SHA256") << qPrintable(json(inner));
    EXPECT_TRUE(same(hash.value("issuerKeyHash"), octets[1])) << qPrintable(json(hash)) << " " << qPrintable(octets[1]);
    EXPECT_TRUE(same(hash.value("serialNumber"), serial)) << qPrintable(json(hash)) << " " << qPrintable(serial);
    // The root must not stay behind, since other tests here expect the query for V2G roots to find
    // nothing.
    QFile::remove(file);
}

TEST(PlugAndCharge, TheEvCertificateSessionEndsOnACallError)
{
    Station station(QStringLiteral("dterror-60-evcert"));
    CChargePointImpl& chargePoint = *station.host.chargePoint;
    chargePoint.onGet15118EVCertificate(false, QStringLiteral("urn:iso:15118:2:2013:MsgDef"), QStringLiteral("EXI-1"),
                                        0x1'0000'0007ULL);
    // Read before anything waits for the CSMS, because its CALLERROR sets the id back to 0 as soon
    // as events are handled.
    const quint64 first = chargePoint.evCertificateSession().reqId;
    ASSERT_NE(first, 0u);
    // A second request while the first is pending is dropped.
    chargePoint.onGet15118EVCertificate(true, QStringLiteral("v"), QStringLiteral("EXI-2"), 8);
    EXPECT_EQ(chargePoint.evCertificateSession().reqId, first);
    const QJsonObject sent =
        QJsonDocument::fromJson(station.host.csmsLine(QStringLiteral("DATATRANSFER")).section(' ', 1).toUtf8()).object();
    // The flag false of the first call appears as the action Install; the other two arguments of
    // text go into the data unchanged.
    EXPECT_EQ(sent.value("messageId").toString().toStdString(), "Get15118EVCertificate");
    EXPECT_EQ(sent.value("data").toString().toStdString(),
              R"({"action":"Install","exiRequest":"EXI-1","iso15118SchemaVersion":"urn:iso:15118:2:2013:MsgDef"})");
    // The session has to end on an error too: as long as its id is set, further requests are
    // dropped, as the one with EXI-2 was.
    ASSERT_TRUE(stationtest::waitFor([&] { return chargePoint.evCertificateSession().reqId == 0; }, 10000));
    // The CALLERROR ended the session: the next request goes out.
    chargePoint.onGet15118EVCertificate(true, QStringLiteral("v"), QStringLiteral("EXI-3"), 9);
    EXPECT_NE(chargePoint.evCertificateSession().reqId, 0u);
    // This is the second DATATRANSFER line to be read. Had the dropped request gone out after all,
    // its EXI-2 would turn up here in place of EXI-3.
    EXPECT_TRUE(station.host.csmsLine(QStringLiteral("DATATRANSFER")).contains(QStringLiteral("EXI-3")));
}

TEST(PlugAndCharge, AnEvCertificateResponseOfTheCsmsReachesTheSecc)
{
    Station station(QStringLiteral("accept-60-evanswer"));
    CChargePointImpl& chargePoint = *station.host.chargePoint;
    QStringList toSecc;
    // Collects what is passed on to the SECC in the order of the signals; the list is compared as
    // a whole at the end.
    QObject::connect(&chargePoint, &CChargePointImpl::sigInternGot15118EVCertificateResponse,
                     [&](const QString& text) { toSecc.append(text); });
    // The session number is wider than 32 bits on purpose. Of 0x500000011 only the lower 32 bits,
    // 0x11, appear in the responses, so they carry 17 and not 21474836497.
    chargePoint.onGet15118EVCertificate(false, QStringLiteral("v"), QStringLiteral("EXI"), 0x5'0000'0011ULL);
    ASSERT_FALSE(station.host.csmsLine(QStringLiteral("DATATRANSFER")).isEmpty());
    // The CSMS's answer to the station's own request carries the response.
    ASSERT_TRUE(stationtest::waitFor([&] { return !toSecc.isEmpty(); }, 10000));
    // By the time the response has been passed on, the session is closed as well, and a new
    // request could go out.
    EXPECT_EQ(chargePoint.evCertificateSession().reqId, 0u);
    // A response may also come as a call of the CSMS.
    station.host.csmsCall(QStringLiteral("DataTransfer"),
                          json({{"vendorId", "org.openchargealliance.iso15118pnc"},
                                {"messageId", "Get15118EVCertificate"},
                                {"data", R"({"status":"Accepted","exiResponse":"RESP"})"}}));
    // The answer has the outer status only, without a data field, unlike the certificate calls.
    EXPECT_EQ(station.host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
              R"(CALL DataTransfer {"status":"Accepted"})");
    station.host.csmsCall(QStringLiteral("DataTransfer"),
                          json({{"vendorId", "org.openchargealliance.iso15118pnc"},
                                {"messageId", "Get15118EVCertificate"}, {"data", R"({"status":"Failed"})"}}));
    // Failed is a valid status of the response, so the transfer itself is accepted; the failure
    // goes to the SECC as NOK.
    EXPECT_EQ(station.host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
              R"(CALL DataTransfer {"status":"Accepted"})");
    station.host.csmsCall(QStringLiteral("DataTransfer"),
                          json({{"vendorId", "org.openchargealliance.iso15118pnc"},
                                {"messageId", "Get15118EVCertificate"}, {"data", R"({"status":"Maybe"})"}}));
    // A status outside the known values is refused, and nothing is passed on, which is why the
    // list below has three entries for four responses.
    EXPECT_EQ(station.host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
              R"(CALL DataTransfer {"status":"Rejected"})");
    // The two later entries still carry session 17 although the session's request id was back at 0
    // by then: the number of the last request is kept beyond its end. A response without an
    // exiResponse gives an empty text, not a missing key.
    EXPECT_EQ(toSecc, (QStringList{R"({"emaid":"","exiResponse":"EXI-accept-60-evanswer","sessionId":17,"status":"OK"})",
                                   R"({"emaid":"","exiResponse":"RESP","sessionId":17,"status":"OK"})",
                                   R"({"emaid":"","exiResponse":"","sessionId":17,"status":"NOK"})"}));
}

// A network profile's data, which carries a password, never reaches a log.
TEST(PlugAndCharge, ANetworkProfileNeverReachesTheLog)
{
    Station station(QStringLiteral("accept-60-netprofile"));
    station.host.csmsCall(QStringLiteral("DataTransfer"),
                          json({{"vendorId", "de.Velmora.config"}, {"messageId", "SetNetworkProfileRequest"},
                                {"data", R"({"password":"Secret-4711"})"}}));
    // The answer must be in before the log is searched; otherwise the password might be missing
    // merely because the request had not been handled yet.
    EXPECT_FALSE(station.host.csmsLine(QStringLiteral("CALL DataTransfer")).isEmpty());
    EXPECT_FALSE(station.host.log.contains(QStringLiteral("Secret-4711"))) << qPrintable(station.host.log.dump());
}

// While a firmware update runs the certificate calls are refused (SignCertificate is not among them).
TEST(PlugAndCharge, CertificateCallsAreRefusedDuringAFirmwareUpdate)
{
    Station station(QStringLiteral("accept-60-updating"));
    cptest::Host& host = station.host;
    // As the system controller's reader reports a running update.
    ASSERT_TRUE(QMetaObject::invokeMethod(host.store.sysCtrlReader(), "onIsUpdateOngoingChanged", Qt::DirectConnection,
                                          Q_ARG(bool, true)));
    // If the flag had not arrived, the calls would be handled as usual and the failures below
    // would point to the wrong place, so the test stops here.
    ASSERT_TRUE(host.store.IsUpdateOngoing());
    // The count of one event further down is to cover the refused calls only, not what the start
    // may have raised.
    host.securityEvents.clear();
    const QString pem = QString::fromLatin1(Pki::get().pem);
    struct Refused
    {
        const char* action;
        QJsonObject payload;
        std::string answer;
    };
    // Wraps a payload as a DataTransfer of the open extension; the data have to be turned into
    // text, as the message carries them as a string.
    auto oca = [](const char* messageId, const QJsonObject& data) {
        return QJsonObject{{"vendorId", "org.openchargealliance.iso15118pnc"}, {"messageId", messageId},
                           {"data", json(data)}};
    };
    // All four fields are filled, so the refusal cannot be put down to incomplete data, which
    // would be rejected without any update running.
    const QJsonObject unknownHash{
        {"hashAlgorithm", "SHA256"}, {"issuerNameHash", "a"}, {"issuerKeyHash", "b"}, {"serialNumber", "c"}};
    // Certificates and types are ones that are accepted at other times, so the update is the
    // reason for the refusal. SignCertificate keeps its usual answer, rejected outside and
    // accepted inside, and DeleteCertificate answers with an empty inner status.
    const Refused cases[] = {
        {"CertificateSigned", {{"certificateChain", pem}}, R"({"status":"Rejected"})"},
        {"InstallCertificate", {{"certificateType", "CentralSystemRootCertificate"}, {"certificate", pem}},
         R"({"status":"Rejected"})"},
        {"DataTransfer", oca("InstallCertificate", {{"certificate", pem}, {"certificateType", "V2GRootCertificate"}}),
         statusAnswer("Rejected", "Rejected")},
        {"DataTransfer", oca("CertificateSigned", {{"certificateChain", pem}}), statusAnswer("Rejected", "Rejected")},
        {"DataTransfer",
         oca("DeleteCertificate", {{"certificateHashData", unknownHash}}),
         statusAnswer("Rejected", "")},
        {"DataTransfer", oca("TriggerMessage", {}), statusAnswer("Rejected", "Rejected")},
        {"DataTransfer", oca("Get15118EVCertificate", {{"status", "Accepted"}, {"exiResponse", "x"}}),
         R"({"status":"Rejected"})"},
        {"DataTransfer", oca("SignCertificate", {{"csr", "x"}}), statusAnswer("Rejected", "Accepted")},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(json(c.payload).toStdString());
        host.csmsCall(QLatin1String(c.action), json(c.payload));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL ") + QLatin1String(c.action)).toStdString(),
                  "CALL " + std::string(c.action) + " " + c.answer);
    }
    // A refusal has to come before the work: neither a store nor a signing request may have been
    // started by any of the calls.
    EXPECT_TRUE(station.jobs.stores.isEmpty());
    EXPECT_TRUE(station.jobs.csrs.isEmpty());
    // Only CertificateSigned raises its event; InstallCertificate stays silent.
    EXPECT_EQ(host.securityEvents.size(), 1) << qPrintable(host.securityEvents.join('\n'));
    EXPECT_TRUE(station.hasEvent(cp16::InvalidChargingStationCertificate, true));
    // Seven lines for eight calls, since SignCertificate of the open extension does not take part.
    // The text is compared as it is logged, spelling included.
    EXPECT_EQ(host.log.count(QStringLiteral("Request is rejected dunring Update Firmware")), 7);

    // The operator's handlers refuse as well, its SignCertificate too, each saying so once.
    host.configuration.SetValue(ocpp::ISO15118PnCExtension, QStringLiteral("iso15118"), false);
    auto vxb = [](const char* messageId, const QJsonObject& data) {
        return QJsonObject{{"vendorId", "iso15118"}, {"messageId", messageId}, {"data", json(data)}};
    };
    // The same refusal by the operator's handlers, with differences to keep: its CertificateSigned
    // leaves the inner status empty where the open extension says Rejected, and its
    // SignCertificate is rejected on both levels.
    const Refused operatorCases[] = {
        {"DataTransfer",
         vxb("DeleteCertificate", {{"certificateHashData", unknownHash}}),
         statusAnswer("Rejected", "")},
        {"DataTransfer", vxb("CertificateSigned", {{"cert", "AAAA"}}), statusAnswer("Rejected", "")},
        {"DataTransfer", vxb("SignCertificate", {{"csr", "x"}}), statusAnswer("Rejected", "Rejected")},
        {"DataTransfer", vxb("Get15118EVCertificate", {{"status", "Accepted"}, {"exiResponse", "x"}}),
         R"({"status":"Rejected"})"},
    };
    for (const Refused& c : operatorCases) {
        SCOPED_TRACE(json(c.payload).toStdString());
        host.csmsCall(QLatin1String(c.action), json(c.payload));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL ") + QLatin1String(c.action)).toStdString(),
                  "CALL " + std::string(c.action) + " " + c.answer);
    }
    // The log runs on from the first part, so the count is 7 + 4 = 11, one line for each of the
    // operator's calls.
    EXPECT_EQ(host.log.count(QStringLiteral("Request is rejected dunring Update Firmware")), 11);
    EXPECT_TRUE(station.jobs.stores.isEmpty());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The first V2G root's OCSP status is asked once, its result kept with a line end.
TEST(PlugAndCharge, TheOcspStatusOfTheV2GRootIsAskedAndKept)
{
    cptest::Services::get(); // the station root first
    const QString store = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem"));
    const QString result = station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/ocspResult"));
    QDir().mkpath(QFileInfo(store).absolutePath());
    {
        // The block closes the file, so the root is complete on disk before the station starts and
        // looks for it.
        QFile out(store);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Pki::get().pem);
    }
    // A result left from an earlier run would satisfy the wait for the file at once and hide a
    // request that never came.
    QFile::remove(result);
    {
        // The station is created only after the root is in place, because the request goes out by
        // itself, without a call from the test.
        Station station(QStringLiteral("accept-60-ocsp"));
        const QString line = station.host.csmsLine(QStringLiteral("DATATRANSFER"));
        const QJsonObject sent = QJsonDocument::fromJson(line.section(' ', 1).toUtf8()).object();
        EXPECT_EQ(sent.value("messageId").toString().toStdString(), "GetCertificateStatus");
        const QJsonObject data = QJsonDocument::fromJson(sent.value("data").toString().toUtf8()).object();
        EXPECT_EQ(data.value("ocspRequestData").toObject().value("hashAlgorithm").toString().toStdString(), "SHA256");
        EXPECT_TRUE(stationtest::waitFor([&] { return QFile::exists(result); }, 10000));
        // The answer of the CSMS contains the station's identity, which ties the file to this run;
        // the line end is added to it when it is kept.
        EXPECT_EQ(readAll(result).toStdString(), "OCSP-accept-60-ocsp\n");
        QString date;
        station.host.vault.read(QStringLiteral("GetCertificateStatusDate"), date, QString());
        // The date of the request is kept in ISO form. It is what the five-day rule is measured
        // from, so a text that cannot be read back would make the request due again.
        EXPECT_TRUE(QDateTime::fromString(date, Qt::ISODate).isValid()) << qPrintable(date);
        // Within five days no second request follows.
        EXPECT_TRUE(station.host.csmsLine(QStringLiteral("DATATRANSFER"), 2500).isEmpty());
    }
    // Removed once the station is gone, so that no later station finds a V2G root and sends a
    // DataTransfer that its test does not expect.
    QFile::remove(store);
}

} // namespace certtest
