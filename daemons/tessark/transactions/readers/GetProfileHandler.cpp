/*
 * Keeps three profile lists in step with the text received for each source. Each slot passes its
 * list to update, which splits the text, parses the parts as JSON, converts them with ToOcpp2 and
 * stores both forms side by side. GetProfiles and HeldProfiles find a list through listOf and
 * return copies, so a caller's list does not change with the next update. profileCountChanged
 * carries the total over all three lists, not the count of the one updated.
 */
#include "readers/GetProfileHandler.h"

#include "smartcharge/SeccProfileLink.h"
#include "setup/LoggerKeys.h"

#include <nlohmann/json.hpp>

namespace {

// A skipped or broken part of a list is a warning.
void smartLog(const QString& text)
{
    SmartLog(text, LoggerKeys::GET_PROFILES_HANDLER, 2, LoggerKeys::instance());
}

} // namespace

GetProfileHandler::GetProfileHandler(QObject* parent)
    : QObject(parent)
{
}

const GetProfileHandler::List* GetProfileHandler::listOf(int source) const
{
    switch (source) {
    case seccprofiles::kEmsSource:
        return &m_ems;
    case seccprofiles::kCsoSource:
        return &m_cso;
    case seccprofiles::kOtherSource:
        return &m_local;
    default:
        return nullptr;
    }
}

QList<ocpp2::type::ChargingProfile> GetProfileHandler::GetProfiles(int source) const
{
    const List* list = listOf(source);
    return list ? list->records : QList<ocpp2::type::ChargingProfile>();
}

std::vector<libsmartcharge::ChargingProfile> GetProfileHandler::HeldProfiles(int source) const
{
    const List* list = listOf(source);
    return list ? list->held : std::vector<libsmartcharge::ChargingProfile>();
}

// An id, when given, decides alone. Otherwise purpose and stack level narrow the match: a purpose
// with level -1 matches a record of that purpose at any level, and level 3 with purpose -1 matches
// level 3 of any purpose. With all three unset nothing matches.
bool GetProfileHandler::ContainsProfile(const ocpp2::type::ChargingProfile& p, int source) const
{
    const auto matches = [&p](const ocpp2::type::ChargingProfile& r) {
        if (p.id >= 0)
            return r.id == p.id;
        if (p.chargingProfilePurpose.number() == -1)
            return p.stackLevel >= 0 && p.stackLevel == r.stackLevel;
        if (p.stackLevel < 0)
            return r.chargingProfilePurpose == p.chargingProfilePurpose;
        return r.chargingProfilePurpose == p.chargingProfilePurpose && r.stackLevel == p.stackLevel;
    };
    const QList<ocpp2::type::ChargingProfile> list = GetProfiles(source);
    return std::any_of(list.begin(), list.end(), matches);
}

int GetProfileHandler::ProfileCount() const
{
    return m_ems.records.size() + m_cso.records.size() + m_local.records.size();
}

bool GetProfileHandler::ToOcpp2(const libsmartcharge::ChargingProfile& in, ocpp2::type::ChargingProfile& out)
{
    using namespace ocpp2::type;
    // Everything is carried even past a failure, so a record that failed still names the
    // SECC daemon's profile (its id above all) rather than a default one.
    bool ok = true;
    const int kind = static_cast<int>(in.chargingProfileKind);
    const int purpose = static_cast<int>(in.chargingProfilePurpose);
    out.chargingProfileKind = ChargingProfileKindEnum::fromNumber(kind);
    // The range is judged after the value is copied, so a bad kind marks the record as failed but
    // does not stop the copying.
    ok = ok && kind >= 0 && kind < ChargingProfileKindEnum::count();
    out.chargingProfilePurpose = ChargingProfilePurposeEnum::fromNumber(purpose);
    ok = ok && purpose >= 0 && purpose < ChargingProfilePurposeEnum::count();
    out.id = in.id;
    out.stackLevel = in.stackLevel;
    ok = ok && in.id >= 0 && in.stackLevel >= 0;

    out.chargingSchedule.clear();
    if (in.chargingSchedule.empty()) {
        ok = false;
    } else {
        // Only the first schedule goes into the record; further ones are ignored.
        const libsmartcharge::ChargingSchedule& from = in.chargingSchedule.front();
        out.chargingSchedule.emplace_back();
        ChargingSchedule& schedule = out.chargingSchedule.front();
        schedule.id = from.id;
        schedule.duration = from.duration;
        schedule.minChargingRate = from.minChargingRate;
        // An invalid date leaves the field as it was rather than writing an invalid time.
        if (from.startSchedule.isValid())
            schedule.startSchedule = ocpp::type::DateTime(from.startSchedule);
        const int unit = static_cast<int>(from.chargingRateUnit);
        schedule.chargingRateUnit = ChargingRateUnitEnum::fromNumber(unit);
        ok = ok && unit >= 0 && unit < ChargingRateUnitEnum::count();
        for (const auto& period : from.chargingSchedulePeriod) {
            ChargingSchedulePeriod p;
            p.startPeriod = period.startPeriod;
            p.limit = period.limit;
            p.numberPhases = period.numberPhases;
            p.phaseToUse = period.phaseToUse;
            schedule.chargingSchedulePeriod.push_back(p);
        }
    }

    if (in.validFrom.isValid())
        out.validFrom = ocpp::type::DateTime(in.validFrom);
    if (in.validTo.isValid())
        out.validTo = ocpp::type::DateTime(in.validTo);
    out.transactionId = in.transactionId;
    const int recurrency = static_cast<int>(in.recurrencyKind);
    // A recurrency out of range, such as -1 for none, is left out and does not count as a failure.
    if (recurrency >= 0 && recurrency < RecurrencyKindEnum::count())
        out.recurrencyKind = RecurrencyKindEnum::fromNumber(recurrency);
    return ok;
}

void GetProfileHandler::onEMSProfilesUpdated(const QString& serializedProfiles)
{
    update(m_ems, serializedProfiles, "EMS");
}

void GetProfileHandler::onCSOProfilesUpdated(const QString& serializedProfiles)
{
    update(m_cso, serializedProfiles, "CSO");
}

void GetProfileHandler::onLocalProfilesUpdated(const QString& serializedProfiles)
{
    update(m_local, serializedProfiles, "Local");
}

void GetProfileHandler::update(List& list, const QString& text, const char* word)
{
    qInfo("[GetProfileHandler] %s profiles Updated to: %s", word, qPrintable(text));
    // The old lists go before parsing, so a broken text does not bring them back.
    list.records.clear();
    list.held.clear();
    // Empty text means no profiles, and that count is announced. Without this branch, split would
    // yield one empty part, lastConverted would stay false and no signal would follow.
    if (text.isEmpty()) {
        emit profileCountChanged(ProfileCount());
        return;
    }

    bool lastConverted = false;
    bool broken = false;
    // KeepEmptyParts makes gaps visible: "A$$B" gives three parts, and the middle one is logged
    // and skipped.
    const QStringList parts = text.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            smartLog(QStringLiteral("Empty profile string found, skipping"));
            continue;
        }
        libsmartcharge::ChargingProfile profile;
        try {
            const QByteArray utf8 = part.toUtf8();
            // The parser reads the bytes in place, so utf8 must outlive this call. Errors of
            // parsing and of nlohmann's type conversion share the exception type caught below.
            nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size()).get_to(profile);
        } catch (const nlohmann::json::exception& error) {
            smartLog(QStringLiteral("JSON exception: %1").arg(QString::fromUtf8(error.what())));
            broken = true;
            break;
        }
        ocpp2::type::ChargingProfile record;
        lastConverted = ToOcpp2(profile, record);
        // Appended whatever ToOcpp2 returned, so records and held stay equal in length and order.
        // The move comes last because ToOcpp2 still reads profile.
        list.records.append(record);
        list.held.push_back(std::move(profile));
    }

    if (broken || !lastConverted) {
        qInfo("[GetProfileHandler] Failed to update %s Profiles", word);
        return;
    }
    emit profileCountChanged(ProfileCount());
}
