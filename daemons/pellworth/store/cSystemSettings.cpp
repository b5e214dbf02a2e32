/*
 * Keeps each setting as a plain value and builds the REST replies from it on demand. Most setters
 * compare with the stored value first and return true only on a change, so a caller can tell from
 * the result whether there is something to announce. Checking is mostly left to the reading side:
 * the country list is kept as raw text and parsed in countryListJson, and an unlisted norm code
 * only shows up in the grid's JSON. The energy-saving and onboarding records define their own
 * copying, which takes the flag alone.
 */
#include "store/cSystemSettings.h"

#include "store/RecordPattern.h"

#include "clients/branding/cBranding.h"

#include <QDebug>
#include <QJsonDocument>

// ---- cCountries ----

bool cCountries::setCountryList(const QString& list) { return storerecord::changeTo(m_countryList, list); }

bool cCountries::setSelectedCountry(const QString& code) { return storerecord::changeTo(m_selectedCountry, code); }

QJsonObject cCountries::selectedCountryJson() const { return {{QStringLiteral("countryCode"), m_selectedCountry}}; }

// Parses the stored text anew on each call, since setCountryList takes it unparsed. Broken input
// therefore shows up here, as a warning and an empty array. For example
// {"countryList":[{"uniqueIsoCode":"DE"},{"name":"x"}]} gives [{"countryCode":"DE"}].
QJsonArray cCountries::countryListJson() const
{
    const QJsonDocument document = QJsonDocument::fromJson(m_countryList.toUtf8());
    // QJsonDocument is null for malformed text as well as for empty text, so this message covers
    // both.
    if (document.isNull()) {
        qWarning() << "[pellworth] cCountries - input country list is empty";
        return {};
    }
    if (!document.isObject()) {
        qWarning() << "[pellworth] cCountries - input country list is not an object";
        return {};
    }
    const QJsonObject top = document.object();
    if (!top.contains(QLatin1String("countryList"))) {
        qWarning() << "[pellworth] cCountries - input object does not have countryList item";
        return {};
    }
    const QJsonValue list = top.value(QLatin1String("countryList"));
    if (!list.isArray()) {
        qWarning() << "[pellworth] cCountries - countryList is not a list";
        return {};
    }
    QJsonArray result;
    for (const QJsonValue& item : list.toArray()) {
        // toObject yields an empty object for an entry that is a number, a string or null, so such
        // an entry is skipped below like one without the key.
        const QJsonObject country = item.toObject();
        if (!country.contains(QLatin1String("uniqueIsoCode"))) {
            qInfo() << "[pellworth] cCountries - item of countryList does not have uniqueIsoCode";
            continue;
        }
        // The value is passed on with whatever JSON type it has; only the presence of the key is
        // checked.
        result.append(QJsonObject{{QStringLiteral("countryCode"), country.value(QLatin1String("uniqueIsoCode"))}});
    }
    return result;
}

// ---- cSelectedLanguage ----

bool cSelectedLanguage::setLanguageCode(const QString& code) { return storerecord::changeTo(m_languageCode, code); }

// ---- cSystemGrid ----

bool cSystemGrid::setMinCurrentCapability(int current)
{
    if (m_minCurrent == current)
        return false;
    m_minCurrent = current;
    return true;
}

bool cSystemGrid::setMaxCurrentCapability(int current)
{
    if (m_maxCurrent == current)
        return false;
    m_maxCurrent = current;
    return true;
}

// Derives the grid type text together with the selection, so the two change only here. 4 gives
// "onePhase", 6 gives "threePhase" and 9 gives "Undefined Grid Type". The result follows the
// number, not the text: going from 4 to 5 returns true although the type stays "onePhase".
bool cSystemGrid::setNetSelection(unsigned int selection)
{
    if (m_netSelection == selection)
        return false;
    m_netSelection = selection;
    if (selection == 4 || selection == 5)
        m_gridType = QStringLiteral("onePhase");
    else if (selection == 6 || selection == 7)
        m_gridType = QStringLiteral("threePhase");
    else
        m_gridType = QStringLiteral("Undefined Grid Type");
    return true;
}

QJsonObject cSystemGrid::json() const
{
    // Built once, at the first call. A code that is not in the map makes value() return an empty
    // string, so normDomain stays in the reply with an empty text; code 2 gives "ul".
    static const QMap<int, QString> normDomains{{0, QStringLiteral("iec")},
                                                {1, QStringLiteral("gbt")},
                                                {2, QStringLiteral("ul")},
                                                {3, QStringLiteral("pse")}};
    return {{QStringLiteral("gridType"), m_gridType},
            {QStringLiteral("normDomain"), normDomains.value(m_normDomain)},
            {QStringLiteral("minimumCurrentCapability"), m_minCurrent},
            {QStringLiteral("maximumCurrentCapability"), m_maxCurrent}};
}

// ---- cElectronicTypeplate ----

bool cElectronicTypeplate::set(eField field, const QString& text)
{
    // The field indexes the array without a range check, so it must be one of the enumerators
    // before FieldCount.
    m_fields[field] = text;
    return true;
}

QJsonObject cElectronicTypeplate::json() const
{
    return {{QStringLiteral("brand"), m_fields[Brand]},
            {QStringLiteral("partNumber"), m_fields[PartNumber]},
            {QStringLiteral("serialNumber"), m_fields[SerialNumber]},
            {QStringLiteral("hardwareVersion"), m_fields[HardwareVersion]},
            {QStringLiteral("bundleVersion"), m_fields[BundleVersion]},
            {QStringLiteral("powerControllerSoftwareVersion"), m_fields[PwrSwVersion]},
            {QStringLiteral("commControllerSoftwareVersion"), m_fields[ComSwVersion]}};
}

// ---- cSoftwareUpdateStatus ----

QJsonObject cSoftwareUpdateStatus::progressJson() const
{
    // The state is always in the reply, and at most one further key joins it, because the two
    // lists share no state. State "installing" with progress 40 gives both values, "pending" adds
    // updateSource instead, and a state in neither list stands alone.
    QJsonObject json{{QStringLiteral("state"), m_state}};
    static const QStringList withProgress{QStringLiteral("downloadingFromBackend"), QStringLiteral("installing"),
                                          QStringLiteral("rebooting"), QStringLiteral("installSucceeded")};
    static const QStringList withSource{QStringLiteral("pending"), QStringLiteral("postponed")};
    if (withProgress.contains(m_state))
        json.insert(QStringLiteral("progress"), m_progress);
    else if (withSource.contains(m_state))
        json.insert(QStringLiteral("updateSource"), m_source);
    return json;
}

// ---- cAutomaticUpdateDownload ----

bool cAutomaticUpdateDownload::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return false;
    m_enabled = enabled;
    return true;
}

// ---- cPowerSaving ----

namespace pellworth::powerSaving::data {

cPowerSaving::cPowerSaving()
    : eventName(QStringLiteral("energySavingUpdate"))
    , heartBeatEventName(QStringLiteral("heartBeat"))
    , availableEventName(QStringLiteral("EnergySavingAvailableUpdate"))
    , m_branding(cBranding::instance())
{
}

// QObject cannot be copied, so the base is built afresh: parent, connections and object name do
// not carry over. The event name members of the new object are empty strings.
cPowerSaving::cPowerSaving(const cPowerSaving& other) : QObject(), enabled(other.enabled) {}

// The target keeps its own event names and branding handle, so a fully built record can take the
// flag from a bare copy and still announce under its names.
cPowerSaving& cPowerSaving::operator=(const cPowerSaving& other)
{
    enabled = other.enabled;
    return *this;
}

QJsonObject cPowerSaving::availabilityJson() const
{
    // The handle is null in a copy-constructed record, which therefore reports false whatever the
    // branding supports.
    const bool available = m_branding && m_branding->checkFeature(cBranding::PowerSaving);
    return {{QStringLiteral("available"), available}};
}

} // namespace pellworth::powerSaving::data

// ---- cIsOnBoarding ----

namespace pellworth::isOnBoarding::data {

cIsOnBoarding::cIsOnBoarding() : eventName(QStringLiteral("isOnboardingUpdate")) {}

cIsOnBoarding::cIsOnBoarding(const cIsOnBoarding& other) : QObject(), onboarding(other.onboarding) {}

// Takes the flag only; the target's eventName stays as it was.
cIsOnBoarding& cIsOnBoarding::operator=(const cIsOnBoarding& other)
{
    onboarding = other.onboarding;
    return *this;
}

// While onboarding runs the reply is an empty object, not confirmed=false; the key appears only
// with the value true.
QJsonObject cIsOnBoarding::confirmedJson() const
{
    if (onboarding)
        return {};
    return {{QStringLiteral("confirmed"), true}};
}

} // namespace pellworth::isOnBoarding::data

// ---- units and date format ----

namespace pellworth::TemperatureUnit::data {

cTemperatureUnit::cTemperatureUnit()
{
    // The static makes the registration run once, however many objects are built. The string must
    // spell the full scope, as queued connections and invocations look the type up by this name.
    static const int registered =
        qRegisterMetaType<eTemperatureUnits>("pellworth::TemperatureUnit::data::cTemperatureUnit::eTemperatureUnits");
    Q_UNUSED(registered)
}

bool cTemperatureUnit::setFromText(const QString& text) { return storerecord::changeToKey(m_unit, text); }

QString cTemperatureUnit::text() const { return storerecord::keyText<eTemperatureUnits>(m_unit); }

} // namespace pellworth::TemperatureUnit::data

cDistanceUnit::cDistanceUnit()
{
    static const int registered = qRegisterMetaType<eDistanceUnits>("cDistanceUnit::eDistanceUnits");
    Q_UNUSED(registered)
}

bool cDistanceUnit::setFromText(const QString& text)
{
    // Equal text has to leave first, because a false from changeToKey is treated below as an
    // invalid argument and logged.
    if (text == this->text())
        return false;
    if (!storerecord::changeToKey(m_unit, text)) {
        qInfo() << "[cDistanceUnit] - set method has an invalid argument: " << text;
        return false;
    }
    return true;
}

QString cDistanceUnit::text() const { return storerecord::keyText<eDistanceUnits>(m_unit); }

bool cDateFormat::setFormat(const QString& format) { return storerecord::changeTo(m_format, format); }
