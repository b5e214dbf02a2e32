#pragma once
// The process-wide source of timers, so that tests can drive time by hand.

#include "libCommon/ITimer.h"

#include <QString>

class QObject;

namespace V2G {

class TimerFactory
{
public:
    virtual ~TimerFactory() = default;
    // The first call installs the factory given (or the Qt-timer one); later calls return it.
    static TimerFactory* instance(TimerFactory* factory = nullptr);
    // A new timer owned by the caller, with the given object name and parent.
    virtual libCommon::ITimer* create(const QString& objectName, QObject* parent);
    libCommon::ITimer* createTimer(const QString& objectName, QObject* parent) { return create(objectName, parent); }
};

} // namespace V2G
