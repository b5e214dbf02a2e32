#include "spine/cCoordinatedChargingUseCase.h"

#include "coordinatedcharging_adaptor.h"
#include "jsonkeys/jsonkeys_Brannock.h"
#include "spine/CSimCoordChargUseCase.h"
#include "spine/cFeatureIncentiveTable.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace zez_datagram;
namespace Power = jsonkeys_Brannock::json_PowerTable;

cCoordinatedChargingUseCase::cCoordinatedChargingUseCase(QDBusConnection& connection, IEEBusDataProvider& provider,
                                                         CSimCoordChargUseCase& simulation, QObject* parent)
    : QObject(parent), m_connection(connection), m_provider(provider), m_simulation(simulation)
{
}

cCoordinatedChargingUseCase::~cCoordinatedChargingUseCase()
{
    delete m_adaptor;
}

void cCoordinatedChargingUseCase::Init()
{
    if (m_adaptor)
        return;
    m_adaptor = new cHemsManagerCoordinatedChargingInterface(this);
    if (m_connection.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return;
    qWarning() << "[CoordCharg UseCase] Could not register Coordinated Charging on DBus";
    delete m_adaptor;
    m_adaptor = nullptr;
}

void cCoordinatedChargingUseCase::onDatabaseDataUpdated(int updateId)
{
    switch (updateId) {
    case eDataUpdateId::AcPowerMaxWritable:
        qInfo() << "[CoordCharg UseCase] trigger AcMaxPower Update";
        emit sigPowerTableUpdate(json_tariffPowerValues());
        break;
    case eDataUpdateId::IncentiveTableData:
        qInfo() << "[CoordCharg UseCase] trigger TariffTable Update";
        emit sigTariffTableUpdate(json_tariffPriceTable());
        break;
    case eDataUpdateId::CoordinatedChargingAvailable: {
        const bool available = m_provider.GetCoordinatedChargingAvailable();
        qInfo().noquote() << "[CoordCharg UseCase] << Coordinated Charging Availability Changed "
                          << (available ? "true" : "false");
        emit sigCoordinatedChargingAvailabilityChanged(available);
        break;
    }
    default:
        break;
    }
}

bool cCoordinatedChargingUseCase::coordinatedChargingAvailable() const
{
    return m_provider.GetCoordinatedChargingAvailable();
}

QString cCoordinatedChargingUseCase::json_tariffPowerValues() const
{
    TimeSeriesData series;
    m_provider.GetAcPowerMaxWritable(series);
    return powerTableToJsonString(series);
}

QString cCoordinatedChargingUseCase::json_tariffPriceTable() const
{
    QString text;
    m_provider.GetIncentiveTableData(text);
    return text;
}

QString cCoordinatedChargingUseCase::powerTableToJsonString(const TimeSeriesData& series) const
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray table;
    qint64 start = 0;

    if (series.isTimePeriodSet() && series.getTimePeriod().isStartTimeSet()) {
        const std::string& text = series.getTimePeriod().getStartTime();
        const QDateTime at = ZezDuration::isValidText(text)
                                 ? QDateTime()
                                 : QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
        if (at.isValid()) {
            start = now.secsTo(at);
            if (start < 0) {
                qWarning() << "[CoordCharg UseCase] Got negative start time - reset to 0";
                start = 0;
            }
            table.append(QJsonObject{{QStringLiteral("startTime"), start}});
        }
    }

    const int maxSlots = m_provider.GetSlotCountMax();
    int written = 0;
    for (const TimeSeriesSlot& slot : series.getTimeSeriesSlot()) {
        if (written >= maxSlots) {
            qWarning() << "[CoordCharg UseCase] Too many slots skipping the rest - maxSlots: " << maxSlots;
            break;
        }
        if (!slot.isTimeSeriesSlotIdSet())
            continue;
        if (!slot.isDurationSet()) {
            qCritical() << "[CoordCharg UseCase] duration not set - not a valid slot";
            break;
        }
        const qint64 duration = cFeatureIncentiveTable::durationSeconds(slot.getDuration(), now);
        qWarning() << "[CoordCharg UseCase] Start Time of this Slot:" << start << " Duration: " << duration;
        QJsonObject entry{{Power::jsonkey_slotID, qint64(slot.getTimeSeriesSlotId())},
                          {Power::jsonkey_duration, duration},
                          {Power::jsonkey_startTime, start}};
        start += duration;
        if (slot.isValueSet())
            entry.insert(Power::jsonkey_Value, ZezScaledNumber(slot.getValue()).toDouble());
        if (slot.isMinValueSet())
            entry.insert(Power::jsonkey_Min, ZezScaledNumber(slot.getMinValue()).toDouble());
        if (!slot.isMaxValueSet()) {
            qCritical() << "[CoordCharg UseCase] max value not set - not a valid request!";
            break;
        }
        entry.insert(Power::jsonkey_Max, ZezScaledNumber(slot.getMaxValue()).toDouble());
        table.append(entry);
        ++written;
    }

    if (table.isEmpty()) {
        qCritical() << "[CoordCharg UseCase] Could not convert power Table to JSON";
        return QString();
    }
    return QString::fromLatin1(QJsonDocument(table).toJson(QJsonDocument::Indented).constData());
}

void cCoordinatedChargingUseCase::triggerSimChargeParameterRequest()
{
    qWarning() << "[CoordCharg UseCase] trgger fake energy demand";
    m_simulation.triggerFakeEnergyDemandNegotiation();
}

void cCoordinatedChargingUseCase::triggerSimPowerDeliveryRequest()
{
    qWarning() << "[CoordCharg UseCase] triggerSimPowerDeliveryRequest";
    m_simulation.triggerFakePowerDeliveryRequest();
}

void cCoordinatedChargingUseCase::triggerSimBillData(double selfProducedPercent, double gridProducedPercent,
                                                     double cost)
{
    m_simulation.writeFakeBill(selfProducedPercent, gridProducedPercent, cost);
}

void cCoordinatedChargingUseCase::triggerSimPeriodicBillUpdate()
{
    m_simulation.triggerPeriodicBillUpdate();
}

void cCoordinatedChargingUseCase::powerDeliveryRequest(const QString&)
{
    // Accepted and ignored: the SECC daemon's plan reaches the provider through its reader.
}
