#include "limits/core/cTableSourceHandler.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "libCommon/ITimeProvider.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tariff {

namespace {

constexpr double kSecondsPerHour = 3600.0;

} // namespace

cTableSourceHandler::cTableSourceHandler(iDatabase& database, QObject* parent) : QObject(parent), m_database(database)
{
    qInfo("[cTableSourceHandler] Ctr");
    m_priceChangeTimer = V2G::TimerFactory::instance()->createTimer(QStringLiteral("TariffPriceChangeTimer"), this);
    m_priceChangeTimer->setSingleShot(true);
    connect(m_priceChangeTimer, &libCommon::ITimer::timeout, this, &cTableSourceHandler::updateCost);
}

cTableSourceHandler::~cTableSourceHandler() = default;

bool cTableSourceHandler::init(const libCommon::ITimeProvider* timeProvider)
{
    qInfo("[cTableSourceHandler] Init Table Source Handler");
    m_sources.clear();
    auto hems = std::make_shared<sources::cHEMSTariffSource>(m_database);
    auto web = std::make_shared<sources::cMBBTariffSource>(m_database);
    for (const std::shared_ptr<sources::iTariffSource>& source :
         {std::shared_ptr<sources::iTariffSource>(hems), std::shared_ptr<sources::iTariffSource>(web)}) {
        source->setTimeProvider(timeProvider);
        m_sources.push_back(source);
    }
    m_clock = timeProvider;
    checkSession();
    return true;
}

void cTableSourceHandler::onDatabaseUpdate(int dataUpdateId)
{
    const bool tableChange = dataUpdateId == iDatabase::UPID_HEMSTariffTable
                             || dataUpdateId == iDatabase::UPID_HEMSCoordinatedChargingAvailable
                             || dataUpdateId == iDatabase::UPID_RawWebTariffTable;
    // A new table closes the running interval at the price it had.
    if (tableChange)
        updateCost();
    for (const auto& source : m_sources)
        source->handleDatabaseUpdate(dataUpdateId);
    if (tableChange)
        updateCost();
    if (dataUpdateId == iDatabase::UPID_ICanActualCurrents)
        updateCost();
    else if (dataUpdateId == iDatabase::UPID_ChargeState)
        checkSession();
}

void cTableSourceHandler::checkSession()
{
    const int state = m_database.getChargeState();
    if (state == 0) {
        m_sessionActive = false;
        m_priceChangeTimer->stop();
    } else if (m_lastChargeState == 0) {
        m_lastPowerKw = 0.0;
        m_lastPrice = cPrice::zero();
        m_lastTime = 0;
        m_cost = cPrice::invalid();
        m_accumulatedCost = cPrice::invalid();
        m_currency.clear();
        m_sessionActive = true;
    }
    m_lastChargeState = state;
}

double cTableSourceHandler::totalPower() const
{
    const IcanEnergy actual = m_database.getICanActualCurrents();
    return actual.L1.power + actual.L2.power + actual.L3.power;
}

void cTableSourceHandler::updateCost()
{
    if (!m_sessionActive)
        return;
    const double power = totalPower();
    const FoundPrice found = findCurrentPrice(power);
    qint64 now = 0;
    if (m_clock != nullptr)
        now = m_clock->getCurrentTimeSecs();
    else
        qWarning("[cTableSourceHandler] No time provider available!");

    cPrice increment = cPrice::zero();
    if (m_lastTime > 0) {
        const qint64 diff = now - m_lastTime;
        if (diff < 0) {
            qWarning("[cTableSourceHandler] Time Diff Smaller than 0 - no cost available!");
        } else {
            increment = m_lastPrice * m_lastPowerKw * (double(diff) / kSecondsPerHour);
            if (increment.isNegative())
                increment = cPrice::zero();
        }
    }
    m_lastPrice = found.price;
    m_lastTime = now;
    m_lastPowerKw = power / 1000.0;
    if (found.price == cPrice::zero() || m_accumulatedCost.isValid())
        m_accumulatedCost += increment;
    else
        m_accumulatedCost = increment;

    if (m_database.getHEMSBillingAvailable()) {
        m_cost = readHemsBill();
        m_costSource = CostFromBill;
    } else {
        m_cost = m_accumulatedCost;
        m_currency = found.currency;
        m_costSource = CostFromTariff;
    }
    armPriceChange(found, now);
}

void cTableSourceHandler::armPriceChange(const FoundPrice& found, qint64 now)
{
    m_priceChangeTimer->stop();
    if (!found.nextChange || now <= 0)
        return;
    const qint64 ms = std::max<qint64>(1, (*found.nextChange - now) * 1000);
    m_priceChangeTimer->setInterval(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    m_priceChangeTimer->start();
}

cTableSourceHandler::FoundPrice cTableSourceHandler::findCurrentPrice(double power) const
{
    FoundPrice found;
    for (const auto& source : m_sources) {
        if (!source->isValid())
            continue;
        // A discharging (negative) power wraps as the unsigned number the sources take.
        const auto watts = static_cast<unsigned>(static_cast<long long>(std::trunc(power)));
        const cPrice price = source->getCurrentPrice(watts);
        if (price.isNegative()) {
            qInfo("[cTableSourceHandler] Could not get a valid price");
            return FoundPrice();
        }
        found.price = price;
        found.source = source->getName();
        found.currency = source->getCurrency();
        if (m_clock != nullptr)
            found.nextChange = source->nextStartAfter(m_clock->getCurrentTimeSecs());
        qInfo().noquote() << "[cTableSourceHandler] Got price from Source " << found.source << price;
        return found;
    }
    return found;
}

cPrice cTableSourceHandler::readHemsBill()
{
    bool isObject = false;
    const cPrice cost = costFromHemsBill(m_database.getHemsBill(), isObject);
    if (isObject)
        m_currency.clear();
    return cost;
}

QString cTableSourceHandler::getCostJson()
{
    const FoundPrice found = findCurrentPrice(totalPower());
    QJsonObject out;
    if (m_cost.isValid()) {
        qInfo("[cTableSourceHandler] Cost is valid - including it in JSON");
        out[QStringLiteral("Cost")] = m_cost.get(true);
    }
    out[QStringLiteral("Price")] = found.price.get(false);
    out[QStringLiteral("PriceSource")] = found.source;
    out[QStringLiteral("CostSource")] = m_costSource;
    if (!m_currency.isEmpty())
        out[QStringLiteral("Currency")] = m_currency;
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

} // namespace tariff
