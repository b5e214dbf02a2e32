// The iCAN application's handling of the co-processor's messages: the test plays the
// dispatcher, the EEPROM controller is the real one.

#include "ican/ciCanApplication.h"

#include "core/cM4EEPROMController.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using stationtest::LogCapture;

class Application : public ::testing::Test
{
protected:
    Application()
        : eeprom(QDBusConnection(QStringLiteral("murrik-ican-test-none"))), application(nullptr, nullptr, &eeprom)
    {
        QObject::connect(&application, &ciCanApplication::sendM4Message, [this](CTTYMessage m) { sent.append(m); });
        QObject::connect(&application, &ciCanApplication::sigSetDTC,
                         [this](int32_t code, bool active, QString text, bool) {
                             dtcs << QStringLiteral("%1 %2 %3").arg(code, 0, 16).arg(active).arg(text);
                         });
        QObject::connect(&eeprom, &cM4EEPROMController::sigIcanComRvk,
                         [this](int major, int minor) { rvk << major << minor; });
        QObject::connect(&eeprom, &cM4EEPROMController::sigIcanSystemBrandID, [this](uint brand) { brands << brand; });
    }

    void memRead(int item, const QByteArray& data)
    {
        cMemReadConf conf;
        conf.init(item, 0, data);
        application.onNewNotificationFromM4(CTTYMessage(MEM_READ_CONF, 5, 1, 4, conf.toByteArray(), 9));
    }
    void swVersion(int status)
    {
        cM4SwVersionConf conf;
        conf.init(1, 2, 3, 3, 16, status);
        application.onNewNotificationFromM4(CTTYMessage(SW_VERSION_CONF, 2, 1, 4, conf.toByteArray(), 9));
    }

    cM4EEPROMController eeprom;
    ciCanApplication application;
    QList<CTTYMessage> sent;
    QStringList dtcs;
    QList<int> rvk;
    QList<uint> brands;
};

TEST_F(Application, ReadConfirmationsFillTheCacheAndReactPerItem)
{
    memRead(8, QByteArray::fromHex("0203"));
    memRead(23, QByteArray::fromHex("07"));
    memRead(18, QByteArray("SN 1"));
    EXPECT_EQ(rvk, QList<int>({2, 3}));
    EXPECT_EQ(brands, QList<uint>({7}));
    EXPECT_EQ(eeprom.propEepSysSerialNumber(), QStringLiteral("SN 1"));
    EXPECT_EQ(eeprom.propEepSystemBrandID(), 7u);

    const struct
    {
        QByteArray data;
        uint setting;
    } canCases[] = {{"1", 1}, {"2", 2}, {"7", 2}, {"", 2}};
    for (const auto& c : canCases) {
        memRead(27, c.data);
        EXPECT_EQ(application.m4CanCommunication(), c.setting) << c.data.constData();
    }
    EXPECT_EQ(eeprom.propM4CanCommunication(), 0u) << "the controller's own value stays";
}

TEST_F(Application, SecretItemsAreLoggedByItemAndLengthOnly)
{
    LogCapture log;
    memRead(43, QByteArray("PukValue99"));
    memRead(46, QByteArray("wpa-key-value"));
    EXPECT_EQ(eeprom.methVerifyPuk(QStringLiteral("PukValue99")), 0u);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("PukValue99"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("wpa-key-value"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(QByteArray("PukValue99").toHex()))) << line.toStdString();
    }
    EXPECT_TRUE(log.contains("[MEM_READ_CONF] EEPROM Value  9 43 length 10")) << log.dump().toStdString();
}

TEST_F(Application, WriteConfirmationAsksForTheItemAgain)
{
    cMemWriteConf conf;
    conf.init(47, 0);
    application.onNewNotificationFromM4(CTTYMessage(MEM_WRITE_CONF, 5, 1, 4, conf.toByteArray(), 12));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].msgType, MEM_READ_REQ);
    EXPECT_EQ(sent[0].destination, 5);
    EXPECT_EQ(sent[0].payload.toHex(), QByteArray("2f00"));
    application.onNewNotificationFromM4(CTTYMessage(MEM_WRITE_CONF, 5, 1, 4, QByteArray::fromHex("01"), 12));
    EXPECT_EQ(sent.size(), 1) << "an undecodable confirmation asks for nothing";
}

TEST_F(Application, CoProcessorTroubleCodesAreRaisedAndAnswered)
{
    const struct
    {
        int state;
        const char* dtc;
        int result;
    } cases[] = {{3, "d12345 1 M4 DTC", 0}, {4, "d12345 0 M4 DTC", 0}, {5, nullptr, 0xEE}};
    for (const auto& c : cases) {
        sent.clear();
        dtcs.clear();
        cM4DtcInd ind;
        ind.init(0xD12345, c.state, 1);
        application.onNewNotificationFromM4(CTTYMessage(DTC_IND, 2, 1, 33, ind.toByteArray()));
        EXPECT_EQ(dtcs, c.dtc ? QStringList{QLatin1String(c.dtc)} : QStringList{}) << c.state;
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].msgType, DTC_RESP);
        EXPECT_EQ(sent[0].destination, 2);
        cM4DtcResp resp;
        ASSERT_TRUE(resp.fromByteArray(sent[0].payload));
        EXPECT_EQ(resp.status, c.result) << c.state;
        EXPECT_EQ(resp.seqNb, 33);
    }
    sent.clear();
    application.onNewNotificationFromM4(CTTYMessage(DTC_IND, 2, 1, 34, QByteArray::fromHex("01")));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].payload.toHex(), QByteArray("ee22"));
}

TEST_F(Application, SoftwareVersionRetriesAndRaisesItsTroubleCodeOnTheThirtiethRefusal)
{
    application.setSwVersionRetryMs(0);
    swVersion(0x01);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent.isEmpty()) << "other failures neither count nor retry";
    for (int i = 1; i <= 29; ++i)
        swVersion(0xE2);
    EXPECT_TRUE(stationtest::waitFor([this] { return sent.size() == 29; }, 2000));
    EXPECT_EQ(sent.first().msgType, SW_VERSION_REQ);
    EXPECT_TRUE(dtcs.isEmpty());
    swVersion(0xE2);
    EXPECT_EQ(dtcs, QStringList({"d1210a 1 M4 SW_VERSION_CONF failed"}));
    swVersion(0xE2);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.size(), 29);
    swVersion(0);
    EXPECT_EQ(application.m4SwVersion(), QStringLiteral("1.2.3"));
    EXPECT_EQ(dtcs.last(), QStringLiteral("d1210a 0 "));
}

TEST_F(Application, SoftwareVersionRequestCarriesTheStationVersion)
{
    stationtest::stationWithoutBus();
    const QString file = station::qpath(QStringLiteral("/Version.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("build\nK0415\n1.2.3\n");
    out.close();
    application.sendOemSwVersion2M4();
    QFile::remove(file);
    application.sendOemSwVersion2M4();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].msgType, SW_VERSION_REQ);
    EXPECT_EQ(sent[0].destination, 2);
    EXPECT_EQ(sent[0].payload.toHex(), QByteArray("4b30343135"));
    EXPECT_EQ(sent[1].payload, QByteArray("00000"));
}

TEST_F(Application, SleepIsAcknowledgedAtOnceOrWhenReady)
{
    int acks = 0;
    QObject::connect(&application, &ciCanApplication::sigAckknowledgeSleep, [&acks] { ++acks; });
    application.onSleepIndicated();
    EXPECT_EQ(acks, 0);
    application.setReady2Sleep();
    EXPECT_EQ(acks, 1);
    application.onSleepIndicated();
    EXPECT_EQ(acks, 2);
}

} // namespace
