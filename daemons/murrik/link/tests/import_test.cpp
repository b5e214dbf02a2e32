// The factory data file: its lines as parsed, and the import the EEPROM controller runs from
// the station's persistence partition before its initial reads.

#include "core/cFactoryDataImport.h"
#include "core/cM4EEPROMController.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QFile>

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace {

using stationtest::LogCapture;

struct LineCase
{
    const char* name;
    QByteArray line;
    cImportStep::Kind kind;
    int item;
    QByteArray bytes;
};

TEST(ImportParse, LinesGiveTheirItemAndBytes)
{
    const LineCase cases[] = {
        {"byte", "EEP_MAN_VERSION=3\n", cImportStep::Write, 1, hex("03")},
        {"byte modulo 256", "EEP_MAN_COM_MBID= 258 \n", cImportStep::Write, 5, hex("02")},
        {"byte not a number", "EEP_MAN_SYS_BRAND_ID=abc\n", cImportStep::Write, 23, hex("00")},
        {"le32", "EEP_MAN_COM_LIGHTSENSOR_CAL=10000\n", cImportStep::Write, 9, hex("10270000")},
        {"version single", "EEP_MAN_COM_FVK=2\n", cImportStep::Write, 7, hex("02")},
        {"version three parts", "EEP_MAN_COM_FVK=2.5.9\n", cImportStep::Write, 7, hex("0205")},
        {"version empty part", "EEP_MAN_COM_RVK=.4\n", cImportStep::Write, 8, hex("0004")},
        {"raw keeps spaces and line end", "EEP_MAN_SYS_SERIAL_NUM= 12 34\n", cImportStep::Write, 18,
         QByteArray(" 12 34\n")},
        {"raw up to a zero byte", QByteArray("EEP_DEV_SYS_PUK=AB\0CD\n", 22), cImportStep::Write, 43, QByteArray("AB")},
        {"key only has to contain", "xxEEP_MAN_VERSIONyy=4", cImportStep::Write, 1, hex("04")},
        {"value with =", "EEP_MAN_VERSION=3=4\n", cImportStep::WrongArguments, 0, {}},
        {"no =", "EEP_MAN_VERSION\n", cImportStep::WrongArguments, 0, {}},
        {"empty line", "\n", cImportStep::WrongArguments, 0, {}},
        {"unknown", "EEP_MAN_SYS_M4_CAN=1\n", cImportStep::UnknownIdentifier, 0, {}},
        {"host name", "EEP_DEV_SYS_HOST_NAME= my  box \n", cImportStep::HostName, 47, {}},
        {"flag", "EEP_MAN_SYS_HLC_PNC_TLS=1\n", cImportStep::Flag, 26, {}},
        {"later identifier", "EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER=v\n", cImportStep::Write, 51, QByteArray("v\n")},
        {"hw version", "EEP_DEV_SYS_ECU_HW_VERSION=h\n", cImportStep::Write, 53, QByteArray("h\n")},
    };
    for (const LineCase& c : cases) {
        const cImportStep step = cFactoryDataImport::parseLine(c.line);
        EXPECT_EQ(step.kind, c.kind) << c.name;
        if (c.kind == cImportStep::WrongArguments || c.kind == cImportStep::UnknownIdentifier)
            continue;
        EXPECT_EQ(step.item, c.item) << c.name;
        if (c.kind == cImportStep::Write) {
            EXPECT_EQ(step.bytes.toHex(), c.bytes.toHex()) << c.name;
        }
    }
    EXPECT_EQ(cFactoryDataImport::parseLine("EEP_DEV_SYS_HOST_NAME= my  box \n").clean, QStringLiteral("my box"));
    EXPECT_EQ(cFactoryDataImport::parse("A=1\n\nEEP_MAN_VERSION=2").size(), 3);
}

class Import : public ::testing::Test
{
protected:
    Import() : controller(QDBusConnection(QStringLiteral("murrik-import-test-none")))
    {
        stationtest::stationWithoutBus();
        QObject::connect(&controller, &cM4EEPROMController::sendM4Message, [this](CTTYMessage m) { sent.append(m); });
    }
    ~Import() override { QFile::remove(file()); }

    static QString file() { return station::qpath(QStringLiteral("/media/persistence/PLAEEPROMDATA")); }
    static bool writeFile(const QByteArray& content)
    {
        QFile f(file());
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
    QList<CTTYMessage> writes() const
    {
        QList<CTTYMessage> out;
        for (const CTTYMessage& m : sent)
            if (m.msgType == MEM_WRITE_REQ)
                out << m;
        return out;
    }
    void confirm(const CTTYMessage& write, int status)
    {
        cMemWriteReq req;
        req.fromByteArray(write.payload);
        cMemWriteConf conf;
        conf.init(req.item, status);
        controller.onHandleInitRequests(CTTYMessage(MEM_WRITE_CONF, 5, 1, 3, conf.toByteArray(), write.seqNr));
    }

    cM4EEPROMController controller;
    QList<CTTYMessage> sent;
};

const QByteArray kFile = "EEP_MAN_VERSION=3\n"
                         "EEP_DEV_SYS_PUK=Secret1234\n"
                         "EEP_DEV_SYS_DEFAULT_WPA3_KEY=wpa-hidden-key\n"
                         "broken line\n"
                         "EEP_UNKNOWN=1\n"
                         "EEP_DEV_SYS_HOST_NAME=host-abcdefghijklmnopqrstuvwxyz-0123\n"
                         "EEP_MAN_SYS_HLC_GLOBAL_ENABLED=1\n";

TEST_F(Import, WritesGoBeforeTheReadsAndTheFileGoesOnceAllAreConfirmed)
{
    ASSERT_TRUE(writeFile(kFile));
    LogCapture log;
    controller.Init();
    ASSERT_EQ(sent.size(), 5 + 37);
    const QList<CTTYMessage> w = writes();
    ASSERT_EQ(w.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sent.at(i).msgType, MEM_WRITE_REQ) << i;
    cMemWriteReq host;
    ASSERT_TRUE(host.fromByteArray(w.at(3).payload));
    EXPECT_EQ(host.item, 47);
    EXPECT_EQ(host.data, QByteArray("host-abcdefghijklmnopqrstu\n"));

    EXPECT_TRUE(log.contains("Updating EEPROM Data...."));
    EXPECT_TRUE(log.contains("Writing EEP_MAN_VERSION 3 03"));
    EXPECT_TRUE(log.contains("Skipping - wrong number of arguments in line broken line")) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("Unknown Identifier - skipping"));
    EXPECT_TRUE(log.contains("Writing EEP_DEV_SYS_PUK "));
    EXPECT_TRUE(log.contains("Writing EEP_DEV_SYS_DEFAULT_WPA3_KEY "));
    EXPECT_FALSE(log.contains("Secret1234")) << log.dump().toStdString();
    EXPECT_FALSE(log.contains("wpa-hidden-key"));

    for (int i = 0; i < 4; ++i)
        confirm(w.at(i), 0);
    EXPECT_TRUE(QFile::exists(file())) << "one write still unconfirmed";
    confirm(w.at(4), 0);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(Import, TheSerialNumberLineShowsTheValueOnly)
{
    ASSERT_TRUE(writeFile("EEP_MAN_COM_SERIAL_NUM= AB \n"));
    LogCapture log;
    controller.Init();
    ASSERT_EQ(writes().size(), 1);
    EXPECT_TRUE(log.contains("Writing EEP_MAN_COM_SERIAL_NUM AB")) << log.dump().toStdString();
    EXPECT_FALSE(log.contains("4142"));
}

TEST_F(Import, ARejectedWriteKeepsTheFileForTheNextStart)
{
    ASSERT_TRUE(writeFile(kFile));
    controller.Init();
    const QList<CTTYMessage> w = writes();
    ASSERT_EQ(w.size(), 5);
    confirm(w.at(0), 0x05);
    for (int i = 1; i < 5; ++i)
        confirm(w.at(i), 0);
    EXPECT_TRUE(QFile::exists(file()));
}

// A value one co-processor message cannot carry is skipped with a warning, never sent; the
// file goes once the rest is confirmed, since no later start could write it either.
TEST_F(Import, AValueTooLongForOneMessageIsSkippedAndTheRestWritten)
{
    // Raw values keep their line end: 117 characters and the newline are the most that fit.
    ASSERT_TRUE(writeFile("EEP_MAN_SYS_SERIAL_NUM=" + QByteArray(118, 'x') + "\n"
                          "EEP_MAN_COM_SERIAL_NUM=" + QByteArray(117, 'y') + "\n"
                          "EEP_MAN_VERSION=3\n"));
    LogCapture log;
    controller.Init();
    const QList<CTTYMessage> w = writes();
    ASSERT_EQ(w.size(), 2);
    cMemWriteReq fitting;
    ASSERT_TRUE(fitting.fromByteArray(w.at(0).payload));
    EXPECT_EQ(fitting.item, 2);
    EXPECT_EQ(fitting.data, QByteArray(117, 'y') + '\n');
    EXPECT_EQ(w.at(0).payload.size(), 120);
    EXPECT_TRUE(log.contains("[cM4EEPROMController] Skipping EEP_MAN_SYS_SERIAL_NUM - EEPROM item 18: 119 bytes do "
                             "not fit one co-processor message, which carries 118"))
        << log.dump().toStdString();
    for (const CTTYMessage& write : w)
        confirm(write, 0);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(Import, NoFileNoWrites)
{
    LogCapture log;
    controller.Init();
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(sent.size(), 37);
    EXPECT_FALSE(log.contains("Updating EEPROM Data...."));
}

TEST_F(Import, AFileOfSkippedLinesOnlyIsRemoved)
{
    ASSERT_TRUE(writeFile("nothing here\n\n"));
    controller.Init();
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

} // namespace
