# Smart charging: profile records and their JSON, schedule validation, the rules of CSMS
# profiles, the profile stack, and the hand-over of the CSMS's profiles to the SECC daemon
# that both OCPP daemons share.
quorra_area(SOURCES
  SmartChargingTypes.h SmartChargingTypes.cpp
  ScheduleValidator.h ScheduleValidator.cpp
  ProfileRules.h ProfileRules.cpp
  CSmartChargingProfilesStack.h CSmartChargingProfilesStack.cpp
  SeccProfileLink.h SeccProfileLink.cpp
  ChargingProfileSource.h ChargingProfileSource.cpp
  LINK quorra_clients_headers buslink)
