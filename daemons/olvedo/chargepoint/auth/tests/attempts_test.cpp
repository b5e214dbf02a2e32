// The requests that wait for the CSMS: what they send in each dialect, how each answer ends
// them, and the reader of the Plug and Charge confirmation data.
#include "AuthFixture.h"

#include "auth/PncAuthorize.h"

using namespace olvedoauth;
using ocpp::type::OCSPRequestData;

namespace {

// Builders shared by the suites below. Both make an attempt that sends its request through the
// fixture's real proxy as it is constructed, stamped with the fixture's utc. A test then either
// reads the frame with sent() or skips the wire and hands an answer straight to the attempt under
// the message id it holds.
class OlvedoAuthAttempts : public AuthFixture
{
protected:
    // Builds the Plug and Charge kind, which asks by DataTransfer. The extension picks the vendor
    // id and the form, and the access mode matters to the operator form, where 3 gives an eMAID
    // and 1 a PCID.
    std::unique_ptr<CAuthorizationAttempt> pnc(int extension, int accessMode, const QString& certificate,
                                               const QList<OCSPRequestData>& ocsp = {})
    {
        return std::make_unique<CAuthorizationAttempt>(*proxy, "EMAID1", certificate, extension, accessMode, ocsp, utc);
    }
    // Builds the kind that asks by a plain Authorize. With keepType false the token's type stays
    // out of the request, though the attempt's own data still holds it.
    std::unique_ptr<CAuthorizationAttempt> csms(const ocpp::type::IdTokenType& token, bool keepType = false)
    {
        return std::make_unique<CAuthorizationAttempt>(*proxy, token, AttemptPurpose::Start, keepType, utc);
    }
};

// Algorithms 0, 1 and 2 are written as SHA256, SHA384 and SHA512, while -1 stands for an undefined
// one, whose entry is skipped with a warning. Without a url the "responderURL" key is left out.
OCSPRequestData ocsp(int algorithm, const QString& url = QString())
{
    return {algorithm, "nh", "kh", "0A1B", url};
}

// One request: the inputs of pnc(), then what must be seen on the wire, in the attempt and in the
// log.
struct FormCase
{
    const char* name;
    int extension;
    int accessMode;
    // Written by the open form when not empty. The operator form has no place for it, so its rows
    // pass "PEM" and expect no trace of it.
    QString certificate;
    QList<OCSPRequestData> ocsp;
    QString vendorId;
    // Compared as text, not as parsed JSON, so a changed key order or an added space fails the
    // row.
    QString data;
    // The type the attempt keeps in its data. It is 1 in the operator row that sends "eMAID" and 9
    // in the others, even where the access mode is 3.
    int tokenType;
    // One for each hash entry left out because its algorithm is undefined.
    int warnings;
};

class AuthForms : public OlvedoAuthAttempts, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(AuthForms, DataTransferCarriesTheDialectsFormExactly)
{
    const FormCase& row = GetParam();
    // Must exist before the attempt, because the warnings about skipped hashes are logged while
    // the constructor builds the request.
    stationtest::LogCapture log;
    const auto attempt = pnc(row.extension, row.accessMode, row.certificate, row.ocsp);
    const QList<Sent> frames = sent();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.at(0).action, "DataTransfer");
    EXPECT_EQ(frames.at(0).payload.value("vendorId").toString(), row.vendorId);
    EXPECT_EQ(frames.at(0).payload.value("messageId").toString(), "Authorize");
    EXPECT_EQ(frames.at(0).payload.value("data").toString(), row.data);
    // The frame carries the id as text and the attempt as a number. They must agree, since a later
    // answer is matched by this id alone.
    EXPECT_EQ(attempt->dataTransferMessageId, frames.at(0).id.toULongLong());
    EXPECT_EQ(attempt->dataTransferSentAt, utc);
    EXPECT_EQ(attempt->type, AuthorizationType::PlugAndCharge);
    // sent() has already answered the frame on the proxy, but that answer reaches no handler here,
    // so the attempt still waits.
    EXPECT_EQ(attempt->state, AttemptState::Pending);
    EXPECT_EQ(attempt->data.idTag, "EMAID1");
    EXPECT_EQ(attempt->data.idTokenType, row.tokenType);
    EXPECT_EQ(log.count("[CAuthorizationAttempt] Could not add OCSP Data as Hash is undefined"), row.warnings);
}

// The full hash entry with all five keys, spliced into the first row of kForms. It is a QString
// built at start-up, so it has to stay defined above that table.
const QString kOcspText = R"({"hashAlgorithm":"SHA384","issuerNameHash":"nh","issuerKeyHash":"kh","serialNumber":"0A1B",)"
                          R"("responderURL":"http://ocsp.test"})";

// The vendor_config row passes three hashes, of which ocsp(2) is written as SHA512 and the two
// with -1 are dropped, giving one array element and two warnings. Dropping an entry never stops
// the request: unknown_extension loses its only hash and still sends, with an empty array and an
// empty vendor id.
const FormCase kForms[] = {
    {"open_with_certificate", 0, 3, "PEM", {ocsp(1, "http://ocsp.test")}, "org.openchargealliance.iso15118pnc",
     R"({"certificate":"PEM","idToken":"EMAID1","iso15118CertificateHashData":[)" + kOcspText + "]}", 9, 0},
    {"open_without_certificate", 0, 3, "", {}, "org.openchargealliance.iso15118pnc",
     R"({"idToken":"EMAID1","iso15118CertificateHashData":[]})", 9, 0},
    {"operator_eMAID", 1, 3, "PEM", {ocsp(0)}, "iso15118",
     R"({"idToken":{"idToken":"EMAID1","type":"eMAID"},"15118CertificateHashData":[{"hashAlgorithm":"SHA256",)"
     R"("issuerNameHash":"nh","issuerKeyHash":"kh","serialNumber":"0A1B"}]})",
     1, 0},
    {"operator_pcid", 1, 1, "PEM", {}, "iso15118", R"({"idToken":{"idToken":"EMAID1","type":"PCID"},"15118CertificateHashData":[]})", 9, 0},
    {"vendor_config", 2, 2, "", {ocsp(2), ocsp(-1), ocsp(-1)}, "de.Velmora.config",
     R"({"idToken":"EMAID1","iso15118CertificateHashData":[{"hashAlgorithm":"SHA512","issuerNameHash":"nh",)"
     R"("issuerKeyHash":"kh","serialNumber":"0A1B"}]})",
     9, 2},
    {"unknown_extension", -1, 3, "", {ocsp(-1)}, "", R"({"idToken":"EMAID1","iso15118CertificateHashData":[]})", 9, 1},
};

// The row's name becomes the end of the test's name, so it must be unique in its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AuthForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST_F(OlvedoAuthAttempts, AuthorizeCarriesTheTypeOnlyWhenKeptAndPcidMakesPlugAndCharge)
{
    const auto plain = csms({"TAG", ocpp::type::token::RFID});
    const auto kept = csms({"TAG", ocpp::type::token::RFID}, true);
    const auto pcid = csms({"PCID", ocpp::type::token::PCID});
    const QList<Sent> frames = sent();
    // All three frames come out only because sent() answers each one as it takes it, which lets
    // the proxy hand on the calls still waiting.
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames.at(0).payload, (QJsonObject{{"idTag", "TAG"}}));
    EXPECT_EQ(frames.at(1).payload, (QJsonObject{{"idTag", "TAG"}, {"idTokenType", "RFID"}}));
    // requestToken is what was asked, with -1 for a type that was not sent. The data checked below
    // keeps RFID all the same, so the two must not be mixed up.
    EXPECT_EQ(plain->requestToken, (ocpp::type::IdTokenType{"TAG", -1}));
    EXPECT_EQ(kept->requestToken, (ocpp::type::IdTokenType{"TAG", ocpp::type::token::RFID}));
    EXPECT_EQ(plain->data.idToken, "TAG");
    EXPECT_EQ(plain->data.idTokenType, ocpp::type::token::RFID);
    EXPECT_EQ(plain->authorizeSentAt, utc);
    EXPECT_EQ(plain->type, AuthorizationType::CSMS);
    // The token's type decides this, not the message used: this attempt also went out as an
    // Authorize.
    EXPECT_EQ(pcid->type, AuthorizationType::PlugAndCharge);
}

// One Authorize status with the state and the log line it must lead to.
struct AuthorizeAnswer
{
    const char* name;
    int status;
    AttemptState state;
    QString log;
};

class AuthorizeAnswers : public OlvedoAuthAttempts, public ::testing::WithParamInterface<AuthorizeAnswer>
{
};

TEST_P(AuthorizeAnswers, TheStatusDecides)
{
    const AuthorizeAnswer& row = GetParam();
    const auto attempt = csms({"TAG", ocpp::type::token::RFID});
    // Copied first, because processing the answer resets the field to 0.
    const quint64 id = attempt->authorizeMessageId;
    // 0 means that no request is open. Without this check, the later expectation that the id was
    // cleared could pass with nothing ever sent.
    ASSERT_NE(id, 0u);
    ocpp::type::IdTagInfo answer = info(row.status, "P");
    answer.expiryDate = ocpp::type::DateTime(utc.addDays(2));
    stationtest::LogCapture log;
    attempt->processAuthorizeResponse(id, answer);
    EXPECT_EQ(attempt->state, row.state);
    EXPECT_EQ(attempt->authorizeMessageId, 0u);
    // Status, parent and expiry are taken over from a refusal as well as from an acceptance, so
    // the data can tell why an attempt failed.
    EXPECT_EQ(attempt->data.status, row.status);
    EXPECT_EQ(attempt->data.parentIdTag, "P");
    EXPECT_EQ(attempt->data.expiryDate, answer.expiryDate);
    EXPECT_TRUE(log.contains(row.log)) << log.dump().toStdString();
}

// Only status 0 accepts. A number outside the known names, here 9, fails like a refusal and is
// logged as Unknown.
const AuthorizeAnswer kAuthorizeAnswers[] = {
    {"accepted", 0, AttemptState::Accepted, "[AuthSM] Authorization Accepted"},
    {"blocked", 1, AttemptState::Failed, "[AuthSM] Authorization Blocked"},
    {"expired", 2, AttemptState::Failed, "[AuthSM] Authorization Expired"},
    {"invalid", 3, AttemptState::Failed, "[AuthSM] Authorization Invalid"},
    {"concurrent", 4, AttemptState::Failed, "[AuthSM] Authorization ConcurrentTx"},
    {"beyond_the_table", 9, AttemptState::Failed, "[AuthSM] Authorization Unknown"},
};

INSTANTIATE_TEST_SUITE_P(Table, AuthorizeAnswers, ::testing::ValuesIn(kAuthorizeAnswers),
                         [](const ::testing::TestParamInfo<AuthorizeAnswer>& info) { return std::string(info.param.name); });

// One DataTransfer confirmation: its own status, the text in its data, and the outcome.
struct DataTransferAnswer
{
    const char* name;
    int status;
    QString data;
    AttemptState state;
    // A part of the line is enough, as in the row that only looks for "GRANTED".
    QString log;
};

class DataTransferAnswers : public OlvedoAuthAttempts, public ::testing::WithParamInterface<DataTransferAnswer>
{
};

TEST_P(DataTransferAnswers, OnlyAnAcceptedTokenAccepts)
{
    const DataTransferAnswer& row = GetParam();
    const auto attempt = pnc(0, 3, "PEM");
    ocpp::DataTransfer_Conf conf;
    conf.status = row.status;
    conf.data = row.data;
    stationtest::LogCapture log;
    // Goes through the stages that the rows stop at one by one: the transfer's status must be 0,
    // the data must parse to a JSON object, the reader must take it, and last the token status
    // must be Accepted.
    attempt->processDataTransferResponse(attempt->dataTransferMessageId, conf);
    EXPECT_EQ(attempt->state, row.state);
    EXPECT_EQ(attempt->dataTransferMessageId, 0u);
    EXPECT_TRUE(log.contains(row.log)) << log.dump().toStdString();
    if (row.state == AttemptState::Accepted) {
        EXPECT_EQ(attempt->data.status, 0);
        // This confirmation has no field for a parent, unlike the answer to a plain Authorize.
        EXPECT_TRUE(attempt->data.parentIdTag.isEmpty());
    }
}

// The certificate status is only logged: CertificateRevoked beside an Accepted token still
// accepts. It must be a known name, though, so "Fine" makes the whole reading fail. Status names
// match in any case, while keys do not: "accepted" is read, but "idtokeninfo" counts as missing.
// An absent certificate status or expiry leaves its place in the log line empty.
const DataTransferAnswer kDataTransferAnswers[] = {
    {"accepted", 0, R"({"idTokenInfo":{"status":"Accepted"}})", AttemptState::Accepted,
     "[AuthSM] Plug-And-Charge Authorizization GRANTED, token status Accepted, certificate status , expiry date "},
    {"accepted_lower_case", 0, R"({"idTokenInfo":{"status":"accepted"}})", AttemptState::Accepted, "GRANTED"},
    {"accepted_with_expiry_and_certificate", 0,
     R"({"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":"2030-01-01T00:00:00Z"},"certificateStatus":"accepted"})",
     AttemptState::Accepted, "token status Accepted, certificate status Accepted, expiry date 2030-01-01T00:00:00Z"},
    {"accepted_despite_revoked_certificate", 0,
     R"({"idTokenInfo":{"status":"Accepted"},"certificateStatus":"CertificateRevoked"})", AttemptState::Accepted,
     "certificate status CertificateRevoked"},
    {"token_blocked", 0, R"({"idTokenInfo":{"status":"Blocked"},"certificateStatus":"Accepted"})", AttemptState::Failed,
     "[AuthSM] Plug-And-Charge Authorizization REJECTED, token status Blocked"},
    {"transfer_rejected", 1, R"({"idTokenInfo":{"status":"Accepted"}})", AttemptState::Failed,
     "[AuthSM] PnC Authorization is not accepted"},
    {"unknown_vendor", 3, "", AttemptState::Failed, "[AuthSM] PnC Authorization is not accepted"},
    {"no_data", 0, "", AttemptState::Failed, "[AuthSM] DataTransfer.Conf - invalid json in data part"},
    {"array", 0, "[1]", AttemptState::Failed, "[AuthSM] DataTransfer.Conf - invalid json in data part"},
    {"broken", 0, R"({"idTokenInfo":)", AttemptState::Failed, "[AuthSM] DataTransfer.Conf - invalid json in data part"},
    {"no_token_info", 0, R"({"idtokeninfo":{"status":"Accepted"}})", AttemptState::Failed,
     "[AuthSM] Could not deserialize DataTransfer.Conf"},
    {"bad_expiry", 0, R"({"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":"tomorrow"}})", AttemptState::Failed,
     "[AuthSM] Could not deserialize DataTransfer.Conf"},
    {"bad_certificate_status", 0, R"({"idTokenInfo":{"status":"Accepted"},"certificateStatus":"Fine"})",
     AttemptState::Failed, "[AuthSM] Could not deserialize DataTransfer.Conf"},
};

INSTANTIATE_TEST_SUITE_P(Table, DataTransferAnswers, ::testing::ValuesIn(kDataTransferAnswers),
                         [](const ::testing::TestParamInfo<DataTransferAnswer>& info) { return std::string(info.param.name); });

// One text for the reader alone, with the code it returns and the two fields afterwards.
struct ConfReading
{
    const char* name;
    QByteArray json;
    ocpp::ErrorCode code;
    // Stays at the initial -1 whenever the reading fails.
    int status;
    int certificateStatus;
};

class ConfReadings : public ::testing::TestWithParam<ConfReading>
{
};

TEST_P(ConfReadings, MissingIsSevenBadIsTwelve)
{
    const ConfReading& row = GetParam();
    ocpp::type::iso15118ext::Authorize_Conf conf;
    EXPECT_EQ(ocpp::type::iso15118ext::Authorize_Conf::Deserialize(QJsonDocument::fromJson(row.json).object(), conf),
              row.code);
    EXPECT_EQ(conf.idTokenInfo.status, row.status);
    EXPECT_EQ(conf.certificateStatus, row.certificateStatus);
}

// A failed reading leaves the target untouched, even where a part was good: numeric_expiry and
// empty_certificate_status both carry a valid "Accepted" and still expect -1. A key that is
// present but null is a bad value, so null_info gives the type error and not the missing one.
// "contractcancelled" reads as 6 despite its lower case.
const ConfReading kConfReadings[] = {
    {"status_only", R"({"idTokenInfo":{"status":"Expired"}})", ocpp::ErrorCode::None, 2, -1},
    {"every_certificate_status", R"({"idTokenInfo":{"status":"ConcurrentTx"},"certificateStatus":"contractcancelled"})",
     ocpp::ErrorCode::None, 4, 6},
    {"missing", R"({"certificateStatus":"Accepted"})", ocpp::ErrorCode::OccurenceConstraintViolation, -1, -1},
    {"null_info", R"({"idTokenInfo":null})", ocpp::ErrorCode::TypeConstraintViolation, -1, -1},
    {"no_status", R"({"idTokenInfo":{}})", ocpp::ErrorCode::TypeConstraintViolation, -1, -1},
    {"empty_status", R"({"idTokenInfo":{"status":""}})", ocpp::ErrorCode::TypeConstraintViolation, -1, -1},
    {"numeric_status", R"({"idTokenInfo":{"status":0}})", ocpp::ErrorCode::TypeConstraintViolation, -1, -1},
    {"numeric_expiry", R"({"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":5}})",
     ocpp::ErrorCode::TypeConstraintViolation, -1, -1},
    {"empty_certificate_status", R"({"idTokenInfo":{"status":"Accepted"},"certificateStatus":""})",
     ocpp::ErrorCode::TypeConstraintViolation, -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfReadings, ::testing::ValuesIn(kConfReadings),
                         [](const ::testing::TestParamInfo<ConfReading>& info) { return std::string(info.param.name); });

TEST_F(OlvedoAuthAttempts, FailuresAndLateAnswersOnlyTouchTheirOwnPendingRequest)
{
    const auto attempt = csms({"TAG", ocpp::type::token::RFID});
    const quint64 id = attempt->authorizeMessageId;
    // 0 is what a cleared id field holds, so an answer numbered 0 must not be taken as a match for
    // a request that isn't open.
    attempt->processFailedRequest(0);
    attempt->processFailedRequest(id + 1);
    attempt->processAuthorizeResponse(0, info(0));
    ocpp::DataTransfer_Conf conf;
    conf.status = 0;
    conf.data = R"({"idTokenInfo":{"status":"Accepted"}})";
    // The id is right and the data would accept, but it belongs to the Authorize request. Each
    // kind of answer is compared only with the id of its own kind.
    attempt->processDataTransferResponse(id, conf);
    EXPECT_EQ(attempt->state, AttemptState::Pending) << "a DataTransfer answer is no Authorize answer";
    attempt->processFailedRequest(id);
    EXPECT_EQ(attempt->state, AttemptState::Failed);
    EXPECT_EQ(attempt->authorizeMessageId, 0u);
    // An acceptance that comes after the failure must not revive the attempt.
    attempt->processAuthorizeResponse(id, info(0));
    EXPECT_EQ(attempt->state, AttemptState::Failed) << "the id was cleared";

    const auto transfer = pnc(1, 1, "");
    transfer->processFailedRequest(transfer->dataTransferMessageId);
    EXPECT_EQ(transfer->state, AttemptState::Failed);
    EXPECT_EQ(transfer->dataTransferMessageId, 0u);
}

TEST_F(OlvedoAuthAttempts, TimeOutCountsFromTheSendTimeOfTheAttemptsKind)
{
    const auto attempt = pnc(0, 3, "");
    // The limit itself is still in time: 15 seconds elapsed against 15 allowed keeps waiting.
    attempt->checkTimeout(15, utc.addSecs(15));
    EXPECT_EQ(attempt->state, AttemptState::Pending);
    // The time now lies 16 seconds before the send time, as after a clock set back. The distance
    // counts, not its sign, so 16 exceeds 15 and the attempt can't hang until the clock catches
    // up.
    attempt->checkTimeout(15, utc.addSecs(-16));
    EXPECT_EQ(attempt->state, AttemptState::Failed);

    const auto odd = csms({"TAG", ocpp::type::token::RFID});
    // A type that sends no request has no send time to count from. Such an attempt fails at once,
    // here with no time elapsed, and logs the type's number.
    odd->type = AuthorizationType::Cached;
    stationtest::LogCapture log;
    odd->checkTimeout(15, utc);
    EXPECT_EQ(odd->state, AttemptState::Failed);
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains("[AuthSM] Invalid Type of Authorization Attempt: 1"));

    const auto unsent = csms({"TAG", ocpp::type::token::RFID});
    unsent->authorizeSentAt = QDateTime();
    // With no valid send time the elapsed time is 0, which does not exceed even a limit of 0,
    // whatever the clock says.
    unsent->checkTimeout(0, utc.addYears(1));
    EXPECT_EQ(unsent->state, AttemptState::Pending) << "no send time counts as none elapsed";
}

} // namespace
