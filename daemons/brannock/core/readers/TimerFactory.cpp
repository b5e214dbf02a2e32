/*
 * Hands out timers through one process-wide factory whose create can be overridden.
 */
#include "core/readers/TimerFactory.h"

#include "libCommon/CommonTimer.h"

#include <mutex>

namespace V2G {

TimerFactory* TimerFactory::instance(TimerFactory* factory)
{
    static TimerFactory* installed = nullptr;
    static std::once_flag once;
    // Only the first call's argument counts: a null there fixes the default factory for good.
    std::call_once(once, [factory] { installed = factory ? factory : new TimerFactory; });
    return installed;
}

libCommon::ITimer* TimerFactory::create(const QString& objectName, QObject* parent)
{
    auto* timer = new libCommon::CommonTimer(parent);
    timer->setObjectName(objectName);
    return timer;
}

} // namespace V2G
