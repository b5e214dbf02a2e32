// The contract certificate broker: PCID of the request, the exchange with the backend through
// the store (answer in time, late, twice, for another session), and the responses it encodes.
#include "TestPki.h"

#include "v2g/certs/cEVCertInstaller.h"

#include "core/store/cDatabase.h"
#include "core/readers/PeerServices.h"
#include "core/tests/ManualTimers.h"
#include "core/tests/ReaderFakes.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include "ExiJson.h"
#include "norrow/Exi.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiXmlSig.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace v2gtest;
using stationtest::LogCapture;

namespace {

// Before any store of the process is built: the stores take their timers from it too.
ManualTimerFactory* const s_timers = &ManualTimerFactory::installed();

nlohmann::json decodeJson(const QByteArray& bytes)
{
    const auto decoded = norrow::json::decode(EXI_SCHEMA_SET_ISO, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return decoded.status == EXI_STATUS_OK ? decoded.document : nlohmann::json();
}

QByteArray encodeJson(const nlohmann::json& document)
{
    const auto encoded = norrow::json::encode(document);
    return encoded.status == EXI_STATUS_OK
        ? QByteArray(reinterpret_cast<const char*>(encoded.bytes.data()), int(encoded.bytes.size()))
        : QByteArray();
}

// The backend's answer: the built-in installation response with a code and a session id.
QByteArray backendAnswer(int code, const char* sessionHex)
{
    nlohmann::json document = decodeJson(cEVCertInstaller::builtInResponse(false));
    document["value"]["Body"]["BodyElement"]["CertificateInstallationRes"]["ResponseCode"] = code;
    document["value"]["Body"]["BodyElement"]["CertificateInstallationRes"]["eMAID"]["text"] = "DEABCC1234567X9";
    document["value"]["Header"]["SessionID"] = sessionHex;
    return encodeJson(document);
}

// A schema-maximal CertificateInstallationReq of the vehicle.
QByteArray installationRequest(const QByteArray& oemCertificate)
{
    const std::string issuer = "CN=V2G Root CA for a long provider name,OU=Plug and Charge,O=eMobility Provider,C=DE";
    std::string issuerCopy = issuer;
    Exi_StringType name{uint16_t(issuerCopy.size()), reinterpret_cast<uint8_t*>(issuerCopy.data())};
    Exi_BigIntType serial{};
    serial.Length = 9;
    serial.Value[11] = 0x80;
    Exi_XMLSIG_X509IssuerSerialType second{nullptr, &name, &serial};
    Exi_XMLSIG_X509IssuerSerialType first{&second, &name, &serial};
    Exi_ISO_ListOfRootCertificateIDsType roots{&first};
    uint8_t idText[] = {'I', 'D', '1'};
    Exi_StringType id{3, idText};
    QByteArray der = oemCertificate;
    Exi_ISO_certificateType cert{uint16_t(der.size()), reinterpret_cast<uint8_t*>(der.data()), nullptr};
    Exi_ISO_CertificateInstallationReqType request{&id, &cert, &roots};
    uint8_t session[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Exi_ISO_sessionIDType sessionId{8, session};
    Exi_ISO_MessageHeaderType header{&sessionId, nullptr, nullptr, 0, 0};
    Exi_ISO_BodyType body{&request, EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, 1};
    Exi_ISO_V2G_MessageType message{&header, &body};
    QByteArray buffer(8192, '\0');
    Exi_EncodeWorkspaceType ws{};
    Exi_InitEncodeWorkspace(&ws, &message, reinterpret_cast<uint8_t*>(buffer.data()), uint16_t(buffer.size()), 0);
    ws.RootElementId = EXI_ISO_V2G_MESSAGE_ID;
    if (Exi_Encode(&ws) != EXI_STATUS_OK || Exi_FinalizeExiStream(&ws) != EXI_STATUS_OK)
        return QByteArray();
    buffer.truncate(int(ws.EncodedLength));
    return buffer;
}

// Stands in for the OCPP reader: records the requests the store forwards.
class OcppTarget : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void EVContractCertificateRequest(bool isUpdate, QString schema, QString base64, uint64_t sessionId)
    {
        requests.append({isUpdate, schema, base64, sessionId});
    }
    struct Request
    {
        bool isUpdate;
        QString schema;
        QString base64;
        uint64_t sessionId;
    };
    QList<Request> requests;
};

class InstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timers = s_timers;
        qRegisterMetaType<uint64_t>("uint64_t");
        store.setForwardTargets(nullptr, &ocpp);
        installer.init(&store);
        oem = makeCertificate({QStringLiteral("/CN=OEMPCID0001/O=Car Maker"), {}},
                              nullptr);
        request = installationRequest(oem.der());
        ASSERT_FALSE(request.isEmpty());
    }
    void sendRequest(uint64_t session, bool isUpdate = false)
    {
        installer.sendRequest(session, reinterpret_cast<const uint8_t*>(request.constData()), uint16_t(request.size()),
                              QStringLiteral("urn:iso:15118:2:2013:MsgDef"), QStringLiteral("OEMPCID0001"), isUpdate);
    }
    void answer(const QByteArray& exi) { store.setContractCertificateResFromOCPP(QString::fromLatin1(exi.toBase64())); }
    ManualTimer* timer() const { return timers->last(); }

    ManualTimerFactory* timers = nullptr;
    cDatabase store;
    OcppTarget ocpp;
    cEVCertInstaller installer;
    Certificate oem;
    QByteArray request;
};

TEST(InstallerTemplates, DecodeAsTheTwoResponses)
{
    const nlohmann::json installation = decodeJson(cEVCertInstaller::builtInResponse(false));
    const nlohmann::json update = decodeJson(cEVCertInstaller::builtInResponse(true));
    EXPECT_TRUE(installation["value"]["Body"]["BodyElement"].contains("CertificateInstallationRes"));
    EXPECT_TRUE(update["value"]["Body"]["BodyElement"].contains("CertificateUpdateRes"));
}

TEST_F(InstallerTest, PcidOfTheProvisioningCertificate)
{
    QString pcid;
    ASSERT_TRUE(installer.readPcid(reinterpret_cast<const uint8_t*>(request.constData()), uint16_t(request.size()), pcid));
    EXPECT_EQ(pcid, QStringLiteral("OEMPCID0001"));
    const Certificate nameless = makeCertificate({QStringLiteral("/O=Car Maker"), {}}, nullptr);
    const QByteArray withoutCn = installationRequest(nameless.der());
    LogCapture log;
    pcid = QStringLiteral("kept");
    EXPECT_FALSE(installer.readPcid(reinterpret_cast<const uint8_t*>(withoutCn.constData()), uint16_t(withoutCn.size()), pcid));
    EXPECT_TRUE(log.contains(QStringLiteral("[cEVCertInstaller] ERROR: No Common Name found in the certificate.")));
    EXPECT_EQ(pcid, QStringLiteral("kept"));
    // Not a request at all, or cut short.
    const QByteArray& other = cEVCertInstaller::builtInResponse(false);
    EXPECT_FALSE(installer.readPcid(reinterpret_cast<const uint8_t*>(other.constData()), uint16_t(other.size()), pcid));
    EXPECT_FALSE(installer.readPcid(reinterpret_cast<const uint8_t*>(request.constData()), 20, pcid));
    EXPECT_FALSE(installer.readPcid(nullptr, 0, pcid));
}

TEST_F(InstallerTest, AnswerInTimeIsServedWithTheNewSessionId)
{
    sendRequest(0x0102030405060708ull);
    ASSERT_TRUE(stationtest::waitFor(
        [this] {
            QCoreApplication::processEvents();
            return !ocpp.requests.isEmpty();
        },
        2000));
    EXPECT_EQ(ocpp.requests.first().base64, QString::fromLatin1(request.toBase64()));
    EXPECT_EQ(ocpp.requests.first().sessionId, 0x0102030405060708ull);
    EXPECT_EQ(ocpp.requests.first().schema, QStringLiteral("urn:iso:15118:2:2013:MsgDef"));
    EXPECT_EQ(installer.checkResponseStatus(QStringLiteral("OEMPCID0001"), false), OCPP_ONGOING);
    ASSERT_NE(timer(), nullptr);
    EXPECT_EQ(timer()->interval(), 20000);
    EXPECT_TRUE(timer()->isActive());

    answer(backendAnswer(0, "0102030405060708"));
    EXPECT_EQ(installer.status(), OCPP_DONE);
    EXPECT_EQ(installer.checkResponseStatus(QStringLiteral("OEMPCID0001"), false), OCPP_DONE);
    QByteArray exi;
    uint16_t length = 0;
    LogCapture log;
    // The vehicle came back in a new session.
    EXPECT_EQ(installer.buildResponse(0xA1B2C3D4E5F60718ull, false, exi, length, true, 5), 0);
    const nlohmann::json sent = decodeJson(exi.left(length));
    EXPECT_EQ(sent["value"]["Header"]["SessionID"], "A1B2C3D4E5F60718");
    EXPECT_EQ(sent["value"]["Body"]["BodyElement"]["CertificateInstallationRes"]["eMAID"]["text"], "DEABCC1234567X9");
    EXPECT_TRUE(log.contains(QStringLiteral("[cEVCertInstaller] Adjusted Session ID in Response to 11651590505119483672")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cEVCertInstaller] E-Mobility Account Identifier (eMAID): DEABCC1234567X9")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cEVCertInstaller] 'OK' -> Certificate Installation Request was successful")));

    installer.reset();
    EXPECT_EQ(store.getContractCertificateResFromOCPP(), QStringLiteral("INVALID"));
    EXPECT_EQ(installer.status(), OCPP_IDLE);
    EXPECT_EQ(installer.requestSessionId(), 0u);
}

TEST_F(InstallerTest, LateOrSecondAnswersAreRefused)
{
    sendRequest(7);
    LogCapture log;
    timer()->fire();
    EXPECT_EQ(installer.status(), OCPP_ERROR);
    EXPECT_TRUE(log.contains(QStringLiteral("Waiting for OCPP's EV Contract Installation Response timed out")));
    answer(backendAnswer(0, "0000000000000007"));
    EXPECT_EQ(installer.status(), OCPP_ERROR);
    EXPECT_EQ(installer.checkResponseStatus(QStringLiteral("OEMPCID0001"), false), OCPP_ERROR);

    installer.reset();
    sendRequest(8);
    answer(backendAnswer(0, "0000000000000008"));
    EXPECT_EQ(installer.status(), OCPP_DONE);
    log.clear();
    answer(backendAnswer(12, "0000000000000008"));
    EXPECT_EQ(installer.status(), OCPP_ERROR);
    EXPECT_TRUE(log.contains(QStringLiteral("Delayed or unexpected OCPP's EV Contract Installation Response from backend.")));
    // Idle: ignored.
    installer.reset();
    answer(backendAnswer(0, "0000000000000009"));
    EXPECT_EQ(installer.status(), OCPP_IDLE);
}

TEST_F(InstallerTest, AnswerForAnotherRequestOrKind)
{
    sendRequest(5);
    answer(backendAnswer(0, "0000000000000099"));
    LogCapture log;
    EXPECT_EQ(installer.checkResponseStatus(QStringLiteral("OTHERPCID"), false), OCPP_ERROR);
    EXPECT_TRUE(log.contains(QStringLiteral("[cEVCertInstaller] ERROR: The current PCID ( OTHERPCID ) does not match "
                                            "with the one in OCPP's EV Contract Installation Request( OEMPCID0001 ).")));
    EXPECT_EQ(installer.checkResponseStatus(QStringLiteral("OEMPCID0001"), true), OCPP_ERROR);
    EXPECT_TRUE(log.contains(QStringLiteral("Previous request was an install  and currently an update  is requested.")));
    // Its session is not the request's: reported as unknown session, bytes unchanged.
    QByteArray exi;
    uint16_t length = 0;
    EXPECT_EQ(installer.buildResponse(5, false, exi, length, true, 5), 7);
    EXPECT_EQ(decodeJson(exi.left(length))["value"]["Header"]["SessionID"], "0000000000000099");
    EXPECT_TRUE(log.contains(QStringLiteral("'FAILED_UnknownSession'")));
}

TEST_F(InstallerTest, TemplatesCarryTheCodeAndTheCurrentSession)
{
    QByteArray exi;
    uint16_t length = 0;
    EXPECT_EQ(installer.buildResponse(0x42, true, exi, length, false, 5), 5);
    nlohmann::json sent = decodeJson(exi.left(length));
    EXPECT_EQ(sent["value"]["Header"]["SessionID"], "0000000000000042");
    EXPECT_EQ(sent["value"]["Body"]["BodyElement"]["CertificateUpdateRes"]["ResponseCode"], 5);
    EXPECT_EQ(sent["value"]["Body"]["BodyElement"]["CertificateUpdateRes"]["RetryCounter"], -1);
    EXPECT_EQ(installer.buildResponse(0x43, false, exi, length, false, 4), 4);
    sent = decodeJson(exi.left(length));
    EXPECT_EQ(sent["value"]["Body"]["BodyElement"]["CertificateInstallationRes"]["ResponseCode"], 4);
    EXPECT_EQ(sent["value"]["Header"]["SessionID"], "0000000000000043");
    // An answer that is no EXI, or another message: no bytes, the code given.
    for (const QString& text : {QStringLiteral("not base64 !"), QString::fromLatin1(request.toBase64())}) {
        installer.setResponse(text);
        QByteArray none;
        uint16_t noLength = 0;
        EXPECT_EQ(installer.buildResponse(1, false, none, noLength, true, 5), 5);
        EXPECT_TRUE(none.isEmpty());
        EXPECT_EQ(noLength, 0);
    }
}

// The whole way: the request leaves through the OCPP reader to the OCPP 1.6 daemon (the peer
// fakes), whose answer signal comes back through the reader into the store.
TEST_F(InstallerTest, AnswerOfTheOcppDaemonReachesTheVehicle)
{
    standin::StandinClient& fakes = readerFakes();
    const QString ocpp16 = brannock::peers::ocpp16Service;
    ASSERT_TRUE(fakes.clearCalls());
    if (!stationtest::busNameOwned(ocpp16)) {
        ASSERT_TRUE(fakes.setServiceRegistered(ocpp16, true)) << qPrintable(fakes.lastError());
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("brannock-v2g-installer-test"));
    cDatabase db;
    LogCapture log;
    db.startReaders(&bus);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[cDatabase] OCPP monitoring set up")); },
                                     5000));
    cEVCertInstaller viaOcpp;
    viaOcpp.init(&db);
    QString pcid;
    ASSERT_TRUE(viaOcpp.readPcid(reinterpret_cast<const uint8_t*>(request.constData()), uint16_t(request.size()), pcid));
    viaOcpp.sendRequest(0x0000000100000002ull, reinterpret_cast<const uint8_t*>(request.constData()),
                        uint16_t(request.size()), QStringLiteral("urn:iso:15118:2:2013:MsgDef"), pcid, false);
    ASSERT_TRUE(fakes.waitForCalls(ocpp16, "triggerGetIso15118EVCertificateRequest", 1, 5000));
    const QJsonArray args = fakes.calls(ocpp16, "triggerGetIso15118EVCertificateRequest").first().toObject().value("args").toArray();
    EXPECT_EQ(args.at(2).toString(), QString::fromLatin1(request.toBase64()));

    const QByteArray answerBytes = backendAnswer(0, "0000000100000002");
    ASSERT_TRUE(fakes.emitSignal(ocpp16, "sigGet15118EVCertificateResponse", {QString::fromLatin1(answerBytes.toBase64())}));
    ASSERT_TRUE(stationtest::waitFor([&] { return viaOcpp.status() == OCPP_DONE; }, 5000));
    EXPECT_EQ(viaOcpp.checkResponseStatus(pcid, false), OCPP_DONE);
    QByteArray exi;
    uint16_t length = 0;
    EXPECT_EQ(viaOcpp.buildResponse(0x0000000100000002ull, false, exi, length, true, 5), 0);
    EXPECT_EQ(exi.left(length), answerBytes);
    ASSERT_TRUE(fakes.setServiceRegistered(ocpp16, false));
}

TEST(InstallerCodes, TextsPerKind)
{
    struct Case
    {
        int code;
        bool isUpdate;
        QtMsgType type;
        const char* text;
    } cases[] = {
        {0, true, QtInfoMsg, "'OK' -> The processing of the Certificate Update Request was successful"},
        {4, false, QtCriticalMsg, "'FAILED' -> Certificate Installation Request was not successful"},
        {5, true, QtCriticalMsg, "'FAILED_SequenceError' -> Unexpected Certificate Update Request message"},
        {10, false, QtCriticalMsg, "The OEM Provisioning Certificate contained in the Certificate Installation Request"},
        {12, true, QtCriticalMsg, "No updated certificate available in OCPP backend"},
        {13, false, QtCriticalMsg, "Unknown/Unexpected Response Code received in Certificate Installation Response!"},
        {13, true, QtCriticalMsg, "'FAILED_CertChainError' The ContractSignatureCertChain"},
        {15, true, QtCriticalMsg, "'FAILED_ContractCanceled'"},
        {15, false, QtCriticalMsg, "Unknown/Unexpected Response Code received in Certificate Installation Response!"},
        {99, true, QtCriticalMsg, "Unknown/Unexpected Response Code received in Certificate Update Response!"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        cEVCertInstaller::logResponseCode(c.code, c.isUpdate);
        const QStringList lines = log.lines(c.type);
        ASSERT_EQ(lines.size(), 1) << c.code;
        EXPECT_TRUE(lines.first().contains(QLatin1String(c.text))) << c.code << " " << lines.first().toStdString();
    }
}

} // namespace

#include "installer_test.moc"
