#pragma once

#include <QDateTime>

namespace libCommon {

// The clock of a component; tests hand in one they control.
class ITimeProvider
{
public:
    virtual ~ITimeProvider() = default;
    // Local time; callers convert to UTC where they need it.
    virtual QDateTime getCurrentTime() const = 0;
    // Seconds since the epoch.
    virtual qint64 getCurrentTimeSecs() const = 0;
};

} // namespace libCommon
