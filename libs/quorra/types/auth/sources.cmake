quorra_area(SOURCES CAuthInfo.h CAuthInfo.cpp)
