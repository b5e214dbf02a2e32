#include "MeterFeed.h"

#include "ServedInterface.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

namespace {
const QString kImported = QStringLiteral("energyImported");
constexpr qint64 kRefreshSeconds = 1;
} // namespace

MeterFeed::MeterFeed(ServedInterface& emm, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_emm(emm), m_bus(bus)
{
    connect(&m_timer, &QTimer::timeout, this, &MeterFeed::poll);
}

void MeterFeed::start(int intervalMs)
{
    m_timer.start(intervalMs);
    poll();
}

QJsonArray MeterFeed::advanced(const QJsonArray& imported, double addWh, const QDateTime& now, qint64 monotonicSeconds)
{
    QJsonArray out;
    for (int i = 0; i < imported.size(); ++i) {
        QJsonObject reading = imported.at(i).toObject();
        if (i == 0)
            reading.insert(QStringLiteral("sample"), reading.value(QStringLiteral("sample")).toDouble() + addWh);
        reading.insert(QStringLiteral("timestamp"), now.toString(Qt::ISODateWithMs));
        reading.insert(QStringLiteral("monotonicTimestampBegin"), monotonicSeconds);
        reading.insert(QStringLiteral("monotonicTimestampEnd"), monotonicSeconds);
        out.append(reading);
    }
    return out;
}

void MeterFeed::poll()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("station.sim.PowerBoard"), QStringLiteral("/"), QStringLiteral("station.sim.PowerBoard"),
        QStringLiteral("Energy"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 900), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<double> reply = *finished;
        finished->deleteLater();
        if (reply.isValid())
            onBoardEnergy(reply.value());
        else if (!m_stamped)
            onBoardEnergy(m_lastBoardWh.value_or(0.0)); // no board yet: the time stamp still is today's
    });
}

void MeterFeed::onBoardEnergy(double boardWh)
{
    // The first reading and a board that started again give the base to count from.
    const double added = m_lastBoardWh && boardWh >= *m_lastBoardWh ? boardWh - *m_lastBoardWh : 0.0;
    m_lastBoardWh = boardWh;
    // An idle meter still publishes a fresh reading every second, as a meter's register does:
    // readers refuse a sample older than ten seconds, and a transaction's first meter value
    // carries the time of the reading it takes.
    const qint64 monotonic = QDeadlineTimer::current().deadline() / 1000;
    if (added <= 0.0 && m_stamped && monotonic - m_stampedAt < kRefreshSeconds)
        return;
    m_stamped = true;
    m_stampedAt = monotonic;
    const QJsonArray imported = QJsonDocument::fromJson(m_emm.value(kImported).toString().toUtf8()).array();
    const QJsonArray next = advanced(imported, added, QDateTime::currentDateTimeUtc(), monotonic);
    m_emm.setValue(kImported, QString::fromUtf8(QJsonDocument(next).toJson(QJsonDocument::Compact)), true, nullptr);
}

} // namespace standin
