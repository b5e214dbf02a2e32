#include "spine/CSimCoordChargUseCase.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

using namespace zez_datagram;

namespace {
ScaledNumber simWhole(int value)
{
    return ZezScaledNumber(value, 0).toScaledNumber();
}
} // namespace

CSimCoordChargUseCase::CSimCoordChargUseCase(IEEBusDataProvider& provider, QObject* parent,
                                             std::shared_ptr<ILpcClock> clock)
    : QObject(parent), m_provider(provider),
      m_clock(clock ? std::move(clock) : std::make_shared<CSteadyLpcClock>()), m_billTimer(m_clock->makeTimer()),
      m_tariffPause(m_clock->makeTimer())
{
    std::srand(unsigned(QTime::currentTime().msec()));
    m_billTimer->setInterval(kBillIntervalMs);
    connect(m_billTimer.get(), &libCommon::ITimer::timeout, this, &CSimCoordChargUseCase::onBillUpdateTimer,
            Qt::QueuedConnection);
    // The tariff stays read-only for the pause while the loop keeps serving.
    m_tariffPause->setSingleShot(true);
    m_tariffPause->setInterval(kTariffPauseMs);
    connect(m_tariffPause.get(), &libCommon::ITimer::timeout, this, &CSimCoordChargUseCase::onTariffPauseOver);
}

CSimCoordChargUseCase::~CSimCoordChargUseCase() = default;

void CSimCoordChargUseCase::createFakeTimeSlot(TimeSeriesSlot& slot, uint32_t slotId, int durationMinutes, int a,
                                               int b, int value)
{
    const int minimum = qMin(a, b);
    const int maximum = qMax(a, b);
    slot.setTimeSeriesSlotId(slotId);
    slot.setDuration(ZezDuration(uint64_t(durationMinutes) * 60, 0, false));
    slot.setMinValue(simWhole(minimum));
    slot.setMaxValue(simWhole(maximum));
    slot.setValue(simWhole(qBound(minimum, value, maximum)));
}

void CSimCoordChargUseCase::triggerFakeEnergyDemandNegotiation()
{
    qWarning() << "trgger fake energy demand 2";
    TimeSeriesData series;
    series.setTimeSeriesId(3);
    TimePeriod period;
    period.setStartTime(ZezDuration(0, 0, false).toString());
    series.setTimePeriod(period);

    int demand = kDemandLowerBound + std::rand() % (kDemandUpperBound - kDemandLowerBound);
    if (demand == m_lastDemand)
        ++demand;
    m_lastDemand = demand;
    TimeSeriesSlot slot;
    createFakeTimeSlot(slot, 1, 9 * 60, kDemandLowerBound, kDemandUpperBound, demand);
    series.setTimeSeriesSlot({slot});

    qWarning() << "[SimCoordChargUseCase] Trigger fake energy single demand";
    m_provider.SetAcEnergySingleDemandData(series);
    m_provider.SetIncentiveTableWriteable(true);
    m_provider.SetIncentiveTableUpdateRequiredFlag(true);
}

void CSimCoordChargUseCase::triggerFakePowerDeliveryRequest()
{
    if (m_lastDemand < 1) {
        qCritical() << "[SimCoordChargUseCase] Ignore trigger to send fake powerDeliveryRequest because of missing "
                       "energy demand negotiation. Do a triggerFakeEnergyDemandNegotiation!";
        return;
    }
    const int n = std::rand() % 10 + 1;
    TimeSeriesData series;
    series.setTimeSeriesId(2);
    TimePeriod period;
    period.setStartTime(QDateTime::currentDateTime().toString(Qt::ISODate).toStdString());
    period.setEndTime(ZezDuration(uint64_t(n) * 3600, 0, false).toString());
    series.setTimePeriod(period);

    int perSlot = m_lastDemand / n + 1;
    std::vector<TimeSeriesSlot> slotList;
    for (int i = 1; i <= n; ++i) {
        const int maxCandidate = kDemandUpperBound / 5 + std::rand() % (kDemandUpperBound / 5);
        int minCandidate;
        if (perSlot <= kDemandLowerBound) {
            perSlot = kDemandLowerBound;
            minCandidate = kDemandLowerBound;
        } else {
            minCandidate = kDemandLowerBound + std::rand() % (perSlot - kDemandLowerBound);
        }
        TimeSeriesSlot slot;
        createFakeTimeSlot(slot, uint32_t(i), 60, minCandidate, maxCandidate, perSlot);
        slotList.push_back(slot);
    }
    series.setTimeSeriesSlot(slotList);

    m_provider.SetAcMaxPowerPlan(QString::asprintf("sim_ac_powerplan_%d", std::rand()), series);
    m_provider.SetIncentiveTableWriteable(false);
    m_pauseStartMs = m_clock->nowMs();
    m_tariffPause->setInterval(kTariffPauseMs);
    m_tariffPause->start();
}

void CSimCoordChargUseCase::onTariffPauseOver()
{
    // Coarse timers may fire up to 5 % early; the pause lasts the full time.
    const qint64 left = kTariffPauseMs - (m_clock->nowMs() - m_pauseStartMs);
    if (left > 0) {
        m_tariffPause->setInterval(int(left));
        m_tariffPause->start();
        return;
    }
    m_provider.SetIncentiveTableWriteable(true);
}

void CSimCoordChargUseCase::triggerPeriodicBillUpdate()
{
    namespace hems = jsonkeys_HEMS_Mgr::json_connectedDeviceInfo;
    qWarning() << "[CSimCoordChargUseCase] Start periodic Bill Update";
    m_reader.initialize();
    const QJsonObject device{{hems::jsonkey_ID, QStringLiteral("EINHEMS")},
                             {hems::jsonkey_SKI, QStringLiteral("DEADBEEF123")}};
    m_provider.SetCurrentConnectedHEMS(QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact)));
    m_billTimer->start();
    m_provider.SetBillingHemsSupport(true);
}

void CSimCoordChargUseCase::writeFakeBill(double selfProducedPercent, double gridProducedPercent, double cost)
{
    namespace bill = jsonkeys_HEMS_Mgr::json_BillListData;
    m_provider.SetBillingHemsSupport(true);
    m_provider.SetSelfProducedEnergyPercentage(selfProducedPercent);
    m_provider.SetGridElectricPercentage(gridProducedPercent);
    m_provider.SetBillListData(QJsonObject{{bill::jsonkey_Cost, cost},
                                           {bill::jsonkey_Currency, QStringLiteral("€")},
                                           {bill::jsonkey_Value, 23}});
}

void CSimCoordChargUseCase::onBillUpdateTimer()
{
    const BillDataReading reading = m_reader.getNextBillDataReading();
    writeFakeBill(reading.getSelfProducedEnergy(), reading.getGridProducedEnergy(), reading.getCost());
    m_provider.IncrementBillDataChangedId();
    qWarning() << "[CSimCoordChargUseCase] New Bill Data " << reading.getGridProducedEnergy()
               << reading.getSelfProducedEnergy() << reading.getCost() << m_provider.GetBillDataChangedId();
}
