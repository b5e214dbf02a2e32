#pragma once
// The stand-in meter measures what the vehicle takes: every second it asks the power-board
// simulator ("station.sim.PowerBoard") for the energy drawn so far and adds what is new to
// its import register, stamped with the current time. Signed readings sign that register.

#include <QDateTime>
#include <QDBusConnection>
#include <QJsonArray>
#include <QObject>
#include <QTimer>

#include <optional>

namespace standin {

class ServedInterface;

class MeterFeed : public QObject
{
public:
    MeterFeed(ServedInterface& emm, const QDBusConnection& bus, QObject* parent = nullptr);
    void start(int intervalMs = 1000);

    // The "energyImported" readings with addWh added to the first one's sample and every
    // one stamped at now.
    static QJsonArray advanced(const QJsonArray& imported, double addWh, const QDateTime& now, qint64 monotonicSeconds);

private:
    void poll();
    void onBoardEnergy(double boardWh);

    ServedInterface& m_emm;
    QDBusConnection m_bus;
    QTimer m_timer;
    std::optional<double> m_lastBoardWh;
    bool m_stamped = false;
    qint64 m_stampedAt = 0; // monotonic seconds of the last published reading
};

} // namespace standin
