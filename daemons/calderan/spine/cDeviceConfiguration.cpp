#include "spine/cDeviceConfiguration.h"

#include "clients/branding/cBranding.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

using namespace zez_datagram;

namespace {
enum : uint32_t
{
    kAsymmetricKey = 1,
    kStandardKey,
    kPvModeKey,
    kPvThresholdKey
};

void describe(CGenericServerFeature& feature, NetworkManagementFeatureDescriptionData& d, bool partialWrite)
{
    d.setSupportedFunction(
        {CGenericServerFeature::GenericFeature_createFunction(Function::deviceConfigurationKeyValueDescriptionListData),
         CGenericServerFeature::GenericFeature_createFunction(Function::deviceConfigurationKeyValueListData, true,
                                                              partialWrite)});
    feature.setFeatureDescription(d);
}

DeviceConfigurationKeyValueDescriptionData keyDescription(uint32_t key, DeviceConfigurationKeyName name,
                                                          DeviceConfigurationKeyValueType type, bool watts)
{
    DeviceConfigurationKeyValueDescriptionData d;
    d.setKeyId(key);
    d.setKeyName(name);
    d.setValueType(type);
    if (watts)
        d.setUnit(UnitOfMeasurement::W);
    return d;
}

DeviceConfigurationKeyValueData keyValue(uint32_t key, const DeviceConfigurationKeyValueValue& value,
                                         std::optional<bool> changeable)
{
    DeviceConfigurationKeyValueData d;
    d.setKeyId(key);
    d.setValue(value);
    if (changeable)
        d.setIsValueChangeable(*changeable);
    return d;
}

// Only one energy manager may bind: the first keeps the feature until it goes.
bool allowOneBinding(const CGenericServerFeature& feature, const FeatureAddress& client, const char* format)
{
    const bool allow = feature.getBindings().empty();
    qInfo(format, allow ? "Allow" : "Deny", client.getDevice().c_str());
    return allow;
}
} // namespace

cDeviceConfigurationEVSE::cDeviceConfigurationEVSE(IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), m_provider(provider)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVSEFeatures::DeviceConfiguration, true,
                                                FeatureType::DeviceConfiguration,
                                                QStringLiteral("Device Configuration EV"));
    describe(*this, d, true);
    EEBus::Data::CFailsafeLimitsDesr defaults;
    defaults.SetConsumeLimitWithBoundaryCheck(EEBus::Data::ScaledValue(22000.0));
    defaults.SetDurationSeconds(7200);
    m_provider.SetFailsafeLimits(defaults);
}

Cmd cDeviceConfigurationEVSE::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    if (type == CmdData::deviceConfigurationKeyValueDescriptionListData)
        return createDescriptionList();
    if (type == CmdData::deviceConfigurationKeyValueListData)
        return createKeyValueList();
    return {};
}

Cmd cDeviceConfigurationEVSE::createDescriptionList() const
{
    DeviceConfigurationKeyValueDescriptionListData list;
    list.setDeviceConfigurationKeyValueDescriptionData(
        {keyDescription(kFailsafeLimitKey, DeviceConfigurationKeyName::failsafeConsumptionActivePowerLimit,
                        DeviceConfigurationKeyValueType::scaledNumber, true),
         keyDescription(kFailsafeDurationKey, DeviceConfigurationKeyName::failsafeDurationMinimum,
                        DeviceConfigurationKeyValueType::duration, false)});
    return Cmd(list);
}

Cmd cDeviceConfigurationEVSE::createKeyValueList() const
{
    const EEBus::Data::CFailsafeLimitsDesr limits = m_provider.GetFailsafeLimits();
    DeviceConfigurationKeyValueValue limit;
    ScaledNumber number;
    number.setNumber(limits.GetConsumeLimit().Number());
    number.setScale(limits.GetConsumeLimit().Scale());
    limit.setScaledNumber(number);
    DeviceConfigurationKeyValueValue duration;
    duration.setDuration(limits.GetDuration());
    DeviceConfigurationKeyValueListData list;
    list.setDeviceConfigurationKeyValueData(
        {keyValue(kFailsafeLimitKey, limit, true), keyValue(kFailsafeDurationKey, duration, true)});
    return Cmd(list);
}

bool cDeviceConfigurationEVSE::GenericFeature_onWrite(CmdData::Type type, const zez_spine::DatagramRecord& record)
{
    qWarning("[DeviceConfigurationEvse] On write Failsafe %d", int(type));
    return type == CmdData::deviceConfigurationKeyValueListData && handleLimitsWrite(record);
}

bool cDeviceConfigurationEVSE::handleLimitsWrite(const zez_spine::DatagramRecord& record)
{
    const bool lpc = m_provider.GetLPCSupport();
    const bool heartbeat = m_provider.GetHeartbeatRunning();
    if (!lpc || !heartbeat) {
        if (svc().isInfoEnabled())
            qCInfo(svc).noquote() << "[DeviceConfigurationEvse] Ignored failsafe write "
                                  << (lpc ? "LPC is supported" : "LPC is unsupported") << " and "
                                  << (heartbeat ? "HB is active" : "HB is inactive");
        return false;
    }
    const auto data = record.getDatagram().getCmd().getDataAs<DeviceConfigurationKeyValueListData>();
    if (!data || !data->isDeviceConfigurationKeyValueDataSet())
        return false;
    return mergeFailsafeDataInDB(data->getDeviceConfigurationKeyValueData());
}

bool cDeviceConfigurationEVSE::mergeFailsafeDataInDB(const std::vector<DeviceConfigurationKeyValueData>& entries)
{
    if (entries.empty()) {
        qWarning("[DeviceConfigurationEvse] Ignored empty failsafe limits ");
        return false;
    }
    EEBus::Data::CFailsafeLimitsDesr limits = m_provider.GetFailsafeLimits();
    bool limitGiven = false;
    bool accepted = true;
    for (const DeviceConfigurationKeyValueData& entry : entries) {
        if (!entry.isKeyIdSet() || !entry.isValueSet())
            continue;
        const DeviceConfigurationKeyValueValue& value = entry.getValue();
        if (entry.getKeyId() == kFailsafeLimitKey) {
            limitGiven = true;
            accepted = value.isScaledNumberSet() &&
                       limits.SetConsumeLimitWithBoundaryCheck(EEBus::Data::ScaledValue(value.getScaledNumber())) &&
                       accepted;
        } else if (entry.getKeyId() == kFailsafeDurationKey) {
            // A rejected duration rejects the whole write, so the limit never lands without it.
            accepted = value.isDurationSet() && limits.SetDurationWithBoundaryCheck(value.getDuration()) && accepted;
        }
    }
    if (!limitGiven || !accepted) {
        qWarning("[DeviceConfigurationEvse] Ignored incomplete failsafe limits ");
        return false;
    }
    qInfo("[DeviceConfigurationEvse] Received failsafe limits: max-consume %lfW, duration %us",
          limits.GetConsumeLimit().ToDouble(), unsigned(limits.GetDurationSeconds()));
    m_provider.SetFailsafeLimits(limits);
    return true;
}

bool cDeviceConfigurationEVSE::handlePendingDatagramResponse(const zez_spine::DatagramRecord&,
                                                             const zez_spine::DatagramMemo&)
{
    qWarning("[DeviceConfigurationEvse] Unexpected classifier - we do not expect pending Datagrams");
    return true;
}

bool cDeviceConfigurationEVSE::allowBinding(const FeatureAddress& client)
{
    return allowOneBinding(*this, client, "[DeviceConfigurationEvse] %s binding of client %s");
}

void cDeviceConfigurationEVSE::onDatabaseDataUpdated(int) {}

cDeviceConfigurationEV::cDeviceConfigurationEV(IEEBusDataProvider& provider, QObject* parent, cBranding* branding)
    : QObject(parent), m_provider(provider)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVFeatures::DeviceConfiguration, true,
                                                FeatureType::DeviceConfiguration,
                                                QStringLiteral("Device Configuration EV"));
    describe(*this, d, false);
    const QPointer<cBranding> brand = branding ? QPointer<cBranding>(branding) : cBranding::instance();
    // A brand without an enterprise number keeps the default: an empty one would make key
    // names no energy manager can tell apart.
    const QString pen = brand ? brand->getFeatureValue(cBranding::IANAPen) : QString();
    if (!pen.isEmpty())
        m_enterpriseNumber = pen;
}

Cmd cDeviceConfigurationEV::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    if (type == CmdData::deviceConfigurationKeyValueDescriptionListData)
        return createDescriptionList();
    if (type == CmdData::deviceConfigurationKeyValueListData)
        return createKeyValueList();
    return {};
}

Cmd cDeviceConfigurationEV::createDescriptionList() const
{
    const std::string prefix = "d:_i:" + m_enterpriseNumber.toStdString();
    DeviceConfigurationKeyValueDescriptionListData list;
    list.setDeviceConfigurationKeyValueDescriptionData(
        {keyDescription(kAsymmetricKey, DeviceConfigurationKeyName::asymmetricChargingSupported,
                        DeviceConfigurationKeyValueType::boolean, false),
         keyDescription(kStandardKey, DeviceConfigurationKeyName::communicationsStandard,
                        DeviceConfigurationKeyValueType::string, false),
         keyDescription(kPvModeKey, DeviceConfigurationKeyName::fromString(prefix + "_pvMode"),
                        DeviceConfigurationKeyValueType::string, false),
         keyDescription(kPvThresholdKey, DeviceConfigurationKeyName::fromString(prefix + "_pvSurplusThreshold"),
                        DeviceConfigurationKeyValueType::scaledNumber, true)});
    return Cmd(list);
}

QString cDeviceConfigurationEV::pvModeText(int mode)
{
    switch (mode) {
    case 0:
    case 1:
        return QStringLiteral("GridSurplusOnly");
    case 2:
        return QStringLiteral("GridSurplusWithThreshold");
    default:
        return {};
    }
}

Cmd cDeviceConfigurationEV::createKeyValueList() const
{
    DeviceConfigurationKeyValueValue asymmetric;
    asymmetric.setBoolean(m_provider.GetAsymmectricalChargingSupported());
    DeviceConfigurationKeyValueValue standard;
    standard.setString(m_provider.GetAsymetricChargingCommunicationStandardString().toStdString());
    DeviceConfigurationKeyValueValue mode;
    mode.setString(pvModeText(m_provider.GetPVExcessMode().value).toStdString());
    DeviceConfigurationKeyValueValue threshold;
    ScaledNumber watts;
    watts.setNumber(m_provider.GetPvSurplusThreshold());
    watts.setScale(0);
    threshold.setScaledNumber(watts);
    DeviceConfigurationKeyValueListData list;
    list.setDeviceConfigurationKeyValueData({keyValue(kAsymmetricKey, asymmetric, std::nullopt),
                                             keyValue(kStandardKey, standard, std::nullopt),
                                             keyValue(kPvModeKey, mode, false),
                                             keyValue(kPvThresholdKey, threshold, false)});
    return Cmd(list);
}

bool cDeviceConfigurationEV::handlePendingDatagramResponse(const zez_spine::DatagramRecord&,
                                                           const zez_spine::DatagramMemo&)
{
    qWarning("[DeviceConfigurationEV] Unexpected classifier - we do not expect pending Datagrams");
    return true;
}

bool cDeviceConfigurationEV::allowBinding(const FeatureAddress& client)
{
    return allowOneBinding(*this, client, "[DeviceConfigurationEv] %s binding of client %s");
}

void cDeviceConfigurationEV::onDatabaseDataUpdated(int id)
{
    if (id == AsymmectricalChargingSupported || id == AsymetricChargingCommunicationStandard) {
        qInfo().noquote() << "[DeviceConfigurationEV] Charging standard changed: "
                          << (m_provider.GetAsymetricChargingCommunicationStandard() ? "true" : "false")
                          << (m_provider.GetAsymmectricalChargingSupported() ? "true" : "false");
    } else if (id == PVExcessMode) {
        qInfo("[DeviceConfigurationEV] PV Excess Mode changed ");
    } else {
        return;
    }
    GenericFeature_notifyClients(createKeyValueList(), false);
}
