// Plug and Charge: the vehicle's PaymentDetailsReq, signed AuthorizationReq and
// MeteringReceiptReq, built with the codec and signed with the test PKI's contract key.

#include "SessionSupport.h"

#include "ExiJson.h"
#include "halvard/VSCCProtocol.h"
#include "halvard/VV2GTPEntity.h"
#include "norrow/ExiIso.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace halvardtest;

namespace {

const uint64_t kSession = 0x0899A6647929A1B0ull;
const char kMeterId[] = "METER-0001";
const uint64_t kReading = 123456;

Exi_StringType textOf(std::string& value)
{
    return Exi_StringType{uint16_t(value.size()), reinterpret_cast<uint8_t*>(&value[0])};
}

class PlugAndCharge : public PkiTest
{
protected:
    SessionEnvironment env;
    VV2GTPEntity entity{&env, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};
    Bytes session = fromHex("0899A6647929A1B0");

    void SetUp() override
    {
        env.on["IndSessionSetup"] = [this](uint64_t) { entity.SCC_SetSessionId(kSession); };
        env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
            entity.SCC_SetSupportedPaymentOptions(sid, true, true);
            entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        };
        env.on["ValidateCertificateChain"] = [this](uint64_t) { entity.SCC_CertificateChainValidationResult(true); };
        env.on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
            entity.SCC_SetEVSEMaxCurrent(sid, 16, true);
            entity.SCC_AddPMaxSchedule(sid, 1, 0, 86400, 11000);
        };
        env.on["IndChargingStatus"] = [this](uint64_t sid) {
            entity.SCC_SetReceiptRequired(sid, true, true);
            EXPECT_TRUE(entity.SCC_SetMeterID(sid, kMeterId, true));
            entity.SCC_SetMeterReading(sid, kReading, true);
        };
    }

    std::string send(const Bytes& exi) { return exchange(entity, env, exi); }

    Bytes captured(const std::string& message)
    {
        for (const auto& v : vectors()["vectors"])
            if (v["capture"] == "ISO-2_AC_DS5366" && v["message"] == message)
                return fromHex(v["exi_hex"].get<std::string>());
        return {};
    }

    Bytes unsignedMessage(void* body, uint16_t bodyId)
    {
        Exi_BinaryType sid{uint16_t(session.size()), session.data()};
        Exi_ISO_MessageHeaderType header{};
        header.SessionID = &sid;
        Exi_ISO_BodyType b{body, bodyId, 1};
        Exi_ISO_V2G_MessageType message{&header, &b};
        return encodeExi(EXI_ISO_V2G_MESSAGE_ID, &message);
    }

    // Handshake to PaymentDetailsRes under Contract; the GenChallenge the station sent.
    Bytes toPaymentDetails(const char* detailsCode = "OK")
    {
        toContractSelection();
        return toPaymentDetailsFromSelection(detailsCode);
    }

    // Handshake to PaymentServiceSelectionRes with the Contract option.
    void toContractSelection()
    {
        EXPECT_EQ(send(captured("supportedAppProtocolReq")), "OK_SuccessfulNegotiation");
        EXPECT_EQ(send(captured("SessionSetupReq")), "OK_NewSessionEstablished");
        EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "OK");
        Exi_ISO_SelectedServiceType charge{};
        charge.ServiceID = 1;
        Exi_ISO_SelectedServiceListType services{&charge};
        Exi_ISO_PaymentServiceSelectionReqType selection{0, &services};
        EXPECT_EQ(send(unsignedMessage(&selection, EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID)), "OK");
        EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForContractAuthorization);
    }

    // PaymentDetailsReq with the contract chain; the GenChallenge the station sent.
    Bytes toPaymentDetailsFromSelection(const char* detailsCode = "OK")
    {
        std::string emaidText = "DEABC1234567890";
        Exi_StringType emaid = textOf(emaidText);
        Bytes der = s_contract->certificateDer;
        Exi_ISO_certificateType certificate{uint16_t(der.size()), der.data(), nullptr};
        Exi_ISO_CertificateChainType chain{};
        chain.Certificate = &certificate;
        Exi_ISO_PaymentDetailsReqType details{&emaid, &chain};
        EXPECT_EQ(send(unsignedMessage(&details, EXI_ISO_PAYMENT_DETAILS_REQ_ID)), detailsCode);
        const nlohmann::json response = decodeSent(env.sent.back());
        const nlohmann::json* challenge = findKey(response, "GenChallenge");
        if (challenge == nullptr || !challenge->is_string())
            return {};
        return fromHex(challenge->get<std::string>());
    }

    // The body's Id is "ID1"; the signature's Reference names the element by reference.
    Bytes signedAuthorization(Bytes challenge, const std::string& reference = "ID1")
    {
        std::string id = "ID1";
        Exi_StringType idText = textOf(id);
        Exi_BinaryType genChallenge{uint16_t(challenge.size()), challenge.data()};
        Exi_ISO_AuthorizationReqType request{&idText, &genChallenge, 1, 1};
        return signedRequest(&request, EXI_ISO_AUTHORIZATION_REQ_ID, reference, session, s_contract->privateKey);
    }

    Bytes meteringReceipt(bool sign, uint64_t reading = kReading, const char* meter = kMeterId)
    {
        std::string meterText = meter, id = "receipt1";
        Exi_StringType meterId = textOf(meterText);
        Exi_StringType idText = textOf(id);
        Exi_BinaryType sid{uint16_t(session.size()), session.data()};
        Exi_ISO_MeterInfoType info{};
        info.MeterID = &meterId;
        info.MeterReading = reading;
        info.MeterReadingFlag = 1;
        Exi_ISO_MeteringReceiptReqType receipt{};
        receipt.Id = &idText;
        receipt.IdFlag = 1;
        receipt.SessionID = &sid;
        receipt.SAScheduleTupleID = 1;
        receipt.SAScheduleTupleIDFlag = 1;
        receipt.MeterInfo = &info;
        return sign ? signedRequest(&receipt, EXI_ISO_METERING_RECEIPT_REQ_ID, id, session, s_contract->privateKey)
                    : unsignedMessage(&receipt, EXI_ISO_METERING_RECEIPT_REQ_ID);
    }

    // From the authorization to the receipt the station asked for.
    void toMeteringReceipt()
    {
        EXPECT_EQ(send(captured("ChargeParameterDiscoveryReq")), "OK");
        EXPECT_EQ(send(captured("PowerDeliveryReq")), "OK");
        EXPECT_EQ(send(captured("ChargingStatusReq")), "OK");
        EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForMeteringReceiptReq);
    }
};

} // namespace

TEST_F(PlugAndCharge, SignedOverTheStationsChallengeIsAuthorized)
{
    const Bytes challenge = toPaymentDetails();
    ASSERT_EQ(challenge.size(), 16u);
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForAuthorizationReq);
    const Bytes request = signedAuthorization(challenge);
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(send(request), "OK");
    EXPECT_EQ(*findKey(decodeSent(env.sent.back()), "EVSEProcessing"), 0); // Finished
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForChargeParameterDiscoveryReq);

    toMeteringReceipt();
    EXPECT_EQ(send(meteringReceipt(true)), "OK");
    EXPECT_EQ(entity.SCC_GetProtocolState(), Charging);
}

TEST_F(PlugAndCharge, SignedOverAnotherChallengeIsRefused)
{
    Bytes challenge = toPaymentDetails();
    ASSERT_EQ(challenge.size(), 16u);
    challenge[0] ^= 0x55;
    EXPECT_EQ(send(signedAuthorization(challenge)), "FAILED_ChallengeInvalid");
}

TEST_F(PlugAndCharge, SignatureReferenceMustNameTheWholeId)
{
    // Only the whole Id names the body: a longer or a shortened URI names another element.
    struct Case
    {
        const char* reference;
        const char* code;
    } cases[] = {{"ID1", "OK"}, {"ID1x", "FAILED_SignatureError"}, {"ID", "FAILED_SignatureError"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const Bytes challenge = toPaymentDetails();
        const Bytes request = signedAuthorization(challenge, c.reference);
        ASSERT_FALSE(request.empty());
        EXPECT_EQ(send(request), c.code);
        EXPECT_TRUE(entity.StopSession(kSession, false));
    }
}

TEST_F(PlugAndCharge, MeteringReceiptMustBeSignedAndMatchTheMeter)
{
    const Bytes challenge = toPaymentDetails();
    ASSERT_EQ(send(signedAuthorization(challenge)), "OK");
    toMeteringReceipt();
    EXPECT_EQ(send(meteringReceipt(false)), "FAILED_MeteringSignatureNotValid");
}

TEST_F(PlugAndCharge, MeteringReceiptOfAnotherReadingIsRefused)
{
    const Bytes challenge = toPaymentDetails();
    ASSERT_EQ(send(signedAuthorization(challenge)), "OK");
    toMeteringReceipt();
    EXPECT_EQ(send(meteringReceipt(true, kReading + 1)), "FAILED_MeteringSignatureNotValid");
}

TEST_F(PlugAndCharge, MeteringReceiptOfAnotherMeterIdIsRefused)
{
    // The whole id must match: a shortened, longer or empty one names another meter.
    // A refused receipt keeps the station waiting for it; an accepted one resumes charging.
    struct Case
    {
        const char* meter;
        const char* code;
        int state;
    } cases[] = {{kMeterId, "OK", Charging},
                 {"METER-0002", "FAILED_MeteringSignatureNotValid", WaitForMeteringReceiptReq},
                 {"METER-000", "FAILED_MeteringSignatureNotValid", WaitForMeteringReceiptReq},
                 {"METER-00011", "FAILED_MeteringSignatureNotValid", WaitForMeteringReceiptReq},
                 {"", "FAILED_MeteringSignatureNotValid", WaitForMeteringReceiptReq}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meter);
        const Bytes challenge = toPaymentDetails();
        ASSERT_EQ(send(signedAuthorization(challenge)), "OK");
        toMeteringReceipt();
        EXPECT_EQ(send(meteringReceipt(true, kReading, c.meter)), c.code);
        EXPECT_EQ(entity.SCC_GetProtocolState(), c.state);
        // Next vehicle: a fresh session on the same entity.
        EXPECT_TRUE(entity.StopSession(kSession, false));
    }
}

TEST_F(PlugAndCharge, RefusedChainFailsThePaymentDetails)
{
    env.chainAccepted = false;
    env.on["ValidateCertificateChain"] = nullptr;
    toPaymentDetails("FAILED_NoCertificateAvailable");
    EXPECT_TRUE(hasCall(env, "ValidateCertificateChain"));
}

TEST_F(PlugAndCharge, SignedRequestIsKeptUntilTheChainVerdictArrives)
{
    env.on["ValidateCertificateChain"] = nullptr; // the verdict comes later
    const Bytes challenge = toPaymentDetails();
    ASSERT_EQ(challenge.size(), 16u);
    EXPECT_EQ(send(signedAuthorization(challenge)), "OK");
    EXPECT_EQ(*findKey(decodeSent(env.sent.back()), "EVSEProcessing"), 1); // Ongoing
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForAuthorizationReq);
    {
        VV2GTPLock lock(entity);
        entity.SCC_CertificateChainValidationResult(true);
        entity.SCC_SetEVSEProcessing(kSession, false, false, true);
    }
    // The repeat carries neither challenge nor signature: the kept request is checked.
    Exi_ISO_AuthorizationReqType repeat{};
    EXPECT_EQ(send(unsignedMessage(&repeat, EXI_ISO_AUTHORIZATION_REQ_ID)), "OK");
    EXPECT_EQ(*findKey(decodeSent(env.sent.back()), "EVSEProcessing"), 0); // Finished
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForChargeParameterDiscoveryReq);
}

TEST_F(PlugAndCharge, RefusedChainVerdictIsASignatureError)
{
    env.on["ValidateCertificateChain"] = [this](uint64_t) { entity.SCC_CertificateChainValidationResult(false); };
    const Bytes challenge = toPaymentDetails();
    EXPECT_EQ(send(signedAuthorization(challenge)), "FAILED_SignatureError");
}

TEST_F(PlugAndCharge, SignatureAttachedToTheNextResponseOnly)
{
    // A Signature as an EXI document of the signature schema, taken from a signed request.
    std::string id = "ID1";
    Exi_StringType idText = textOf(id);
    Bytes challenge(16, 7);
    Exi_BinaryType genChallenge{16, challenge.data()};
    Exi_ISO_AuthorizationReqType request{&idText, &genChallenge, 1, 1};
    const Bytes signedExi = signedRequest(&request, EXI_ISO_AUTHORIZATION_REQ_ID, id, session, s_contract->privateKey);
    std::vector<uint64_t> storage(15360 / 8);
    Exi_DecodeWorkspaceType ws;
    ASSERT_EQ(Exi_InitDecodeWorkspace(&ws, const_cast<uint8_t*>(signedExi.data()),
                                      reinterpret_cast<uint8_t*>(storage.data()), uint16_t(signedExi.size()), 15360, 0),
              0);
    ws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
    ASSERT_EQ(Exi_Decode(&ws), 0);
    Bytes signature =
        encodeExi(EXI_XMLSIG_SIGNATURE_ID,
                  reinterpret_cast<Exi_ISO_V2G_MessageType*>(ws.Storage.StoragePtr)->Header->Signature);
    ASSERT_FALSE(signature.empty());

    env.on["IndServiceDiscovery"] = [&](uint64_t sid) {
        entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        EXPECT_EQ(entity.SCC_AddSignatureToMessage(signature.data(), uint16_t(signature.size())), 1);
    };
    EXPECT_EQ(send(captured("supportedAppProtocolReq")), "OK_SuccessfulNegotiation");
    EXPECT_EQ(send(captured("SessionSetupReq")), "OK_NewSessionEstablished");
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "OK");
    const nlohmann::json discovery = decodeSent(env.sent.back());
    EXPECT_NE(findKey(discovery["value"]["Header"], "Signature"), nullptr) << discovery.dump();
    EXPECT_EQ(send(captured("PaymentServiceSelectionReq")), "OK");
    const nlohmann::json selection = decodeSent(env.sent.back());
    EXPECT_EQ(findKey(selection["value"]["Header"], "Signature"), nullptr);
    Bytes garbage(20, 0xEE);
    EXPECT_EQ(entity.SCC_AddSignatureToMessage(garbage.data(), 20), 0);
}

// The certificate requests go to the application with their EXI bytes; the station answers
// them with SendCertificateResMsg and the vehicle continues with PaymentDetailsReq.
struct CertificateRequestCase
{
    const char* indication;
    bool update;
};

class CertificateRequest : public PlugAndCharge, public ::testing::WithParamInterface<CertificateRequestCase>
{
protected:
    Bytes request()
    {
        std::string id = "req1", issuer = "CN=V2G Root", emaidText = "DEABC1234567890";
        Exi_StringType idText = textOf(id), issuerText = textOf(issuer), emaid = textOf(emaidText);
        Exi_BigIntType serial{1, 0, {}};
        serial.Value[EXI_BIGINT_BYTES - 1] = 7;
        Exi_XMLSIG_X509IssuerSerialType root{nullptr, &issuerText, &serial};
        Exi_ISO_ListOfRootCertificateIDsType roots{&root};
        Bytes der = s_contract->certificateDer;
        Exi_ISO_certificateType certificate{uint16_t(der.size()), der.data(), nullptr};
        Exi_ISO_CertificateChainType chain{};
        chain.Certificate = &certificate;
        if (GetParam().update) {
            Exi_ISO_CertificateUpdateReqType update{&idText, &chain, &emaid, &roots};
            return signedRequest(&update, EXI_ISO_CERTIFICATE_UPDATE_REQ_ID, id, session, s_contract->privateKey);
        }
        Exi_ISO_CertificateInstallationReqType installation{&idText, &certificate, &roots};
        return signedRequest(&installation, EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, id, session,
                             s_contract->privateKey);
    }
};

TEST_P(CertificateRequest, IsHandedToTheApplicationAndAnsweredByIt)
{
    toContractSelection();
    ASSERT_EQ(entity.SCC_GetProtocolState(), WaitForContractAuthorization);

    const Bytes exi = request();
    ASSERT_FALSE(exi.empty());
    const size_t sentBefore = env.sent.size();
    EXPECT_EQ(send(exi), "none"); // the application answers
    const std::string expected =
        std::string(GetParam().indication) + "(0899A6647929A1B0, " + std::to_string(exi.size()) + ")";
    EXPECT_NE(std::find(env.calls.begin(), env.calls.end(), expected), env.calls.end()) << expected;
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForPaymentDetailsReq);

    // The application's response goes out framed as it was given.
    Bytes answer = {0x80, 0x98, 0x02, 0x00};
    {
        VV2GTPLock lock(entity);
        EXPECT_TRUE(entity.SendCertificateResMsg(answer.data(), uint16_t(answer.size())));
    }
    ASSERT_EQ(env.sent.size(), sentBefore + 1);
    EXPECT_EQ(env.sent.back(), frame(answer));

    // The vehicle goes on with the new contract.
    EXPECT_FALSE(toPaymentDetailsFromSelection().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CertificateRequest,
                         ::testing::Values(CertificateRequestCase{"IndCertificateInstallation", false},
                                           CertificateRequestCase{"IndCertificateUpdate", true}));
