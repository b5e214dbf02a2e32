#include "CFreezeFrame.h"
#include "CFreezeFrameJson.h"
#include "CQJsonHelper.h"
#include "SystemFiles.h"

#include "stationtest/Station.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using nlohmann::json;

TEST(FaultwardenFreezeFrame, NewRecordExportsItsDefaults)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    const CFreezeFrame frame;
    json j = freezeFrameJson(frame, false);
    EXPECT_FALSE(j.contains("userData"));
    for (const char* key : {"acVoltageL1", "acVoltageL2", "acVoltageL3", "acCurrentL1", "acCurrentL2", "acCurrentL3",
                            "rootPart1FreeMem", "rootPart2FreeMem"})
        EXPECT_EQ(j[key], -1) << key;
    EXPECT_EQ(j["mac"], json::array());
    const QDateTime stamp =
        QDateTime::fromString(QString::fromStdString(j["timestamp"].get<std::string>()), "dd.MM.yyyy-hh:mm:ss");
    EXPECT_GE(stamp.toMSecsSinceEpoch(), before);
    j.erase("timestamp");
    j.erase("mac");
    for (const char* key : {"acVoltageL1", "acVoltageL2", "acVoltageL3", "acCurrentL1", "acCurrentL2", "acCurrentL3",
                            "rootPart1FreeMem", "rootPart2FreeMem"})
        j.erase(key);
    EXPECT_EQ(j.size(), 23u);
    for (const auto& item : j.items())
        EXPECT_EQ(item.value(), 0) << item.key();
    EXPECT_EQ(freezeFrameJson(frame, true)["userData"], "");
}

TEST(FaultwardenFreezeFrame, PersistencyFormReadsBackTheSameRecord)
{
    CFreezeFrame f;
    f.acVoltageL1 = 230;
    f.acVoltageL2 = 231;
    f.acVoltageL3 = 229;
    f.acCurrentL1 = 16;
    f.acCurrentL2 = -3;
    f.acCurrentL3 = 0;
    f.operationTime = 65535;
    const uint8_t mac[6] = {0xAA, 0xBB, 1, 2, 3, 4};
    std::copy(mac, mac + 6, f.mac);
    f.macLength = 6;
    f.chargingState = 200;
    f.connMgrStatus = 7;
    f.timestampMs = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890)).toMSecsSinceEpoch();
    f.cpuLoad = 99;
    f.rootPart1FreeMem = 12;
    f.userdataPart1FreeMem = -7;
    f.userdataPart2FreeMem = 1 << 30;
    f.cpLow = -12.75;
    f.cpHigh = 11.5;
    f.cpPwm = 254;
    f.cpPlcModemStatus = 3;
    f.linuxRamFree = 100;
    f.m4coreStatus = 65000;
    f.wifiStatus = 255;
    f.lteModemStatus = 4;
    f.ethernetStatus = 1;
    f.tempInput = -40;
    f.tempOutput = 127;
    f.tempEMMC = 55;
    f.tempRelay = -128;
    f.tempUC = -128;
    f.tempCable = 5;
    f.derating = -20;
    f.upTime = 4000000000u;
    f.userData = QStringLiteral("über \"quoted\"");

    const QString text = f.toPersistencyJson();
    EXPECT_TRUE(text.contains(R"("cpuLoad":99,"derating":-20,)")) << text.toStdString();
    EXPECT_EQ(json::parse(text.toStdString())["timestamp"], "04.03.2026-05:06:07");

    CFreezeFrame back;
    ASSERT_TRUE(back.fromPersistencyJson(text));
    CFreezeFrame expected = f;
    expected.timestampMs = f.timestampMs / 1000 * 1000;
    expected.cpLow = -12;
    expected.cpHigh = 11;
    EXPECT_EQ(back, expected) << back.toPersistencyJson().toStdString();
}

TEST(FaultwardenFreezeFrame, ReadingFillsMissingMembersAndNarrows)
{
    CFreezeFrame f;
    f.acVoltageL1 = 5;
    f.userData = "old";
    ASSERT_TRUE(f.fromPersistencyJson(
        R"({"connMgrStatus":511,"cpPlcModemStatus":-1,"cpLow":1.5,"mac":[256,1,2,3,4,5,6,7],"tempUC":"x"})"));
    EXPECT_EQ(f.acVoltageL1, -1);
    EXPECT_EQ(f.userData, "");
    EXPECT_EQ(f.connMgrStatus, 255);
    EXPECT_EQ(f.cpPlcModemStatus, 255);
    EXPECT_DOUBLE_EQ(f.cpLow, 1.5);
    ASSERT_EQ(f.macLength, 6);
    EXPECT_EQ(f.mac[0], 0);
    EXPECT_EQ(f.mac[5], 5);
    EXPECT_EQ(f.tempUC, 0);
    EXPECT_EQ(f.rootPart1FreeMem, -1);

    // Numbers beyond 64 bits hold at the limit before the field takes its low bits.
    CFreezeFrame big;
    ASSERT_TRUE(big.fromPersistencyJson(
        R"({"upTime":1e30,"linuxRamFree":-1e300,"mac":[1e30,-1e30,2.9],"cpLow":1e300,"cpHigh":-1e300})"));
    EXPECT_EQ(big.upTime, 4294967295u);
    EXPECT_EQ(freezeFrameJson(big, false)["cpLow"], INT64_MAX);
    EXPECT_EQ(freezeFrameJson(big, false)["cpHigh"], INT64_MIN);
    EXPECT_EQ(big.linuxRamFree, 0);
    ASSERT_EQ(big.macLength, 3);
    EXPECT_EQ(big.mac[0], 255);
    EXPECT_EQ(big.mac[1], 0);
    EXPECT_EQ(big.mac[2], 2);

    for (const char* bad : {"", "not json", "[1,2]", "42", "{\"a\":"}) {
        CFreezeFrame g;
        g.cpPwm = 77;
        EXPECT_FALSE(g.fromPersistencyJson(bad)) << bad;
        EXPECT_EQ(g.cpPwm, 77);
    }
}

TEST(FaultwardenFreezeFrame, MacTextParsing)
{
    struct Case
    {
        const char* text;
        bool parsed;
        std::vector<int> bytes;
    } cases[] = {
        {"AA:bb:01:02:03:04", true, {170, 187, 1, 2, 3, 4}},
        {"AA:bb", false, {}},
        {"zz:01:02:03:04:05", true, {0, 1, 2, 3, 4, 5}},
        {"::::::", true, {0, 0, 0, 0, 0, 0}},
        {"01:02:03:04:05:06:07", true, {1, 2, 3, 4, 5, 6}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        CFreezeFrame f;
        EXPECT_EQ(CQJsonHelper::parseMac(c.text, f), c.parsed) << c.text;
        EXPECT_EQ(freezeFrameJson(f, false)["mac"], json(c.bytes)) << c.text;
    }
}

TEST(FaultwardenFreezeFrame, RootDeviceFromKernelCommandLine)
{
    struct Case
    {
        const char* cmdline;
        const char* device;
    } cases[] = {
        {"console=ttymxc0 root=/dev/mmcblk3p5 rootwait", "/dev/mmcblk3p5"},
        {"root=/dev/mmcblk3p5 rootwait", "/dev/root"},
        {"console=ttymxc0 root=/dev/mmcblk3p5", "/dev/root"},
        {"console=ttymxc0 root=/dev/mmcblk3p2 ro", "/dev/mmcblk3p2"},
        {"", "/dev/root"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemFiles::rootDevice(c.cmdline), c.device) << c.cmdline;
}

class FaultwardenSystemFiles : public ::testing::Test
{
protected:
    void SetUp() override { root = &stationtest::stationWithoutBus().root; }
    stationtest::ScratchRoot* root = nullptr;
};

TEST_F(FaultwardenSystemFiles, MemFreeWithinTheFirstBytesOnly)
{
    ASSERT_TRUE(root->writeFile("/proc/meminfo", "MemTotal:        2048000 kB\nMemFree:          524288 kB\n"));
    EXPECT_EQ(SystemFiles::memFreeMiB(), 512);

    ASSERT_TRUE(root->writeFile("/proc/meminfo", QByteArray(250, ' ') + "MemFree:  524288 kB\n"));
    EXPECT_EQ(SystemFiles::memFreeMiB(), 0);

    QFile::remove(root->file("/proc/meminfo"));
    EXPECT_EQ(SystemFiles::memFreeMiB(), 0);
}

TEST_F(FaultwardenSystemFiles, CpuLoadFromTwoSamples)
{
    ASSERT_TRUE(root->writeFile("/proc/stat", "intr 1 2 3\ncpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 1 1 1 1 1 1 1\n"));
    const SystemFiles::CpuSample first = SystemFiles::readCpuSample();
    EXPECT_EQ(first, (SystemFiles::CpuSample{100, 0, 100, 700, 100, 0, 0, 0}));
    EXPECT_EQ(SystemFiles::cpuLoad({}, first), 20);

    ASSERT_TRUE(root->writeFile("/proc/stat", "cpu  150 0 150 750 150 0 0 0 0 0\n"));
    EXPECT_EQ(SystemFiles::cpuLoad(first, SystemFiles::readCpuSample()), 50);
    EXPECT_EQ(SystemFiles::cpuLoad(first, first), 0);

    ASSERT_TRUE(root->writeFile("/proc/stat", "cpu  1 2 3\n"));
    EXPECT_EQ(SystemFiles::readCpuSample(), SystemFiles::CpuSample{});
    QFile::remove(root->file("/proc/stat"));
    EXPECT_EQ(SystemFiles::readCpuSample(), SystemFiles::CpuSample{});
}
