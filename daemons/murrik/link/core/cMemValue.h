#pragma once
// One EEPROM item of the co-processor as cached by the daemon.

#include <QByteArray>
#include <QMetaType>
#include <QString>

// The item numbers; the names are those of the log texts and the factory data file.
enum MEM_SIG_TYP : int {
    EEP_MAN_VERSION = 1,
    EEP_MAN_COM_SERIAL_NUM = 2,
    EEP_MAN_COM_ORDER_NUM = 3,
    EEP_MAN_COM_TIMESTAMP = 4,
    EEP_MAN_COM_MBID = 5,
    EEP_MAN_COM_HWGK = 6,
    EEP_MAN_COM_FVK = 7,
    EEP_MAN_COM_RVK = 8,
    EEP_MAN_COM_LIGHTSENSOR_CAL = 9,
    EEP_MAN_COM_COLOR_CAL_RED = 10,
    EEP_MAN_COM_COLOR_CAL_GREEN = 11,
    EEP_MAN_COM_COLOR_CAL_BLUE = 12,
    EEP_MAN_COM_TESTRESULT = 13,
    EEP_MAN_PWR_SERIAL_NUM = 14,
    EEP_MAN_PWR_ORDER_NUM = 15,
    EEP_MAN_PWR_TIMESTAMP = 16,
    EEP_MAN_PWR_TESTRESULT = 17,
    EEP_MAN_SYS_SERIAL_NUM = 18,
    EEP_MAN_SYS_ORDER_NUM = 19,
    EEP_MAN_SYS_TIMESTAMP = 20,
    EEP_MAN_SYS_PART_NUM = 21,
    EEP_MAN_SYS_COUNTRY_CODE = 22,
    EEP_MAN_SYS_BRAND_ID = 23,
    EEP_MAN_SYS_TESTRESULT = 24,
    EEP_MAN_SYS_HLC_GLOBAL_ENABLED = 25,
    EEP_MAN_SYS_HLC_PNC_TLS = 26,
    EEP_MAN_SYS_M4_CAN = 27,
    EEP_DEV_SYS_PUK = 43,
    EEP_DEV_SYS_DEFAULT_SSID = 44,
    EEP_DEV_SYS_DEFAULT_WPA3_KEY = 46,
    EEP_DEV_SYS_HOST_NAME = 47,
    EEP_DEV_SYS_KORAM_IDENTIFICATION = 48,
    EEP_DEV_SYS_PART_NUMBER = 49,
    EEP_DEV_SYS_ECU_HARDWARE_NUMBER = 50,
    EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER = 51,
    EEP_DEV_CUSTOMER_PART_NUMBER = 52,
    EEP_DEV_SYS_ECU_HW_VERSION = 53,
};

constexpr int kMemItemFirst = 1;
constexpr int kMemItemLast = 53;

inline bool isMemItemInRange(int item)
{
    return item >= kMemItemFirst && item <= kMemItemLast;
}

// The PUK and the WPA3 key: shown by item and length only, never by value.
inline bool isSecretMemItem(int item)
{
    return item == EEP_DEV_SYS_PUK || item == EEP_DEV_SYS_DEFAULT_WPA3_KEY;
}

class cMemValue
{
public:
    cMemValue() = default;
    explicit cMemValue(const QByteArray& bytes) { store(bytes); }

    // Replaces the bytes; the text is their UTF-8 up to the first zero byte.
    void store(const QByteArray& bytes);
    bool isEmpty() const { return data.isEmpty() && text.isEmpty(); }

    QByteArray data;
    QString text;
};

Q_DECLARE_METATYPE(MEM_SIG_TYP)
Q_DECLARE_METATYPE(cMemValue)
