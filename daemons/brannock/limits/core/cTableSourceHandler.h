#pragma once
// The price in force for the present charging power and the cost of the running session,
// integrated from the price (or taken from the energy manager's bill), as a small JSON summary.
// Lives in the main thread.

#include "limits/core/TariffPrice.h"
#include "limits/core/TariffSources.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class iDatabase;

namespace libCommon {
class ITimer;
class ITimeProvider;
} // namespace libCommon

class iTariffHandler
{
public:
    virtual ~iTariffHandler() = default;
    virtual QString getCostJson() = 0;
    virtual tariff::cPrice getCost() = 0;
};

namespace tariff {

class cTableSourceHandler : public QObject, public iTariffHandler
{
    Q_OBJECT
public:
    enum eCostSource { CostFromBill = 1, CostFromTariff = 2, NoCost = 3 };

    explicit cTableSourceHandler(iDatabase& database, QObject* parent = nullptr);
    ~cTableSourceHandler() override;

    bool init(const libCommon::ITimeProvider* timeProvider);
    QString getCostJson() override;
    cPrice getCost() override { return m_cost; }

    const std::vector<std::shared_ptr<sources::iTariffSource>>& sources() const { return m_sources; }
    // For tests: fires at the next price change of the source in use.
    libCommon::ITimer& priceChangeTimer() const { return *m_priceChangeTimer; }

public slots:
    void onDatabaseUpdate(int dataUpdateId);

private:
    struct FoundPrice
    {
        cPrice price = cPrice::zero();
        QString source;
        QString currency;
        std::optional<qint64> nextChange;
    };
    void checkSession();
    void updateCost();
    double totalPower() const;
    FoundPrice findCurrentPrice(double power) const;
    cPrice readHemsBill();
    void armPriceChange(const FoundPrice& found, qint64 now);

    iDatabase& m_database;
    std::vector<std::shared_ptr<sources::iTariffSource>> m_sources;
    double m_lastPowerKw = 0.0;
    cPrice m_lastPrice = cPrice::zero();
    qint64 m_lastTime = 0;
    int m_lastChargeState = 0;
    cPrice m_cost;
    QString m_currency;
    cPrice m_accumulatedCost;
    bool m_sessionActive = false;
    const libCommon::ITimeProvider* m_clock = nullptr;
    int m_costSource = NoCost;
    libCommon::ITimer* m_priceChangeTimer = nullptr;
};

} // namespace tariff
