// The EVSE id handed to the vehicle session: configured id, device identification and the
// brand's template, within 7 to 36 characters.

#include "grid/core/EvseIdFormatter.h"

#include "core/store/cDatabase.h"

#include "clients/branding/cBranding.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Writes a feature list whose single entry is the EVSE id template. The result is false when the
// directory or the file can't be made, so callers assert on it.
bool brandTemplate(bool enabled, const QString& value)
{
    // Drops the existing branding object so that a formatter built afterwards sees the file
    // written below.
    delete cBranding::instance().data();
    const QJsonArray list{QJsonObject{{"feature", "V2G_EVSE_ID_Format"}, {"enabled", enabled}, {"value", value}}};
    const auto& root = stationtest::stationWithoutBus().root;
    return root.makeDir("/media/persistence/config/branding")
           && root.writeFile("/media/persistence/config/branding/featurelist.json", QJsonDocument(list).toJson());
}

struct EvseIdCase
{
    bool enabled;
    const char* evseTemplate;
    const char* koramId;
    const char* configured;
    const char* expected;
    // The length before padding or cutting: "K1" becomes "K1_____" but is reported as 2.
    int warnedLength; // -1: no warning
};

// In a template %1 stands for the device identification and %2 for the configured id. "%2%2-%1"
// with "ID" and "ab" gives "abab-ID", which at 7 characters just reaches the minimum and isn't
// padded.
TEST(EvseId, ConfiguredIdIdentificationAndTemplate)
{
    const QString forty(40, QLatin1Char('x'));
    const EvseIdCase cases[] = {
        // Used as given, not trimmed.
        {false, "", "KORAM01", "  DE*ABC*E1 ", "  DE*ABC*E1 ", -1},
        {false, "AT*%1*%2", "KORAM01", "DE*ABC*E1", "DE*ABC*E1", -1},
        {false, "", "KORAM0123", "   ", "KORAM0123", -1},
        {false, "", "", "", "_______", 0},
        {false, "", "K1", "", "K1_____", 2},
        {true, "AT*VEL*E%1*%2", "K9", "77", "AT*VEL*EK9*77", -1},
        {true, "%2%2-%1", "ID", "ab", "abab-ID", -1},
        // A blank configured id leaves its placeholder empty.
        {true, "AT*%1*%2", "KORAM", " ", "AT*KORAM*", -1},
        {true, "", "KORAM0123", "", "KORAM0123", -1},
    };
    cDatabase db;
    for (const EvseIdCase& c : cases) {
        SCOPED_TRACE(c.expected);
        // Made anew for each row, so a warning from an earlier row can't satisfy or spoil this
        // one.
        stationtest::LogCapture log;
        db.setKoramId(c.koramId);
        EvseIdFormatter formatter(db);
        // Overwrites what the constructor took from the branding, so the rows don't depend on the
        // feature list.
        formatter.enabled = c.enabled;
        formatter.evseIdTemplate = c.evseTemplate;
        EXPECT_EQ(formatEvseId(formatter, c.configured), c.expected);
        if (c.warnedLength >= 0)
            EXPECT_TRUE(log.contains(QStringLiteral("[SCC] wrong EVSEID length: %1").arg(c.warnedLength)));
        else
            EXPECT_FALSE(log.contains("[SCC] wrong EVSEID length:")) << log.dump().toStdString();
    }
    stationtest::LogCapture log;
    EvseIdFormatter formatter(db);
    formatter.enabled = false;
    formatter.evseIdTemplate.clear();
    // Too long an id is cut to its first 36 characters, while the warning still names the original
    // 40.
    EXPECT_EQ(formatEvseId(formatter, forty), QString(36, QLatin1Char('x')));
    EXPECT_TRUE(log.contains("[SCC] wrong EVSEID length: 40"));
    db.setKoramId(QString());
    EXPECT_EQ(formatEvseId(formatter, ""), "_______");
    EXPECT_TRUE(log.contains("[SCC] wrong EVSEID length: 0"));
}

TEST(EvseId, TemplateComesFromTheBrandOnlyWhenEnabled)
{
    cDatabase db;
    db.setKoramId("KORAM42");
    ASSERT_TRUE(brandTemplate(true, "AT*VEL*E%1*%2"));
    const EvseIdFormatter branded(db);
    EXPECT_TRUE(branded.enabled);
    EXPECT_EQ(formatEvseId(branded, "3"), "AT*VEL*EKORAM42*3");

    // The template is still in the file, but a disabled feature must leave the formatter's copy
    // empty.
    ASSERT_TRUE(brandTemplate(false, "AT*VEL*E%1*%2"));
    const EvseIdFormatter plain(db);
    EXPECT_FALSE(plain.enabled);
    EXPECT_TRUE(plain.evseIdTemplate.isEmpty());
    // The configured "3" is used alone and padded with six underscores; KORAM42 would step in only
    // for a blank id.
    EXPECT_EQ(formatEvseId(plain, "3"), "3______");
    // Keeps this test's branding from reaching tests that run later in the same process.
    delete cBranding::instance().data();
}

} // namespace
