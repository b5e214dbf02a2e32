#pragma once
// The OCPP 1.6 daemon's keys of the repeat-suppressing logger: SmartLog prints a key's name in
// front of its text and drops a text equal to the key's last one. One object per process.

#include "logwell/SmartLog.h"

class LoggerKeys : public ISmartLoggerKeyBase
{
    Q_OBJECT
public:
    enum LogKey {
        CSOCKET = ISmartLoggerKeyBase::OCPP,
        CSOCKET_CONNECTOR,
        CSTORE_CERTIFICATE_JOB,
        LASTKEY // the number of keys
    };
    Q_ENUM(LogKey)

    static LoggerKeys& instance();

    // Out-of-range keys are logged under LASTKEY.
    int lastKey() const override { return LASTKEY; }
    // The enumerator's name; empty for a value that is not one.
    QString keyName(int key) const override;

private:
    LoggerKeys() = default;
};
