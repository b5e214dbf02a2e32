#include "spine/cLoadControl.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

using namespace zez_datagram;

namespace {
LoadControlLimitDescriptionData describeLimit(uint32_t measurementId, uint32_t limitId, int type, int category,
                                              UnitOfMeasurement::Value unit, int scope)
{
    LoadControlLimitDescriptionData d;
    d.setMeasurementId(measurementId);
    d.setLimitId(limitId);
    d.setLimitType(LoadControlLimitType(LoadControlLimitType::Value(type)));
    d.setLimitCategory(LoadControlCategory(LoadControlCategory::Value(category)));
    d.setUnit(UnitOfMeasurement(unit));
    d.setScopeType(ScopeType(ScopeType::Value(scope)));
    return d;
}

LoadControlLimitData limitData(uint32_t limitId, double value, bool active)
{
    LoadControlLimitData d;
    d.setLimitId(limitId);
    d.setIsLimitChangeable(true);
    d.setValue(ZezScaledNumber::fromDouble(value, 4).toScaledNumber());
    d.setIsLimitActive(active);
    return d;
}

// Equal within a relative tolerance of 1e-12.
bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}
} // namespace

cLoadControl::cLoadControl(IEEBusDataProvider& provider, QObject* parent) : cLoadControlBase(provider, parent)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVFeatures::LoadControl, true, FeatureType::LoadControl,
                                                QStringLiteral("Load Control"));
    d.setSupportedFunction(functions(false));
    setFeatureDescription(d);
}

Cmd cLoadControl::createLimitDescriptionDataResponse() const
{
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    std::vector<LoadControlLimitDescriptionData> descriptions;
    for (const cZezCurrentlimit& limit : limits)
        descriptions.push_back(describeLimit(limit.measurementId(), limit.limitId(), limit.getLimitType(),
                                             limit.getCategory(), UnitOfMeasurement::A, limit.getScopeType()));
    descriptions.push_back(describeLimit(kOscevLimitId, kOscevLimitId, LoadControlLimitType::maxValueLimit,
                                         LoadControlCategory::recommendation, UnitOfMeasurement::W,
                                         ScopeType::selfConsumption));
    LoadControlLimitDescriptionListData list;
    list.setLoadControlLimitDescriptionData(descriptions);
    return Cmd(list);
}

Cmd cLoadControl::createLimitListDataResponse() const
{
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    std::vector<LoadControlLimitData> entries;
    for (const cZezCurrentlimit& limit : limits)
        entries.push_back(limitData(limit.limitId(), limit.currentLimit(), limit.getIsLimitActive()));
    const EEBus::Data::ActiveStateValue oscev = m_provider.GetOSCEVPowerLimit();
    entries.push_back(limitData(kOscevLimitId, oscev.value, oscev.active));
    LoadControlLimitListData list;
    list.setLoadControlLimitData(entries);
    return Cmd(list);
}

bool cLoadControl::SetOSCEVScenario4Limit(const std::vector<LoadControlLimitData>& entries, size_t index)
{
    const LoadControlLimitData& entry = entries.at(index);
    if (entry.getLimitId() != kOscevLimitId)
        return false;
    if (!entry.isIsLimitActiveSet() || !entry.isValueSet()) {
        qInfo("[cLoadControl] Active or value not set - omit");
        return false;
    }
    EEBus::Data::ActiveStateValue value;
    value = entry.getValue();
    value.active = entry.getIsLimitActive();
    if (!std::isfinite(value.value))
        return false;
    qInfo("[cLoadControl] Found an update for OSECV Scenario 4");
    m_provider.SetOSCEVPowerLimit(value);
    return true;
}

bool cLoadControl::handleLoadControlWrite(const zez_spine::DatagramRecord& record)
{
    const auto written = writtenLimits(record);
    if (!written)
        return false;
    const std::vector<LoadControlLimitData>& entries = written->getLoadControlLimitData();
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    const double maximum = m_provider.GetCurrentMaxAccumulated();
    const double carMin = m_provider.GetCarCurrentMin();
    const double carMinLimit = m_provider.GetCarMinLimitValue();

    bool result = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const LoadControlLimitData& entry = entries[i];
        if (!entry.isLimitIdSet() || !entry.isValueSet()) {
            qWarning("[LoadControl Feature] value or limitId of loadControlLimitDataList item is not set !");
            continue;
        }
        const double v = ZezScaledNumber(entry.getValue()).toDouble();
        const bool active = entry.isIsLimitActiveSet() && entry.getIsLimitActive();
        auto limit = std::find_if(limits.begin(), limits.end(),
                                  [&](const cZezCurrentlimit& l) { return l.limitId() == entry.getLimitId(); });
        if (limit != limits.end() && std::isfinite(v)) {
            if (!active) {
                limit->setIsLimitActive(false);
                limit->setCurrentLimit(v);
                result = true;
            } else if (v > maximum) {
                result = false;
            } else if (v < carMin && limit->getScopeType() != cZezCurrentlimit::ScopeDischarge) {
                limit->setIsLimitActive(true);
                limit->setCurrentLimit(carMinLimit);
                result = nearlyEqual(v, carMinLimit);
            } else {
                limit->setIsLimitActive(true);
                limit->setCurrentLimit(v);
                result = true;
            }
        }
        if (SetOSCEVScenario4Limit(entries, i))
            result = true;
    }
    m_provider.SetLoadControlLimits(limits);
    return result;
}

