#pragma once
// The brand's phase-switch thresholds as tests and benchmarks give them: a feature list in
// the scratch root read by a fresh brand object, and a store in which a switch is possible.

#include "core/store/cDatabase.h"

#include "clients/branding/cBranding.h"
#include "stationtest/ScratchRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

inline const QJsonObject kThresholds{
    {"Power_1PTo2P", 3000}, {"Power_1PTo3P", 4000}, {"Power_2PTo1P", 3500},  {"Power_3PTo1P", 4000},
    {"Time_1PTo2P", 20000}, {"Time_1PTo3P", 30000}, {"Time_2PTo1P", 25000}, {"Time_3PTo1P", 35000},
    {"Time_Between2Switches", 300000},
};

inline QString compactText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The process's brand object reads this feature value next time it is asked.
inline bool useThresholdsFeature(const stationtest::ScratchRoot& root, bool enabled, const QString& value)
{
    delete cBranding::instance().data();
    const QJsonObject feature{{"feature", "V2G_AutomaticPhaseSwitchThresholds"}, {"enabled", enabled}, {"value", value}};
    return root.makeDir("/media/persistence/config/branding")
           && root.writeFile("/media/persistence/config/branding/featurelist.json",
                             QJsonDocument(QJsonArray{feature}).toJson());
}

// Both relays, phases L2 and L3, switching enabled and automatic, no high-level limitation.
inline void makeSwitchPossible(cDatabase& db)
{
    iCan::data::CICanPwrOtpParam otp;
    otp.deviceType = 2;
    db.setICanOtpParameters(otp);
    db.setIcanPhaseDetectedL2(true);
    db.setIcanPhaseDetectedL3(true);
    db.setPhaseSwitchEnabled(true);
    db.setAutoPhaseSwitchEnabled(true);
    db.setHlcLimitation(false);
}
