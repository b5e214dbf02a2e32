/*
 * Keeps the provider supplied with what the SECC daemon publishes on D-Bus. Init watches for the
 * service; once it is there, onV2GServiceStarted builds the proxy, connects its signals and runs
 * readV2GData for a first complete read. From then on the signals drive the updates: some slots
 * fetch the property again through the proxy, others use the value the signal carries. The slots
 * and reads share the proxy pointer, which usable() checks before the reads that depend on it, and
 * the last demand text, which keeps a repeated demand from being converted twice.
 */
#include "provider/CDBV2GSync.h"

#include "clients/frame/ReaderBus.h"
#include "clients/secc/SccDbusInterface.h"
#include "daemon/DBusHelpers.h"
#include "jsonkeys/jsonkeys_Brannock.h"

#include <QDebug>
#include <QJsonDocument>

#include <cmath>

namespace {

const QString kSccService = QStringLiteral("de.tolvik.SCC");
const QString kSccPath = QStringLiteral("/");
// Shared by the power plan and the energy demand, so that both kinds of slot scale their numbers
// alike.
constexpr int kSlotPrecision = 3;

const char* trueFalse(bool value)
{
    return value ? "true" : "false";
}

// Seconds as a SPINE duration; a negative count keeps its sign instead of wrapping.
zez_datagram::ZezDuration durationOf(int seconds)
{
    // The count is widened before it is negated, because the negative of the smallest int does not
    // fit an int. For example -90 gives a duration of 90 seconds with the negative flag set.
    return seconds < 0 ? zez_datagram::ZezDuration(uint64_t(-(long long)seconds), 0, true) : zez_datagram::ZezDuration(uint64_t(seconds), 0, false);
}

zez_datagram::ScaledNumber slotNumber(double value)
{
    return zez_datagram::ZezScaledNumber::fromDouble(value, kSlotPrecision).toScaledNumber();
}

// Whole numbers only: a fractional value (or one beyond int) reads as 0.
int whole(const QJsonValue& value)
{
    return value.toInt(0);
}

// Whole seconds of a duration, the fraction cut off; beyond int reads as 0.
int wholeSeconds(double value)
{
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. A NaN fails the comparison too and gives 0. For example 3600.9 gives 3600 and
    // 3000000000.0 gives 0.
    return std::fabs(value) < 2147483647.0 ? int(value) : 0;
}

} // namespace

// Only the bus connection is set up here. Proxy and watcher follow in Init, which CDatabase has
// run in the reader's own thread, so that both are created where their signals are handled.
CDBV2GSync::CDBV2GSync(IEEBusDataProvider& provider, QObject* parent)
    : CProviderReader(parent), provider(provider), busConnection(readers::ReaderConnection())
{
}

CDBV2GSync::~CDBV2GSync()
{
    // The provider lets go of the reader in its thread, or once that has ended, when nothing
    // would run a deferred delete any more: either way these go at once.
    delete sccInterface;
    delete serviceWatcher;
}

void CDBV2GSync::Init()
{
    // A proxy that already exists means the service was found before; a second call then changes
    // nothing.
    if (sccInterface)
        return;
    // Both slots are handed over for later starts and stops of the service. A true result means it
    // is on the bus already, so the start handler is called by hand instead of waiting for a
    // registration.
    if (readers::WatchAndLook(this, serviceWatcher, busConnection, kSccService, &CDBV2GSync::onV2GServiceStarted,
                              &CDBV2GSync::onV2GServiceStopped)) {
        qInfo("[CDBV2GSync] Dbus is available - start reading immediately");
        onV2GServiceStarted();
    }
}

void CDBV2GSync::onV2GServiceStarted()
{
    qInfo("[CDBV2GSync] Starting late");
    // A registration seen both at start and by the watcher: the old proxy goes first, so each
    // signal is handled once.
    if (sccInterface)
        sccInterface->disconnect(this);
    readers::DropProxy(sccInterface);
    sccInterface = new SccDbusInterface(kSccService, kSccPath, busConnection);
    auto* p = sccInterface;
    // The signals are connected before the first read, so a change that comes in while the read is
    // running still gets handled. In the other order it would be lost until the next change.
    connect(p, &SccDbusInterface::propertyChanged, this, &CDBV2GSync::onV2GSig_propertyChanged);
    connect(p, &SccDbusInterface::chargingStateChanged, this, &CDBV2GSync::onV2GSig_stateOfChargeChanged);
    connect(p, &SccDbusInterface::sigSECC_ACEnergySingleDemand, this, &CDBV2GSync::onV2GSig_ACEnergySingleDemand);
    connect(p, &SccDbusInterface::sigSeccAuthorizationType, this, &CDBV2GSync::onV2GSig_stateOfCarChargeProtocolChanged);
    connect(p, &SccDbusInterface::sigChargeType, this, &CDBV2GSync::onV2GSig_chargeTypeChanged);
    connect(p, &SccDbusInterface::sigPVExcessModeChanged, this, &CDBV2GSync::onV2GSig_pvExcessModeChanged);
    connect(p, &SccDbusInterface::sigTableUpdateRequired, this, &CDBV2GSync::onV2GSig_updateRequired);
    connect(p, &SccDbusInterface::carMinMaxPWMChanged, this, &CDBV2GSync::onV2GSig_pwmMinMaxChanged);
    connect(p, &SccDbusInterface::sigChargeParamEVUpdated, this, &CDBV2GSync::onV2GSig_chargeParamUpdated);
    connect(p, &SccDbusInterface::sigPowerStatusEVChanged, this, &CDBV2GSync::onV2GSig_powerStatusUpdated);
    connect(p, &SccDbusInterface::sigVasAvailable, this, &CDBV2GSync::onV2GSig_vasAvailability);
    connect(p, &SccDbusInterface::sigPhaseSwitchInfoChanged, this, &CDBV2GSync::onV2GSig_phaseSwitchInfo);
    connect(p, &SccDbusInterface::sigSessionEnergyChanged, this, &CDBV2GSync::onV2GSig_SessionEnergy);
    readV2GData();
}

// Only the proxy goes. The provider keeps the values last read, and they are refreshed by the full
// read that follows the next start of the service.
void CDBV2GSync::onV2GServiceStopped()
{
    qCritical("[CDBV2GSync] V2G Service was stopped during runtime");
    if (sccInterface)
        sccInterface->disconnect(this);
    readers::DropProxy(sccInterface);
}

bool CDBV2GSync::usable() const
{
    // The flag set by readV2GData spares only the look at the bus; the pointer is tested in either
    // case.
    if (sccInterface && (interfaceChecked || isDBusInterfaceInitialized(sccInterface)))
        return true;
    qCritical("[CDBV2GSync] V2G interface not yet valid!");
    return false;
}

bool CDBV2GSync::readV2GData()
{
    // One look at the bus for the whole read: its reads follow each other at once. Without
    // the interface each read checks and logs for itself.
    interfaceChecked = sccInterface && isDBusInterfaceInitialized(sccInterface);
    // The charge state has to come before the demand: state 0 forgets the last demand text, so the
    // demand read further down is converted again instead of being dropped as a repeat.
    readStateOfCharge();
    readCoordinatedCharging();
    readACEnergySingleDemand();
    readACPowerPlan();
    readConnectedCarDetails();
    readILFChargeParams();
    // Asked while the flag still holds, so a check that succeeded above is not repeated. The flag
    // must be cleared before either way out, or later signal handlers would skip their own look at
    // the bus.
    const bool ok = usable();
    interfaceChecked = false;
    if (!ok)
        return false;
    readPhaseSwitchInfo();
    // Goes through the slot to get its range check; a mode outside 0 to 2 leaves the provider's
    // value alone.
    onV2GSig_pvExcessModeChanged(sccInterface->propPVExcessMode());
    const int authorization = sccInterface->propAuthorizationType();
    qInfo().noquote() << "[CDBV2GSync] Car Connection State : " << authorization;
    provider.SetCurrentChargeProtocol(authorization);
    // The car's current range can be written up to three times in this read, and the last write
    // holds: first from the demand, then -1 to 30 for protocols other than 2 and 3, then from the
    // PWM text if that is complete. With protocol 2 and no PWM text the demand's range stays; with
    // protocol 1 and no PWM text it is -1 to 30.
    if (authorization == 2 || authorization == 3) {
        provider.SetAsymetricChargingCommunicationStandard(false);
    } else {
        provider.SetAsymetricChargingCommunicationStandard(true);
        provider.SetCarCurrentMinMax(-1.0, 30.0);
    }
    convertPWMMinMax(sccInterface->json_carMinMaxPwm());
    provider.SetVASAvailable(sccInterface->propVasAvailable());
    return true;
}

bool CDBV2GSync::readStateOfCharge()
{
    if (!usable())
        return false;
    takeChargeState(sccInterface->ChargeState());
    return true;
}

// Maps the daemon's charge state to a connected flag and an operating state. State 4, for example,
// gives a connected car in standby, while state 0 gives no car and notReachable.
void CDBV2GSync::takeChargeState(int state)
{
    qInfo().noquote() << "[CDBV2GSync] Read StateOfCharge : " << state;
    // Operating states as the stack numbers them: normalOperation 0, standby 1, failure 2,
    // notReachable 6.
    switch (state) {
    case 0:
        provider.SetCarConnected(false);
        // Without this, a car plugged in next that sends the very same demand text would be taken
        // for a repeat and its demand ignored.
        lastSingleDemandJson.clear();
        provider.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(6));
        break;
    case 1: case 3: case 5: case 6:
        provider.SetCarConnected(true);
        provider.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(0));
        break;
    case 2:
        provider.SetCarConnected(true);
        provider.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(2));
        break;
    case 4:
        provider.SetCarConnected(true);
        provider.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(1));
        break;
    default:
        // An unknown state changes neither the connected flag nor the operating state.
        qCritical("[CDBV2GSync] Unexpected ChargeState");
        break;
    }
}

bool CDBV2GSync::readCoordinatedCharging()
{
    if (!usable())
        return false;
    const bool writeable = sccInterface->propTariffWriteable();
    const bool requested = sccInterface->propTariffRequested();
    qInfo().noquote() << "[CDBV2GSync] Read Coord Writeable : " << trueFalse(writeable) << trueFalse(requested);
    provider.SetIncentiveTableWriteable(writeable);
    // Raised elsewhere (signal, time series feature); only lowered here.
    if (!requested)
        provider.SetIncentiveTableUpdateRequiredFlag(false);
    return true;
}

bool CDBV2GSync::readConnectedCarDetails()
{
    if (!usable())
        return false;
    const auto object = readers::JsonObjectOf(sccInterface->json_ConnectedCarDetails());
    if (!object) {
        qCritical("[CDBV2GSync] returned JSON is not an object or NULL");
        return false;
    }
    // Filled locally and handed over only after Deserialize succeeded, so a text that cannot be
    // read leaves the provider's car details as they were.
    scc::data::CConnectedCarDetails details;
    if (!details.Deserialize(*object))
        return false;
    provider.SetConnectedCarInfo(details);
    return true;
}

bool CDBV2GSync::readILFChargeParams()
{
    qInfo("[CDBV2GSync] Charge Params of EV changed");
    if (!usable())
        return false;
    // Both texts are fetched whichever of the two signals led here, so the request flag and the
    // state of charge are refreshed together.
    takeChargeParams(sccInterface->propChargeParamEV(), sccInterface->propPowerStatusEVUpdated());
    return true;
}

// The two texts are judged separately: one that cannot be parsed does not keep the other from
// being used.
void CDBV2GSync::takeChargeParams(const QString& chargeParams, const QString& powerStatus)
{
    if (const auto params = readers::JsonObjectOf(chargeParams)) {
        const QJsonValue own = params->value(jsonkeys_Brannock::json_HemsReads::jsonkey_OwnCurrentReq);
        if (own.isBool())
            provider.SetSelfConsumptionRequested(own.toBool());
        else
            qWarning("[CDBV2GSync] Could not read OwnCurrentReq");
    } else {
        qCritical() << "[CDBV2GSync] Not a valid Object: " << chargeParams;
    }
    if (const auto status = readers::JsonObjectOf(powerStatus)) {
        // The state of charge is optional. If it is absent or no number, the provider keeps its
        // value and nothing is logged.
        const QJsonValue soc = status->value(jsonkeys_Brannock::json_HemsReads::jsonkey_Soc);
        if (soc.isDouble())
            provider.SetVASSoc(whole(soc));
    }
}

bool CDBV2GSync::convertPWMMinMax(const QString& json)
{
    if (json.isEmpty()) {
        qWarning("[CDBV2GSync] PWM MinMaxVal is NULL");
        return false;
    }
    const auto object = readers::JsonObjectOf(json);
    if (!object)
        return false;
    const QJsonValue min = object->value(jsonkeys_Brannock::json_HemsReads::jsonkey_PwmMin);
    const QJsonValue max = object->value(jsonkeys_Brannock::json_HemsReads::jsonkey_PwmMax);
    const QJsonValue val = object->value(jsonkeys_Brannock::json_HemsReads::jsonkey_PwmVal);
    // All three numbers must be there or none is used, so the limit value and the range come from
    // the same text.
    if (!min.isDouble() || !max.isDouble() || !val.isDouble())
        return false;
    qWarning().noquote() << "[CDBV2GSync] New PWM MinMaxVal " << min.toDouble() << max.toDouble() << val.toDouble();
    // The limit value is stored first, so a listener woken by the range change below already finds
    // it.
    provider.SetCarMinLimitValue(val.toDouble());
    provider.SetCarCurrentMinMax(min.toDouble(), max.toDouble());
    return true;
}

bool CDBV2GSync::readPhaseSwitchInfo()
{
    // A missing proxy or an unreadable text ends up as an empty object. Its values are undefined
    // and therefore no bools, so the provider's two flags are left alone.
    const QJsonObject info = readers::JsonObjectOf(sccInterface ? sccInterface->propPhaseSwitchInfo() : QString())
                                 .value_or(QJsonObject());
    const QJsonValue possible = info.value(jsonkeys_Brannock::json_HemsReads::jsonkey_SwitchPossible);
    if (possible.isBool())
        provider.SetPhaseSwitchSupported(possible.toBool());
    const QJsonValue enabled = info.value(jsonkeys_Brannock::json_HemsReads::jsonkey_AutoPhaseSwitchEnabled);
    if (enabled.isBool())
        provider.SetPhaseSwitchEnabled(enabled.toBool());
    // Logs what the provider now holds, which may be an earlier value if the text lacked one of
    // the flags.
    qInfo().noquote() << "[CDBV2GSync] PhaseSwitch is " << (provider.GetPhaseSwitchSupported() ? "possible" : "not possible")
                      << " and " << (provider.GetPhaseSwitchEnabled() ? "enabled" : "not enabled");
    return true;
}

bool CDBV2GSync::readACPowerPlan()
{
    qInfo("[CDBV2GSync] New Power Plan from V2G");
    if (!usable())
        return false;
    takeACPowerPlan(sccInterface->json_ACPowerPlan());
    return true;
}

void CDBV2GSync::takeACPowerPlan(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not JSON at all gives a null document and ends here too; the plan set before
    // stays in force.
    if (!document.isArray()) {
        qCritical() << "[CDBV2GSync] Not a valid Array: " << text;
        return;
    }
    zez_datagram::TimeSeriesData series;
    if (!convertAcMaxPowerPlanJsonToTimeSeries(document.array(), series)) {
        qCritical("[CDBV2GSync] Could not convert to TimeSeries");
        return;
    }
    qInfo("[CDBV2GSync] Successfully set AC Max Power Plan");
    // The text goes along with the series because the provider compares texts to decide whether
    // the plan is new.
    provider.SetAcMaxPowerPlan(text, series);
}

// An element with a start key sets the start of the plan; the others become slots in their order.
// The result is true only if exactly one numeric start was found, so an empty array is refused.
// For example, an element with start 0 followed by one with duration 899.7 gives a start of zero
// seconds and one slot of 899 seconds.
bool CDBV2GSync::convertAcMaxPowerPlanJsonToTimeSeries(const QJsonArray& plan, zez_datagram::TimeSeriesData& series)
{
    using namespace jsonkeys_Brannock::json_ChargeDataPowerPlan;
    // The caller may pass a series that was used before; nothing of it may remain beside the new
    // plan.
    series.unsetTimePeriod();
    series.unsetTimeSeriesId();
    series.unsetTimeSeriesSlot();
    series.setTimeSeriesId(2);
    bool result = false;
    bool started = false;
    zez_datagram::TimePeriod period;
    std::vector<zez_datagram::TimeSeriesSlot> planSlots;
    for (const QJsonValue& value : plan) {
        const QJsonObject element = value.toObject();
        if (element.contains(jsonkeys_Brannock::json_HemsReads::jsonkey_PlanStart)) {
            // Only a numeric start counts as found. A start key with another type is skipped, and
            // a numeric one after it is still accepted.
            if (started) {
                qCritical("More than one starttime found in given Array");
                result = false;
                break;
            }
            const QJsonValue start = element.value(jsonkeys_Brannock::json_HemsReads::jsonkey_PlanStart);
            if (start.isDouble()) {
                started = true;
                // The start is an offset in seconds written as a duration string, so a start in
                // the past can be given as a negative number.
                period.setStartTime(durationOf(whole(start)).toString());
                series.setTimePeriod(period);
                result = true;
            }
            // An element that carries the start key does not become a slot, even if it has slot
            // fields as well.
            continue;
        }
        zez_datagram::TimeSeriesSlot slot;
        // A field that is missing or no number stays unset in the slot instead of becoming 0.
        const QJsonValue duration = element.value(jsonkey_duration);
        if (duration.isDouble()) {
            qInfo() << duration.toDouble();
            slot.setDuration(durationOf(wholeSeconds(duration.toDouble())));
        }
        const QJsonValue maxValue = element.value(jsonkey_Value);
        if (maxValue.isDouble())
            slot.setMaxValue(slotNumber(maxValue.toDouble()));
        const QJsonValue slotId = element.value(jsonkey_slotID);
        if (slotId.isDouble())
            slot.setTimeSeriesSlotId(uint32_t(whole(slotId)));
        planSlots.push_back(slot);
    }
    series.setTimeSeriesSlot(planSlots);
    qWarning().noquote() << "Converted Time Series AC Max Power Plan " << trueFalse(result);
    return result;
}

bool CDBV2GSync::readACEnergySingleDemand()
{
    if (!usable())
        return false;
    const QString text = sccInterface->json_ACEnergySingleDemand();
    const auto object = readers::JsonObjectOf(text);
    // An empty object is passed over in this read. Arriving by signal, it is converted to an empty
    // series and so clears the demand.
    if (object && !object->isEmpty()) {
        qInfo() << "[CDBV2GSync] Initial Demand: " << text;
        onV2GSig_ACEnergySingleDemand(text);
    }
    return true;
}

void CDBV2GSync::onV2GSig_ACEnergySingleDemand(const QString& json)
{
    // Converting has side effects on the provider, among them the car's current range. Running it
    // again for the same text could overwrite a range that a PWM signal has set since.
    if (json == lastSingleDemandJson)
        return;
    // Remembered before parsing, so a text that cannot be converted is not tried again when it is
    // repeated.
    lastSingleDemandJson = json;
    const auto object = readers::JsonObjectOf(json);
    if (!object) {
        qCritical("[CDBV2GSync] returned JSON is not an object or NULL");
        return;
    }
    zez_datagram::TimeSeriesData series;
    if (convertAcEnergySingleDemandJsonToTimeSeries(*object, series))
        provider.SetAcEnergySingleDemandData(series);
    else
        qCritical("[CDBV2GSync] Failed to convert AcEnergySingleDemand value to TimeSeries");
}

// Puts the demand into one slot and passes slot count, minimum power, current range and symmetry
// straight to the provider. The provider calls happen even when the result is false; the result
// only decides whether the caller stores the series, and it needs a numeric departure time and a
// numeric slot count.
bool CDBV2GSync::convertAcEnergySingleDemandJsonToTimeSeries(const QJsonObject& demand, zez_datagram::TimeSeriesData& series)
{
    using namespace jsonkeys_Brannock::json_ACEnergySingleDemand;
    // Returns before the provider is touched, so slot count and current range survive an empty
    // demand.
    if (demand.isEmpty()) {
        qWarning("[CDBV2GSync] Empty AcEnergySingleDemand json object is converted to empty AcEnergySingleDemand TimeSeries");
        series = zez_datagram::TimeSeriesData();
        return true;
    }
    zez_datagram::TimePeriod period;
    period.setStartTime(zez_datagram::ZezDuration(0, 0, false).toString());
    series.setTimePeriod(period);
    zez_datagram::TimeSeriesSlot slot;

    bool departureValid = false;
    const QJsonValue departure = demand.value(jsonkey_DepatureTime);
    if (departure.isUndefined()) {
        qCritical("[CDBV2GSync] Contains no depature time");
    } else if (!departure.isDouble()) {
        qCritical("[CDBV2GSync] Can't convert depature time");
    } else {
        // A departure of 0 or less is accepted but leaves the slot without a duration.
        departureValid = true;
        const int seconds = whole(departure);
        if (seconds > 0)
            slot.setDuration(durationOf(seconds));
    }

    const QJsonValue amount = demand.value(jsonkey_Amount);
    if (amount.isDouble())
        slot.setValue(slotNumber(amount.toDouble()));
    // The target energy takes the place of the amount if it is above 0. With amount 20000 and
    // target 15000 the slot holds 15000; with target 0 it keeps 20000.
    const QJsonValue target = demand.value(jsonkey_TargetEnergyReq);
    if (target.isDouble() && target.toDouble() > 0)
        slot.setValue(slotNumber(target.toDouble()));

    bool result = false;
    const QJsonValue slotCount = demand.value(jsonkey_MaxEntriesSAScheduleTuple);
    if (slotCount.isUndefined()) {
        qCritical("[CDBV2GSync] Contains no slot count max");
    } else if (!slotCount.isDouble()) {
        qCritical("[CDBV2GSync] Can't convert slot count max");
    } else {
        const int count = whole(slotCount);
        // A count below 1 is logged and not passed on, but it does not make the conversion fail.
        if (count < 1) {
            qCritical().noquote() << "[CDBV2GSync] slot count max is not reasonable" << count;
        } else {
            qInfo().noquote() << "[CDBV2GSync] new slot count max: " << count;
            provider.SetSlotCountMax(count);
        }
        result = departureValid;
    }

    const QJsonValue minPower = demand.value(jsonkey_MinPower);
    if (minPower.isDouble())
        provider.SetVASMinPower(minPower.toDouble());
    // A bound of 0 counts as not given and is left out, so that the slot does not carry a limit of
    // zero.
    const QJsonValue maxEnergy = demand.value(jsonkey_MaxEnergyReq);
    if (maxEnergy.isDouble() && maxEnergy.toDouble() > 0)
        slot.setMaxValue(slotNumber(maxEnergy.toDouble()));
    const QJsonValue minEnergy = demand.value(jsonkey_MinEnergyReq);
    if (minEnergy.isDouble() && minEnergy.toDouble() > 0)
        slot.setMinValue(slotNumber(minEnergy.toDouble()));

    // A current the car does not name is passed as 0. CDatabase treats a car maximum of 0 as
    // unknown and lets the system maximum hold.
    double minCurrent = 0.0;
    double maxCurrent = 0.0;
    const QJsonValue min = demand.value(jsonkey_MinCurrent);
    if (min.isDouble()) {
        minCurrent = min.toDouble();
        qWarning().noquote() << "[CDBV2GSync] New Min Current from Car" << minCurrent;
    }
    const QJsonValue max = demand.value(jsonkey_MaxCurrent);
    if (max.isDouble()) {
        maxCurrent = max.toDouble();
        qWarning().noquote() << "[CDBV2GSync] New Max Current from Car" << maxCurrent;
    }
    provider.SetCarCurrentMinMax(minCurrent, maxCurrent);

    const QJsonValue symmetric = demand.value(jsonkey_SymmCurrentsOnly);
    if (symmetric.isBool()) {
        qWarning().noquote() << "[CDBV2GSync] Asymmetrical support: " << trueFalse(!symmetric.toBool());
        // The sense is inverted: a car that accepts symmetric currents only does not support
        // asymmetric charging. Without the key the provider's flag stays.
        provider.SetAsymmectricalChargingSupported(!symmetric.toBool());
    }

    slot.setTimeSeriesSlotId(1);
    series.setTimeSeriesSlot({slot});
    return result;
}

void CDBV2GSync::onV2GSig_propertyChanged(const QString& name)
{
    // Properties not named below are only logged. The two tariff flags share one read, so a change
    // of either refreshes both.
    qInfo() << "[CDBV2GSync] V2G property changed " << name;
    if (name == QLatin1String("json_ConnectedCarDetails"))
        readConnectedCarDetails();
    else if (name == QLatin1String("propTariffWriteable") || name == QLatin1String("propTariffRequested"))
        readCoordinatedCharging();
    else if (name == QLatin1String("json_ACPowerPlan"))
        readACPowerPlan();
}

void CDBV2GSync::onV2GSig_stateOfChargeChanged(int)
{
    // The state carried by the signal is not used; the property is read again, which also brings
    // in the check of the interface.
    readStateOfCharge();
}

void CDBV2GSync::onV2GSig_stateOfCarChargeProtocolChanged(int type)
{
    // Passes on the protocol number alone. The communication standard, which the first read
    // derives from the same number, is updated at run time by the charge type signal.
    provider.SetCurrentChargeProtocol(type);
}

void CDBV2GSync::onV2GSig_chargeTypeChanged(int type)
{
    // These numbers differ from the protocol numbers in readV2GData: 3 selects a standard there
    // and is ignored here. For types 1 and 2 the standard is set before the reset, so listeners
    // told of the cleared series already see the new one.
    switch (type) {
    case 0:
        provider.SetAsymetricChargingCommunicationStandard(true);
        break;
    case 1:
        provider.SetAsymetricChargingCommunicationStandard(true);
        provider.ResetTimeSeries();
        break;
    case 2:
        provider.SetAsymetricChargingCommunicationStandard(false);
        provider.ResetTimeSeries();
        break;
    default:
        break;
    }
}

void CDBV2GSync::onV2GSig_pvExcessModeChanged(int mode)
{
    if (mode >= 0 && mode <= 2)
        provider.SetPVExcessMode(scc::data::PVExcessMode(mode));
}

void CDBV2GSync::onV2GSig_updateRequired(bool required)
{
    // This signal can only raise the flag. It is lowered in readCoordinatedCharging once the
    // daemon no longer requests a tariff.
    if (!required)
        return;
    qWarning("[CDBV2GSync] Force update Required");
    provider.SetIncentiveTableUpdateRequiredFlag(true);
}

void CDBV2GSync::onV2GSig_pwmMinMaxChanged(const QString& json)
{
    convertPWMMinMax(json);
}

void CDBV2GSync::onV2GSig_chargeParamUpdated(const QString&)
{
    readILFChargeParams();
}

void CDBV2GSync::onV2GSig_powerStatusUpdated()
{
    readILFChargeParams();
}

void CDBV2GSync::onV2GSig_vasAvailability(bool available)
{
    provider.SetVASAvailable(available);
}

void CDBV2GSync::onV2GSig_phaseSwitchInfo(const QString&)
{
    // The carried text is ignored in favour of the property, so the first read and later changes
    // take the same path.
    readPhaseSwitchInfo();
}

void CDBV2GSync::onV2GSig_SessionEnergy(double energy)
{
    // The first read does not fetch the session energy, so the provider learns it from this signal
    // alone.
    provider.SetAccummulatedChargingEnergy(energy);
}
