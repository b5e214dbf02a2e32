// Writes of certificates, brand, web passwords, maximum current, NFC tag and test data.

#include "ican/uds/cUdsCore.h"
#include "UdsFakePort.h"

#include "frames/MessageTypes.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class UdsWrite : public ::testing::Test
{
protected:
    void SetUp() override { core.setSources(&sources); }
    QString write(uint16_t id, const QByteArray& data)
    {
        core.iCanUdsApplication(0x2E, id, ICAN_TP_WRITE_ID_IND, data, cUdsCore::kNoItem);
        return port.last();
    }

    UdsFakePort port;
    UdsFakeSources sources;
    cUdsCore core{port};
};

TEST_F(UdsWrite, CertificateIsPendingUntilTheStoreConfirms)
{
    EXPECT_EQ(write(0x2050, "PEM-A"), QStringLiteral("7f 2e 78"));
    EXPECT_EQ(sources.calls, QStringList{QStringLiteral("store backend- PEM-A")});
    EXPECT_FALSE(core.isReady());
    core.onStoreCertificateConf(true);
    EXPECT_EQ(port.last(), QStringLiteral("6e 20 50"));
    EXPECT_EQ(core.storeState(), 0);
    EXPECT_FALSE(port.timerRunning);

    EXPECT_EQ(write(0x2053, "PEM-B"), QStringLiteral("7f 2e 78"));
    EXPECT_EQ(sources.calls.last(), QStringLiteral("store ocpp- PEM-B"));
    core.onStoreCertificateConf(false);
    EXPECT_EQ(port.last(), QStringLiteral("7f 2e 24"));
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsWrite, LongStoreKeepsTheTesterWaitingWithoutAnsweringAnythingElse)
{
    port.csrText = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\nAAAA");
    write(0x2051, "PEM-C");
    for (int i = 0; i < 5; ++i)
        core.onPendingExpiry();
    ASSERT_EQ(port.answers.size(), 6u);
    for (const QByteArray& a : port.answers)
        EXPECT_EQ(a, QByteArray::fromHex("7f2e78"));
    EXPECT_TRUE(port.csrRequests.empty());
    EXPECT_EQ(sources.calls.size(), 1);
    core.onStoreCertificateConf(true);
    EXPECT_EQ(port.last(), QStringLiteral("6e 20 51"));
}

TEST_F(UdsWrite, UnknownBrandInstallsNothing)
{
    EXPECT_EQ(write(0x2070, QByteArray(1, 3)), QStringLiteral("7f 2e 22"));
    EXPECT_TRUE(sources.calls.isEmpty());
    EXPECT_EQ(write(0x2070, QByteArray(1, 7)), QStringLiteral("6e 20 70"));
    EXPECT_EQ(sources.calls, (QStringList{"brand 7", "root v2g", "root ocpp", "root backend", "root v2gpub"}));
}

TEST_F(UdsWrite, WebPasswordsAreSetAndCheckedButNeverLogged)
{
    stationtest::LogCapture log;
    EXPECT_EQ(write(0x2081, "Adm1n!secret"), QStringLiteral("6e 20 81"));
    EXPECT_EQ(sources.passwords.value(QStringLiteral("admin")), QStringLiteral("Adm1n!secret"));
    EXPECT_EQ(write(0x2089, "Adm1n!secret"), QStringLiteral("6e 20 89"));
    EXPECT_EQ(write(0x208A, "wrong"), QStringLiteral("7f 2e 13"));
    sources.webResult = 1;
    EXPECT_EQ(write(0x2083, "Tech!secret"), QStringLiteral("7f 2e 13"));
    EXPECT_TRUE(log.contains(QStringLiteral("[UDS]: UDS_DATID_PWD_TECHNICIAN failed with response")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UDS]: UDS_DATID_CHECK_PWD_USER failed with response")));
    const QString all = log.lines().join(QLatin1Char('\n'));
    for (const char* secret : {"Adm1n", "Tech!", "41646d316e", "41 64 6d 31 6e"})
        EXPECT_FALSE(all.contains(QLatin1String(secret), Qt::CaseInsensitive)) << secret;
}

TEST_F(UdsWrite, SystemPasswordsFollowTheRuleThenTheScript)
{
    stationtest::LogCapture log;
    EXPECT_EQ(write(0x2080, "short"), QStringLiteral("7f 2e 13"));
    EXPECT_TRUE(sources.passwords.isEmpty());
    EXPECT_EQ(write(0x2084, "Good4Pass!"), QStringLiteral("6e 20 84"));
    EXPECT_EQ(sources.passwords.value(QStringLiteral("tech")), QStringLiteral("Good4Pass!"));
    EXPECT_EQ(write(0x208C, "Good4Pass!"), QStringLiteral("6e 20 8c"));
    EXPECT_EQ(write(0x2088, "Good4Pass!"), QStringLiteral("7f 2e 13"));
    sources.scriptResult = 0x13;
    EXPECT_EQ(write(0x2080, "Root4Pass!"), QStringLiteral("7f 2e 13"));
    EXPECT_TRUE(log.contains(QStringLiteral("[UDS]: UDS_DATID_CHECK_PWD_ROOT failed with response")));
    const QString all = log.lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("4Pass")));
    EXPECT_FALSE(all.contains(QStringLiteral("34506173"), Qt::CaseInsensitive));
}

TEST_F(UdsWrite, MaximumCurrentPassesTheSourcesAnswer)
{
    EXPECT_EQ(write(0x2091, QByteArray(1, 16)), QStringLiteral("6e 20 91"));
    EXPECT_EQ(write(0x2091, QByteArray(1, 40)), QStringLiteral("7f 2e 13"));
}

TEST_F(UdsWrite, NfcTagAndTestData)
{
    EXPECT_EQ(write(0x2500, QByteArray()), QStringLiteral("6e 25 00"));
    EXPECT_TRUE(sources.calls.isEmpty());
    EXPECT_EQ(write(0x2500, "tag"), QStringLiteral("6e 25 00"));
    EXPECT_EQ(sources.calls, QStringList{QStringLiteral("nfc tag")});
    EXPECT_EQ(write(0x2FF0, "12345"), QStringLiteral("6e 2f f0"));
    EXPECT_EQ(sources.files.value(QStringLiteral("/tmp/tpWrIdInd2ff0_5.txt")), QByteArray("12345\r\n"));
    EXPECT_EQ(write(0x2222, "x"), QStringLiteral("7f 2e 13"));
}

} // namespace
