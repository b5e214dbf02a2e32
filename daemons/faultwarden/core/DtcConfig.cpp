/*
 * Holds the fixed table of trouble codes and answers every question about it: walking the rows,
 * counting them, finding the row of one code, and writing a JSON text of the whole table.
 * CTroubleCodesDB walks the rows once in its constructor to create one entry per row, and hands
 * the JSON text to its clients through GetConfig. The table is constant and nothing here keeps
 * other state, so calls need no order and no lock. Row order carries meaning: the entries are
 * created in it, and a search by code stops at the first row that matches. Pointers and references
 * handed out point into the table itself and stay valid as long as the process runs.
 */
#include "DtcConfig.h"

#include <nlohmann/json.hpp>

namespace {

// Every configured code stays active until its reporter sets it passive, and is kept for
// seven days once passive. 0xFF0102 is listed twice on purpose: both records get objects.
const DtcConfigEntry kTable[] = {
    {0x100000, -1, 604800, "Fatal internal self-test error Power Board (Control unit defective)", 1},
    {0x100002, -1, 604800, "Internal communication error (Control unit defective)", 4},
    {0x100003, -1, 604800, "MCU Power-Supply self-test error", 4},
    {0x100004, -1, 604800, "MCU Peripheral self-test error", 4},
    {0x10000E, -1, 604800, "Watchdog error (Control unit defective)", 4},
    {0x10000F, -1, 604800, "SW-Watchdog A9 (Linux) has triggered", 1},
    {0x100010, -1, 604800, "Fatal internal SW error Power Board (Control unit defective)", 1},
    {0x100020, -1, 604800, "Error in operating system call (M4)", 1},
    {0x100023, -1, 604800, "Permanent CAN failure M4", 1},
    {0x500001, -1, 604800, "Communication with LED driver disrupted", 3},
    {0x100025, -1, 604800, "LED temperature error", 3},
    {0x100026, -1, 604800, "M4 EEPROM defective", 1},
    {0x100027, -1, 604800, "A9 RAM defective", 1},
    {0x100028, -1, 604800, "A9 EMMC defective", 1},
    {0x100100, -1, 604800, "Faulty ADC measurement for RCD reference", 4},
    {0x100101, -1, 604800, "DC residual current detected", 4},
    {0x100102, -1, 604800, "AC residual current detected", 4},
    {0x100103, -1, 604800, "RCD self-test failed", 4},
    {0x100104, -1, 604800, "Error Ground Monitor Test", 1},
    {0x100105, -1, 604800, "Error Live PE Test", 3},
    {0x100106, -1, 604800, "Relay L1 implausible state", 1},
    {0x100107, -1, 604800, "PowerBoard internal self-test (BIST): Self-test error load relay 2", 1},
    {0x100108, -1, 604800, "Relay L3 implausible state", 3},
    {0x100109, -1, 604800, "Relay PE implausible state", 3},
    {0x10010A, -1, 604800, "Relay N implausible state", 3},
    {0x10010C, -1, 604800, "Load cycle counter exceeded (Control unit defective)", 3},
    {0x10010D, -1, 604800, "Ground monitoring deactivated", 3},
    {0x10010E, -1, 604800, "Error in house installation (miswiring)", 3},
    {0x10010F, -1, 604800, "Short circuit cycle count exceeded (Control unit defective)", 3},
    {0x100110, -1, 604800, "Load relay permanently switched (Control unit defective)", 1},
    {0x100111, -1, 604800, "Maximum number of shutdowns during charging exceeded", 3},
    {0x500000, -1, 604800, "Light sensor failed", 3},
    {0x100B00, -1, 604800, "Power button red LED defective", 3},
    {0x100B01, -1, 604800, "Reset button red LED defective", 3},
    {0x12C800, -1, 604800, "MAC address conflict in Ethernet switch branch 1", 3},
    {0x12C801, -1, 604800, "MAC address conflict in Ethernet switch branch 2", 3},
    {0x12C802, -1, 604800, "MAC address conflict in Ethernet switch branch 3", 3},
    {0x12C803, -1, 604800, "MAC address conflict in Ethernet switch branch 4", 3},
    {0x12C900, -1, 604800, "IPv6 address conflict", 3},
    {0x12C901, -1, 604800, "Clock synchronization failure", 3},
    {0x12C902, -1, 604800, "Invalid number of clock synchronization masters branch 1", 3},
    {0x12C903, -1, 604800, "Invalid number of clock synchronization masters branch 2", 3},
    {0x12CA00, -1, 604800, "Ethernet data bus branch 1 electrical failure", 3},
    {0x12CA01, -1, 604800, "Ethernet data bus branch 2 electrical failure", 3},
    {0x12CA02, -1, 604800, "Ethernet data bus branch 1 no communication", 3},
    {0x12CA03, -1, 604800, "Ethernet data bus branch 2 no communication", 3},
    {0x12CB00, -1, 604800, "Databus missing message", 3},
    {0x200200, -1, 604800, "CP implausible voltage", 2},
    {0x200201, -1, 604800, "Vehicle request ventilation", 2},
    {0x300000, -1, 604800, "WLAN module self-test failed (Control unit defective)", 3},
    {0x300001, -1, 604800, "WLAN connection setup failed", 3},
    {0x300002, -1, 604800, "PLC module mains self-test failed (Control unit defective)", 3},
    {0x300003, -1, 604800, "PLC module CP self-test failed (Control unit defective)", 3},
    {0x300004, -1, 604800, "PLC communication error to home network", 3},
    {0x300005, -1, 604800, "PLC communication error to vehicle", 3},
    {0x300006, -1, 604800, "Unknown HW-SW combination", 1},
    {0x300008, -1, 604800, "TLS communication error to backend server", 3},
    {0x30000B, -1, 604800, "Invalid coding value for vehicle charging cable High", 3},
    {0x30000F, -1, 604800, "Unknown HW-SW combination PWR Board", 4},
    {0x300101, -1, 604800, "Ethernet connection error", 3},
    {0x300100, -1, 604800, "Ethernet adapter error", 3},
    {0x300201, -1, 604800, "LTE connection error", 3},
    {0x300200, -1, 604800, "LTE modem error", 3},
    {0x300202, -1, 604800, "LTE signal error", 3},
    {0x300300, -1, 604800, "NFC communication error with controller", 3},
    {0x300301, -1, 604800, "RFID tag could not be read/written", 3},
    {0x401000, -1, 604800, "Backend server authentication error", 3},
    {0x401001, -1, 604800, "Identity server unreachable or operational error", 3},
    {0x401002, -1, 604800, "Backend server login error", 3},
    {0x401003, -1, 604800, "Backend server client certificate expired or invalid", 3},
    {0x401004, -1, 604800, "Backend server server certificate expired or invalid", 3},
    {0x401005, -1, 604800, "Service error on <URL>", 3},
    {0x401006, -1, 604800, "Service authorization error for <URL>", 3},
    {0x401007, -1, 604800, "Download timeout", 3},
    {0x401008, -1, 604800, "Upload timeout", 3},
    {0x401009, -1, 604800, "Download interruptions", 3},
    {0x40100A, -1, 604800, "Upload interruptions", 3},
    {0x40100B, -1, 604800, "Unplausible CP", 3},
    {0x40100C, -1, 604800, "V2G_CommunicationSetupFailure", 3},
    {0x40100D, -1, 604800, "KOM_s_Err_TLS_vehicle", 3},
    {0x40100E, -1, 604800, "MatchingFailure", 3},
    {0x40100F, -1, 604800, "V2G Sequence Error", 3},
    {0x401010, -1, 604800, "V2G Signature Error", 3},
    {0x401011, -1, 604800, "V2G Unknown Session", 3},
    {0x401012, -1, 604800, "V2G_Service ID Invalid", 3},
    {0x401013, -1, 604800, "V2G Payment Selection Invalid", 3},
    {0x401014, -1, 604800, "V2G_ServiceSelection Invalid", 3},
    {0x401015, -1, 604800, "V2G Certificate Expired", 3},
    {0x401016, -1, 604800, "V2G Certificate Revoked", 3},
    {0x401017, -1, 604800, "V2G No Certificate Available", 3},
    {0x401018, -1, 604800, "V2G_CertChainError", 3},
    {0x401019, -1, 604800, "V2G Contract Canceled", 3},
    {0x40101A, -1, 604800, "V2G Challenge Invalid", 3},
    {0x40101B, -1, 604800, "V2G Wrong Energy Transfer Mode", 3},
    {0x40101C, -1, 604800, "V2G Wrong Charge Parameter", 3},
    {0x40101D, -1, 604800, "V2G Charging Profile Invalid", 3},
    {0x40101E, -1, 604800, "V2G Tarif Selection Invalid", 3},
    {0x40101F, -1, 604800, "V2G Power Delivery Not Applied", 3},
    {0x401020, -1, 604800, "V2G No Charge Service Selected", 3},
    {0x401021, -1, 604800, "V2G_Certificate Not Allowed At This EVSE", 3},
    {0x401022, -1, 604800, "PLConCP FW Checksum Corrupt", 3},
    {0x401023, -1, 604800, "KOM_s_Err_PLConCP", 3},
    {0x401024, -1, 604800, "KOM_s_Err_PLConCP_Tout", 3},
    {0x401025, -1, 604800, "Cannot open TCP Listening Port", 3},
    {0x401026, -1, 604800, "V2G Communication Timeout", 3},
    {0x401027, -1, 604800, "EMS Heartbeat Timeout", 3},
    {0x401028, -1, 604800, "EMS Blackout protection not available", 3},
    {0x401029, -1, 604800, "EMS Internal power charging not available", 3},
    {0x40102A, -1, 604800, "EMS Service cost-effective charging not available", 3},
    {0x40102B, -1, 604800, "EMS Data values implausible", 3},
    {0x401100, -1, 604800, "Phase switching sequence error", 3},
    {0x401101, -1, 604800, "Phase switching setup error", 1},
    {0x402000, -1, 604800, "OCPP Configuration not readable", 2},
    {0x402001, -1, 604800, "OCPP Certificate missing or corrupted", 2},
    {0x402002, -1, 604800, "OCPP connection setup after 10 attempts not possible", 3},
    {0x402003, -1, 604800, "OCPP Boot Notification rejected", 2},
    {0x402004, -1, 604800, "OCPP Start of transaction refused", 3},
    {0x402005, -1, 604800, "OCPP JSON not valid or missing information/Unknown OCPP instruction", 3},
    {0x402006, -1, 604800, "OCPP WebSocket Communication Error", 3},
    {0xB00000, -1, 604800, "MAC address conflict in Ethernet switch branch 1", 3},
    {0xB00019, -1, 604800, "Clock synchronization failure", 3},
    {0xC00201, -1, 604800, "ICAN - no communication", 2},
    {0xC00304, -1, 604800, "Incompatible SW-Version Power- and Com-Board", 1},
    {0xD12100, -1, 604800, "KOM_m_SetCurrentMax_TimeOut", 3},
    {0xD12101, -1, 604800, "KOM_m_HeartBeat_TimeOut", 2},
    {0xD12102, -1, 604800, "PWM_m_Energy_L1_TimeOut", 3},
    {0xD12103, -1, 604800, "PWM_m_Energy_L2_TimeOut", 3},
    {0xD12104, -1, 604800, "PWR_m_Energy_L3_TimeOut", 3},
    {0xD12105, -1, 604800, "PWR_m_CurrentLimit_TimeOut", 3},
    {0xD12106, -1, 604800, "PWR_m_HeartBeat_TimeOut", 2},
    {0xD12107, -1, 604800, "PWR_m_State_Charging", 3},
    {0xD12108, -1, 604800, "PWR_m_Temperature", 3},
    {0xD12109, -1, 604800, "PWR_m_CP", 3},
    {0xD1210A, -1, 604800, "KOM_s_Err_A9_M4_IPC", 3},
    {0xD12200, -1, 604800, "Error value BZ_PWR_m_HeartBeat", 3},
    {0xD12201, -1, 604800, "Error value BZ_KOM_m_HeartBeat", 3},
    {0xD12300, -1, 604800, "Error value KOM_m_SetCurrentMax.KOM_s_SetMaxCurrent_L1", 3},
    {0xD12301, -1, 604800, "Error value KOM_m_SetCurrentMax.KOM_s_SetMaxCurrent_L2", 3},
    {0xD12302, -1, 604800, "Error value KOM_m_SetCurrentMax.KOM_s_SetMaxCurrent_L3", 3},
    {0xD12303, -1, 604800, "Error value PWR_m_Energy_L1.PWR_s_AmpAct_L1", 3},
    {0xD12304, -1, 604800, "Error value PWR_m_Energy_L1.PWR_s_ActivePower_L1", 3},
    {0xD12305, -1, 604800, "Error value PWR_m_Energy_L1.PWR_s_Volt_L1", 3},
    {0xD12306, -1, 604800, "Error value PWR_m_Energy_L2.PWR_s_AmpAct_L2", 3},
    {0xD12307, -1, 604800, "Error value PWR_m_Energy_L2.PWR_s_ActivePower_L2", 3},
    {0xD12308, -1, 604800, "Error value PWR_m_Energy_L2.PWR_s_Volt_L2", 3},
    {0xD12309, -1, 604800, "Error value PWR_m_Energy_L3.PWR_s_AmpAct_L3", 3},
    {0xD1230A, -1, 604800, "Error value PWR_m_Energy_L3.PWR_s_ActivePower_L3", 3},
    {0xD1230B, -1, 604800, "Error value PWR_m_Energy_L3.PWR_s_Volt_L3", 3},
    {0xD1230C, -1, 604800, "Error value PWR_m_CurrentLimit.PWR_s_CurrentLimit_L1", 3},
    {0xD1230D, -1, 604800, "Error value PWR_m_CurrentLimit.PWR_s_CurrentLimit_L2", 3},
    {0xD1230E, -1, 604800, "Error value PWR_m_CurrentLimit.PWR_s_CurrentLimit_L3", 3},
    {0xD1230F, -1, 604800, "Error value PWR_m_State_Charging.PWR_s_Grid_Hz", 3},
    {0xD12310, -1, 604800, "Error value PWR_m_Temperature.PWR_s_Temp_InfraCable_1", 3},
    {0xD12311, -1, 604800, "Error value PWR_m_Temperature.PWR_s_Temp_InfraCable_2", 3},
    {0xD12312, -1, 604800, "Error value PWR_m_Temperature.PWR_s_Temp_Internal_1", 3},
    {0xD12313, -1, 604800, "Error value PWR_m_Temperature.PWR_s_Temp_Internal_2", 3},
    {0xD12314, -1, 604800, "Error value PWR_m_Temperature.PWR_s_Temp_Internal_3", 3},
    {0xD12315, -1, 604800, "Error value PWR_m_CP.PWR_s_CP_LevelLow", 3},
    {0xD12316, -1, 604800, "Error value PWR_m_CP.PWR_s_CP_LevelHigh", 3},
    {0xD12317, -1, 604800, "Error value PWR_m_CP.PWR_s_CP_PwmDuty", 3},
    {0xD12B00, -1, 604800, "Powerboard TimeOut", 2},
    {0xD12C00, -1, 604800, "Comboard TimeOut", 2},
    {0xD20001, -1, 604800, "ICAN Bus off", 2},
    {0xD20002, -1, 604800, "No initial SwIdent message received from ComBoard", 1},
    {0xE10202, -1, 604800, "Overvoltage L1", 2},
    {0xE10203, -1, 604800, "Undervoltage L1", 2},
    {0xE10212, -1, 604800, "Overvoltage L2", 2},
    {0xE10213, -1, 604800, "Undervoltage L2", 2},
    {0xE10222, -1, 604800, "Overvoltage L3", 2},
    {0xE10223, -1, 604800, "Undervoltage L3", 2},
    {0xE10231, -1, 604800, "AC input current L1 too high (Warning)", 1},
    {0xE10241, -1, 604800, "AC input current L2 too high (Warning)", 1},
    {0xE10251, -1, 604800, "AC input current L3 too high (Warning)", 1},
    {0xE10260, -1, 604800, "Frequency invalid", 3},
    {0xE102A0, -1, 604800, "Peripheral error", 4},
    {0xE102B0, -1, 604800, "Unequal current distribution", 3},
    {0xE10300, -1, 604800, "Frequency error", 2},
    {0xFF0103, -1, 604800, "Temperature sensor Microcontroller upper limit exceeded (ORH)", 4},
    {0xFF0203, -1, 604800, "Temperature sensor Relay upper limit exceeded (ORH)", 4},
    {0xFF0303, -1, 604800, "Shutdown due to undertemperature Temperature sensor Connection Output", 4},
    {0xFF0401, -1, 604800, "Temperature sensor Cable upper limit exceeded (ORH)", 2},
    {0xFF0403, -1, 604800, "Temperature sensor Connection Output out of range (Out of Range)", 4},
    {0xFF0004, -1, 604800, "Derating due to overheating Temperature sensor Microcontroller", 3},
    {0xFF0204, -1, 604800, "Shutdown due to overheating internal Temperature sensor Relay", 2},
    {0xFF0006, -1, 604800, "Derating due to overheating internal Temperature sensor Relay", 3},
    {0xFF0304, -1, 604800, "Shutdown due to overheating Infrastruktuseite Temperature sensor Cable", 2},
    {0xFF000A, -1, 604800, "Derating due to overheating Infrastrukturseite Temperature sensor Cable", 3},
    {0xFF000D, -1, 604800, "Invalid coding value for vehicle charging cable", 4},
    {0xFF000E, -1, 604800, "Invalid coding value for infrastructure cable", 4},
    {0xFF0100, -1, 604800, "Temperature-Management Level C active", 3},
    {0xFF0101, -1, 604800, "Shutdown due to undertemperature internal Temperature sensor 1", 2},
    {0xFF0102, -1, 604800, "Shutdown due to undertemperature internal Temperature sensor 2", 3},
    {0xFF0903, -1, 604800, "Temperature sensor CPU upper limit exceeded (ORH)", 3},
    {0xFF0902, -1, 604800, "Derating due to overheating Temperature sensor CPU", 3},
    {0xFF0503, -1, 604800, "Temperature sensor Relay 2 upper limit exceeded (ORH)", 4},
    {0xFF0504, -1, 604800, "Shutdown due to overheating Temperature sensor Relay 2", 2},
    {0xFF0501, -1, 604800, "Shutdown due to undertemperature Temperature sensor Relay 2", 2},
    {0x300400, -1, 604800, "Metering device error (internal error of device or metering process error)", 1},
    {0x500002, -1, 604800, "Touch button not working", 3},
    {0x300401, -1, 604800, "Metering device connection error", 1},
    {0x100121, -1, 604800, "Socket outlet self-test error", 1},
    {0x100120, -1, 604800, "Socket outlet lock failure", 4},
    {0xFF0404, -1, 604800, "Shutdown due to exceeding critical temperature at Temperature sensor Connection Output", 2},
    {0xFF0104, -1, 604800, "Shutdown due to exceeding critical temperature at Temperature sensor Microcontroller", 2},
    {0xFF0201, -1, 604800, "Shutdown due to undertemperature at Relay", 2},
    {0xFF0301, -1, 604800, "Shutdown due to overheating Temperature sensor Connection Input", 2},
    {0x403004, -1, 604800, "Com update Fail", 3},
    {0x403000, -1, 604800, "SW-Update Server not reachable", 3},
    {0x403001, -1, 604800, "SW-Download could not start", 3},
    {0x403002, -1, 604800, "Timeout during SW-Download", 3},
    {0x403003, -1, 604800, "Downloaded SW-Image invalid or damaged", 3},
    {0x403006, -1, 604800, "Unauthorized SW-Downgrade requested", 3},
    {0x100029, -1, 604800, "Wear level of the Flash-Memory has reached 50%", 3},
    {0x100030, -1, 604800, "Memory area for user-defined data is full", 3},
    {0x100031, -1, 604800, "Memory area for data of charging processes is full", 3},
    {0x403005, -1, 604800, "Error during SW-Part update of Power-Controller", 3},
    {0xFF0102, -1, 604800, "Derating due to overheating internal Temperature sensor Microcontroller", 3},
    {0xFF0202, -1, 604800, "Derating due to overheating internal Temperature sensor Relay", 3},
    {0xFF0302, -1, 604800, "Derating due to overheating internal Temperature sensor Input path", 3},
    {0xFF0402, -1, 604800, "Derating due to overheating internal Temperature sensor Output path", 3},
    {0xFF0502, -1, 604800, "Derating due to overheating internal Temperature sensor Socket outlet", 3},
};

} // namespace

namespace DtcConfig {

// Text for a code that has no row. The functions below do not put it in themselves: lookup answers
// such a code with a null pointer, so the substitution is left to whoever needs a text to show.
// The angle brackets are part of the text. Pointer and characters are both constant and live as
// long as the process, so the pointer can be kept without copying.
const char* const kNoDescription = "<NO DESCRIPTION>";

// Start of the walk over the rows, in the order they are written above. Together with end() it
// forms a half-open range of plain pointers, which the CTroubleCodesDB constructor steps through
// to build its entries. A row moved in the table therefore moves its entry too, and the order of
// the entries decides which of two with the same code is found first.
const DtcConfigEntry* begin()
{
    // The std:: prefix is needed: inside this namespace the plain name means the function being
    // defined, which takes no argument.
    return std::begin(kTable);
}

// One past the last row. It is only a mark to compare against and must not be dereferenced.
const DtcConfigEntry* end()
{
    // Taken from the array's own type, so a row added to the table is covered without a count to
    // maintain. This works only while kTable is a real array, not a pointer to one.
    return std::end(kTable);
}

// Number of rows, not of distinct codes: 0xFF0102 counts twice. CTroubleCodesDB reserves this
// number plus 16, which leaves room for sixteen reported codes outside the table before its list
// has to grow.
std::size_t size()
{
    // The count is part of the array's type, so nothing is walked here and the cost does not
    // depend on the table's length.
    return std::size(kTable);
}

// Row by position, for callers that count instead of walking pointers. The index must be below
// size(); it is not checked, and size() itself is already out of range. The position says nothing
// about the code's value: index 0 is 0x100000, index 9 is 0x500001 and index 10 is 0x100025.
const DtcConfigEntry& at(std::size_t index)
{
    // A reference to the row in the table, not a copy, so its address may be kept.
    return kTable[index];
}

// Finds the row of a code by walking the table from the top, and gives null when there is none.
// The 64-bit parameter takes both signed and unsigned 32-bit codes without changing their value:
// -1 stays -1 and 4294967295 stays 4294967295, so a negative number cannot turn into a large code
// on its way in. The result belongs to the table: callers must not delete it, and must test it for
// null before reading a field.
const DtcConfigEntry* lookup(int64_t code)
{
    // The same test that CTroubleCodesDB applies before it activates, passivates or restores a
    // code. A code refused here and one that merely has no row both give null, so a caller that
    // must tell them apart has to ask isValidCode itself.
    if (!isValidCode(code))
        return nullptr;
    // A plain walk, because the rows are not sorted: 0x500001 stands before 0x100025, so a binary
    // search would miss rows. The loop variable has to be a reference, since its address is
    // returned; with a copy the pointer would dangle once the function ends.
    for (const DtcConfigEntry& entry : kTable) {
        // The first match wins. For 0xFF0102 that is the row about undertemperature at sensor 2;
        // the later row with the same code, about derating at the microcontroller, is not
        // reachable this way, only through begin(), at() or configJson(). The search by code in
        // CTroubleCodesDB also stops at the first entry, which was built from that same earlier
        // row, so both agree.
        if (entry.code == code)
            return &entry;
    }
    // An ordinary outcome, not an error: a code can be valid without being configured.
    // CTroubleCodesDB accepts such codes too and adds an entry for them when they are reported or
    // restored.
    return nullptr;
}

// Builds the text anew from the table on each call, so callers of GetConfig get the same content
// every time, whatever state the codes are in. The -1 and 604800 columns are not written out.
QString configJson()
{
    // Made an array explicitly, because a default json value is null and would be written as null
    // if nothing were added.
    nlohmann::json list = nlohmann::json::array();
    // One element per row in table order, so the array has size() elements and 0xFF0102 appears
    // twice with different descriptions. A reader that indexes the list by code has to expect
    // that.
    for (const DtcConfigEntry& entry : kTable) {
        // Three pairs that each begin with a string make the library build an object; otherwise
        // the braces would become nested arrays. Codes are written as decimal numbers and the keys
        // come out in alphabetical order. The first row gives classification 1, code 1048576
        // (0x100000) and its description.
        list.push_back({{"classification", entry.classification},
                        {"code", entry.code},
                        {"description", entry.description}});
    }
    // Without an argument dump() writes compact text on one line. It throws on a string that is
    // not valid UTF-8, and fromStdString decodes UTF-8 as well, so a description with letters
    // beyond ASCII needs this source file to be stored as UTF-8.
    return QString::fromStdString(list.dump());
}

} // namespace DtcConfig
