// The charge point's support routines: file paths, the JSON helper, the EEBus service entry,
// the DataTransfer registry, certificate hash chains, the upload progress callback and the
// request gate while booting.

#include "devicemodel/SupportRoutines.h"

#include <stationtest/LogCapture.h>
#include <stationtest/ScratchRoot.h>

#include <QJsonArray>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace devicemodel;

namespace support_test {

// Exercises free-standing helpers through their return values, their log lines and the calls they
// make. The counting stub is registered under a vendor name during static initialisation, so the
// registry test can look it up and count how often it was constructed. The gate test connects one
// gate to a local state variable and two recording lambdas, and then changes the state between
// calls.
struct CountingStub : ocpp2::IDataTransferStub
{
    CountingStub() { ++created; }
    ocpp2::message::DataTransferResponse OnDataTransfer(const ocpp2::message::DataTransferRequest&) override
    {
        return {};
    }
    static int created;
};
// Constant-initialised, so it is zero before the registrar below runs, and a construction during
// registration would be counted too.
int CountingStub::created = 0;

const ocpp2::TDataTransferRegistrar<CountingStub> registrar("com.example.counting");

} // namespace support_test

TEST(SupportRoutines, SecretFilePathsOfTheTableOnly)
{
    stationtest::ScratchRoot root;
    struct Case
    {
        unsigned int id;
        const char* path;
    };
    // Covers the ids just outside both ends (75 and 103), the gap at 93, the bare directory at 76
    // and the largest unsigned value. Unlisted ids must give a null string, not merely an empty
    // one.
    const Case cases[] = {
        {75, nullptr},
        {76, "/media/persistence/secrets/"},
        {77, "/media/persistence/secrets/caam_key_blob.bin"},
        {92, "/media/persistence/secrets/eebus_privatekey.encr"},
        {93, nullptr},
        {94, "/media/persistence/secrets/eebus_x509.encr"},
        {99, "/media/persistence/secrets/V2G20/v2gpub_x509.crt"},
        {102, "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem"},
        {103, nullptr},
        {0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString path = GetSecretFilePath(c.id);
        if (!c.path)
            EXPECT_TRUE(path.isNull());
        else
            EXPECT_EQ(path, root.file(QLatin1String(c.path)));
    }
    int listed = 0;
    for (unsigned int id = 0; id < 200; ++id)
        listed += GetSecretFilePath(id).isNull() ? 0 : 1;
    // Fits the cases above: 76 to 102 are 27 ids, less the gap at 93.
    EXPECT_EQ(listed, 26);
}

TEST(SupportRoutines, JsonHelperWarnsOnlyForTextThatIsNoJson)
{
    stationtest::LogCapture log;
    EXPECT_TRUE(CQJsonHelper::toJsonObject(QString()).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[CQJsonHelper] Invalid JSON string! Returning empty object.")), 1);
    EXPECT_TRUE(CQJsonHelper::toJsonObject(QStringLiteral("[1, 2]")).isEmpty());
    // An array is valid JSON but no object: the result is empty and the count stays at the one
    // warning from the empty text.
    EXPECT_EQ(log.size(), 1);
    // The two bytes C3 A9 are one character in UTF-8; they must come back as that character and
    // not as two.
    const QJsonObject object = CQJsonHelper::toJsonObject(QString::fromUtf8("{\"a\": \"\xC3\xA9\"}"));
    EXPECT_EQ(object.value(QStringLiteral("a")).toString(), QString::fromUtf8("\xC3\xA9"));
    EXPECT_TRUE(CQJsonHelper::toJsonObject(QStringLiteral("{\"a\": ")).isEmpty());
    EXPECT_EQ(log.size(), 2);
}

TEST(SupportRoutines, EebusServiceEntryWritesOnlyItsValues)
{
    EEBusServiceInfo info;
    info.ski = QStringLiteral("0a1b");
    info.state = ocpp2::type::EEBusStateEnum::fromNumber(3);
    // Fields that were not set leave no key behind, so the whole object is compared and not just
    // the two values.
    EXPECT_EQ(info.toJson(), (QJsonObject{{"ski", "0a1b"}, {"state", "Connected"}}));

    EEBusServiceInfo full;
    full.brand = QStringLiteral("b");
    full.name = QStringLiteral("n");
    full.serialnumber = QStringLiteral("s");
    full.swrev = QStringLiteral("sw");
    full.hwrev = QStringLiteral("hw");
    EXPECT_EQ(full.toJson(),
              (QJsonObject{{"brand", "b"}, {"name", "n"}, {"serialnumber", "s"}, {"swrev", "sw"}, {"hwrev", "hw"}}));
    full.state = ocpp2::type::EEBusStateEnum::fromNumber(17);
    // The fallback "missing" would appear if the key were absent. Getting an empty string shows
    // that a state number without a name is still written, as empty text.
    EXPECT_EQ(full.toJson().value(QStringLiteral("state")).toString(QStringLiteral("missing")), QString());
}

TEST(SupportRoutines, DataTransferHandlerIsCreatedOncePerVendor)
{
    using support_test::CountingStub;
    ocpp2::IDataTransferStub& first = ocpp2::IDataTransferStub::GetInstance("com.example.counting");
    ocpp2::IDataTransferStub& second = ocpp2::IDataTransferStub::GetInstance("com.example.counting");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(CountingStub::created, 1);
    // Caught by hand because the message is compared too; FAIL is reached only if nothing was
    // thrown.
    try {
        ocpp2::IDataTransferStub::GetInstance("com.example.unknown");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DataTransferStub type 'com.example.unknown' was not registered!");
    }
    // Names compare byte for byte.
    EXPECT_THROW(ocpp2::IDataTransferStub::GetInstance("COM.EXAMPLE.COUNTING"), std::runtime_error);
    // Registering an empty factory is accepted; the error comes at the lookup, when the empty
    // std::function is called.
    ocpp2::IDataTransferStub::Register("com.example.empty", ocpp2::IDataTransferStub::Factory());
    EXPECT_THROW(ocpp2::IDataTransferStub::GetInstance("com.example.empty"), std::bad_function_call);
}

TEST(SupportRoutines, HashChainsAppendOnePerHash)
{
    ocpp2::message::GetInstalledCertificateIdsResponse response;
    const auto type = ocpp2::type::GetCertificateIdUseEnum::fromNumber(2);
    // No hashes means no entry at all, not one entry with an empty hash.
    AppendCertificateHashDataChains(response, {}, type);
    EXPECT_TRUE(response.certificateHashDataChain.empty());
    ocpp2::type::CertificateHashData a, b;
    a.serialNumber = QStringLiteral("01");
    b.serialNumber = QStringLiteral("02");
    // Two hashes become two separate entries in the order given, both with the same type, instead
    // of one entry with the other hash as its child.
    AppendCertificateHashDataChains(response, {a, b}, type);
    ASSERT_EQ(response.certificateHashDataChain.size(), 2u);
    EXPECT_EQ(response.certificateHashDataChain[1].certificateHashData, b);
    EXPECT_EQ(response.certificateHashDataChain[1].certificateType, type);
    EXPECT_TRUE(response.certificateHashDataChain[1].childCertificateHashData.empty());
}

TEST(SupportRoutines, UploadProgressEndsWithoutJob)
{
    struct Job : IUploadProgress
    {
        int Progress(std::int64_t, std::int64_t, std::int64_t total, std::int64_t sent) override
        {
            return sent >= total ? 1 : 0;
        }
    } job;
    // Without a job there is nobody to ask, so the callback itself answers -1. With one, the job's
    // own result is passed on: 0 at 1 of 10, 1 at 10 of 10.
    EXPECT_EQ(UploadProgressCallback(nullptr, 0, 0, 10, 1), -1);
    EXPECT_EQ(UploadProgressCallback(&job, 0, 0, 10, 1), 0);
    EXPECT_EQ(UploadProgressCallback(&job, 0, 0, 10, 10), 1);
}

TEST(SupportRoutines, RequestsWaitForTheBootNotificationResponse)
{
    RegistrationState state = RegistrationState::Booting;
    QStringList sent, dispatched;
    // The state is captured by reference, so assigning to the variable later changes what this
    // same gate sees.
    CCsmsRequestGate gate([&] { return state; },
                          [&](const QString& id, ocpp::ErrorCode code, const QString& text) {
                              sent << QStringLiteral("%1 %2 %3").arg(id).arg(int(code)).arg(text);
                          },
                          [&](const ocpp::COcppDatagram& m) { dispatched << m.messageId; });
    ocpp::COcppDatagram call;
    ASSERT_TRUE(call.Deserialize(R"([2,"m1","Reset",{"type":"Immediate"}])", nullptr, nullptr));
    gate.OnRequest(call);
    // One text holds the message id, the error code and the description, so the three are checked
    // together.
    EXPECT_EQ(sent, QStringList{QStringLiteral("m1 11 CP is booting, expected BootNotificationResponse")});
    EXPECT_TRUE(dispatched.isEmpty());

    ocpp::COcppDatagram answer;
    ASSERT_TRUE(answer.Deserialize(R"([3,"b1",{"status":"Accepted"}])", nullptr, nullptr));
    // The state is still Booting here. Responses must pass, or the answer that ends the booting
    // phase could never arrive.
    gate.OnResponse(answer);
    EXPECT_EQ(dispatched, QStringList{QStringLiteral("b1")});

    for (RegistrationState other : {RegistrationState::Offline, RegistrationState::PendingAccept,
                                    RegistrationState::NormalOp, RegistrationState::AcceptedTemporaryOffline,
                                    RegistrationState::ShuttingDown}) {
        state = other;
        gate.OnRequest(call);
    }
    // One response plus one request in each of the five other states; the single rejection from
    // the booting phase remains the only one sent.
    EXPECT_EQ(dispatched.size(), 6);
    EXPECT_EQ(sent.size(), 1);
}
