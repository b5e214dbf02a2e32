/*
 * Turns the JSON kept in the value store into the compact texts that the D-Bus properties and
 * change signals carry. The session, the curve and the totals are copied key by key into typed
 * records, and the history array is passed on as it is. The slots for the session and the totals
 * build the same text as the property read, keep a copy under the mutex and emit it. The store
 * must therefore hold the new values before such a slot is called, as ChargeStatisticHistory does.
 */
#include "CDBusApplication.h"

#include "store/iDatabase.h"

#include "jsonkeys.h"
#include "types/saltmarsh/CPowerCurve.h"
#include "types/saltmarsh/ChargingStatistics.h"
#include "station/runtime.h"

#include <QJsonDocument>

namespace {

namespace keys = jsonkeys_WebServer::jsonkeys_chargingHistory;

QString compact(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

CDBusApplication::CDBusApplication(iDatabase* store, QObject* parent) : QObject(parent), m_store(store) {}

QString CDBusApplication::chargingHistory() const
{
    return QString::fromUtf8(QJsonDocument(m_store->getChargingHistory()).toJson(QJsonDocument::Compact));
}

QString CDBusApplication::chargingSession() const
{
    const QJsonObject s = m_store->getChargingSession();
    Saltmarsh::Data::CLastChargingSession record;
    record.startDateTime = s.value(keys::startTime).toString();
    record.energyConsumption = s.value(keys::enerygsum).toDouble();
    record.chargingRate = s.value(keys::chargingRate).toDouble();
    record.authorizationCause = s.value(keys::authCause).toString();
    record.vehicleUri = s.value(keys::vehicleUri).toString();
    // toInt() gives 0 for an absent key and also for a number that is not whole: 80.5 would read
    // as 0, so the store has to hold integers here.
    record.latestSOC = s.value(keys::soc).toInt();
    record.targetSOC = s.value(keys::endSOC).toInt();
    record.remainingTime = s.value(keys::remainingChargingTime).toString();
    record.estimatedFinishingTime = s.value(keys::endOfChargeTime).toString();
    record.brand = s.value(keys::brand).toString();
    record.model = s.value(keys::model).toString();
    record.name = s.value(keys::vehicleName).toString();
    record.range = s.value(keys::totalRange).toInt();
    // ChargeStatisticHistory stores null when the session has no valid cost. The record's cost is
    // set only from a number with a text unit, so a null or half-filled cost leaves the record's
    // own defaults.
    const QJsonValue cost = s.value(keys::chargingCostKey);
    if (cost.isObject() && cost.toObject().value(keys::chargingCost::value).isDouble() &&
        cost.toObject().value(keys::chargingCost::unit).isString()) {
        record.chargingCost.value = cost.toObject().value(keys::chargingCost::value).toDouble();
        record.chargingCost.unit = cost.toObject().value(keys::chargingCost::unit).toString();
    }
    record.solarEnergyShare.inPercent = s.value(keys::solarEnergyShare).toInt();
    return compact(record);
}

QString CDBusApplication::chargingPowerCurve() const
{
    namespace curve = jsonkeys_WebServer::jsonkeys_powercurve;
    const QJsonObject stored = m_store->getPowerCurve();
    Saltmarsh::Curve::data::CPowerCurve record;
    record.sessionId = stored.value(curve::sessionId).toInt();
    record.startTime = stored.value(curve::startTime).toString();
    record.curvePoints = stored.value(curve::curvePoints).toArray();
    return compact(record);
}

QString CDBusApplication::cumulativeChargingDetails() const
{
    namespace totals = jsonkeys_WebServer::jsonkeys_cumulativeCharging;
    const QJsonObject stored = m_store->getCumulativeCharging();
    Saltmarsh::Data::CChargingLifetimeStatistics record;
    record.totalEnergy = stored.value(totals::energy).toDouble();
    record.totalChargingTime = stored.value(totals::time).toInt();
    QJsonObject text = record;
    // A lifetime energy not known yet (an external meter before its first reading) is left out:
    // a reader must not count from 0.
    if (!stored.isEmpty() && !stored.contains(totals::energy))
        text.remove(QLatin1String("totalEnergy"));
    return compact(text);
}

QString CDBusApplication::chargingSessionsHistoryFile() const
{
    // Must name the same file that CSVDataCollector writes. Only the path is handed out; whether
    // the file exists is not checked.
    return station::qpath(QStringLiteral("/media/statistic/csv")) + QStringLiteral("/") + QStringLiteral("history_v2.csv");
}

QString CDBusApplication::powerCurveText() const
{
    QMutexLocker lock(&m_mutex);
    return m_powerCurve;
}

QString CDBusApplication::sessionText() const
{
    QMutexLocker lock(&m_mutex);
    return m_session;
}

QString CDBusApplication::cumulativeText() const
{
    QMutexLocker lock(&m_mutex);
    return m_cumulative;
}

int CDBusApplication::chargeState() const
{
    QMutexLocker lock(&m_mutex);
    return m_chargeState;
}

// Keeps the text for powerCurveText() alone: chargingPowerCurve() goes on answering from the
// store, and no signal is emitted here.
void CDBusApplication::setChargingPowerCurve(const QString& chargingPowerCurve)
{
    QMutexLocker lock(&m_mutex);
    m_powerCurve = chargingPowerCurve;
}

void CDBusApplication::setChargingSession()
{
    // The store is read before the mutex is taken, so the lock covers just the assignment. The
    // signal follows after the unlock: a directly connected slot that calls sessionText() would
    // otherwise block on this non-recursive mutex.
    const QString text = chargingSession();
    {
        QMutexLocker lock(&m_mutex);
        m_session = text;
    }
    Q_EMIT chargingSessionChanged(text);
}

void CDBusApplication::setcumulativeChargingDetails()
{
    const QString text = cumulativeChargingDetails();
    {
        QMutexLocker lock(&m_mutex);
        m_cumulative = text;
    }
    Q_EMIT cumulativeChargingChanged(text);
}

void CDBusApplication::setchargeState(unsigned int state)
{
    {
        QMutexLocker lock(&m_mutex);
        // Comparing and storing under one lock lets two callers with the same state emit only
        // once. The member starts at 0, so a first state of 0 emits nothing.
        if (int(state) == m_chargeState)
            return;
        m_chargeState = int(state);
    }
    Q_EMIT chargeStateChanged(int(state));
}
