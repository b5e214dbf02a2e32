/*
 * Evaluates each sensor against its parameters and keeps the largest result as the actor's
 * derating. init() fills parallel lists in which one index stands for a sensor, its parameters,
 * its last derating and its timer. A timer expiry is mapped back to that index, the sensor is
 * evaluated through the virtual calculateDerating(), and the maximum is adjusted. getDerating()
 * only returns the stored maximum, so init() has to run first.
 */
#include "core/cActor.h"

#include "core/cParameter.h"
#include "core/cSensor.h"

#include <QDebug>
#include <QTimer>

#include <QLoggingCategory>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {
// Lines of every evaluation: the default category, asked before a line is built (looked up
// once, as the evaluations run every few seconds per sensor).
const QLoggingCategory& evaluationLog()
{
    static const QLoggingCategory& category = *QLoggingCategory::defaultCategory();
    return category;
}
} // namespace

// NaN marks an actor that has not been through init(); getDerating() hands it out until then.
cActor::cActor()
    : m_derating(std::numeric_limits<double>::quiet_NaN())
{
}

cActor::~cActor() = default;

int cActor::timerIntervalMs(unsigned int seconds)
{
    // An interval below a second would spin the event loop; a huge one overflows the timer.
    const qint64 ms = qint64(seconds) * 1000;
    return int(std::max<qint64>(1000, std::min<qint64>(ms, INT_MAX)));
}

double cActor::calculateDerating(iParameter* parameter, iSensor* sensor, bool report)
{
    // Polling can do more than read: the file sensors publish to the store from getValue(). A NaN
    // temperature fails the comparison below and counts as not above the threshold.
    const double temperature = sensor->getValue();
    if (temperature > parameter->getThresholdTemperature()) {
        const double factor = parameter->getDeratingFactor();
        const double threshold = parameter->getThresholdTemperature();
        // With threshold 88 and factor 60, 89 degrees gives 60 and 90 degrees gives 120, held to
        // 100. A NaN factor passes both limits unchanged and is returned as NaN.
        double derating = (temperature - threshold) * factor;
        // Held to 0..100: a negative derating would raise the allowed charging current.
        if (derating > 100.0)
            derating = 100.0;
        else if (derating < 0.0)
            derating = 0.0;
        qCInfo(evaluationLog) << "[cActor] calculateDerating Actor:" << m_name << "Temperature:" << temperature
                << "threshold:" << threshold << "derating factor:" << factor << "--> derating: " << derating;
        if (report)
            sensor->setError(true);
        return derating;
    }
    if (report)
        sensor->setError(false);
    return 0.0;
}

void cActor::updateSensorDerating(int index)
{
    const double derating = calculateDerating(m_parameters.at(index), m_sensors.at(index), true);
    // A NaN result leaves the sensor's previous derating and the actor's maximum in place.
    if (!std::isnan(derating)) {
        // Example with deratings 0, 30 and 10: if the second sensor falls to 5, it was the
        // maximum, so the list is searched again and gives 10. If the third falls to 5 instead, 30
        // stands without a search.
        double& stored = m_sensorDeratings[index];
        const double previous = stored;
        stored = derating;
        // The largest changes only when this sensor passes it or was it and fell.
        if (derating >= m_derating)
            m_derating = derating;
        else if (previous >= m_derating)
            m_derating = *std::max_element(m_sensorDeratings.cbegin(), m_sensorDeratings.cend());
    }
    qCInfo(evaluationLog) << "[cActor]" << m_name << " calculated derating for sensor " << m_sensors.at(index)->getName() << ": "
            << derating;
}

void cActor::onDeratingTimer()
{
    // One slot serves all the timers, so the sender identifies the sensor. A direct call has no
    // sender and does nothing.
    auto* timer = qobject_cast<QTimer*>(sender());
    if (!timer)
        return;
    const int index = m_timers.indexOf(timer);
    if (index < 0) {
        qWarning() << "[cActor] did not find timer ";
        return;
    }
    updateSensorDerating(index);
    // A changed sampling interval takes effect from this expiry on.
    const int interval = timerIntervalMs(m_parameters.at(index)->getSamplingInterval());
    if (interval != timer->interval()) {
        qInfo() << "[cActor] ActivationTime changed from" << timer->interval() << "ms to" << interval << "ms";
        timer->start(interval);
    }
}

int cActor::init(const QList<iParameter*>& parameters, const QList<iSensor*>& sensors, QString name)
{
    // The lists hold plain pointers that the actor never deletes, so the objects must outlive its
    // use of them. There must be at least as many parameters as sensors.
    m_parameters = parameters;
    m_sensors = sensors;
    m_name = std::move(name);
    // Has to be a number before the first evaluation: against the constructor's NaN, both
    // comparisons in updateSensorDerating() would fail and the maximum would never move.
    m_derating = 0.0;
    m_sensorDeratings.clear();
    qDeleteAll(m_timers);
    m_timers.clear();

    for (int i = 0; i < m_sensors.size(); ++i) {
        m_sensorDeratings.append(0.0);
        auto* timer = new QTimer(this);
        m_timers.append(timer);
        timer->setInterval(timerIntervalMs(m_parameters.at(i)->getSamplingInterval()));
        connect(timer, &QTimer::timeout, this, &cActor::onDeratingTimer);
        qInfo() << "[cActor] Initialized actor name:" << m_name << "for sensor" << i
                << ". Timer interval: " << timer->interval();
        updateSensorDerating(i);
    }
    startTimers();
    return 0;
}

double cActor::getDerating() const
{
    return m_derating;
}

int cActor::startTimers()
{
    for (QTimer* timer : qAsConst(m_timers)) {
        qInfo() << "[cActor] Starting Derating Timer with interval" << timer->interval();
        timer->start();
    }
    return 0;
}

int cActor::stopTimers()
{
    // Only the timers stop; the last deratings stay, and getDerating() keeps returning their
    // maximum.
    for (QTimer* timer : qAsConst(m_timers)) {
        timer->stop();
        qInfo() << "[cActor] Stopped Derating timer" << 0;
    }
    return 0;
}
