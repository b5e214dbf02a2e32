# Smart charging: profile records and their JSON, schedule validation, the rules of CSMS
# profiles, the profile stack.
quorra_area(SOURCES
  SmartChargingTypes.h SmartChargingTypes.cpp
  ScheduleValidator.h ScheduleValidator.cpp
  ProfileRules.h ProfileRules.cpp
  CSmartChargingProfilesStack.h CSmartChargingProfilesStack.cpp)
