#pragma once
// An actor turns its sensors' temperatures into one derating: each sensor, paired with its
// group's parameters, is evaluated on a timer of its own at the group's sampling interval,
// and the actor's derating is the largest per-sensor derating.

#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class iParameter;
class iSensor;

class iActor
{
public:
    virtual ~iActor() = default;
    virtual double getDerating() const = 0;
    virtual int init(const QList<iParameter*>& parameters, const QList<iSensor*>& sensors, QString name) = 0;
    virtual int startTimers() = 0;
    virtual int stopTimers() = 0;
};

class cActor : public QObject, public iActor
{
public:
    cActor();
    ~cActor() override;

    // Replaces lists, name and timers, evaluates every sensor once in list order and starts
    // the timers. parameters[i] belongs to sensors[i]. Always 0.
    int init(const QList<iParameter*>& parameters, const QList<iSensor*>& sensors, QString name) override;
    double getDerating() const override;
    int startTimers() override;
    int stopTimers() override;

    // The sensor's derating in per cent (0 to 100, NaN for a NaN factor); with report set,
    // tells the sensor whether it is above its threshold.
    virtual double calculateDerating(iParameter* parameter, iSensor* sensor, bool report);

    void onDeratingTimer();
    void updateSensorDerating(int index);

    // A sensor's timer period for a sampling interval in seconds: at least a second, at most
    // what a timer takes.
    static int timerIntervalMs(unsigned int seconds);
    const QList<QTimer*>& timers() const { return m_timers; }

private:
    double m_derating;
    QList<iParameter*> m_parameters;
    QList<iSensor*> m_sensors;
    QString m_name;
    QList<double> m_sensorDeratings;
    QList<QTimer*> m_timers;
};
