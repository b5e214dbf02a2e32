#pragma once
// Small doubles of the engine's interfaces and a recorder of the store's update ids.

#include "core/cActor.h"
#include "core/cDatabase.h"
#include "core/cParameter.h"
#include "core/cSensor.h"

#include <QList>
#include <QString>

#include <limits>
#include <vector>

namespace frostlinetest {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A sensor with a settable value that records what the actors tell it.
class FakeSensor : public iSensor
{
public:
    explicit FakeSensor(QString name, double value = 0.0, std::vector<QString>* readOrder = nullptr)
        : m_name(std::move(name)), value(value), m_readOrder(readOrder)
    {
    }
    double getValue() override
    {
        if (m_readOrder)
            m_readOrder->push_back(m_name);
        return value;
    }
    void setError(bool active) override { errors.push_back(active); }
    QString getName() override { return m_name; }

private:
    QString m_name;

public:
    double value;
    std::vector<bool> errors;

private:
    std::vector<QString>* m_readOrder;
};

struct FakeParameter : iParameter
{
    FakeParameter(double threshold, double factor, unsigned interval = 1)
        : threshold(threshold), factor(factor), interval(interval)
    {
    }
    double getDeratingFactor() override { return factor; }
    double getThresholdTemperature() override { return threshold; }
    unsigned int getSamplingInterval() override { return interval; }

    double threshold;
    double factor;
    unsigned interval;
};

// The update ids the store emits, in order, through a direct connection.
class UpdateRecorder
{
public:
    explicit UpdateRecorder(cDatabase& store)
    {
        m_connection = QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store,
                                        [this](int id) { ids.push_back(id); }, Qt::DirectConnection);
    }
    ~UpdateRecorder() { QObject::disconnect(m_connection); }
    std::vector<int> ids;

private:
    QMetaObject::Connection m_connection;
};

} // namespace frostlinetest
