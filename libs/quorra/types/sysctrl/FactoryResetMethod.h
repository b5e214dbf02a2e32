#pragma once
// How a factory reset was started, or that it has finished; a plain number on the bus.
// Names are available through QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().

#include <QtCore/qobjectdefs.h>

namespace sysCtrl {
Q_NAMESPACE

enum eFactoryResetMethod : int {
    noFactoryReset = 0,
    factoryResetByWeb = 1,
    factoryResetByUds = 2,
    factoryResetByRotarySwitch = 3,
    factoryResetByInstaller = 4,
    factoryResetIsFinished = 5,
    __MAX_FACTORY_RESET_METHODS = 6
};
Q_ENUM_NS(eFactoryResetMethod)

} // namespace sysCtrl
