#pragma once
// The daemon's keys of the repeat-suppressing logger: SmartLog prints a key's name in front
// of its text and drops a text equal to the key's last one. One object per process.

#include "logwell/SmartLog.h"

class LoggerKeys : public ISmartLoggerKeyBase
{
    Q_OBJECT
public:
    enum LogKey {
        LOG_KEY_BASE = ISmartLoggerKeyBase::OCPP,
        CHARGE_POINT_IMPL,
        AUTHORIZATION_ATTEMPT,
        PERMIRA_SM,
        CHARGE_POINT_IMPL_SM,
        CERTIFICATE_MANAGER,
        GET_PROFILES_HANDLER,
        BRAND_SPECIFIC_MONITOR_PARSER,
        EEBUS_SERVICE_DETAILS_TYPE,
        ALWAYS_LAST_KEY // the number of keys
    };
    Q_ENUM(LogKey)

    static LoggerKeys& instance();

    int GetKeyCount() const { return ALWAYS_LAST_KEY; }
    // The enumerator's name; empty for a value that is not one.
    QString GetKeyName(int key) const;

    // Out-of-range keys are logged under the key count, whose name is ALWAYS_LAST_KEY.
    int lastKey() const override { return GetKeyCount(); }
    QString keyName(int key) const override { return GetKeyName(key); }

private:
    LoggerKeys() = default;
};
