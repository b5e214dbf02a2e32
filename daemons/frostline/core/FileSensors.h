#pragma once
// The sensors that read a kernel file or device node on a timer of their own and publish
// their latest reading into the store whenever they are polled.

#include "core/cSensor.h"

#include <QMutex>
#include <QString>
#include <QTimer>
#include <QVector>

#include <optional>

class iDatabase;

// What the five file sensors share: the store, the source (a station path) and the timer,
// started at construction.
class cFileSensor : public cSensor
{
public:
    cFileSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                const char* stationPath, int periodMs, QObject* parent);

    // One read of the source, as the timer does it.
    virtual void readSource() = 0;

    const QString& sourcePath() const { return m_path; }
    int periodMs() const { return m_timer.interval(); }

protected:
    // The integer in thousandths as a reading: the first line up to a NUL, white space
    // ignored, text that is no integer 0. Nothing when the source cannot be opened; *integer
    // says whether the text was one.
    std::optional<double> readThousandths(bool* integer = nullptr) const;
    iDatabase& store() const { return m_store; }

private:
    iDatabase& m_store;
    QString m_path;
    QTimer m_timer;
};

// The communication CPU: the mean of its last ten readings.
class cCPUTemperatureSensor : public cFileSensor
{
public:
    cCPUTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                          QObject* parent = nullptr);
    // The mean (NaN before the first reading), also written to the store.
    double getValue() override;
    void readSource() override;

private:
    QVector<double> m_samples;
    QMutex m_sampleMutex;
};

// A sensor that keeps its last reading and publishes it with one store setter.
class cLastReadingSensor : public cFileSensor
{
public:
    using Publish = void (iDatabase::*)(double);
    cLastReadingSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                       const char* stationPath, Publish publish, QObject* parent);
    double getValue() override;
    void readSource() override;

private:
    Publish m_publish;
    double m_lastValue = 0.0;
};

class cDevHumiditySensor : public cLastReadingSensor
{
public:
    cDevHumiditySensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                       QObject* parent = nullptr);
};

class cDevTemperatureSensor : public cLastReadingSensor
{
public:
    cDevTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                          QObject* parent = nullptr);
};

class cEMMCTemperatureSensor : public cLastReadingSensor
{
public:
    cEMMCTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                           QObject* parent = nullptr);
};

// The HMI board: read once at construction; a missing file is error id 6 and any failed read
// falls back to 25 degrees.
class cHmiBoardTemperatureSensor : public cFileSensor
{
public:
    cHmiBoardTemperatureSensor(Source source, ErrorHandler::eErrorId errorId, QString name, iDatabase& store,
                               QObject* parent = nullptr);
    double getValue() override;
    void readSource() override;

private:
    bool m_fileMissing = false;
    double m_lastValue = 0.0;
};
