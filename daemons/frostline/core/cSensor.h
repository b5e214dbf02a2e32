#pragma once
// A sensor is what an actor polls for a temperature. It carries a name and the error id of
// its group, and reports through signalNewError whether its group is above its threshold.

#include "errors/ErrorHandler.h"

#include <QObject>
#include <QString>

#include <functional>

class iSensor
{
public:
    virtual ~iSensor() = default;
    virtual double getValue() = 0;
    virtual void setError(bool active) = 0;
    virtual QString getName() = 0;
};

class cSensor : public QObject, public iSensor
{
    Q_OBJECT
public:
    using Source = std::function<double()>;

    cSensor(Source source, ErrorHandler::eErrorId errorId, QString name, QObject* parent = nullptr);

    // The source's value; the file sensors read their own device instead.
    double getValue() override;
    void setError(bool active) override;
    QString getName() override;

Q_SIGNALS:
    void signalNewError(ErrorHandler::eErrorId errorId, bool active);

protected:
    ErrorHandler::eErrorId errorId() const { return m_errorId; }

private:
    Source m_source;
    ErrorHandler::eErrorId m_errorId;
    QString m_name;
};
