// The vendor configuration extension of DataTransfer against the strict CSMS: each message's
// answer with its effect (store, signing request, data store, trouble codes, security events),
// the station's PE V2G requests and discharge mode, and the security log and renewal check the
// charge point keeps through the daemon's logs handler and certificate jobs.

#include "CertificateStation.h"
#include "readers/CDBSysCtrlSync.h"
#include "requests/VendorConfigRules.h"

#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "errors/cErrorHandler.h"

namespace vendortest {

using certtest::json;
using certtest::Pki;
using certtest::Station;
using Usage = ::ICertificateHelper::CertificateUsage;

// DataTransfer carries its data as a string, so nested JSON travels as escaped text inside the
// outer object. A null QString still gives a data key, holding an empty string.
QJsonObject vendor(const char* messageId, const QString& data)
{
    return {{"vendorId", "de.Velmora.config"}, {"messageId", messageId}, {"data", data}};
}

// Base64 is pure ASCII, so the Latin-1 conversion loses nothing.
QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Rows are filled by position, so the member order is part of the table below. The members with
// defaults come last, and a row spells them out only as far as it departs from them.
struct Message
{
    const char* name;
    const char* messageId;
    QString data;
    const char* status;      // the DataTransfer answer's status
    // Written to the AccessMode configuration key before the message is sent. The trigger is
    // accepted under 1 and rejected under 3.
    int accessMode = 1;
    // What the recording jobs report when asked to store. With false the answer turns to Rejected,
    // yet the attempt is still recorded, so such a row names a stored usage too.
    bool storeStarts = true;
    int stored = -2;         // usage stored, -2 none
    int csr = -2;            // usage of a started signing request, -2 none
    bool invalidEvent = false; // InvalidMessages, notified
};

// One station serves all rows, so the loop clears the recordings and sets the switches again
// before each message. A row then sees only its own effects.
TEST(VendorConfig, EachMessageIsAnsweredByItsEffect)
{
    const QString bundle = base64(Pki::get().pkcs7);
    // UnknownMessageId comes in two kinds. An id that does not convert, such as "Nope",
    // "factoryreset" or "EVConnected", also raises InvalidMessages. ConnectedCarDetails and
    // SignPEV2GCertificate get the same answer without a security event, because they are known
    // ids that the CSMS has no business sending.
    const Message cases[] = {
        {"unknown id", "Nope", "{}", "UnknownMessageId", 1, true, -2, -2, true},
        {"case differs", "factoryreset", "", "UnknownMessageId", 1, true, -2, -2, true},
        {"sent by the station only", "EVConnected", "{}", "UnknownMessageId", 1, true, -2, -2, true},
        {"car details from the csms", "ConnectedCarDetails", "{}", "UnknownMessageId"},
        {"signing request from the csms", "SignPEV2GCertificate", "{}", "UnknownMessageId"},
        {"factory reset", "FactoryReset", "", "Accepted"},
        {"trigger pe v2g", "TriggerSignPEV2G", "", "Accepted", 1, true, -2, Usage::V2GPE},
        {"trigger with public v2g only", "TriggerSignPEV2G", "{}", "Rejected", 3},
        {"pe v2g certificate", "CertificateSignedPEV2G", json({{"cert", bundle}}), "Accepted", 1, true, Usage::V2GPE},
        {"pe v2g store refused", "CertificateSignedPEV2G", json({{"cert", bundle}}), "Rejected", 1, false,
         Usage::V2GPE},
        {"pe v2g bad base64", "CertificateSignedPEV2G", R"({"cert":"**not base64**"})", "Rejected"},
        {"pe v2g not pkcs7", "CertificateSignedPEV2G", json({{"cert", base64(Pki::get().pem)}}), "Rejected"},
        {"pe v2g cert no string", "CertificateSignedPEV2G", R"({"cert":5})", "Rejected"},
        {"pe v2g empty", "CertificateSignedPEV2G", "", "Rejected"},
    };
    Station station(QStringLiteral("accept-60-vendor"));
    cptest::Host& host = station.host;
    for (const Message& c : cases) {
        SCOPED_TRACE(c.name);
        station.jobs.stores.clear();
        station.jobs.csrs.clear();
        station.jobs.storeStarts = c.storeStarts;
        host.securityEvents.clear();
        // Set for every row, not only for the one that needs 3, because the value would otherwise
        // carry over into the rows after it.
        host.configuration.SetValue(ocpp::AccessMode, c.accessMode, false);
        host.csmsCall(QStringLiteral("DataTransfer"), json(vendor(c.messageId, c.data)));
        // The whole line is compared, so an answer with anything besides the status would fail
        // here.
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
                  std::string(R"(CALL DataTransfer {"status":")") + c.status + "\"}");
        if (c.stored == -2) {
            EXPECT_TRUE(station.jobs.stores.isEmpty());
        } else {
            // An assertion rather than an expectation, because the next lines index the list. It
            // ends the whole test, so the remaining rows do not run after it fails.
            ASSERT_EQ(station.jobs.stores.size(), 1);
            EXPECT_EQ(station.jobs.stores[0].first, c.stored);
            // The message carried a base64 PKCS#7 bundle, while the jobs receive PEM text: the
            // station has unpacked and converted it on the way. Trimming keeps a differing final
            // newline from counting.
            EXPECT_EQ(station.jobs.stores[0].second.toLatin1().trimmed(), Pki::get().pem.trimmed());
        }
        // A started request is recorded as two fields with a space between them. The first is
        // empty here, so V2GPE gives a space followed by the usage number.
        if (c.csr == -2)
            EXPECT_TRUE(station.jobs.csrs.isEmpty());
        else
            EXPECT_EQ(station.jobs.csrs, QStringList{QStringLiteral(" %1").arg(c.csr)});
        EXPECT_EQ(host.securityEvents.size(), c.invalidEvent ? 1 : 0) << qPrintable(host.securityEvents.join('\n'));
        // An event line starts with its type, then 1 when it is also notified to the CSMS and 0
        // when it is only logged. What follows is left unchecked.
        if (c.invalidEvent && !host.securityEvents.isEmpty())
            EXPECT_TRUE(host.securityEvents[0].startsWith(QStringLiteral("%1 1 ").arg(cp16::InvalidMessages)));
    }
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// Both requests are accepted in the test above with the same data, so the running update is the
// only thing that can turn them down here.
TEST(VendorConfig, CertificateMessagesAreRefusedDuringAFirmwareUpdate)
{
    Station station(QStringLiteral("accept-60-vendorupdating"));
    cptest::Host& host = station.host;
    // Access mode 3 would reject the trigger by itself and hide the reason this test is after.
    host.configuration.SetValue(ocpp::AccessMode, 1, false);
    // The slot is looked up by name at run time, so the assertion catches a renamed or changed
    // one. The direct connection runs it before the call returns, so the update is already in
    // force when the first message arrives.
    ASSERT_TRUE(QMetaObject::invokeMethod(host.store.sysCtrlReader(), "onIsUpdateOngoingChanged", Qt::DirectConnection,
                                          Q_ARG(bool, true)));
    for (const QJsonObject& request : {vendor("TriggerSignPEV2G", QString()),
                                       vendor("CertificateSignedPEV2G", json({{"cert", base64(Pki::get().pkcs7)}}))}) {
        SCOPED_TRACE(json(request).toStdString());
        host.csmsCall(QStringLiteral("DataTransfer"), json(request));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
                  R"(CALL DataTransfer {"status":"Rejected"})");
    }
    EXPECT_TRUE(station.jobs.stores.isEmpty());
    EXPECT_TRUE(station.jobs.csrs.isEmpty());
    EXPECT_TRUE(host.log.contains(QStringLiteral("Request is rejected dunring Update Firmware")));
}

TEST(VendorConfig, AChargingCurrentLimitIsMergedAfterTheAnswer)
{
    // A null merged means the row does not look at the published limits.
    struct Limit
    {
        const char* data;
        const char* status;
        const char* merged; // the published limits afterwards
    };
    // The rows build on each other. An accepted message replaces the whole set instead of merging
    // field by field: after 16 and 10, sending only limitL1 8 leaves no limitL2 behind. The third
    // row lacks limitL1, is refused, and must still find the 8 from the second.
    const Limit cases[] = {
        {R"({"limitL1":16,"limitL2":10})", "Accepted", R"({"limitL1":16,"limitL2":10})"},
        {R"({"limitL1":8})", "Accepted", R"({"limitL1":8})"},
        {R"({"limitL2":10})", "Rejected", R"({"limitL1":8})"},
        {R"({"limitL1":8,"limitL2":-3})", "Rejected", nullptr},
        {"", "Rejected", nullptr},
    };
    Station station(QStringLiteral("accept-60-vendorcurrent"));
    cptest::Host& host = station.host;
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.data);
        host.csmsCall(QStringLiteral("DataTransfer"), json(vendor("SetChargingCurrent", QLatin1String(c.data))));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
                  std::string(R"(CALL DataTransfer {"status":")") + c.status + "\"}");
        // Both sides are parsed into objects, so key order and white space do not matter.
        if (c.merged)
            EXPECT_EQ(QJsonDocument::fromJson(host.store.GetMaxCurrentLimitsJson().toUtf8()).object(),
                      QJsonDocument::fromJson(c.merged).object());
    }
    // The refused limits changed nothing: the next merge still publishes the last accepted one.
    host.store.ResetProfileCurrentLimit();
    // This also covers the last two rows, which have no merged value of their own to compare.
    EXPECT_EQ(QJsonDocument::fromJson(host.store.GetMaxCurrentLimitsJson().toUtf8()).object(),
              QJsonDocument::fromJson(R"({"limitL1":8})").object());
}

struct Profile
{
    const char* name;
    QJsonObject data;
    bool accepted;
    // Only the text after the "[NetworkConnectionProfileType] " prefix, which the loop adds.
    const char* warning; // on the service log, nullptr for an accepted one
};

TEST(VendorConfig, ANetworkProfileIsStoredForSlotsTwoAndThreeOnly)
{
    // The base for every row. It pairs a wss URL with useTls false on purpose: the stored profile
    // must end up with TLS on.
    const QJsonObject good{{"configurationSlot", 2},      {"ocppCsmsUrl", "wss://csms.example/ocpp"},
                           {"ocppVersion", "OCPP16"},     {"user", "station-7"},
                           {"password", "Secret-4711"},   {"useTls", false}};
    // Copies the good profile and changes one key, so a refusal can be traced to that key alone.
    // An undefined value stands for leaving the key out.
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject changed = good;
        if (value.isUndefined())
            changed.remove(QLatin1String(key));
        else
            changed.insert(QLatin1String(key), value);
        return changed;
    };
    // The accepted row has to stay last. Each refused row checks that the stored URL is still
    // empty, which could not hold once a profile has been stored.
    const Profile cases[] = {
        {"slot 1", with("configurationSlot", 1), false, "configuration slot is not in range!"},
        {"fractional slot", with("configurationSlot", 2.5), false, "configuration slot is not in range!"},
        {"slot missing", with("configurationSlot", QJsonValue::Undefined), false,
         "configurationSlot is not in json or is no integer!"},
        {"url empty", with("ocppCsmsUrl", ""), false, "ocppCsmsUrl is not in json or is no string or empty!"},
        {"url scheme", with("ocppCsmsUrl", "ftp://csms.example"), false, "URL prefix check failed!"},
        {"url case", with("ocppCsmsUrl", "WSS://csms.example"), false, "URL prefix check failed!"},
        {"version", with("ocppVersion", "OCPP201"), false, "given ocpp version which should be used is not supported!"},
        {"user", with("user", 7), false, "username is not in json or is no string!"},
        {"password", with("password", QJsonValue::Undefined), false, "password is not in json or is no string!"},
        {"tls", with("useTls", "yes"), false, "useTls is not in json or is no bool!"},
        {"wss overrides useTls", good, true, nullptr},
    };
    Station station(QStringLiteral("accept-60-vendorprofile"));
    cptest::Host& host = station.host;
    for (const Profile& c : cases) {
        SCOPED_TRACE(c.name);
        const QString warning = QStringLiteral("[NetworkConnectionProfileType] ") + QLatin1String(c.warning);
        const QString failed = QStringLiteral("[ChargePointImpl] could not deserialize SetNetworkProfileRequest.");
        // The log keeps growing across rows, so counts are taken before the call and compared
        // afterwards. Slot 1 and slot 2.5 expect the same warning; a plain contains() would let
        // the second pass on the line left by the first.
        const int warnings = c.warning ? host.log.count(warning) : 0;
        const int failures = host.log.count(failed);
        host.csmsCall(QStringLiteral("DataTransfer"), json(vendor("SetNetworkProfileRequest", json(c.data))));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
                  std::string(R"(CALL DataTransfer {"status":")") + (c.accepted ? "Accepted" : "Rejected") + "\"}");
        // A refused profile adds exactly one such line and the accepted one adds none, whichever
        // field was at fault.
        EXPECT_EQ(host.log.count(failed), failures + (c.accepted ? 0 : 1));
        if (c.warning) {
            EXPECT_EQ(host.log.count(warning), warnings + 1) << qPrintable(host.log.dump());
            // A refused profile changes nothing.
            EXPECT_TRUE(host.store.GetNetworkConnectionProfile().ocppCsmsUrl.isEmpty());
        }
        // The password must not reach the log on either path. Every row sends it except the one
        // that removes the key.
        EXPECT_FALSE(host.log.contains(QStringLiteral("Secret-4711")));
    }
    const ocpp::type::NetworkConnectionProfileType stored = host.store.GetNetworkConnectionProfile();
    EXPECT_EQ(stored.configurationSlot, 2);
    EXPECT_EQ(stored.ocppCsmsUrl, QStringLiteral("wss://csms.example/ocpp"));
    // The version is kept as a number: the text "OCPP16" is stored as 2.
    EXPECT_EQ(stored.ocppVersion, 2);
    EXPECT_EQ(stored.user, QStringLiteral("station-7"));
    EXPECT_EQ(stored.password, QStringLiteral("Secret-4711"));
    // The message said false; the wss scheme of the URL wins.
    EXPECT_TRUE(stored.useTls);
}

// Runs against the real trouble code daemon over D-Bus, so each change is awaited in its lists
// instead of being read back at once.
TEST(VendorConfig, ClearingDiagnosticEventsPurgesTheTroubleCodes)
{
    cptest::Services& services = cptest::Services::get();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("olvedo-vendor-dtcs"));
    tBusLink<FaultwardenDbusInterface> link(
        new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), bus));
    cErrorHandler errors(link);
    errors.init();
    ASSERT_TRUE(services.daemons.ensureReady());
    // A code that was active and is passive now: what a purge clears.
    errors.onNewError(ocpp16::ErrorId(1), true);
    // ErrorId 1 is listed as trouble code 0x402001. Waiting for it among the active codes before
    // withdrawing it makes sure the daemon has seen both states, so the passive entry comes from a
    // real change.
    ASSERT_TRUE(services.daemons.waitListed("active_dtcs", 0x402001));
    errors.onNewError(ocpp16::ErrorId(1), false);
    ASSERT_TRUE(services.daemons.waitListed("passive_dtcs", 0x402001));

    // The error handler is put in place through the station's setup callback. The station holds
    // only its address, so errors is declared first and is destroyed after the station.
    Station station(QStringLiteral("accept-60-vendordtcs"), [&](cptest::Host& host) { host.errorHandler = &errors; });
    station.host.csmsCall(QStringLiteral("DataTransfer"), json(vendor("ClearDiagnosticEvents", QString())));
    EXPECT_EQ(station.host.csmsLine(QStringLiteral("CALL DataTransfer")).toStdString(),
              R"(CALL DataTransfer {"status":"Accepted"})");
    // The final false turns the wait around: it succeeds once the code has left the list.
    EXPECT_TRUE(services.daemons.waitListed("passive_dtcs", 0x402001, false));
}

// A recorded line is the keyword, a space and the JSON. Taking everything from the first space on
// keeps spaces inside the JSON. Text that does not parse gives an empty object, so the callers'
// comparisons fail instead of crashing.
QJsonObject sentDataTransfer(cptest::Host& host)
{
    return QJsonDocument::fromJson(host.csmsLine(QStringLiteral("DATATRANSFER")).section(QLatin1Char(' '), 1).toUtf8())
        .object();
}

TEST(VendorConfig, AFinishedPeV2GRequestIsSignedThroughTheVendorExtension)
{
    Station station(QStringLiteral("accept-60-vendorsign"));
    cptest::Host& host = station.host;
    // Whichever ISO 15118 extension is configured.
    const char* const extensions[] = {"org.openchargealliance.iso15118pnc", "iso15118", "de.Velmora.config"};
    // The array order matters: each text must read back from the configuration as its own index, 0
    // to 2. The signing request has to use the vendor extension under all three.
    for (int extension = 0; extension < 3; ++extension) {
        SCOPED_TRACE(extension);
        host.configuration.SetValue(ocpp::ISO15118PnCExtension, QLatin1String(extensions[extension]), false);
        ASSERT_EQ(host.configuration.GetISO15118PnCExtension(), extension);
        host.chargePoint->onCSRGenerationFinished(QStringLiteral("CSR-PE-%1").arg(extension), Usage::V2GPE);
        // A nonzero reqId marks a signing session that is waiting for the CSMS; 0 means none is
        // open.
        EXPECT_NE(host.chargePoint->csrSigning().reqId, 0u);
        const QJsonObject sent = sentDataTransfer(host);
        EXPECT_EQ(sent.value("vendorId").toString(), QStringLiteral("de.Velmora.config"));
        EXPECT_EQ(sent.value("messageId").toString(), QStringLiteral("SignPEV2GCertificate"));
        EXPECT_EQ(sent.value("data").toString(), QStringLiteral(R"({"csr":"CSR-PE-%1"})").arg(extension));
        // The CSMS's answer ends the signing session.
        EXPECT_TRUE(stationtest::waitFor([&] { return host.chargePoint->csrSigning().reqId == 0; }, 10000));
    }
    // An empty request still goes out, with empty data.
    host.chargePoint->onCSRGenerationFinished(QString(), Usage::V2GPE);
    // With no CSR text the csr key is left out altogether, rather than sent with an empty value.
    EXPECT_EQ(sentDataTransfer(host).value("data").toString(), QStringLiteral("{}"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// One GetPEV2GCertificate at a time; its answer, or a CALLERROR, lets the next one through.
TEST(VendorConfig, PeV2GCertificateRequestsGoOutOneAtATime)
{
    // Each identity gets a station of its own, so no open session carries over from one to the
    // other.
    for (const char* identity : {"accept-60-vendorpev2g", "dterror-60-vendorpev2g"}) {
        SCOPED_TRACE(identity);
        Station station{QString::fromLatin1(identity)};
        cptest::Host& host = station.host;
        // Bits are set in both halves, so the value does not fit in 32 bits. The cast must come
        // before the shift, since shifting a 32-bit int by 32 is undefined.
        const quint64 session = (quint64(0xABCD) << 32) | 42;
        host.chargePoint->onGetPEV2GCertificate(QStringLiteral("urn:iso:15118:2:2013:MsgDef"), QStringLiteral("EXI-1"),
                                                session);
        // The first request still holds the session, so this one is ignored with a log line and
        // does not replace it.
        host.chargePoint->onGetPEV2GCertificate(QStringLiteral("urn:iso:15118:2:2013:MsgDef"), QStringLiteral("EXI-2"),
                                                session);
        EXPECT_TRUE(host.log.contains(QStringLiteral(
            "[ChargePointImpl] An old GetPEV2GCertificate request session still is ongoing! Going to ignore newest request.")));
        const QJsonObject sent = sentDataTransfer(host);
        EXPECT_EQ(sent.value("vendorId").toString(), QStringLiteral("de.Velmora.config"));
        EXPECT_EQ(sent.value("messageId").toString(), QStringLiteral("GetPEV2GCertificate"));
        EXPECT_EQ(sent.value("data").toString(),
                  QStringLiteral(R"({"exiRequest":"EXI-1","iso15118SchemaVersion":"urn:iso:15118:2:2013:MsgDef"})"));
        // Asserted because the third request would be ignored as well while the session is open,
        // and the checks below would then mislead.
        ASSERT_TRUE(stationtest::waitFor([&] { return host.chargePoint->peV2GSession().reqId == 0; }, 10000));
        // An empty schema version does not hold the request back.
        host.chargePoint->onGetPEV2GCertificate(QString(), QStringLiteral("EXI-3"), session);
        EXPECT_TRUE(host.csmsLine(QStringLiteral("DATATRANSFER")).contains(QStringLiteral("EXI-3")));
        // EXI-2 was dropped, not queued: it does not turn up even after the session is free again.
        EXPECT_TRUE(host.csmsLines(QStringLiteral("DATATRANSFER")).filter(QStringLiteral("EXI-2")).isEmpty());
    }
}

TEST(VendorConfig, TheDischargeModeIsReportedOnEachChange)
{
    Station station(QStringLiteral("accept-60-vendordischarge"));
    cptest::Host& host = station.host;
    // Each value differs from the one before it, so every step counts as a change. Returning to 1
    // shows that a mode reported earlier is reported again.
    for (const int mode : {1, 2, 1}) {
        SCOPED_TRACE(mode);
        // Only the store is touched; the charge point sends the report in response to the change.
        host.store.SetDischargeMode(mode);
        const QJsonObject sent = sentDataTransfer(host);
        EXPECT_EQ(sent.value("vendorId").toString(), QStringLiteral("de.Velmora.config"));
        EXPECT_EQ(sent.value("messageId").toString(), QStringLiteral("evmanualmodestatus"));
        // Mode 1 is reported as status true and mode 2 as false.
        EXPECT_EQ(sent.value("data").toString(),
                  mode == 1 ? QStringLiteral(R"({"status":true})") : QStringLiteral(R"({"status":false})"));
        // The report is tracked as an open request. The loop goes on to the next mode without
        // waiting for reqId to return to 0.
        EXPECT_NE(host.chargePoint->dischargeModeSession().reqId, 0u);
    }
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(VendorConfig, MessageIdsConvertExactly)
{
    EXPECT_EQ(cp16::VendorMessageIdOf(QStringLiteral("FactoryReset")), cp16::VendorFactoryReset);
    EXPECT_EQ(cp16::VendorMessageIdOf(QStringLiteral("SetNetworkProfileRequest")), cp16::VendorSetNetworkProfileRequest);
    // The conversion is one-sided for EVConnected: the id has a text, checked further down, but
    // the text received from the CSMS does not give the id back.
    EXPECT_EQ(cp16::VendorMessageIdOf(QStringLiteral("EVConnected")), cp16::VendorUnknown);
    // Nothing is trimmed, so a trailing space makes the id unknown.
    EXPECT_EQ(cp16::VendorMessageIdOf(QStringLiteral("FactoryReset ")), cp16::VendorUnknown);
    // Each id from VendorFactoryReset up to, but not including, VendorEVConnected must survive the
    // trip to text and back. An id added between the two is covered without a change here.
    for (int id = cp16::VendorFactoryReset; id < cp16::VendorEVConnected; ++id)
        EXPECT_EQ(cp16::VendorMessageIdOf(cp16::VendorMessageIdText(id)), id);
    EXPECT_EQ(cp16::VendorMessageIdText(cp16::VendorEVConnected), QStringLiteral("EVConnected"));
    // Numbers outside the known ids, here 0 and 10, give an empty text.
    EXPECT_TRUE(cp16::VendorMessageIdText(0).isEmpty());
    EXPECT_TRUE(cp16::VendorMessageIdText(10).isEmpty());
}

// Without parts of their own the charge point's security events go to the logs handler, and its
// renewal check to the certificate jobs: once on entering NormalOp, then every 23rd hour.
TEST(VendorConfig, SecurityEventsAndTheRenewalCheckReachTheDaemonsHelpers)
{
    int checks = 0;
    // Counts the renewal checks and leaves the other jobs to the recording base. The counter is
    // held by reference, so the test reads it directly.
    struct CountingJobs : certtest::RecordingJobs
    {
        explicit CountingJobs(int& n) : count(n) {}
        bool checkCertificates() override
        {
            ++count;
            return false;
        }
        int& count;
    } jobs(checks);
    // Built on a bare Host, because the test supplies its own certificate jobs and turns on the
    // charge point's security log before start(). The jobs are declared first and so outlive the
    // host that points to them.
    cptest::Host host(QStringLiteral("accept-60-vendorparts"));
    host.certificateJobs = &jobs;
    host.chargePointSecurityLog = true;
    host.start();
    ASSERT_TRUE(host.waitState(cp16::NormalOp));
    EXPECT_EQ(checks, 1);
    // The hour counter is the process's: wait for its next check, then count a full period.
    for (int hour = 1; hour <= 23 && checks == 1; ++hour)
        host.chargePoint->onCertificateCheckUpdateHourTimeout();
    // The counter may stand anywhere at the start, so the second check comes after 1 to 23 calls.
    // From here on its position is known.
    ASSERT_EQ(checks, 2);
    // 22 further hours must pass without a check; the 23rd brings it.
    for (int hour = 1; hour <= 22; ++hour)
        host.chargePoint->onCertificateCheckUpdateHourTimeout();
    EXPECT_EQ(checks, 2);
    host.chargePoint->onCertificateCheckUpdateHourTimeout();
    EXPECT_EQ(checks, 3);

    // Starting up may have logged events already, and the count of two below must cover only the
    // pair raised here.
    host.logs.securityEvents.clear();
    host.chargePoint->onInvalidCertificate(true);
    host.csmsCall(QStringLiteral("DataTransfer"), json(vendor("Nope", QString())));
    EXPECT_FALSE(host.csmsLine(QStringLiteral("CALL DataTransfer")).isEmpty());
    // The two sources differ in the second field: the invalid certificate is logged with 0, the
    // unknown vendor message with 1.
    ASSERT_EQ(host.logs.securityEvents.size(), 2);
    EXPECT_TRUE(host.logs.securityEvents[0].startsWith(QStringLiteral("%1 0 ").arg(cp16::InvalidCsmsCertificate)));
    EXPECT_TRUE(host.logs.securityEvents[1].startsWith(QStringLiteral("%1 1 ").arg(cp16::InvalidMessages)));
    // Each event carries the run's boot id.
    EXPECT_EQ(host.logs.securityEvents[0].section(' ', 2), host.logs.securityEvents[1].section(' ', 2));
    // Two missing boot ids would also compare equal, so the id must be shown to be there.
    EXPECT_FALSE(host.logs.securityEvents[0].section(' ', 2).isEmpty());
}

} // namespace vendortest
