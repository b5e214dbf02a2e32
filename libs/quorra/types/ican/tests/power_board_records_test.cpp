// Power-board records of the iCAN interface: the presence-only frequency reader, the
// heartbeat's range checks and log lines, the OTP field that never crosses the bus, and the
// certificate-type prefixes.

#include "types/ican/CertificateTypes.h"
#include "types/ican/PowerBoardRecords.h"

#include "stationtest/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

using namespace iCan::data;

namespace {

QJsonObject fromText(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The records log to the default category only.
class LogCapture : public stationtest::LogCapture
{
public:
    ~LogCapture()
    {
        for (const stationtest::LogLine& line : records())
            EXPECT_EQ(line.category, QStringLiteral("default")) << line.text.toStdString();
    }
};

CICanPwrHeartbeat sampleHeartbeat()
{
    CICanPwrHeartbeat hb;
    hb.HLC_Allowed = true;
    hb.State_Reprogramming = false;
    hb.SleepRequest = true;
    hb.HeartBeat = 17;
    hb.LockState = 3;
    hb.SocketLockConfigStat = 2;
    hb.ExtMetering = 1;
    hb.SelftestState = 2;
    return hb;
}

} // namespace

TEST(QuorraICanPowerBoard, RoundTrips)
{
    CICanComGridParameter grid;
    grid.underVoltageLimit = 207;
    grid.underVoltageErrorTime = 3000;
    grid.underVoltageHealingTime = 500;
    CICanComGridParameter gridRead;
    ASSERT_TRUE(gridRead.Deserialize(QJsonDocument::fromJson(grid.ToString().toUtf8()).object()));
    EXPECT_EQ(QJsonObject(gridRead), QJsonObject(grid));

    CICanPwrFrequency freq;
    freq.Freq_L1 = 50;
    freq.Freq_L2 = 49;
    freq.Freq_L3 = 51;
    CICanPwrFrequency freqRead;
    ASSERT_TRUE(freqRead.Deserialize(freq));
    EXPECT_EQ(QJsonObject(freqRead), QJsonObject(freq));

    CICanPwrHeartbeat hbRead;
    ASSERT_TRUE(hbRead.Deserialize(QJsonDocument::fromJson(sampleHeartbeat().ToString().toUtf8()).object()));
    EXPECT_EQ(QJsonObject(hbRead), QJsonObject(sampleHeartbeat()));

    CICANTempChanged temp;
    temp.InternalMCUTemp = 41.5;
    temp.OutputPathTemp = -40.5;
    temp.InputPathTemp = 30;
    temp.RelayPathTemp = 55.25;
    temp.SocketOutletTemp = 20;
    CICANTempChanged tempRead;
    ASSERT_TRUE(tempRead.Deserialize(temp));
    EXPECT_EQ(QJsonObject(tempRead), QJsonObject(temp));
    EXPECT_EQ(tempRead.OutputPathTemp, -40.5);
}

TEST(QuorraICanPowerBoard, FrequencyTestsPresenceOnly)
{
    const struct
    {
        const char* text;
        bool ok;
        int l2;
    } cases[] = {
        {R"({"Freq_L1":50,"Freq_L2":50,"Freq_L3":50})", true, 50},
        {R"({"Freq_L1":50,"Freq_L2":"50","Freq_L3":50})", true, 0},
        {R"({"Freq_L1":50,"Freq_L2":true,"Freq_L3":50})", true, 0},
        {R"({"Freq_L1":50,"Freq_L2":49.9,"Freq_L3":50})", true, 0},
        {R"({"Freq_L1":50,"Freq_L2":1e10,"Freq_L3":50})", true, 0},
        {R"({"Freq_L1":50,"Freq_L2":null,"Freq_L3":50})", true, 0},
        {R"({"Freq_L1":50,"Freq_L2":50})", false, 7},
    };
    for (const auto& c : cases) {
        CICanPwrFrequency f;
        f.Freq_L2 = 7;
        EXPECT_EQ(f.Deserialize(fromText(c.text)), c.ok) << c.text;
        EXPECT_EQ(f.Freq_L2, c.l2) << c.text;
        EXPECT_EQ(f.Freq_L1, c.ok ? 50 : 0) << c.text;
    }
}

TEST(QuorraICanPowerBoard, HeartbeatRangeChecksTable)
{
    const struct
    {
        const char* key;
        const char* value;
        const char* log; // nullptr: nothing logged
    } cases[] = {
        {"LockState", "4", "[CICanPwrHeartbeat] Received invalid value for LockState 4"},
        {"LockState", "2.5", "[CICanPwrHeartbeat] Received invalid value for LockState -1"},
        {"LockState", "1e10", "[CICanPwrHeartbeat] Received invalid value for LockState -1"},
        {"SocketLockConfigStat", "3", "[CICanPwrHeartbeat] Received invalid value for SocketLockConfig 3"},
        {"ExtMetering", "-2", "[CICanPwrHeartbeat] Received invalid value for ExternalMetering -2"},
        {"SelftestState", "-1", "[CICanPwrHeartbeat] Received invalid value for SelftestState -1"},
        {"SelftestState", "49.9", "[CICanPwrHeartbeat] Received invalid value for SelftestState -1"},
        {"LockState", "0", nullptr},
    };
    for (const auto& c : cases) {
        QJsonObject object = sampleHeartbeat();
        object.insert(c.key, QJsonDocument::fromJson(QByteArray("[") + c.value + "]").array().at(0));
        CICanPwrHeartbeat hb; // all zero
        hb.LockState = 1;
        hb.SocketLockConfigStat = 1;
        hb.ExtMetering = 2;
        hb.SelftestState = 1;
        LogCapture capture;
        EXPECT_EQ(hb.Deserialize(object), c.log == nullptr) << c.key << c.value;
        if (c.log) {
            EXPECT_EQ(capture.lines(), QStringList{QString::fromUtf8(c.log)});
            ASSERT_FALSE(capture.records().empty());
            EXPECT_EQ(capture.records().back().type, QtInfoMsg);
        } else {
            EXPECT_TRUE(capture.lines().isEmpty());
        }
        // Everything else is stored, the invalid field keeps its old value.
        EXPECT_EQ(hb.HeartBeat, 17);
        EXPECT_TRUE(hb.HLC_Allowed);
        EXPECT_TRUE(hb.SleepRequest);
        const int before[] = {1, 1, 2, 1};
        const int sent[] = {3, 2, 1, 2};
        const char* keys[] = {"LockState", "SocketLockConfigStat", "ExtMetering", "SelftestState"};
        const int now[] = {hb.LockState, hb.SocketLockConfigStat, hb.ExtMetering, hb.SelftestState};
        for (int i = 0; i < 4; ++i) {
            if (QString(keys[i]) == c.key)
                EXPECT_EQ(now[i], c.log ? before[i] : 0) << keys[i];
            else
                EXPECT_EQ(now[i], sent[i]) << keys[i];
        }
    }
}

TEST(QuorraICanPowerBoard, HeartbeatContinuesAfterAnInvalidField)
{
    QJsonObject object = sampleHeartbeat();
    object.insert("LockState", 9);
    object.insert("SelftestState", 5);
    CICanPwrHeartbeat hb;
    LogCapture capture;
    EXPECT_FALSE(hb.Deserialize(object));
    EXPECT_EQ(capture.lines(), (QStringList{"[CICanPwrHeartbeat] Received invalid value for LockState 9",
                                            "[CICanPwrHeartbeat] Received invalid value for SelftestState 5"}));
    EXPECT_EQ(hb.SocketLockConfigStat, 2);
    EXPECT_EQ(hb.ExtMetering, 1);
}

TEST(QuorraICanPowerBoard, HeartbeatGateStoresAndLogsNothing)
{
    for (const char* key : {"HLC_Allowed", "HeartBeat", "LockState", "SleepRequest"}) {
        QJsonObject object = sampleHeartbeat();
        object.insert(key, QString(key) == "HLC_Allowed" || QString(key) == "SleepRequest" ? QJsonValue(1)
                                                                                            : QJsonValue("1"));
        CICanPwrHeartbeat hb;
        LogCapture capture;
        EXPECT_FALSE(hb.Deserialize(object)) << key;
        EXPECT_TRUE(capture.lines().isEmpty()) << key;
        EXPECT_EQ(QJsonObject(hb), QJsonObject(CICanPwrHeartbeat())) << key;
    }
    QJsonObject missing = sampleHeartbeat();
    missing.remove("ExtMetering");
    CICanPwrHeartbeat hb;
    EXPECT_FALSE(hb.Deserialize(missing));
    EXPECT_EQ(hb.HeartBeat, 0);
}

TEST(QuorraICanPowerBoard, HeartbeatWholeNumberRuleForTheCounter)
{
    QJsonObject object = sampleHeartbeat();
    object.insert("HeartBeat", 2.5);
    CICanPwrHeartbeat hb;
    hb.HeartBeat = 5;
    EXPECT_TRUE(hb.Deserialize(object));
    EXPECT_EQ(hb.HeartBeat, 0);
}

TEST(QuorraICanPowerBoard, OtpKeepsTheFieldThatNeverCrossesTheBus)
{
    CICanPwrOtpParam otp;
    otp.deviceType = 3;
    otp.normRegion = 1;
    otp.GM = 2;
    otp.addExtMetering = true;
    otp.rotarySwitch = true;
    otp.socketOutlet = true;
    otp.socketOutletTemp = true;
    const QJsonObject object = otp;
    EXPECT_EQ(object.size(), 9);
    EXPECT_FALSE(object.contains("socketOutletTemp"));

    CICanPwrOtpParam read;
    ASSERT_TRUE(read.Deserialize(object));
    EXPECT_FALSE(read.socketOutletTemp);
    EXPECT_EQ(read.deviceType, 3);
    EXPECT_TRUE(read.rotarySwitch);
    read.socketOutletTemp = true;
    otp.socketOutletTemp = false;
    ASSERT_TRUE(read.Deserialize(otp));
    EXPECT_TRUE(read.socketOutletTemp);
}

TEST(QuorraICanPowerBoard, AllOrNothingReadersTable)
{
    // Each broken object must read false and leave a record with a marker value untouched.
    QJsonObject otp = CICanPwrOtpParam();
    otp.insert("dipSwitch", 0);
    QJsonObject temps = CICANTempChanged();
    temps.remove("RelayPathTemp");
    QJsonObject grid = CICanComGridParameter();
    grid.insert("underVoltageLimit", "207");

    CICanPwrOtpParam otpRecord;
    otpRecord.GM = 5;
    EXPECT_FALSE(otpRecord.Deserialize(otp));
    EXPECT_EQ(otpRecord.GM, 5);

    CICANTempChanged tempRecord;
    tempRecord.InputPathTemp = 5;
    EXPECT_FALSE(tempRecord.Deserialize(temps));
    EXPECT_EQ(tempRecord.InputPathTemp, 5);

    CICanComGridParameter gridRecord;
    gridRecord.underVoltageErrorTime = 5;
    EXPECT_FALSE(gridRecord.Deserialize(grid));
    EXPECT_EQ(gridRecord.underVoltageErrorTime, 5);

    grid.insert("underVoltageLimit", 207.5);
    EXPECT_TRUE(gridRecord.Deserialize(grid));
    EXPECT_EQ(gridRecord.underVoltageLimit, 0);
}

TEST(QuorraICanPowerBoard, CertificateTypePrefixes)
{
    using namespace iCan::CertificateTypes;
    EXPECT_EQ(CERTTYPE_V2GPE, "v2g-");
    EXPECT_EQ(CERTTYPE_V2GPUB, "v2g-pub-");
    EXPECT_EQ(CERTTYPE_V2GPE20, "v2g-pe-20-");
    EXPECT_EQ(CERTTYPE_V2GPUB20, "v2g-pub-20-");
    EXPECT_EQ(CERTTYPE_BACKEND, "backend-");
    EXPECT_EQ(CERTTYPE_OCPP, "ocpp-");
    EXPECT_EQ(CERTTYPE_OCPP20, "ocpp-20-");
}
