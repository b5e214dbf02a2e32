#pragma once
// What the log collection needs of the system controller's system-log manager: the name of
// the current system log, compressing the logs into one archive and removing them again.

#include <QDBusPendingReply>
#include <QString>

namespace Adaptors {

class ISysLogManagerDBusInterface
{
public:
    virtual QString GetLogFileName() = 0;
    // Both calls are sent without waiting for the reply; a finished compression is told by
    // the implementation's sigCompressionFinished.
    virtual QDBusPendingReply<> RemoveLogFiles() = 0;
    virtual QDBusPendingReply<> CompressSystemLogFiles() = 0;
    virtual bool HasProxy() const = 0;
    virtual bool IsValid() const = 0;
    virtual void Initialize() = 0;
    virtual bool IsLogFileAvailable() = 0;
    virtual ~ISysLogManagerDBusInterface() = default;
};

} // namespace Adaptors
