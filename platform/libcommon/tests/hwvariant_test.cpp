// The feature query follows the setting; without it everything is available.

#include "HWVariant.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

TEST(HWVariant, FeaturesFromTheSetting)
{
    // Unset and empty are different states: without the variable features 4 and 0 are both there,
    // with an empty one neither is.
    qunsetenv("STATION_HW_FEATURES");
    EXPECT_TRUE(HWVariant::isFeatureAvailable(4));
    EXPECT_TRUE(HWVariant::isFeatureAvailable(0));

    // The entry before 7 carries a leading space and must still match 4.
    qputenv("STATION_HW_FEATURES", QByteArray("1, 4,7"));
    EXPECT_TRUE(HWVariant::isFeatureAvailable(4));
    EXPECT_TRUE(HWVariant::isFeatureAvailable(7));
    EXPECT_FALSE(HWVariant::isFeatureAvailable(2));

    qputenv("STATION_HW_FEATURES", QByteArray());
    EXPECT_FALSE(HWVariant::isFeatureAvailable(4)) << "an empty list has no feature";
    // Qt converts an empty string to the number 0, so this entry has to be ruled out before
    // comparing numbers.
    EXPECT_FALSE(HWVariant::isFeatureAvailable(0)) << "an empty entry is no feature 0";
    qunsetenv("STATION_HW_FEATURES");
}
