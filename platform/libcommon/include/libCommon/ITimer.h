#pragma once

#include <QObject>

namespace libCommon {

// A timer behind an interface so that components can be driven by test timers.
// A new timer has interval 0 and is not single-shot.
class ITimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ITimer() override = default;

    virtual bool isActive() const = 0;
    virtual int remainingTime() const = 0;
    virtual int interval() const = 0;
    // A running timer restarts with the new interval.
    virtual void setInterval(int ms) = 0;
    virtual bool isSingleShot() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;

public Q_SLOTS:
    // Starts, or restarts, with the set interval.
    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void timeout();
};

} // namespace libCommon
