/*
 * Each record pairs members with const methods that render them as JSON, and nothing is cached
 * between the two except the grid type. The flags of cPowerSaving and cIsOnBoarding are public and
 * written directly, so a change there is not reported by the record itself. Event names sit beside
 * the data so that the caller can announce a change under the right name. Where they are const
 * members, the class cannot be assigned.
 */
#pragma once
// System settings as the REST API shows them: countries, language, grid, type plate, software
// update, energy saving, onboarding, units and date format. The store calls every record under
// its mutex; the records never lock or emit themselves.

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class cBranding;

class cCountries
{
public:
    // Takes the raw JSON text without parsing it; whether it is usable is found out in
    // countryListJson.
    bool setCountryList(const QString& list);
    // The code is stored as given and is not looked up in the country list, so the two can be set
    // in either order.
    bool setSelectedCountry(const QString& code);
    QString selectedCountry() const { return m_selectedCountry; }
    QJsonObject selectedCountryJson() const;
    // [{"countryCode": <uniqueIsoCode>}, ...] from the stored {"countryList": [...]}.
    QJsonArray countryListJson() const;

private:
    QString m_countryList;
    QString m_selectedCountry;
};

class cSelectedLanguage
{
public:
    bool setLanguageCode(const QString& code);
    QString languageCode() const { return m_languageCode; }
    QJsonObject json() const { return {{QStringLiteral("languageCode"), m_languageCode}}; }
    // Being const, it deletes the implicit copy assignment; such a record is updated through its
    // setter, not replaced as a whole.
    const QString eventName = QStringLiteral("selectedLanguageUpdate");

private:
    QString m_languageCode;
};

class cSystemGrid
{
public:
    bool setMinCurrentCapability(int current);
    bool setMaxCurrentCapability(int current);
    bool setNetSelection(unsigned int selection);
    // Returns nothing, unlike the setters above, so a caller cannot learn from it whether the code
    // changed.
    void setNormDomain(int code) { m_normDomain = code; }
    QJsonObject json() const;

private:
    // Derived from m_netSelection in setNetSelection and empty until a selection first differs
    // from the stored one.
    QString m_gridType;
    int m_normDomain = 0;
    // The limits start at 0, so a first call that sets 0 reports no change.
    int m_minCurrent = 0;
    int m_maxCurrent = 0;
    unsigned int m_netSelection = 0;
};

// Every set reports a change, so the store announces each one.
class cElectronicTypeplate
{
public:
    // FieldCount sizes m_fields and must stay last. A new field goes before it and needs its own
    // entry in json(), which names the fields one by one.
    enum eField { Brand, PartNumber, SerialNumber, HardwareVersion, BundleVersion, PwrSwVersion, ComSwVersion, FieldCount };
    bool set(eField field, const QString& text);
    QJsonObject json() const;
    const QString eventName = QStringLiteral("electronicTypeplateUpdate");

private:
    QString m_fields[FieldCount];
};

// Holds progress, source and state independently of each other; none of the setters clears another
// value. progressJson picks by state, so an old progress or source stays stored but is left out
// while the state does not call for it.
class cSoftwareUpdateStatus
{
public:
    // The ongoing flag appears in neither JSON reply; its setter only stores it and reports the
    // change.
    bool setOngoing(bool ongoing) { return assign(m_ongoing, ongoing); }
    bool setProgress(int progress) { return assign(m_progress, progress); }
    bool setSource(const QString& source) { return assign(m_source, source); }
    bool setState(const QString& state) { return assign(m_state, state); }
    bool setAutoUpdate(bool enabled) { return assign(m_autoUpdate, enabled); }
    bool setUpdateAvailable(bool available) { return assign(m_updateAvailable, available); }
    bool updateAvailable() const { return m_updateAvailable; }
    QJsonObject progressJson() const;
    QJsonObject autoUpdateJson() const { return {{QStringLiteral("enabled"), m_autoUpdate}}; }

    const QString progressEventName = QStringLiteral("updateProgressUpdate");
    const QString autoUpdateEventName = QStringLiteral("automaticUpdateUpdate");
    const QString updateInfoEventName = QStringLiteral("updateInfoUpdate");

private:
    // T is deduced from both arguments, so member and value must have exactly the same type.
    // Setting progress to 40 twice returns true and then false.
    template <typename T>
    static bool assign(T& stored, const T& value)
    {
        if (stored == value)
            return false;
        stored = value;
        return true;
    }
    bool m_ongoing = false;
    int m_progress = 0;
    QString m_source;
    QString m_state;
    bool m_autoUpdate = false;
    bool m_updateAvailable = false;
};

class cAutomaticUpdateDownload
{
public:
    bool setEnabled(bool enabled);
    QJsonObject json() const { return {{QStringLiteral("enabled"), m_enabled}}; }
    const QString eventName = QStringLiteral("automaticUpdateDownloadUpdate");

private:
    bool m_enabled = false;
};

namespace pellworth::powerSaving::data {
// Copies carry the flag only: no branding handle, no event names.
class cPowerSaving : public QObject
{
    Q_OBJECT
public:
    cPowerSaving();
    cPowerSaving(const cPowerSaving& other);
    cPowerSaving& operator=(const cPowerSaving& other);

    // Starts as true, so a new record reports energy saving as enabled until something writes the
    // flag.
    bool enabled = true;
    QJsonObject json() const { return {{QStringLiteral("enabled"), enabled}}; }
    QJsonObject availabilityJson() const;

    QString eventName;
    QString heartBeatEventName;
    QString availableEventName;

private:
    // QPointer turns null when the branding object is destroyed, and availabilityJson then answers
    // false instead of using a dangling pointer.
    QPointer<cBranding> m_branding;
};
} // namespace pellworth::powerSaving::data

namespace pellworth::isOnBoarding::data {
// One flag gives two differently shaped replies: finishedJson always holds its key, as the inverse
// of the flag, while confirmedJson drops its key during onboarding.
class cIsOnBoarding : public QObject
{
    Q_OBJECT
public:
    cIsOnBoarding();
    cIsOnBoarding(const cIsOnBoarding& other);
    cIsOnBoarding& operator=(const cIsOnBoarding& other);

    // True while the first-time setup runs.
    bool onboarding = false;
    QJsonObject finishedJson() const { return {{QStringLiteral("finished"), !onboarding}}; }
    QJsonObject confirmedJson() const;
    QString eventName;
};
} // namespace pellworth::isOnBoarding::data

namespace pellworth::TemperatureUnit::data {
class cTemperatureUnit : public QObject
{
    Q_OBJECT
public:
    enum eTemperatureUnits { celsiusDegree = 0, fahrenheit = 1 };
    // Makes the enumerator names readable at run time. Renaming an enumerator therefore changes
    // more than the C++ code if its name is used as text.
    Q_ENUM(eTemperatureUnits)

    cTemperatureUnit();
    // An unknown key text is ignored silently.
    bool setFromText(const QString& text);
    QString text() const;
    QJsonObject json() const { return {{QStringLiteral("value"), text()}}; }
    const QString eventName = QStringLiteral("temperatureUnitUpdate");

private:
    eTemperatureUnits m_unit = celsiusDegree;
};
} // namespace pellworth::TemperatureUnit::data

class cDistanceUnit : public QObject
{
    Q_OBJECT
public:
    enum eDistanceUnits { kilometer = 0, miles = 1 };
    Q_ENUM(eDistanceUnits)

    cDistanceUnit();
    // An unknown key text is logged and ignored.
    bool setFromText(const QString& text);
    QString text() const;
    QJsonObject json() const { return {{QStringLiteral("value"), text()}}; }

private:
    eDistanceUnits m_unit = kilometer;
};

class cDateFormat : public QObject
{
public:
    bool setFormat(const QString& format);
    QJsonObject json() const { return {{QStringLiteral("value"), m_format}}; }
    const QString eventName = QStringLiteral("dateFormatUpdate");

private:
    // Kept as free text without a check of the pattern; empty until the first set, and json() then
    // holds an empty value.
    QString m_format;
};
