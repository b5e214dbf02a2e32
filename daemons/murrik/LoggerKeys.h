#pragma once
// The co-processor daemon's keys of the repeat-suppressing log.

#include "logwell/SmartLog.h"

class LoggerKeys : public ISmartLoggerKeyBase
{
    Q_OBJECT
public:
    enum LogKey {
        RPMSGLOGKEY_STARTING_POINT = 0x1000000,
        RPMSGLOGKEY_INI_STATE = 0x1000001,
        RPMSGLOGKEY_HEARTBEAT_ERROR = 0x1000002,
        RPMSGLOGKEY_HEARTBEAT_SIG_WATCHER = 0x1000003,
        RPMSGLOGKEY_test = 0x1000004,
        LASTKEY = 0x1000005,
    };
    Q_ENUM(LogKey)

    // One per process, made on first use.
    static LoggerKeys& instance();

    int lastKey() const override;
    QString keyName(int key) const override;

private:
    LoggerKeys() = default;
};
