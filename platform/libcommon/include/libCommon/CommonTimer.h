/*
 * Puts a QTimer behind the ITimer interface, so code written against ITimer can run on Qt's event
 * loop. QTimer is only forward-declared, which keeps its header out of includers.
 */
#pragma once

#include "libCommon/ITimer.h"

class QTimer;

namespace libCommon {

class CommonTimer : public ITimer
{
    Q_OBJECT
public:
    explicit CommonTimer(QObject* parent = nullptr);
    ~CommonTimer() override;

    bool isActive() const override;
    int remainingTime() const override;
    int interval() const override;
    void setInterval(int ms) override;
    bool isSingleShot() const override;
    void setSingleShot(bool singleShot) override;

public Q_SLOTS:
    void start() override;
    void stop() override;

private:
    QTimer* m_timer;
};

} // namespace libCommon
