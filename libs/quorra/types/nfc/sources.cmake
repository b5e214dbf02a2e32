quorra_area(SOURCES CNfcTagInfo.h CNfcTagInfo.cpp)
