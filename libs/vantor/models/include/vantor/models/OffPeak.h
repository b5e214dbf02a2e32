#pragma once
// Off-peak charging: five weekly plans, each a member of its own (not a list), and the
// randomised delay.

#include "vantor/models/ModelMacros.h"

#define OAIOffPeakTimeChargingPlan_FIELDS(F)                                                                           \
    F(Bool, enabled, Enabled, enabled, Required)                                                                       \
    F(String, endTime, EndTime, end_time, Optional)                                                                    \
    F(Bool, friday, Friday, friday, Optional)                                                                          \
    F(Bool, monday, Monday, monday, Optional)                                                                          \
    F(Bool, saturday, Saturday, saturday, Optional)                                                                    \
    F(String, startTime, StartTime, start_time, Optional)                                                              \
    F(Bool, sunday, Sunday, sunday, Optional)                                                                          \
    F(Bool, thursday, Thursday, thursday, Optional)                                                                    \
    F(Bool, tuesday, Tuesday, tuesday, Optional)                                                                       \
    F(Bool, wednesday, Wednesday, wednesday, Optional)

#define OAIOffPeakTimeChargingPlans_FIELDS(F)                                                                          \
    F(Model(OAIOffPeakTimeChargingPlan), plan1, Plan1, plan1, Required)                                                \
    F(Model(OAIOffPeakTimeChargingPlan), plan2, Plan2, plan2, Required)                                                \
    F(Model(OAIOffPeakTimeChargingPlan), plan3, Plan3, plan3, Required)                                                \
    F(Model(OAIOffPeakTimeChargingPlan), plan4, Plan4, plan4, Required)                                                \
    F(Model(OAIOffPeakTimeChargingPlan), plan5, Plan5, plan5, Required)

#define OAIRandomisedDelay_FIELDS(F)                                                                                   \
    F(Bool, enabled, Enabled, enabled, Required)                                                                       \
    F(Double, lowerBoundary, LowerBoundary, lower_boundary, Optional)                                                  \
    F(Double, upperBoundary, UpperBoundary, upper_boundary, Optional)

#define VANTOR_MODELS_OFF_PEAK(M) M(OAIOffPeakTimeChargingPlan) M(OAIOffPeakTimeChargingPlans) M(OAIRandomisedDelay)

namespace OpenAPI {
VANTOR_MODELS_OFF_PEAK(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_OFF_PEAK(VANTOR_DECLARE_METATYPE)
