#include "libCommon/CommonTimer.h"

#include <QTimer>

namespace libCommon {

CommonTimer::CommonTimer(QObject* parent)
    : ITimer(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(0);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &ITimer::timeout);
}

CommonTimer::~CommonTimer() = default;

bool CommonTimer::isActive() const { return m_timer->isActive(); }
int CommonTimer::remainingTime() const { return m_timer->remainingTime(); }
int CommonTimer::interval() const { return m_timer->interval(); }
void CommonTimer::setInterval(int ms) { m_timer->setInterval(ms); }
bool CommonTimer::isSingleShot() const { return m_timer->isSingleShot(); }
void CommonTimer::setSingleShot(bool singleShot) { m_timer->setSingleShot(singleShot); }
void CommonTimer::start() { m_timer->start(); }
void CommonTimer::stop() { m_timer->stop(); }

} // namespace libCommon
