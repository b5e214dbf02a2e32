/*
 * Loads simulated readings from two semicolon-separated files, or generates substitutes, and hands
 * them out in an endless loop. initialize fills both lists and resets their cursors; the two
 * getters each advance their own cursor. These three lock the same mutex, so a reload cannot
 * delete an entry while it is being copied.
 */
#include "provider/cDebugDataReader.h"

#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace {
constexpr int kDummyReadings = 120;
// Fills each field of the reading returned when a list is empty.
constexpr double kEmptyListValue = 32.0;
} // namespace

cDebugDataReader::cDebugDataReader(QObject* parent) : QObject(parent) {}

cDebugDataReader::~cDebugDataReader()
{
    // Runs without the lock, so no other thread may still be using the reader.
    clear();
}

// Takes no lock itself: initialize calls it with the mutex held, and locking a non-recursive
// QMutex again would deadlock.
void cDebugDataReader::clear()
{
    qDeleteAll(m_readings);
    m_readings.clear();
    qDeleteAll(m_bills);
    m_bills.clear();
}

bool cDebugDataReader::parseLine(const QString& line, int fields, double* out)
{
    // Empty parts count as fields: "1;;3" has three, the middle one read as 0, while "1;2;3;" has
    // four and is rejected when three are wanted.
    const QStringList parts = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (parts.size() != fields) {
        qWarning() << "Not enough arguments - skipping entry";
        return false;
    }
    for (int i = 0; i < fields; ++i)
        out[i] = parts[i].toDouble(); // 0 when it is no number
    return true;
}

void cDebugDataReader::initialize()
{
    QMutexLocker lock(&m_mutex);
    clear();

    QFile current(station::qpath(QString::fromLatin1(kCurrentDataFile)));
    if (current.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&current);
        while (!in.atEnd()) {
            double v[6];
            if (parseLine(in.readLine(), 6, v))
                m_readings.append(new currentMeasurementReading(v[0], v[1], v[2], v[3], v[4], v[5]));
        }
    } else {
        // Only a file that cannot be opened leads here; one without a usable line leaves the list
        // empty. Currents fall in 0 to 19, powers in 0 to 119.
        qWarning() << "Adding dummy data";
        for (int i = 0; i < kDummyReadings; ++i) {
            double v[6];
            for (int f = 0; f < 6; ++f)
                v[f] = double(m_random.generate() % (f < 3 ? 20u : 120u));
            m_readings.append(new currentMeasurementReading(v[0], v[1], v[2], v[3], v[4], v[5]));
        }
    }

    QFile bills(station::qpath(QString::fromLatin1(kBillFile)));
    if (bills.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&bills);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            qWarning() << line;
            double v[3];
            if (!parseLine(line, 3, v))
                continue;
            qWarning() << "Add " << v[0] << v[1] << v[2];
            m_bills.append(new BillDataReading(v[0], v[1], v[2]));
        }
    } else {
        qWarning() << "Adding dummy data";
        // Rows rise evenly from 20, 40, 1 to 2400, 4800, 120.
        for (int k = 1; k <= kDummyReadings; ++k)
            m_bills.append(new BillDataReading(20.0 * k, 40.0 * k, k));
    }

    m_readingCursor = 0;
    m_billCursor = 0;
}

currentMeasurementReading cDebugDataReader::getNextReading()
{
    QMutexLocker lock(&m_mutex);
    if (m_readings.isEmpty()) {
        qWarning() << "Nothing in list, returning default!";
        return currentMeasurementReading(kEmptyListValue, kEmptyListValue, kEmptyListValue, kEmptyListValue, kEmptyListValue,
                                         kEmptyListValue);
    }
    // Copied while locked, so the result stays valid after a reload.
    const currentMeasurementReading reading = *m_readings.at(m_readingCursor);
    // Wraps to the start: with 120 entries, 119 is followed by 0. The empty check above also keeps
    // the divisor from being 0.
    m_readingCursor = (m_readingCursor + 1) % m_readings.size();
    return reading;
}

BillDataReading cDebugDataReader::getNextBillDataReading()
{
    QMutexLocker lock(&m_mutex);
    if (m_bills.isEmpty()) {
        qWarning() << "Nothing in list, returning default!";
        return BillDataReading(kEmptyListValue, kEmptyListValue, kEmptyListValue);
    }
    const BillDataReading reading = *m_bills.at(m_billCursor);
    m_billCursor = (m_billCursor + 1) % m_bills.size();
    return reading;
}
