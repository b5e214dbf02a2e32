#pragma once
// The supervision's log keys for tests: the daemon's key numbers, named by their number.

#include "bus/cCanMonitor.h"

class TestKeys : public ISmartLoggerKeyBase
{
public:
    int lastKey() const override { return 0x1000005; }
    QString keyName(int key) const override { return QString::number(key, 16); }
};

constexpr cCanMonitor::Keys kKeys{0x1000002, 0x1000003};
