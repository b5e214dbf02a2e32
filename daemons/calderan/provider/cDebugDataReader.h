#pragma once
// Reader of the two simulation files: measured currents and powers, and bill readings. Both
// are read once at initialize and handed out in a loop; the mutex lets other threads ask.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include <array>

class currentMeasurementReading
{
public:
    currentMeasurementReading(double l1, double l2, double l3, double p1, double p2, double p3)
        : m_values{l1, l2, l3, p1, p2, p3}
    {
    }
    double l1() const { return m_values[0]; }
    double l2() const { return m_values[1]; }
    double l3() const { return m_values[2]; }
    double p1() const { return m_values[3]; }
    double p2() const { return m_values[4]; }
    double p3() const { return m_values[5]; }

private:
    std::array<double, 6> m_values;
};

class BillDataReading
{
public:
    BillDataReading(double grid, double self, double cost) : m_grid(grid), m_self(self), m_cost(cost) {}
    double getGridProducedEnergy() const { return m_grid; }
    double getSelfProducedEnergy() const { return m_self; }
    double getCost() const { return m_cost; }

private:
    double m_grid, m_self, m_cost;
};

class cDebugDataReader : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kCurrentDataFile = "/media/persistency/hemsCurrentData";
    static constexpr const char* kBillFile = "/media/persistency/billSim";

    explicit cDebugDataReader(QObject* parent = nullptr);
    ~cDebugDataReader() override;

    void initialize();
    currentMeasurementReading getNextReading();
    BillDataReading getNextBillDataReading();

    // The fields of one line, or none when the count is not `fields` (then warned about);
    // a field that is no number counts as 0.
    static bool parseLine(const QString& line, int fields, double* out);

private:
    void clear();

    QMutex m_mutex;
    QList<currentMeasurementReading*> m_readings;
    QList<BillDataReading*> m_bills;
    int m_readingCursor = 0;
    int m_billCursor = 0;
    QRandomGenerator m_random{42};
};
