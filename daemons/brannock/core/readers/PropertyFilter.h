#pragma once
// Debounces one integer store value: a rise is written at once, a fall (and, by policy, any
// value while the stored one is at its reset value) only when a single-shot timer fires, with
// the newest value requested by then.

#include "libCommon/ITimer.h"

#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>

class iDatabase;

namespace V2G {

class IntPropertyFilter : public QObject
{
    Q_OBJECT
public:
    enum Policy { FilterOn = 1, HoldAtReset = 2 };

    IntPropertyFilter(libCommon::ITimer* timer, std::function<int()> getter, std::function<void(int)> setter,
                      int resetValue, int policies, QObject* parent = nullptr);
    ~IntPropertyFilter() override;

    void requestUpdate(int value);
    void evaluatePending();

public slots:
    void callSetter();

protected:
    // A child, so it moves to the owner's thread with the filter and dies with it.
    libCommon::ITimer* m_timer;
    std::function<int()> m_getter;
    std::function<void(int)> m_setter;
    int m_pendingVal = 0;
    int m_resetValue = 0;
    int m_policies = 0;

    void log(const char* text, int value) const;
    void reset();
};

template <class T> using PropertyFilter = std::enable_if_t<std::is_same_v<T, int>, IntPropertyFilter>;

// The number of phases the vehicle draws power on, from the measured phase powers.
class UsedNumberOfPhaseFilter : public IntPropertyFilter
{
    Q_OBJECT
public:
    UsedNumberOfPhaseFilter(iDatabase& store, QObject* parent);
    void reevaluate(iDatabase& store);
};

} // namespace V2G
