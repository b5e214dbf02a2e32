# Smart charging: profile records and their JSON, schedule validation, the profile stack.
quorra_area(SOURCES
  SmartChargingTypes.h SmartChargingTypes.cpp
  ScheduleValidator.h ScheduleValidator.cpp
  CSmartChargingProfilesStack.h CSmartChargingProfilesStack.cpp)
