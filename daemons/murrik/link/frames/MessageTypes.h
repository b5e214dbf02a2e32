#pragma once
// Message types of the co-processor link and the three rules of the dispatcher: which
// outgoing types are tracked requests, which are untracked answers, which received type
// confirms a request (always the request's type plus 1).

enum MSGTYP_TYP {
    SYS_TICK_REQ = 5,
    SYS_TICK_CONF = 6,
    MSG_TEXT = 7,
    DEBUG_LEVEL_REQ = 11,
    DEBUG_LEVEL_CONF = 12,
    TASK_STATS_REQ = 13,
    TASK_STATS_CONF = 14,
    MEM_READ_REQ = 19,
    MEM_READ_CONF = 20,
    MEM_WRITE_REQ = 21,
    MEM_WRITE_CONF = 22,
    LED_TEMP_REQ = 27,
    LED_TEMP_CONF = 28,
    LED_RGB_WRITE_REQ = 29,
    LED_RGB_WRITE_CONF = 30,
    LED_RGB_READ_REQ = 31,
    LED_RGB_READ_CONF = 32,
    LED_RGB_MODE_REQ = 33,
    LED_RGB_MODE_CONF = 34,
    LED_PULSE_REQ = 35,
    LED_PULSE_CONF = 36,
    ALIVE_REQ = 37,
    ALIVE_CONF = 38,
    RESET_REQ = 39,
    RESET_CONF = 40,
    SW_VERSION_REQ = 46,
    SW_VERSION_CONF = 47,
    LED_RGB_RD_REQ = 50,
    LED_RGB_RD_CONF = 51,
    LED_MODE_WR_REQ = 52,
    LED_MODE_WR_CONF = 53,
    LED_BRIGHTNESS_WR_REQ = 54,
    LED_BRIGHTNESS_WR_CONF = 55,
    LED_BRIGHTNESS_RD_REQ = 56,
    LED_BRIGHTNESS_RD_CONF = 57,
    ICAN_TP_READ_ID_IND = 58,
    ICAN_TP_READ_ID_RESP = 59,
    ICAN_TP_WRITE_ID_IND = 60,
    ICAN_TP_WRITE_ID_RESP = 61,
    ICAN_TP_IOC_ID_IND = 62,
    ICAN_TP_IOC_ID_RESP = 63,
    DTC_IND = 64,
    DTC_RESP = 65,
    ICAN_ISOTP_ID_IND = 66,
    ICAN_ISOTP_ID_RESP = 67,
    TOUCH_BUTTON_IND = 70,
    LED_ANIMATION_REQ = 71,
    LED_ANIMATION_CONF = 72,
    LED_ANIMATION_STOP_REQ = 73,
    LED_ANIMATION_STOP_CONF = 74,
    CORES_HANDSHAKE_REQ = 75,
    CORES_HANDSHAKE_CONF = 76,
    MSGTYP_LAST = 77,
};

// Destinations on the co-processor; every message this side builds has source 1.
enum { M4_SOURCE_A7 = 1, M4_DST_CORE = 2, M4_DST_LED = 4, M4_DST_EEPROM = 5 };

bool isValidRequest(int type);
bool isValidResponse(int type);
bool checkResponse(int requestType, int receivedType);
