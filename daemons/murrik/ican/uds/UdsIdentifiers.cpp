#include "ican/uds/UdsIdentifiers.h"

#include <array>
#include <utility>

namespace {

// Identifier → EEPROM item. Item 28 has none; 0x1184/0x1185 map crosswise onto 47/46.
constexpr std::array<std::pair<uint16_t, int>, 52> kEepromTable{{
    {0x1100, 1},  {0x1101, 2},  {0x1102, 3},  {0x1103, 4},  {0x1104, 5},  {0x1105, 6},  {0x1106, 7},
    {0x1107, 8},  {0x1108, 9},  {0x1109, 10}, {0x110A, 11}, {0x110B, 12}, {0x110C, 13}, {0x110D, 14},
    {0x110E, 15}, {0x110F, 16}, {0x1110, 17}, {0x1111, 18}, {0x1112, 19}, {0x1113, 20}, {0x1114, 21},
    {0x1115, 22}, {0x1116, 23}, {0x1117, 24}, {0x1118, 25}, {0x1119, 26}, {0x111B, 27}, {0x1130, 29},
    {0x1131, 30}, {0x1132, 31}, {0x1133, 32}, {0x1134, 33}, {0x1135, 34}, {0x1136, 35}, {0x1137, 36},
    {0x1138, 37}, {0x1139, 38}, {0x113A, 39}, {0x113B, 40}, {0x113C, 41}, {0x113D, 42}, {0x1180, 43},
    {0x1182, 44}, {0x1183, 45}, {0x1184, 47}, {0x1185, 46}, {0xF17C, 48}, {0xF187, 49}, {0xF191, 50},
    {0xF1A3, 51}, {0xE191, 52}, {0xE1A3, 53},
}};

constexpr std::array<UdsLedIdentifier, 8> kLedTable{{
    {0x1500, "UDS_DATID_LED_COLOR_INDEX", -1},
    {0x1501, "UDS_DATID_LED_BRIGHTNESS", -1},
    {0x1509, "UDS_DATID_LED_RGB", -1},
    {0x1520, "UDS_DATID_LED_NETWORK_RGBY", 0},
    {0x1521, "UDS_DATID_LED_RFID_RGBY", 1},
    {0x1522, "UDS_DATID_LED_HEMS_RGBY", 2},
    {0x1523, "UDS_DATID_LED_CHARGING_RGBY", 3},
    {0x1524, "UDS_DATID_LED_FAULT_RGBY", 4},
}};

constexpr std::array<std::pair<uint16_t, const char*>, 3> kCsrTable{{
    {0x2050, "backend-"},
    {0x2051, "v2g-"},
    {0x2053, "ocpp-"},
}};

} // namespace

int udsEepromItem(uint16_t identifier)
{
    for (const auto& [id, item] : kEepromTable)
        if (id == identifier)
            return item;
    return 0;
}

int udsEepromTableSize()
{
    return int(kEepromTable.size());
}

uint16_t udsEepromIdentifierAt(int index)
{
    return kEepromTable.at(size_t(index)).first;
}

const UdsLedIdentifier* udsLedIdentifier(uint16_t identifier)
{
    for (const UdsLedIdentifier& led : kLedTable)
        if (led.identifier == identifier)
            return &led;
    return nullptr;
}

QString udsCsrType(uint16_t identifier)
{
    for (const auto& [id, type] : kCsrTable)
        if (id == identifier)
            return QLatin1String(type);
    return {};
}
