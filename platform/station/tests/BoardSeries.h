#pragma once

// The power board's record as the co-processor daemon serves it on the local run's bus, read
// by busctl and kept with the time of each read: a figure the station stamped at some moment
// is then held against what the board showed around that moment.

#include "stationtest/DaemonRunner.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>
#include <vector>

namespace stationtest {

// A property of the bus as busctl gives it in JSON ({"type":..,"data":..}): its data.
inline QJsonValue busProperty(const QString& address, const QString& service, const QString& path,
                              const QString& interface, const QString& property)
{
    DaemonRunner busctl(QStringLiteral("busctl"), {QStringLiteral("--address=") + address, QStringLiteral("--json=short"),
                                                   QStringLiteral("get-property"), service, path, interface, property});
    if (!busctl.start())
        return {};
    busctl.waitForExit(20000);
    return QJsonDocument::fromJson(busctl.output().toUtf8()).object().value(QStringLiteral("data"));
}

class BoardSeries
{
public:
    explicit BoardSeries(QString busAddress) : m_bus(std::move(busAddress)) {}

    // The record now ({"L1": {"Ampere", "Volts", "Power"}, ...}), kept with its read's time;
    // empty when the bus gave none.
    QJsonObject read()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QString text = busProperty(m_bus, QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"),
                                         QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("propjIcanEnergy"))
                                 .toString();
        const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
        if (!record.isEmpty())
            m_samples.push_back({before, QDateTime::currentDateTimeUtc(), record});
        return record;
    }
    // A read at most every intervalMs, for the poll of a wait: false, so that it waits on.
    bool readEvery(int intervalMs)
    {
        if (!m_sinceRead.isValid() || m_sinceRead.elapsed() >= intervalMs) {
            m_sinceRead.start();
            read();
        }
        return false;
    }
    void clear() { m_samples.clear(); }
    size_t size() const { return m_samples.size(); }

    // The board's value of the phase's key nearest to the value among the reads that overlap
    // the span from..to; none when no read does.
    std::optional<double> nearest(const QDateTime& from, const QDateTime& to, const QString& phase, const QString& key,
                                  double value) const
    {
        std::optional<double> best;
        for (const Sample& sample : m_samples) {
            if (sample.after < from || sample.before > to)
                continue;
            const double board = sample.record.value(phase).toObject().value(key).toDouble();
            if (!best || std::abs(board - value) < std::abs(*best - value))
                best = board;
        }
        return best;
    }
    // The value within 1 % (a decimal text's rounding aside) of what the board showed at some
    // moment of the span: a figure the station took then.
    bool agrees(const QDateTime& from, const QDateTime& to, const QString& phase, const QString& key, double value) const
    {
        const std::optional<double> board = nearest(from, to, phase, key, value);
        return board && std::abs(value - *board) <= std::abs(*board) * 0.01 + 0.005;
    }

private:
    struct Sample
    {
        QDateTime before;  // the read's start and end: the record was the board's in between
        QDateTime after;
        QJsonObject record;
    };
    QString m_bus;
    std::vector<Sample> m_samples;
    QElapsedTimer m_sinceRead;
};

} // namespace stationtest
