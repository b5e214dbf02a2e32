/*
 * Answers reads of the tariff from the provider and takes the energy manager's writes back into
 * it, keeping no tariff state of its own. Written tier descriptions are stored as they come, while
 * a written table is first converted to JSON text. That conversion looks up each tier's boundary
 * type, unit, incentive type and currency in the stored descriptions, so these have to be written
 * before the table that refers to them. A failed conversion leaves the provider untouched. When
 * the provider reports a change by id, the matching reply is rebuilt and sent to the clients.
 */
#include "spine/cFeatureIncentiveTable.h"

#include "jsonkeys/jsonkeys_Brannock.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

using namespace zez_datagram;
namespace Slot = jsonkeys_Brannock::json_TariffTableEntry;
namespace Tier = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry;
namespace Val = jsonkeys_Brannock::json_TariffTableEntry::json_tierEntry::json_valueEntry;

namespace {
using Descriptions = std::vector<IncentiveTableDescriptionTier>;

// Decodes by length and not up to a terminating null, so the std::string is taken in full.
QString utf8Text(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

// The length of a duration laid from now onto the calendar, in seconds: days, months and years
// follow the local calendar, the rest is plain seconds.
qint64 calendarSeconds(const ZezDuration& d, const QDateTime& now)
{
    // The parts are summed as positive amounts and the sign is applied to the clock part and to
    // the date part separately.
    const int sign = d.isNegative() ? -1 : 1;
    // Hours and minutes are widened before they are multiplied, so the products cannot overflow 32
    // bits, and the seconds are capped at 2^40 to keep the sum within qint64. Milliseconds are cut
    // to whole seconds: 1 h 30 min and 1500 ms give 3600 + 1800 + 1 = 5401.
    const qint64 plain = qint64(d.getHours()) * 3600 + qint64(d.getMinutes()) * 60 +
                         qint64(qMin<uint64_t>(d.getSeconds(), uint64_t(1) << 40)) + d.getMilliseconds() / 1000;
    // Without a date part no calendar is needed: minus five minutes is simply -300.
    if (d.getYears() == 0 && d.getMonths() == 0 && d.getDays() == 0)
        return sign * plain;
    // The order matters because Qt shortens a day that the target month does not have. One month
    // and one day from 30 January of a common year goes to 28 February and then to 1 March; with
    // the day added first it would end on 28 February.
    const QDateTime day = now.addYears(sign * int(d.getYears()))
                              .addMonths(sign * int(d.getMonths()))
                              .addDays(sign * qint64(d.getDays()));
    // Measuring the real distance lets a day count 23 or 25 hours when the local clock changes. On
    // an ordinary day, one day and two hours give 86400 + 7200 = 93600.
    return now.secsTo(day) + sign * plain;
}
} // namespace

cFeatureIncentiveTable::cFeatureIncentiveTable(IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), provider(provider)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVFeatures::IncentiveTable, true, FeatureType::IncentiveTable,
                                                QStringLiteral("Incentive Table"));
    // The flag is true for exactly the two functions that GenericFeature_onWrite handles. Whoever
    // makes another function writable has to change both places.
    d.setSupportedFunction({GenericFeature_createFunction(Function::incentiveTableConstraintsData, false),
                            GenericFeature_createFunction(Function::incentiveTableDescriptionData, true),
                            GenericFeature_createFunction(Function::incentiveTableData, true)});
    setFeatureDescription(d);
}

// The record is not looked at, so the answer does not depend on who asks.
Cmd cFeatureIncentiveTable::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    switch (type) {
    case CmdData::incentiveTableDescriptionData:
        return createDescriptionData();
    case CmdData::incentiveTableConstraintsData:
        return createConstraintsData();
    case CmdData::incentiveTableData:
        return createIncentiveTableData();
    default:
        // An empty Cmd stands for a type this feature does not serve.
        return {};
    }
}

// The result is that of the handler; any other type, including the constraints that can be read,
// is refused with false.
bool cFeatureIncentiveTable::GenericFeature_onWrite(CmdData::Type type, const zez_spine::DatagramRecord& record)
{
    qInfo("[FeatureIncentiveTable] OnWrite %d", int(type));
    if (type == CmdData::incentiveTableData)
        return handleWriteIncentiveTableData(record);
    if (type == CmdData::incentiveTableDescriptionData)
        return handleWriteIncentiveDescriptionData(record);
    return false;
}

bool cFeatureIncentiveTable::handlePendingDatagramResponse(const zez_spine::DatagramRecord&,
                                                           const zez_spine::DatagramMemo&)
{
    qWarning("[FeatureIncentiveTable] Pending Datagram Response - not implemented yet!");
    return true;
}

Cmd cFeatureIncentiveTable::createDescriptionData() const
{
    TariffDescriptionData tariff;
    // The same fixed id goes into the constraints reply, which lets a client match the two.
    tariff.setTariffId(kTariffId);
    tariff.setTariffWriteable(provider.GetIncentiveTableWriteable());
    tariff.setUpdateRequired(provider.GetIncentiveTableUpdateRequiredFlag());
    tariff.setScopeType(ScopeType(ScopeType::simpleIncentiveTable));
    IncentiveTableDescription description;
    description.setTariffDescription(tariff);
    Descriptions tiers;
    // The tier list is left unset when the provider has none, so the client sees a missing element
    // and not an empty list.
    provider.GetIncentiveTableTierDescriptions(tiers);
    if (!tiers.empty())
        description.setTier(tiers);
    IncentiveTableDescriptionData data;
    data.setIncentiveTableDescription({description});
    return Cmd(data);
}

Cmd cFeatureIncentiveTable::createConstraintsData() const
{
    TariffData tariff;
    tariff.setTariffId(kTariffId);
    TariffOverallConstraintsData overall;
    // The boundary and incentive limits are the constants that tierToJson and valueObjects check
    // incoming tiers against, so the announced and the enforced limits stay in step.
    overall.setMaxTiersPerTariff(kMaxTiersPerTariff);
    overall.setMaxBoundariesPerTier(kMaxBoundariesPerTier);
    overall.setMaxIncentivesPerTier(kMaxIncentivesPerTier);
    TimeTableConstraintsData incentiveSlots;
    // The clamp has to come before the cast: a count of -1 would otherwise be announced as
    // 4294967295 slots.
    incentiveSlots.setSlotCountMax(uint32_t(qMax(0, provider.GetSlotCountMax())));
    IncentiveTableConstraints constraints;
    constraints.setTariff(tariff);
    constraints.setTariffConstraints(overall);
    constraints.setIncentiveSlotConstraints(incentiveSlots);
    IncentiveTableConstraintsData data;
    data.setIncentiveTableConstraints({constraints});
    return Cmd(data);
}

Cmd cFeatureIncentiveTable::createIncentiveTableData() const
{
    std::vector<IncentiveTable> tables;
    provider.GetIncentiveTableDataZez(tables);
    zez_datagram::IncentiveTableData data;
    // Set even when the provider returns no tables, unlike the tiers in createDescriptionData.
    data.setIncentiveTable(tables);
    return Cmd(data);
}

bool cFeatureIncentiveTable::handleWriteIncentiveDescriptionData(const zez_spine::DatagramRecord& record)
{
    const auto written = record.getDatagram().getCmd().getDataAs<IncentiveTableDescriptionData>();
    if (!written) {
        qCritical("[FeatureIncentiveTable] Got Null Pointer in WriteIncentiveDescription");
        return false;
    }
    // An element-less write carries no list at all.
    if (!written->isIncentiveTableDescriptionSet()) {
        qCritical("[FeatureIncentiveTable] Got empty description data in WriteIncentiveDescription");
        return false;
    }
    const std::vector<IncentiveTableDescription>& descriptions = written->getIncentiveTableDescription();
    if (descriptions.empty()) {
        qCritical("[FeatureIncentiveTable] Not enough or too many elements in the incentive table description");
        return false;
    }
    // Tariff id, writeable and update required are ours to tell; only the tiers are taken.
    if (!descriptions.front().isTierSet())
        return false;
    qInfo("[FeatureIncentiveTable] Overwrite Tier Description Data of the current IncentiveTableDescription");
    // Only the first description of the list counts. Its tiers are passed on without a check of
    // their contents; missing ids, units or currencies come to light in the find methods when a
    // table is converted.
    provider.SetIncentiveTableTierDescriptions(descriptions.front().getTier());
    return true;
}

bool cFeatureIncentiveTable::handleWriteIncentiveTableData(const zez_spine::DatagramRecord& record)
{
    qInfo("[FeatureIncentiveTable] handleWriteIncentiveTableData");
    const auto written = record.getDatagram().getCmd().getDataAs<zez_datagram::IncentiveTableData>();
    if (!written) {
        qCritical("[FeatureIncentiveTable] No data in IncentiveTable Descriptions write");
        return false;
    }
    // A missing list and an empty one differ: the missing one is refused here, the empty one
    // further down clears the tariff.
    if (!written->isIncentiveTableSet()) {
        qCritical("[FeatureIncentiveTable] Data is empty om in IncentiveTable Descriptions write");
        return false;
    }
    // Checked before the empty list is handled, so a tariff that is not writeable cannot be
    // cleared either.
    if (!provider.GetIncentiveTableWriteable()) {
        qWarning("[FeatureIncentiveTable] Received new tables but tariff is not writeable");
        return false;
    }
    const std::vector<IncentiveTable>& tables = written->getIncentiveTable();
    if (tables.empty()) {
        qWarning("[FeatureIncentiveTable] Empty tariff tables received - resetting internal tables");
        // Clears both the text and the tables. The write still returns false, and the update
        // required flag keeps its value.
        provider.SetIncentiveTableData(QString(), {});
        return false;
    }
    QString json;
    // Converts before anything is stored, so a table that yields no usable slot leaves the
    // previous tariff in place.
    if (!tariffTableToJsonString(tables, json)) {
        qCritical("[FeatureIncentiveTable] Could not parse the incentive Table");
        return false;
    }
    qInfo() << "[FeatureIncentiveTable] Write incentive table descriptions: " << json;
    // Cleared ahead of the new data, so by the time the table is stored the flag is already down.
    provider.SetIncentiveTableUpdateRequiredFlag(false);
    // Both forms are handed over: the JSON text and the tables as they were received.
    provider.SetIncentiveTableData(json, tables);
    return true;
}

// Public entry to the file-local calendarSeconds; unlike secondsFromNow it does not clamp the
// result.
qint64 cFeatureIncentiveTable::durationSeconds(const ZezDuration& duration, const QDateTime& now)
{
    return calendarSeconds(duration, now);
}

// If both forms are set, the relative one wins. A time with neither form, or with a date that does
// not parse, counts as now and gives 0.
double cFeatureIncentiveTable::secondsFromNow(const AbsoluteOrRecurringTime& time, const QDateTime& now)
{
    qint64 seconds = 0;
    if (time.isRelativeSet()) {
        seconds = calendarSeconds(time.getRelative(), now);
    } else if (time.isDateTimeSet()) {
        // Qt reads an ISO date-time without an offset as local time; one with a Z or an offset
        // keeps its own zone, and secsTo compares the actual instants.
        const QDateTime at = QDateTime::fromString(utf8Text(time.getDateTime()), Qt::ISODateWithMs);
        if (at.isValid())
            seconds = now.secsTo(at);
    }
    // A start that has already passed becomes 0: a relative time of minus five minutes gives -300
    // and is returned as 0.
    return double(qMax<qint64>(0, seconds));
}

bool cFeatureIncentiveTable::tariffTableToJsonString(const std::vector<IncentiveTable>& tables, QString& text) const
{
    // Cleared first, so the text is empty after every failing return.
    text.clear();
    // Exactly one table is accepted, as the text has no place to tell several tariffs apart.
    if (tables.size() != 1) {
        qCritical("[FeatureIncentiveTable] Unexpected size of elements! Skip this tariffTable");
        return false;
    }
    const IncentiveTable& table = tables.front();
    if (!table.isIncentiveSlotSet()) {
        qCritical("[FeatureIncentiveTable] << No slots");
        return false;
    }
    // One common reference time for all slots. Asking the clock anew for each slot could shift
    // their distances while the loop runs.
    const QDateTime now = QDateTime::currentDateTime();
    Descriptions descriptions;
    provider.GetIncentiveTableTierDescriptions(descriptions);
    const int slotCountMax = provider.GetSlotCountMax();
    const std::vector<IncentiveTableIncentiveSlot>& incentiveSlots = table.getIncentiveSlot();

    QJsonArray out;
    // Counts from 1, so that i compares directly with the slot limit and with the list size. It is
    // the position in the received list, so slots skipped below use up the limit too.
    for (std::size_t i = 1; i <= incentiveSlots.size(); ++i) {
        // The test for less than 1 comes first because the cast would turn a negative limit into a
        // huge one. With a limit of 3 and five slots, slots 1 to 3 are looked at and the loop ends
        // at i = 4.
        if (slotCountMax < 1 || i > std::size_t(slotCountMax)) {
            qWarning() << "[cFeatureIncentiveTable] reached max Slot count - skipping the rest of the elements - maxSlotCount: "
                       << slotCountMax;
            break;
        }
        const IncentiveTableIncentiveSlot& slot = incentiveSlots[i - 1];
        // A slot that cannot be used is skipped with continue, and the slots after it still get
        // their turn.
        if (!slot.isTierSet()) {
            qCritical("[FeatureIncentiveTable] << No tiers");
            continue;
        }
        QJsonArray tiers;
        for (const IncentiveTableTier& tier : slot.getTier()) {
            QJsonObject object;
            // Tiers gathered before the bad one are kept: if the second of three tiers has no
            // boundary, the slot is written with the first tier alone.
            if (!tierToJson(tier, descriptions, object))
                break;
            tiers.append(object);
        }
        QJsonObject slotObject;
        slotObject.insert(Slot::jsonkey_tiers, tiers);
        if (!slot.isTimeIntervalSet()) {
            qCritical("[FeatureIncentiveTable] No time interval was set");
            continue;
        }
        const TimeTableData& interval = slot.getTimeInterval();
        if (!interval.isStartTimeSet()) {
            qCritical("[FeatureIncentiveTable] Start time not set");
            continue;
        }
        // The text holds seconds from now and not clock times, so a slot starting in 15 minutes
        // gets 900. It is valid only in relation to the moment of conversion.
        slotObject.insert(Slot::jsonkey_startTime, secondsFromNow(interval.getStartTime(), now));
        // Only the last slot of the received list gets an end; an end time set on an earlier slot
        // is left out.
        if (i == incentiveSlots.size() && interval.isEndTimeSet())
            slotObject.insert(Slot::jsonkey_endTime, secondsFromNow(interval.getEndTime(), now));
        // A slot whose first tier already failed has an empty array and is dropped, even though
        // its times are valid.
        if (!tiers.isEmpty())
            out.append(slotObject);
        else
            qCritical("[FeatureIncentiveTable] << Start/End Time but no Tier was set");
        if (out.isEmpty())
            qCritical("[FeatureIncentiveTable] << Created Array is empty");
    }
    // The text of the whole array, written once: the same as rebuilding it after every slot.
    if (out.isEmpty())
        return false;
    text = QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
    return true;
}

// A false return may leave the object partly filled; tariffTableToJsonString appends it only on
// true, so such a remnant never reaches the text.
bool cFeatureIncentiveTable::tierToJson(const IncentiveTableTier& tier, const Descriptions& descriptions,
                                        QJsonObject& object) const
{
    if (!tier.isTierSet()) {
        qCritical("[FeatureIncentiveTable] Could not get tier - skip this element");
        return false;
    }
    if (!tier.getTier().isTierIdSet()) {
        qCritical("[FeatureIncentiveTable] Could not get tier id - skip this element");
        return false;
    }
    const uint32_t tierId = tier.getTier().getTierId();
    if (!tier.isBoundarySet()) {
        qCritical("[FeatureIncentiveTable] Could not get boundary - skip this element");
        return false;
    }
    const std::vector<TierBoundaryData>& boundaries = tier.getBoundary();
    // The count has to match exactly, which also makes the front() below valid.
    if (boundaries.size() != kMaxBoundariesPerTier) {
        qCritical().noquote() << "[FeatureIncentiveTable] Too many or too less Boundary elements " << boundaries.size()
                              << " - skip";
        return false;
    }
    const TierBoundaryData& boundary = boundaries.front();
    if (!boundary.isBoundaryIdSet() || !boundary.isLowerBoundaryValueSet() ||
        !boundary.getLowerBoundaryValue().isNumberSet()) {
        qCritical("[FeatureIncentiveTable] Not enough elements in the TierBoundaryData");
        return false;
    }
    const ScaledNumber& lower = boundary.getLowerBoundaryValue();
    // A failed lookup is logged and gives an empty text, but does not reject the tier.
    const QString type = boundaryTypeText(tierId, descriptions);
    const QString unit = boundaryUnitText(tierId, descriptions);
    // Number and scale are written separately, which keeps the value an exact integer: 15 with
    // scale -1 stands for 1.5. A missing scale is written as 0, meaning the number as it is.
    object.insert(Tier::jsonkey_boundary, qint64(lower.getNumber()));
    object.insert(Tier::jsonkey_boundaryScale, lower.isScaleSet() ? int(lower.getScale()) : 0);
    object.insert(Tier::jsonkey_boundaryType, type);
    object.insert(Tier::jsonkey_boundaryUnit, unit);
    qWarning() << "[FeatureIncentiveTable] Boundaries: " << qint64(lower.getNumber()) << type << unit;
    // A tier without any incentive element is rejected, whereas one whose incentives turn out
    // unusable below is still written, just without the values key.
    if (!tier.isIncentiveSet()) {
        qCritical("[FeatureIncentiveTable] Could not get incentive - skip this element");
        return false;
    }
    QJsonArray values;
    if (valueObjects(tier, tierId, descriptions, values))
        object.insert(Tier::jsonkey_values, values);
    else
        qCritical("[FeatureIncentiveTable] Could not get incentive slot array");
    return true;
}

// Reads the stored descriptions itself, for callers that have none at hand; the table conversion
// calls valueObjects directly with the list it has already read.
bool cFeatureIncentiveTable::createValueObject(const IncentiveTableTier& tier, uint32_t tierId, QJsonArray& values) const
{
    Descriptions descriptions;
    provider.GetIncentiveTableTierDescriptions(descriptions);
    return valueObjects(tier, tierId, descriptions, values);
}

bool cFeatureIncentiveTable::valueObjects(const IncentiveTableTier& tier, uint32_t tierId, const Descriptions& descriptions,
                                          QJsonArray& values) const
{
    // The caller has to make sure that the incentive element is set; tierToJson does so just
    // before its call.
    const std::vector<IncentiveData>& incentives = tier.getIncentive();
    // Too many incentives reject the whole list and do not merely cut it: with four entries none
    // is written.
    if (incentives.empty() || incentives.size() > kMaxIncentivesPerTier) {
        qCritical().noquote() << "[FeatureIncentiveTable] Not enough incentives" << incentives.size()
                              << "- skip this element";
        return false;
    }
    for (const IncentiveData& incentive : incentives) {
        // An incomplete incentive drops out alone, and the complete ones around it are still
        // written.
        if (!incentive.isValueSet() || !incentive.getValue().isNumberSet() || !incentive.isIncentiveIdSet()) {
            qCritical("[FeatureIncentiveTable] Not enough values");
            continue;
        }
        const uint32_t incentiveId = incentive.getIncentiveId();
        const QString currency = incentiveCurrencyText(tierId, incentiveId, descriptions);
        // For euros the scale is shifted and the number stays untouched. A price of 0.25 EUR sent
        // as 25 with scale -2 leaves as 25 with scale 3, since 25 * 10^3 units of 10^-5 EUR are
        // 0.25 EUR again. Other currencies keep the scale they came with.
        int scale = incentive.getValue().getScale();
        // The SECC daemon reads euro prices in units of 10^-5 EUR.
        if (currency == QLatin1String("EUR"))
            scale += 5;
        QJsonObject value;
        value.insert(Val::jsonkey_value, qint64(incentive.getValue().getNumber()));
        value.insert(Val::jsonkey_valueScale, scale);
        value.insert(Val::jsonkey_type, incentiveTypeText(tierId, incentiveId, descriptions));
        value.insert(Val::jsonkey_currency, currency);
        values.append(value);
    }
    // False when every incentive was skipped, which makes tierToJson leave out the values key.
    return !values.isEmpty();
}

bool cFeatureIncentiveTable::findBoundaryDescriptionData(uint32_t tierId, const Descriptions& descriptions,
                                                         TierBoundaryDescriptionData& found) const
{
    // Entries with the right tier id but no usable boundary description are passed over, so a
    // later entry with the same id can still supply one. If several are usable, the first wins.
    for (const IncentiveTableDescriptionTier& tier : descriptions) {
        if (!tier.isTierDescriptionSet())
            continue;
        const TierDescriptionData& description = tier.getTierDescription();
        if (!description.isTierIdSet() || description.getTierId() != tierId)
            continue;
        if (!tier.isBoundaryDescriptionSet()) {
            qCritical("[FeatureIncentiveTable] Boundary description not set.");
            continue;
        }
        if (tier.getBoundaryDescription().empty()) {
            qCritical("[FeatureIncentiveTable] Boundary description is empty.");
            continue;
        }
        // Only the first boundary description is taken, in line with the one boundary allowed per
        // tier. The out argument is written only here, so it keeps its old content when false is
        // returned.
        found = tier.getBoundaryDescription().front();
        return true;
    }
    return false;
}

bool cFeatureIncentiveTable::findIncentiveDescriptionData(uint32_t tierId, uint32_t incentiveId,
                                                          const Descriptions& descriptions,
                                                          IncentiveDescriptionData& found) const
{
    // An incentive id counts only within its tier, so the same id may carry different currencies
    // in two tiers; both ids have to match.
    for (const IncentiveTableDescriptionTier& tier : descriptions) {
        if (!tier.isTierDescriptionSet()) {
            qCritical("[FeatureIncentiveTable] Tier description list is not set.");
            continue;
        }
        const TierDescriptionData& description = tier.getTierDescription();
        if (!description.isTierIdSet() || description.getTierId() != tierId)
            continue;
        if (!tier.isIncentiveDescriptionSet()) {
            qCritical("[FeatureIncentiveTable] Incentive description list is not set.");
            continue;
        }
        // If the tier has no such incentive, the outer loop goes on, in case another entry repeats
        // the tier id.
        for (const IncentiveDescriptionData& incentive : tier.getIncentiveDescription()) {
            if (!incentive.isIncentiveIdSet()) {
                qCritical("[FeatureIncentiveTable] Incentive ID is not set.");
                continue;
            }
            if (incentive.getIncentiveId() == incentiveId) {
                found = incentive;
                return true;
            }
        }
    }
    return false;
}

// The four public getters fetch the descriptions at each call and so reflect what is stored at
// that moment; the private versions work on the list they are given.
QString cFeatureIncentiveTable::getBoundaryDescriptionTypeString(uint32_t tierId) const
{
    Descriptions descriptions;
    provider.GetIncentiveTableTierDescriptions(descriptions);
    return boundaryTypeText(tierId, descriptions);
}

QString cFeatureIncentiveTable::boundaryTypeText(uint32_t tierId, const Descriptions& descriptions) const
{
    // Read only in the last branch, after the lookup has succeeded and the field is known to be
    // set. Both failing branches log and fall through to the empty string.
    TierBoundaryDescriptionData found;
    if (!findBoundaryDescriptionData(tierId, descriptions, found))
        qCritical() << "[FeatureIncentiveTable] Could not find a suitable description for Incentive ID: " << tierId;
    else if (!found.isBoundaryTypeSet())
        qCritical() << "[FeatureIncentiveTable] boundary type not set for Incentive ID: " << tierId;
    else
        return utf8Text(found.getBoundaryType().toString());
    return QString();
}

QString cFeatureIncentiveTable::getBoundaryDescriptionUnitString(uint32_t tierId) const
{
    Descriptions descriptions;
    provider.GetIncentiveTableTierDescriptions(descriptions);
    return boundaryUnitText(tierId, descriptions);
}

QString cFeatureIncentiveTable::boundaryUnitText(uint32_t tierId, const Descriptions& descriptions) const
{
    // Looked up separately from the type, so a description that lacks only the unit still delivers
    // its type.
    TierBoundaryDescriptionData found;
    if (!findBoundaryDescriptionData(tierId, descriptions, found))
        qCritical() << "[FeatureIncentiveTable] Could not find a suitable description for Incentive ID: " << tierId;
    else if (!found.isBoundaryUnitSet())
        qCritical() << "[FeatureIncentiveTable] boundary unit not set for Incentive ID: " << tierId;
    else
        return utf8Text(found.getBoundaryUnit().toString());
    return QString();
}

QString cFeatureIncentiveTable::getIncentiveDescriptionTypeString(uint32_t tierId, uint32_t incentiveId) const
{
    Descriptions descriptions;
    provider.GetIncentiveTableTierDescriptions(descriptions);
    return incentiveTypeText(tierId, incentiveId, descriptions);
}

QString cFeatureIncentiveTable::incentiveTypeText(uint32_t tierId, uint32_t incentiveId, const Descriptions& descriptions) const
{
    IncentiveDescriptionData found;
    if (!findIncentiveDescriptionData(tierId, incentiveId, descriptions, found))
        qCritical() << "[cCoordinatedChargingUseCase] Could not find a suitable description for Incentive ID: "
                    << incentiveId;
    else if (!found.isIncentiveTypeSet())
        qCritical() << "[FeatureIncentiveTable] Incentive Type not set for Incentive ID: " << incentiveId;
    else
        return utf8Text(found.getIncentiveType().toString());
    // An empty text does not drop the incentive: valueObjects writes it with an empty type.
    return QString();
}

QString cFeatureIncentiveTable::getIncentiveDescriptionCurrencyString(uint32_t tierId, uint32_t incentiveId) const
{
    Descriptions descriptions;
    provider.GetIncentiveTableTierDescriptions(descriptions);
    return incentiveCurrencyText(tierId, incentiveId, descriptions);
}

QString cFeatureIncentiveTable::incentiveCurrencyText(uint32_t tierId, uint32_t incentiveId, const Descriptions& descriptions) const
{
    IncentiveDescriptionData found;
    if (!findIncentiveDescriptionData(tierId, incentiveId, descriptions, found))
        qCritical() << "[FeatureIncentiveTable] Could not find a suitable description for Incentive ID: " << incentiveId;
    else if (!found.isCurrencySet())
        qCritical() << "[FeatureIncentiveTable] currency not set for Incentive ID: " << incentiveId;
    else
        return utf8Text(found.getCurrency().toString());
    // Without a currency valueObjects makes no euro shift either, so 25 with scale -2 keeps its
    // scale of -2.
    return QString();
}

// Each reply is built anew from the provider, so the new value has to be stored there before this
// slot is called.
void cFeatureIncentiveTable::onDatabaseDataUpdated(int id)
{
    switch (id) {
    case eDataUpdateId::IncentiveTableData:
        GenericFeature_notifyClients(createIncentiveTableData(), false);
        break;
    // Tiers, writeable flag and update required flag travel in the same description message, so a
    // change to any of the three sends it whole.
    case eDataUpdateId::IncentiveTableTierDescriptions:
        GenericFeature_notifyClients(createDescriptionData(), false);
        break;
    case eDataUpdateId::SlotCountMax:
        qInfo() << "[FeatureIncentiveTable] Update Tariff Constraints because Slot Count changed to "
                << provider.GetSlotCountMax();
        // Only announces the new limit; tariffTableToJsonString applies it from the next table
        // write on, and the stored table is not cut here.
        GenericFeature_notifyClients(createConstraintsData(), false);
        break;
    case eDataUpdateId::IncentiveTableWriteable:
        qInfo("[FeatureIncentiveTable] Tariff Writeable Changed ");
        GenericFeature_notifyClients(createDescriptionData(), false);
        break;
    case eDataUpdateId::IncentiveTableUpdateRequiredFlag:
        qInfo().noquote() << "[FeatureIncentiveTable] Update Tariff Description because Energy was requested: "
                          << (provider.GetIncentiveTableUpdateRequiredFlag() ? "true" : "false");
        GenericFeature_notifyClients(createDescriptionData(), false);
        break;
    // Ids of data this feature does not show are ignored, so the slot can be connected to a signal
    // that reports other changes too.
    default:
        break;
    }
}
