// The display backlight behind three interface properties, on files in the scratch root.

#include "SccAppFixture.h"
#include "core/display/Backlight.h"

#include <QDir>

namespace {
const QString kDir = QStringLiteral("/sys/class/backlight/backlight1");

// A file that can't be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one.
QByteArray brightnessFile()
{
    QFile file(station::qpath(kDir + "/brightness"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

TEST_F(SccApp, BacklightWithoutTheSysfsFilesReadsZero)
{
    auto& root = stationtest::station().root;
    // Tests share the scratch root of the one station, so the directory is removed first; files
    // left in it could give readings other than 0.
    QDir(root.file(kDir)).removeRecursively();
    EXPECT_EQ(sccGet("propBacklightMaxLevel"), "i 0");
    EXPECT_EQ(sccGet("propBacklightLevel"), "i 0");
    EXPECT_TRUE(log.contains("[Backlight] Could not open Backlight max settings"));
    EXPECT_TRUE(log.contains("[Backlight] Could not open Backlight settings(getActualBrightnessValue)"));
    sccSet({"propBacklightLevel", "i", "10"});
    EXPECT_TRUE(log.contains("[Backlight] Could not open Backlight settings(setDirectBacklight)"));
}

TEST_F(SccApp, BacklightLevelsAndAutoDimming)
{
    auto& root = stationtest::station().root;
    ASSERT_TRUE(root.makeDir(kDir));
    ASSERT_TRUE(root.writeFile(kDir + "/max_brightness", "255\n"));
    ASSERT_TRUE(root.writeFile(kDir + "/brightness", "0\n"));
    EXPECT_EQ(sccGet("propBacklightMaxLevel"), "i 255");
    EXPECT_EQ(sccGet("propBacklightLevel"), "i 0");
    EXPECT_FALSE(log.contains("[Backlight] discrepancy"));

    // The explicit length keeps the bytes behind the embedded NUL: nine characters and the
    // literal's own terminator make 10. Without it QByteArray would stop after "120\n". The
    // reading must still be 120.
    ASSERT_TRUE(root.writeFile(kDir + "/brightness", QByteArray("120\n\0junk", 10)));
    EXPECT_EQ(app->propBacklightLevel(), 120);
    // The 0 is the value known from before the file was rewritten, so a change made behind the
    // object's back is reported while the file's value is returned.
    EXPECT_TRUE(log.contains("[Backlight] discrepancy between system backlight: 120 and inner value: 0"))
        << log.dump().toStdString();

    // Directly, while dimming is allowed, nothing is written.
    Backlight::instance().setAutoDimmingAllowed(1);
    Backlight::instance().setDirectBacklight(30);
    EXPECT_EQ(brightnessFile(), QByteArray("120\n\0junk", 10));

    // Through the interface the level always lands, unchecked against the maximum.
    sccSet({"propAutoDimmingAllow", "b", "true"});
    EXPECT_EQ(sccGet("propAutoDimmingAllow"), "b true");
    // 500 lies above the 255 in max_brightness and still reaches the file. The same write takes
    // the dimming permission back, from true to false.
    sccSet({"propBacklightLevel", "i", "500"});
    EXPECT_EQ(brightnessFile(), "500");
    EXPECT_EQ(sccGet("propAutoDimmingAllow"), "b false");
}
