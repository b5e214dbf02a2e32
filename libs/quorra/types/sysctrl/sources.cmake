quorra_area(SOURCES
  FactoryResetMethod.h RelayPhaseSwitchMode.h DownloadSource.h
  CCemStartInformation.h CCemStartInformation.cpp
  UpdateRecords.h UpdateRecords.cpp
  LedSettings.h LedSettings.cpp
  CTimeInformation.h CTimeInformation.cpp)
