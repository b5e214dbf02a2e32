#include "core/cSensor.h"

cSensor::cSensor(Source source, ErrorHandler::eErrorId errorId, QString name, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_errorId(errorId)
    , m_name(std::move(name))
{
}

double cSensor::getValue()
{
    return m_source ? m_source() : 0.0;
}

void cSensor::setError(bool active)
{
    Q_EMIT signalNewError(m_errorId, active);
}

QString cSensor::getName()
{
    return m_name;
}
