#include "spine/cLoadControlEVSE.h"

#include <QDateTime>
#include <QDebug>

#include <cmath>
#include <limits>
#include <optional>

using namespace zez_datagram;

namespace {
// Milliseconds from now to the end time: a duration counts from now, a date-time is absolute.
// Nothing for a text that is neither, a negative duration, or one too long to count: taken
// as no end, each would make a limit that never expires.
std::optional<qint64> remainingMs(const std::string& endTime)
{
    ZezDuration duration;
    if (duration.parse(endTime)) {
        const int64_t ms = duration.toMilliseconds();
        if (duration.isNegative() || ms == std::numeric_limits<int64_t>::max())
            return std::nullopt;
        return ms;
    }
    const QDateTime end = QDateTime::fromString(QString::fromStdString(endTime), Qt::ISODateWithMs);
    if (!end.isValid())
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().msecsTo(end.toUTC());
}
} // namespace

cLoadControlEVSE::cLoadControlEVSE(IEEBusDataProvider& provider, QObject* parent)
    : cLoadControlBase(provider, parent)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVSEFeatures::LoadControl, true, FeatureType::LoadControl,
                                                QStringLiteral("Load Control EVSE"));
    d.setSupportedFunction(functions(true));
    setFeatureDescription(d);
}

Cmd cLoadControlEVSE::createLimitDescriptionDataResponse() const
{
    LoadControlLimitDescriptionData description;
    description.setLimitId(kLimitId);
    description.setLimitCategory(LoadControlCategory(LoadControlCategory::obligation));
    description.setScopeType(ScopeType(ScopeType::activePowerLimit));
    description.setUnit(UnitOfMeasurement(UnitOfMeasurement::W));
    description.setMeasurementId(eAcPowerTotal);
    description.setLimitDirection(EnergyDirection(EnergyDirection::consume));
    description.setLimitType(LoadControlLimitType(LoadControlLimitType::signDependentAbsValueLimit));
    LoadControlLimitDescriptionListData list;
    list.setLoadControlLimitDescriptionData({description});
    return Cmd(list);
}

Cmd cLoadControlEVSE::createLimitListDataResponse() const
{
    const EEBus::Data::ActiveStateValue value = m_provider.GetActivePowerConsumptionLimitWatt();
    LoadControlLimitData limit;
    limit.setLimitId(kLimitId);
    limit.setIsLimitChangeable(true);
    limit.setIsLimitActive(value.active);
    ScaledNumber number;
    // Whole watts toward zero; a value beyond 64 bits (never stored by a write) reads as 0.
    const double watts = std::trunc(value.value);
    number.setNumber(std::fabs(watts) < 9.2e18 ? int64_t(watts) : 0);
    number.setScale(0);
    limit.setValue(number);
    LoadControlLimitListData list;
    list.setLoadControlLimitData({limit});
    return Cmd(list);
}

bool cLoadControlEVSE::SetExpiryDate(const LoadControlLimitData& data, EEBus::Data::ActiveStateValue& value)
{
    value.setExpiryTime(-1);
    if (!data.isTimePeriodSet() || !data.getTimePeriod().isEndTimeSet())
        return true;
    const std::string& endTime = data.getTimePeriod().getEndTime();
    const std::optional<qint64> ms = remainingMs(endTime);
    if (!ms) {
        qWarning() << "[cLoadControlEVSE] End time refused:" << QString::fromStdString(endTime);
        return false;
    }
    if (*ms <= 0) {
        qInfo("[cLoadControlEVSE] Could not convert to ms");
        return true;
    }
    qInfo().noquote() << "[cLoadControlEVSE] Limit will expire in " << *ms << " ms";
    value.setExpiryTime(*ms);
    return true;
}

bool cLoadControlEVSE::SetValue(EEBus::Data::ActiveStateValue& value, const LoadControlLimitData& data)
{
    // An empty value is no 0 W: it is refused whether the limit is active or not.
    if (data.isValueSet() && !data.getValue().isNumberSet()) {
        qWarning("[LoadControl Feature] Received power consumption limit with an empty value");
        value.active = false;
        return false;
    }
    if (!value.active) {
        qInfo("[LoadControl Feature] Power Consumption Limit not active");
        return true;
    }
    if (!data.isValueSet()) {
        qWarning("[LoadControl Feature] Received active power consumtion limit without value");
        value.active = false;
        return false;
    }
    value = data.getValue();
    return std::isfinite(value.value) && value.value >= 0;
}

bool cLoadControlEVSE::handleLoadControlWrite(const zez_spine::DatagramRecord& record)
{
    const auto written = writtenLimits(record);
    if (!written)
        return false;
    const std::vector<LoadControlLimitData>& entries = written->getLoadControlLimitData();
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);

    bool result = false;
    for (const LoadControlLimitData& entry : entries) {
        if (!entry.isLimitIdSet() || !entry.isValueSet() || entry.getLimitId() != kLimitId)
            continue;
        EEBus::Data::ActiveStateValue value;
        value.value = 0;
        value.active = entry.isIsLimitActiveSet() && entry.getIsLimitActive();
        // A malformed end refuses the whole limit: the one in force stays.
        result = SetExpiryDate(entry, value) && SetValue(value, entry);
        if (result)
            m_provider.SetActivePowerConsumptionLimitWatt(value);
        qInfo().noquote() << "[LPC] New limit " << (entry.isIsLimitActiveSet() && entry.getIsLimitActive() ? "true" : "false")
                          << entry.getValue().getNumber();
        break;
    }
    m_provider.SetLoadControlLimits(limits);
    return result;
}


void cLoadControlEVSE::onConnectionClosed(QString)
{
    for (const BindingManagementEntryData& binding : getBindings())
        qInfo() << "[cLoadControlEVSE] Binding active after connection close: "
                << QString::fromStdString(binding.getClientAddress().getDevice());
}
