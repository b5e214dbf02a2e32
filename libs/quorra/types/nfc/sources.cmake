quorra_area(SOURCES CNfcTagInfo.h CNfcTagInfo.cpp TagText.h TagText.cpp)
