// The EEPROM controller on its own: the test plays the dispatcher (records every request)
// and the iCAN application (stores answers, answers the initial reads).

#include "core/cM4EEPROMController.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace {

using stationtest::LogCapture;

class Eeprom : public ::testing::Test
{
protected:
    Eeprom() : controller(QDBusConnection(QStringLiteral("murrik-eeprom-test-none")))
    {
        QObject::connect(&controller, &cM4EEPROMController::sendM4Message, [this](CTTYMessage m) { sent.append(m); });
        QObject::connect(&controller, &cM4EEPROMController::sigEEPROMInitDone, [this] { ++initDone; });
    }

    static int itemOf(const CTTYMessage& message)
    {
        return int(quint8(message.payload.at(0))) | int(quint8(message.payload.at(1))) << 8;
    }
    static CTTYMessage answer(const CTTYMessage& request)
    {
        CTTYMessage reply(request.msgType + 1, 5, 1, 7, QByteArray(), request.seqNr);
        return reply;
    }
    void answerAll()
    {
        const QList<CTTYMessage> requests = sent;
        for (const CTTYMessage& m : requests)
            controller.onHandleInitRequests(answer(m));
    }
    QJsonObject json(const QString& text) const { return QJsonDocument::fromJson(text.toUtf8()).object(); }

    cM4EEPROMController controller;
    QList<CTTYMessage> sent;
    int initDone = 0;
};

TEST_F(Eeprom, InitReadsThe37ItemsInOrderAndIsDoneOnlyWithTheLastAnswer)
{
    LogCapture log;
    controller.Init();
    ASSERT_EQ(sent.size(), 37);
    QList<int> items;
    for (const CTTYMessage& m : sent) {
        EXPECT_EQ(m.msgType, MEM_READ_REQ);
        EXPECT_EQ(m.source, 1);
        EXPECT_EQ(m.destination, 5);
        EXPECT_EQ(m.retSeqNr, 0);
        items << itemOf(m);
    }
    QList<int> expected;
    for (int i = 1; i <= 27; ++i)
        expected << i;
    expected << 43 << 44 << 46 << 47 << 48 << 49 << 50 << 51 << 52 << 53;
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(log.contains("void cM4EEPROMController::getEEPROMM4Values() Sending EEPROM pending requests 37"))
        << log.dump().toStdString();

    // Answers out of order and one twice: the count only falls on sequence numbers still pending.
    for (int i = 36; i >= 1; --i)
        controller.onHandleInitRequests(answer(sent.at(i)));
    controller.onHandleInitRequests(answer(sent.at(5)));
    CTTYMessage other(SYS_TICK_CONF, 2, 1, 9, hex("0000000000"), 200);
    controller.onHandleInitRequests(other);
    EXPECT_EQ(initDone, 0);
    EXPECT_EQ(controller.pendingInitReadCount(), 1);
    // Any message with the number ends the read: the type is not looked at.
    CTTYMessage last = answer(sent.at(0));
    last.msgType = MSG_TEXT;
    controller.onHandleInitRequests(last);
    EXPECT_EQ(initDone, 1);
    controller.onHandleInitRequests(answer(sent.at(0)));
    EXPECT_EQ(initDone, 1);
    EXPECT_TRUE(log.contains("svc", "All initial m4 EEPROM requests are received"));
}

struct TextCase
{
    const char* name;
    QByteArray stored;
    QString shown;
};

TEST_F(Eeprom, TextPropertiesAreSimplifiedAndEmptyForComplexOrBrokenText)
{
    const TextCase cases[] = {
        {"spaces", QByteArray(" 12  34\n"), QStringLiteral("12 34")},
        {"zero ends", QByteArray("AB\0CD", 5), QStringLiteral("AB")},
        {"erased cells", hex("FFFFFFFF"), QString()},
        {"hebrew", QStringLiteral(u"ab\u05D0").toUtf8(), QString()},
        {"latin accents", QStringLiteral(u"Caf\u00E9").toUtf8(), QStringLiteral(u"Caf\u00E9")},
    };
    for (const TextCase& c : cases) {
        controller.setMemMapValue(EEP_MAN_SYS_SERIAL_NUM, c.stored);
        EXPECT_EQ(controller.propEepSysSerialNumber(), c.shown) << c.name;
        EXPECT_EQ(controller.propEepSysSerialNumberDeprecated(), c.shown) << c.name;
    }
}

TEST_F(Eeprom, NumbersJsonViewsAndTheirEmptyStart)
{
    const QJsonObject fresh = json(controller.propjIcanKomIdentHW());
    EXPECT_EQ(fresh.value("HwRvkMajor").toInt(), 255);
    EXPECT_EQ(fresh.value("HwRvkMinor").toInt(), 255);
    EXPECT_EQ(fresh.value("HwMbid").toInt(), 0);
    EXPECT_EQ(fresh.value("HwFvkMinor").toInt(), 0);
    EXPECT_EQ(controller.propEepromVersion(), 0u);
    EXPECT_EQ(controller.getMemMapValue(EEP_MAN_COM_RVK).text, QStringLiteral("ffff"));

    controller.setMemMapValue(EEP_MAN_VERSION, hex("FF"));
    controller.setMemMapValue(EEP_MAN_COM_FVK, hex("0305"));
    controller.setMemMapValue(EEP_MAN_COM_HWGK, hex("07"));
    controller.setMemMapValue(EEP_MAN_COM_LIGHTSENSOR_CAL, hex("1027"));
    controller.setMemMapValue(EEP_MAN_COM_COLOR_CAL_GREEN, hex("2A"));
    EXPECT_EQ(controller.propEepromVersion(), 255u);
    const QJsonObject ident = json(controller.propjIcanKomIdentHW());
    EXPECT_EQ(ident.value("HwFvkMajor").toInt(), 3);
    EXPECT_EQ(ident.value("HwFvkMinor").toInt(), 5);
    EXPECT_EQ(ident.value("HwHwgkMajor").toInt(), 7);
    EXPECT_EQ(ident.value("HwHwgkMinor").toInt(), 0);
    EXPECT_TRUE(controller.propjIcanKomIdentHW().contains("\n    \"HwFvkMajor\": 3")) << "indented";
    const QJsonObject cal = json(controller.propjEepCalibrationData());
    EXPECT_EQ(cal.value("EEP_MAN_COM_LIGHTSENSOR_CAL").toInt(), 10000);
    EXPECT_EQ(cal.value("EEP_MAN_COM_COLOR_CAL_GREEN").toInt(), 42);
    controller.setMemMapValue(EEP_MAN_COM_LIGHTSENSOR_CAL, hex("0102030405"));
    EXPECT_EQ(json(controller.propjEepCalibrationData()).value("EEP_MAN_COM_LIGHTSENSOR_CAL").toInt(), 0);
}

TEST_F(Eeprom, RawReadKeepsTheNewlineAndAddsUncachedItems)
{
    controller.setMemMapValue(EEP_DEV_SYS_HOST_NAME, QByteArray("station-7\n"));
    EXPECT_EQ(controller.methReadEEPData(47), QStringLiteral("station-7\n"));
    EXPECT_EQ(controller.propEepSysHostName(), QStringLiteral("station-7"));

    controller.setMemMapValue(MEM_SIG_TYP(30), QByteArray("dropped"));
    EXPECT_TRUE(controller.getMemMapValue(MEM_SIG_TYP(30)).isEmpty());
    EXPECT_EQ(controller.methReadEEPData(30), QString());
    controller.setMemMapValue(MEM_SIG_TYP(30), QByteArray("kept"));
    EXPECT_EQ(controller.methReadEEPData(30), QStringLiteral("kept"));
}

TEST_F(Eeprom, OutOfRangeItemsAreLoggedTwiceAndNothingIsSent)
{
    LogCapture log;
    for (int item : {0, 54, -1}) {
        EXPECT_EQ(controller.methReadEEPData(item), QString());
        controller.methRequestReadEEPData(item);
        controller.methWriteEEPData(item, QStringLiteral("x"));
        controller.setMemMapValue(MEM_SIG_TYP(item), QByteArray("x"));
        EXPECT_TRUE(controller.getMemMapValue(MEM_SIG_TYP(item)).isEmpty());
    }
    EXPECT_TRUE(sent.isEmpty());
    const QString line = QStringLiteral("QString cM4EEPROMController::methReadEEPData(int) EEP Address 54 is out of range");
    EXPECT_EQ(log.count(line), 2) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("svc", line));
    EXPECT_EQ(log.count("void cM4EEPROMController::methWriteEEPData(int, const QString&) [cM4EEPROMController] EEP "
                        "Address 0 is out of range"),
              2);
    EXPECT_EQ(log.count("void cM4EEPROMController::setMemMapValue(MEM_SIG_TYP, QByteArray) [cM4EEPROMController] "
                        "EEP type -1 is out of range"),
              2);
}

TEST_F(Eeprom, WritesSendOneRequestAndLeaveTheCache)
{
    LogCapture log;
    controller.setMemMapValue(EEP_DEV_SYS_HOST_NAME, QByteArray("old\n"));
    controller.setPropEepSysHostName(QString(40, QLatin1Char('h')));
    controller.setPropEepHlcGlobalEnabled(257);
    controller.setPropEepHlcPncTls(0);
    controller.setPropM4CanCommunication(2);
    controller.setPropM4CanCommunication(3);
    controller.setPropM4CanCommunication(0);
    controller.methWriteEEPData(44, QStringLiteral("net"));
    controller.methRequestReadEEPData(53);
    ASSERT_EQ(sent.size(), 6);
    const auto writeOf = [](const CTTYMessage& m) {
        cMemWriteReq req;
        EXPECT_TRUE(req.fromByteArray(m.payload));
        return qMakePair(req.item, req.data);
    };
    EXPECT_EQ(writeOf(sent[0]), qMakePair(47, QByteArray(26, 'h') + '\n'));
    EXPECT_EQ(writeOf(sent[1]), qMakePair(25, hex("01")));
    EXPECT_EQ(writeOf(sent[2]), qMakePair(26, hex("00")));
    EXPECT_EQ(writeOf(sent[3]), qMakePair(27, QByteArray("2")));
    EXPECT_EQ(writeOf(sent[4]), qMakePair(44, QByteArray("net")));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].msgType, MEM_WRITE_REQ);
        EXPECT_EQ(sent[i].destination, 5);
    }
    EXPECT_EQ(sent[5].msgType, MEM_READ_REQ);
    EXPECT_EQ(itemOf(sent[5]), 53);
    EXPECT_EQ(controller.propEepSysHostName(), QStringLiteral("old"));
    EXPECT_EQ(controller.propM4CanCommunication(), 0u);
    EXPECT_EQ(log.count("Invalid value of M4CanCommunication."), 2);
    EXPECT_TRUE(log.contains("Value of M4CanCommunication is valid and is changed to: 2"));
    EXPECT_TRUE(log.contains("Writing EEP_MAN_SYS_HLC_GLOBAL_ENABLED 01"));
}

struct PukCase
{
    const char* name;
    QByteArray stored;
    QString given;
    uint result;
};

TEST_F(Eeprom, PukIsTrimmedCutToTenAndComparedExactly)
{
    const PukCase cases[] = {
        {"exact", "ABCdef1234", QStringLiteral("ABCdef1234"), 0},
        {"spaces around", "  ABCdef1234 \n", QStringLiteral("ABCdef1234"), 0},
        {"twelve stored", "ABCdef123456", QStringLiteral("ABCdef1234"), 0},
        {"twelve given", "ABCdef123456", QStringLiteral("ABCdef123456"), 1},
        {"letter case", "ABCdef1234", QStringLiteral("abcdef1234"), 1},
        {"argument not trimmed", "ABCdef1234", QStringLiteral(" ABCdef1234"), 1},
        {"empty stored", "", QString(), 1},
        {"empty stored any", "", QStringLiteral("x"), 1},
    };
    for (const PukCase& c : cases) {
        controller.setMemMapValue(EEP_DEV_SYS_PUK, c.stored);
        EXPECT_EQ(controller.methVerifyPuk(c.given), c.result) << c.name;
    }
}

} // namespace
