#pragma once
// The hardware variant's features. On the station the variant decides; here the setting
// STATION_HW_FEATURES lists the available feature numbers (comma-separated). Without the
// setting every feature is available.

namespace HWVariant {

bool isFeatureAvailable(int feature);

} // namespace HWVariant
