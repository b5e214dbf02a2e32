// The store's system side in process: the records' JSON forms and conversions, the setters'
// results, emissions and log lines, the update queue, certificates made by the openssl command
// line, branding from a scratch feature list and the date-time against real tzdata.

#include "store/cDatabase.h"

#include <stationtest/LogCapture.h>
#include <stationtest/ScratchRoot.h>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Id = IDatabase::eDatabasePropertyId;

QJsonObject object(const char* text) { return QJsonDocument::fromJson(text).object(); }
QJsonArray array(const char* text) { return QJsonDocument::fromJson(text).array(); }
QString compact(const QJsonObject& json) { return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)); }

void setServiceInfo(bool enabled) { const_cast<QLoggingCategory&>(svc()).setEnabled(QtInfoMsg, enabled); }

struct Emitted
{
    explicit Emitted(cDatabase& store)
    {
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [this](Id id) { ids.append(id); },
                         Qt::DirectConnection);
    }
    QList<Id> ids;
};

// ---- records ----

TEST(SystemRecords, CountryListKeepsOnlyTheIsoCodes)
{
    struct Case
    {
        const char* list;
        const char* expected;
        const char* message; // at warning level unless it is the info line
    };
    const Case cases[] = {
        {R"({"countryList": [{"uniqueIsoCode": "AT", "name": "Austria"}, {"name": "X"}]})", R"([{"countryCode":"AT"}])",
         "[pellworth] cCountries - item of countryList does not have uniqueIsoCode"},
        {R"({"countryList": [{"uniqueIsoCode": 40}, {"uniqueIsoCode": null}]})",
         R"([{"countryCode":40},{"countryCode":null}])", nullptr},
        {R"({"countries": []})", "[]", "[pellworth] cCountries - input object does not have countryList item"},
        {"", "[]", "[pellworth] cCountries - input country list is empty"},
        {"{broken", "[]", "[pellworth] cCountries - input country list is empty"},
        {R"([{"uniqueIsoCode": "AT"}])", "[]", "[pellworth] cCountries - input country list is not an object"},
        {R"({"countryList": {"uniqueIsoCode": "AT"}})", "[]", "[pellworth] cCountries - countryList is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        cCountries countries;
        countries.setCountryList(QString::fromUtf8(c.list));
        stationtest::LogCapture log;
        EXPECT_EQ(countries.countryListJson(), array(c.expected));
        if (c.message) {
            ASSERT_EQ(log.size(), 1) << qPrintable(log.dump());
            EXPECT_EQ(log.lines().first(), QString::fromUtf8(c.message));
        } else {
            EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
        }
    }
}

TEST(SystemRecords, GridTypeAndNormDomain)
{
    const std::pair<unsigned, const char*> selections[] = {
        {4, "onePhase"}, {5, "onePhase"}, {6, "threePhase"}, {7, "threePhase"}, {3, "Undefined Grid Type"},
        {8, "Undefined Grid Type"}};
    for (const auto& [selection, type] : selections) {
        cSystemGrid grid;
        EXPECT_TRUE(grid.setNetSelection(selection));
        EXPECT_FALSE(grid.setNetSelection(selection)) << "the same selection again is no change";
        EXPECT_EQ(grid.json().value("gridType").toString(), QLatin1String(type)) << selection;
    }
    cSystemGrid grid;
    EXPECT_EQ(grid.json(), object(R"({"gridType":"","normDomain":"iec","minimumCurrentCapability":0,
                                     "maximumCurrentCapability":0})"));
    grid.setNormDomain(2);
    grid.setMinCurrentCapability(6);
    grid.setMaxCurrentCapability(32);
    EXPECT_EQ(grid.json(), object(R"({"gridType":"","normDomain":"ul","minimumCurrentCapability":6,
                                     "maximumCurrentCapability":32})"));
    grid.setNormDomain(9);
    EXPECT_EQ(grid.json().value("normDomain").toString(), QString(""));
}

TEST(SystemRecords, UpdateProgressByState)
{
    struct Case
    {
        const char* state;
        const char* expected;
    };
    const Case cases[] = {
        {"downloadingFromBackend", R"({"state":"downloadingFromBackend","progress":42})"},
        {"installing", R"({"state":"installing","progress":42})"},
        {"rebooting", R"({"state":"rebooting","progress":42})"},
        {"installSucceeded", R"({"state":"installSucceeded","progress":42})"},
        {"pending", R"({"state":"pending","updateSource":"usb"})"},
        {"postponed", R"({"state":"postponed","updateSource":"usb"})"},
        {"Pending", R"({"state":"Pending"})"},
        {"idle", R"({"state":"idle"})"},
    };
    for (const Case& c : cases) {
        cSoftwareUpdateStatus status;
        status.setProgress(42);
        status.setSource("usb");
        status.setState(QString::fromUtf8(c.state));
        EXPECT_EQ(status.progressJson(), object(c.expected)) << c.state;
    }
    EXPECT_EQ(cSoftwareUpdateStatus().progressJson(), object(R"({"state":""})"));
}

TEST(SystemRecords, OnboardingUnitsAndCopies)
{
    pellworth::isOnBoarding::data::cIsOnBoarding onBoarding;
    EXPECT_EQ(onBoarding.finishedJson(), object(R"({"finished":true})"));
    EXPECT_EQ(onBoarding.confirmedJson(), object(R"({"confirmed":true})"));
    onBoarding.onboarding = true;
    EXPECT_EQ(onBoarding.finishedJson(), object(R"({"finished":false})"));
    EXPECT_TRUE(onBoarding.confirmedJson().isEmpty());
    const pellworth::isOnBoarding::data::cIsOnBoarding copy(onBoarding);
    EXPECT_TRUE(copy.onboarding);
    EXPECT_TRUE(copy.eventName.isEmpty()) << "a copy carries the value only";

    stationtest::LogCapture log;
    pellworth::TemperatureUnit::data::cTemperatureUnit temperature;
    EXPECT_FALSE(temperature.setFromText("celsiusDegree"));
    EXPECT_FALSE(temperature.setFromText("Fahrenheit"));
    EXPECT_EQ(log.size(), 0) << "an unknown temperature unit is ignored silently";
    EXPECT_TRUE(temperature.setFromText("fahrenheit"));
    EXPECT_EQ(temperature.json(), object(R"({"value":"fahrenheit"})"));

    cDistanceUnit distance;
    EXPECT_EQ(distance.json(), object(R"({"value":"kilometer"})"));
    EXPECT_FALSE(distance.setFromText("Miles"));
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[cDistanceUnit] - set method has an invalid argument:"))
        << qPrintable(log.dump());
    EXPECT_TRUE(distance.setFromText("miles"));
    EXPECT_FALSE(distance.setFromText("miles"));
    EXPECT_EQ(distance.text(), QString("miles"));
}

TEST(SystemRecords, TypeplateReportsEverySet)
{
    cElectronicTypeplate plate;
    EXPECT_TRUE(plate.set(cElectronicTypeplate::SerialNumber, "SN1"));
    EXPECT_TRUE(plate.set(cElectronicTypeplate::SerialNumber, "SN1"));
    EXPECT_EQ(plate.json(), object(R"({"brand":"","partNumber":"","serialNumber":"SN1","hardwareVersion":"",
        "bundleVersion":"","powerControllerSoftwareVersion":"","commControllerSoftwareVersion":""})"));
}

const char* const kIdentification = R"([{"hwversion":"h1","swversion":"s1","serial":"42","calibrationDate":"2026-01-02",
    "operatingHours":17,"vendor":"V","publickey":"PK"},{"serial":"second"}])";

TEST(SystemRecords, EnergyMeterByFvkVersion)
{
    struct Case
    {
        int fvk;
        const char* expected; // null: the default identification
    };
    const Case cases[] = {
        {3, R"({"hardwareVersion":"h1","softwareVersion":"s1","serialNumber":"42","calibrationDate":"2026-01-02",
               "operatingHours":17,"manufacturer":"V","publicKey":"PK","energyAmount":1234.5,"status":"connected"})"},
        {2, R"({"hardwareVersion":"h1","softwareVersion":"s1","serialNumber":"42","calibrationDate":"2026-01-02",
               "operatingHours":17,"manufacturer":"V","energyAmount":1234.5,"status":"connected"})"},
        {0, R"({"energyAmount":1234.5,"status":"connected"})"},
        {1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvk);
        cEnergyMeterStatus meter;
        meter.setFvkVersion(c.fvk);
        meter.setIdentification(kIdentification);
        EXPECT_TRUE(meter.setEnergy(R"([{"sample":1234.5}])"));
        meter.setMeterState(R"([{"state":"idle"}])");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QJsonObject json = meter.json();
        if (c.expected) {
            EXPECT_EQ(json, object(c.expected)) << qPrintable(compact(json));
            continue;
        }
        EXPECT_EQ(json.value("operatingHours").toInt(), -1);
        EXPECT_EQ(json.value("serialNumber").toString(), QString(""));
        EXPECT_FALSE(json.contains("publicKey"));
        const QDateTime calibration = QDateTime::fromString(json.value("calibrationDate").toString(), Qt::ISODate);
        EXPECT_TRUE(calibration >= before && calibration <= QDateTime::currentDateTime().addSecs(1))
            << qPrintable(compact(json));
    }
}

TEST(SystemRecords, EnergyMeterStatusAndKeptEnergy)
{
    cEnergyMeterStatus meter;
    EXPECT_EQ(meter.json().value("energyAmount").toInt(), -1);
    EXPECT_EQ(meter.json().value("status").toString(), QString("notEquipped"));
    EXPECT_TRUE(meter.setConnectionError(true));
    EXPECT_EQ(meter.json().value("status").toString(), QString("notEquipped")) << "no meter: no error either";

    const std::pair<const char*, const char*> states[] = {
        {"idle", "error"}, {"session", "error"}};
    for (const auto& [state, status] : states) {
        meter.setMeterState(QString(R"([{"state":"%1"}])").arg(state));
        EXPECT_EQ(meter.json().value("status").toString(), QLatin1String(status)) << state;
    }
    meter.setConnectionError(false);
    const std::pair<const char*, const char*> mapped[] = {{"idle", "connected"}, {"session", "active"}, {"emerror", "error"}};
    for (const auto& [state, status] : mapped) {
        meter.setMeterState(QString(R"([{"state":"%1"}])").arg(state));
        EXPECT_EQ(meter.json().value("status").toString(), QLatin1String(status)) << state;
    }
    meter.setMeterState(R"([{"state":"Idle"}])");
    EXPECT_FALSE(meter.json().contains("status"));

    EXPECT_TRUE(meter.setEnergy(R"([{"sample":7}])"));
    EXPECT_FALSE(meter.setEnergy("[]"));
    EXPECT_FALSE(meter.setEnergy("{broken"));
    EXPECT_FALSE(meter.setEnergy(R"([{"sample":7}])"));
    EXPECT_EQ(meter.json().value("energyAmount").toInt(), 7) << "the last sample stays";
}

TEST(SystemRecords, SocketTemperaturesDeviceStateLed)
{
    const std::tuple<int, int, const char*> outlets[] = {
        {0, 0, R"({"lockStatus":"notEquipped","lockActivation":"whenCableDetected"})"},
        {1, 2, R"({"lockStatus":"locked","lockActivation":"duringCharging"})"},
        {2, 3, R"({"lockStatus":"unlocked","lockActivation":"whenCableDetected"})"},
        {3, 2, R"({"lockStatus":"error","lockActivation":"duringCharging"})"},
        {4, 1, R"({"lockActivation":"whenCableDetected"})"},
        {-1, 1, R"({"lockActivation":"whenCableDetected"})"},
    };
    for (const auto& [status, activation, expected] : outlets) {
        cSocketOutlet outlet;
        outlet.setLockStatus(status);
        outlet.setLockActivation(activation);
        EXPECT_EQ(outlet.json(), object(expected)) << status << " " << activation;
    }

    cDeviceTemperatures temperatures;
    const QJsonObject zeros = object(R"({"relayTemperature":0,"inputPathTemperature":0,"outputPathTemperature":0,
        "powerControllerTemperature":0,"communicationControllerTemperature":0,"eMmcTemperature":0})");
    EXPECT_EQ(temperatures.json(), zeros);
    temperatures.setTemperatures("[1]");
    EXPECT_EQ(temperatures.json(), zeros);
    temperatures.setTemperatures(R"({"Relais":41.5,"Other":1})");
    EXPECT_EQ(temperatures.json(), object(R"({"relayTemperature":41.5})"));
    temperatures.setTemperatures(R"({"Relais":1,"InputPath":2,"OutputPath":3,"PwrMCU":4,"ComCPU":5,"EMMC":"6"})");
    EXPECT_EQ(temperatures.json(), object(R"({"relayTemperature":1,"inputPathTemperature":2,"outputPathTemperature":3,
        "powerControllerTemperature":4,"communicationControllerTemperature":5,"eMmcTemperature":"6"})"));

    cDeviceState state;
    EXPECT_TRUE(state.json().isEmpty());
    state.setDeviceState("not json");
    EXPECT_TRUE(state.json().isEmpty());
    state.setDeviceState(R"({"systemState":"running"})");
    EXPECT_EQ(state.json(), object(R"({"systemState":"running","elapsedTimeSinceStart":null,"usedRom":null,
        "availableRom":null})"));

    cLedLuminosity led;
    EXPECT_EQ(led.luminosityJson(), object(R"({"value":50})"));
    EXPECT_FALSE(led.setLuminosity(50));
    EXPECT_EQ(cApiSpecVersion().json(), object(R"({"version":"0.119.0"})"));
}

TEST(SystemRecords, UpdateInfoEntriesStaySet)
{
    stationtest::LogCapture log;
    cUpdateInfo info;
    EXPECT_TRUE(info.json().isEmpty());
    EXPECT_TRUE(log.contains("default", QtWarningMsg, "[cUpdateInfo] Last Update Info is empty!"));
    EXPECT_TRUE(log.contains("default", QtWarningMsg, "[cUpdateInfo] availableUpdate Info is empty!"));
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "Get Update Info"));

    cUpdateInfo incoming;
    incoming.lastUpdate.setVersion("1.0");
    incoming.lastUpdate.changeLog = "fixes";
    incoming.lastUpdate.dateTime = "2026-12-01T10:00:00";
    incoming.availableUpdate.setVersion("2.1");
    info = incoming;
    EXPECT_EQ(info.json(), object(R"({"lastUpdate":{"version":"1.0","changelog":"fixes","dateTime":"2026-12-01T10:00:00"},
                                     "availableUpdate":{"version":"2.1"}})"));

    cUpdateInfo emptied;
    emptied.availableUpdate.changeLog = "later";
    emptied.availableUpdate.dateTime = "never shown";
    info = emptied;
    EXPECT_EQ(info.json(), object(R"({"lastUpdate":{"version":""},"availableUpdate":{"version":"","changelog":"later"}})"));
}

TEST(SystemRecords, TimeSourceMapping)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"TimeSourceString":"OCPP"})", R"({"value":"ocpp"})"},
        {R"({"TimeSourceString":"NTP"})", R"({"value":"ntp"})"},
        {R"({"TimeSourceString":"LTE"})", R"({"value":"lte"})"},
        {R"({"TimeSourceString":"UserSetting"})", R"({"value":"userSetting"})"},
        {R"({"TimeSourceString":"ntp"})", "{}"},
        {R"({"TimeSource":2})", "{}"},
        {"", "{}"},
    };
    for (const auto& [text, expected] : cases) {
        cDateTimeStatus status;
        status.setTimeSource(text);
        EXPECT_EQ(status.timeSourceJson(), object(expected)) << text;
    }
}

// Runs with TZ=UTC: Berlin wall-clock time differs from the local one.
TEST(SystemRecords, DateTimeInTheRecordsZone)
{
    ASSERT_EQ(qgetenv("TZ"), QByteArray("UTC"));
    const QString format = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");
    // The zone's wall-clock time, with the offset that names its instant.
    const auto within = [&](const QString& text, const std::function<QDateTime()>& now) {
        const QDateTime wall = QDateTime::fromString(text.left(19), format);
        const QDateTime before = QDateTime::fromString(now().toString(format), format);
        const QDateTime instant = QDateTime::fromString(text, Qt::ISODate);
        return wall.isValid() && qAbs(before.secsTo(wall)) <= 1 && text.size() > 19 && instant.isValid()
            && qAbs(now().secsTo(instant)) <= 1;
    };
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());

    cDateTimeStatus status;
    status.setDateTimeInformation(R"({"Time":"2026-12-18T10:00:00Z","TimeSource":2,"IsSynchronized":true,
        "TimeSourceString":"NTP","Offset":"+01:00","TimeZone":"Europe/Berlin"})");
    QJsonObject json = status.dateTimeJson();
    EXPECT_EQ(json.value("timeOffsetFromUtc").toString(), QString("+01:00"));
    EXPECT_TRUE(within(json.value("dateTime").toString(),
                       [&] { return QDateTime::currentDateTimeUtc().toTimeZone(berlin); }))
        << qPrintable(compact(json));
    EXPECT_FALSE(within(json.value("dateTime").toString(), [] { return QDateTime::currentDateTime(); }))
        << "Berlin is never at UTC";

    const char* const fallbacks[] = {
        R"({"Offset":"+02:00"})",
        R"({"Time":"2026-12-18T10:00:00Z","TimeSource":2,"IsSynchronized":true,"TimeSourceString":"NTP",
            "Offset":"+02:00","TimeZone":"Nowhere/Atlantis"})",
    };
    for (const char* text : fallbacks) {
        status.setDateTimeInformation(text);
        json = status.dateTimeJson();
        EXPECT_EQ(json.value("timeOffsetFromUtc").toString(), QString("+02:00")) << text;
        EXPECT_TRUE(within(json.value("dateTime").toString(), [] { return QDateTime::currentDateTime(); })) << text;
    }
    status.setDateTimeInformation("");
    EXPECT_EQ(status.dateTimeJson().value("timeOffsetFromUtc").toString(), QString(""));
}

// ---- certificates made by the openssl command line ----

class Certificates : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<stationtest::ScratchRoot>(false);
        dir = s_root->path() + "/certs";
        ASSERT_TRUE(QDir().mkpath(dir));
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        ASSERT_TRUE(openssl(QStringList{"req", "-x509"} + ec +
                            QStringList{"-keyout", "root.key", "-out", "root.pem", "-subj", "/CN=Test Root", "-days", "30"}));
        const auto issue = [&](const QString& name, const QString& issuer) {
            return openssl(QStringList{"req"} + ec +
                           QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=Test " + name}) &&
                   openssl({"x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                            "-CAcreateserial", "-out", name + ".pem", "-days", "30"});
        };
        ASSERT_TRUE(issue("intermediate", "root"));
        ASSERT_TRUE(issue("leaf", "intermediate"));
    }
    static void TearDownTestSuite() { s_root.reset(); }

    static bool openssl(const QStringList& arguments, QByteArray* out = nullptr)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start("openssl", arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return false;
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    }
    static QString pem(const QString& name)
    {
        QFile file(dir + "/" + name + ".pem");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QString text(const QString& name)
    {
        return QSslCertificate::fromPath(dir + "/" + name + ".pem").value(0).toText();
    }

    static std::unique_ptr<stationtest::ScratchRoot> s_root;
    static QString dir;
};
std::unique_ptr<stationtest::ScratchRoot> Certificates::s_root;
QString Certificates::dir;

TEST_F(Certificates, ChainsFillTheirGroupAndOneCertificateEmptiesTheSubCAs)
{
    QByteArray subject;
    ASSERT_TRUE(openssl({"x509", "-noout", "-subject", "-in", "leaf.pem"}, &subject));
    const QString leafSubject = QString::fromUtf8(subject).trimmed().section('=', 1).trimmed();
    ASSERT_FALSE(leafSubject.isEmpty());

    cDatabase store;
    store.SetLeafCertificate("ocpp-", pem("leaf") + pem("intermediate") + pem("root"));
    store.SetRootCertificate("ocpp-", pem("root"));
    QJsonObject ocpp = store.GetSystemCertificatesJson().value("ocpp").toObject();
    const QString leafText = ocpp.value("leaf").toObject().value("decoded").toString();
    EXPECT_EQ(leafText, text("leaf"));
    // The command line spaces the name's "=", the certificate's text form does not.
    EXPECT_TRUE(QString(leafText).remove(' ').contains("Subject:" + QString(leafSubject).remove(' ')))
        << qPrintable(leafSubject);
    EXPECT_EQ(ocpp.value("subCAs").toArray(),
              (QJsonArray{QJsonObject{{"decoded", text("intermediate")}}, QJsonObject{{"decoded", text("root")}}}));
    EXPECT_EQ(ocpp.value("rootCA").toObject(), (QJsonObject{{"decoded", text("root")}}));

    store.SetLeafCertificate("ocpp-", pem("leaf"));
    ocpp = store.GetSystemCertificatesJson().value("ocpp").toObject();
    EXPECT_TRUE(ocpp.value("subCAs").toArray().isEmpty());
    EXPECT_EQ(ocpp.value("rootCA").toObject(), (QJsonObject{{"decoded", text("root")}})) << "groups only fill";

    const QJsonObject empty{{"leaf", QJsonObject()}, {"subCAs", QJsonArray()}, {"rootCA", QJsonObject()}};
    const QJsonObject all = store.GetSystemCertificatesJson();
    EXPECT_EQ(all.keys(), (QStringList{"device", "ocpp", "plugNChargePrivateEnvironment", "plugNChargePublicEnvironment"}));
    for (const char* group : {"device", "plugNChargePrivateEnvironment", "plugNChargePublicEnvironment"})
        EXPECT_EQ(all.value(group).toObject(), empty) << group;
}

TEST_F(Certificates, SourcesAreComparedExactly)
{
    const std::pair<const char*, const char*> sources[] = {
        {"backend-", "device"}, {"ocpp-", "ocpp"}, {"v2g-", "plugNChargePrivateEnvironment"},
        {"v2g-pub-", "plugNChargePublicEnvironment"}};
    for (const auto& [source, group] : sources) {
        cDatabase store;
        store.SetRootCertificate(source, pem("root"));
        const QJsonObject all = store.GetSystemCertificatesJson();
        for (const QString& key : all.keys()) {
            const bool filled = !all.value(key).toObject().value("rootCA").toObject().isEmpty();
            EXPECT_EQ(filled, key == QLatin1String(group)) << source << " " << qPrintable(key);
        }
    }

    cDatabase store;
    const QJsonObject fresh = store.GetSystemCertificatesJson();
    for (const char* source : {"ocpp-20-", "v2g-pe-20-", "v2g-pub-20-", "OCPP-", ""}) {
        for (bool leaf : {false, true}) {
            stationtest::LogCapture log;
            if (leaf)
                store.SetLeafCertificate(source, pem("leaf"));
            else
                store.SetRootCertificate(source, pem("root"));
            EXPECT_TRUE(log.contains("default", QtWarningMsg,
                                     QString("[cSystemCertificates] unsupported root certificate for the source: \"%1\"")
                                         .arg(source)))
                << qPrintable(log.dump());
        }
    }
    for (const auto& [text, kind] : {std::pair<const char*, const char*>{"no certificate", "root"}, {"", "leaf"}}) {
        stationtest::LogCapture log;
        if (QLatin1String(kind) == QLatin1String("leaf"))
            store.SetLeafCertificate("ocpp-", text);
        else
            store.SetRootCertificate("ocpp-", text);
        EXPECT_TRUE(log.contains("default", QtInfoMsg,
                                 QString("[cSystemCertificates] empty %1 certificate for the source: \"ocpp-\"").arg(kind)))
            << qPrintable(log.dump());
    }
    EXPECT_EQ(store.GetSystemCertificatesJson(), fresh);
}

// ---- store operations ----

TEST(SystemStore, SettersReturnEmitAndLog)
{
    struct Case
    {
        const char* name;
        std::function<bool(cDatabase&)> call;
        bool changed;
        QList<Id> ids;
        const char* line; // null: no line of the store
        bool formB;
    };
    using pellworth::disclaimer::data::cDisclaimer;
    using pellworth::isOnBoarding::data::cIsOnBoarding;
    using pellworth::powerSaving::data::cPowerSaving;
    const auto twice = [](std::function<bool(cDatabase&)> call) {
        return [call](cDatabase& store) {
            call(store);
            return call(store);
        };
    };
    const Case cases[] = {
        {"power saving always", twice([](cDatabase& s) { return s.SetPowerSavingStatus(cPowerSaving()); }), true,
         {IDatabase::UPID_EnergySavingUpdate, IDatabase::UPID_EnergySavingUpdate},
         "SetPowerSavingStatus : Power Saving Status is changed to :  true", false},
        {"onboarding always", twice([](cDatabase& s) { return s.SetIsOnboardingStatus(cIsOnBoarding()); }), true,
         {IDatabase::UPID_OnboardingUpdate, IDatabase::UPID_OnboardingUpdate},
         "SetIsOnboardingStatus : Onboarding Status is changed to :  false", false},
        {"temperature unit", [](cDatabase& s) { return s.SetActualDefaultTempUnit("fahrenheit"); }, true,
         {IDatabase::UPID_TemperatureUnitUpdate}, "SetActualDefaultTempUnit : Temperature Unit is changed to :  \"fahrenheit\"", false},
        {"temperature unit unknown", [](cDatabase& s) { return s.SetActualDefaultTempUnit("Fahrenheit"); }, false, {},
         "SetActualDefaultTempUnit : Temperature Unit is changed to :  \"Fahrenheit\"", false},
        {"language", twice([](cDatabase& s) { return s.SetCurrentLanguage("de"); }), false,
         {IDatabase::UPID_LanguageUpdate}, "SetCurrentLanguage : Current language is changed to :  \"de\"", false},
        {"country DE", [](cDatabase& s) { return s.SetSelectedCountry("DE"); }, true, {},
         "SetSelectedCountry : Selected Country is changed to :  \"DE\"", false},
        {"country at", [](cDatabase& s) { return s.SetSelectedCountry("at"); }, true, {},
         "SetSelectedCountry : Selected Country is changed to :  \"at\"", false},
        {"country AT twice", twice([](cDatabase& s) { return s.SetSelectedCountry("AT"); }), false,
         {IDatabase::UPID_GridRegulationAvailableUpdated},
         "SetSelectedCountry : Selected Country is changed to :  \"AT\"", false},
        {"country list", [](cDatabase& s) { return s.SetCountryList("{}"); }, true, {},
         "SetCountryList : Country List is changed to :  \"{}\"", false},
        {"auto update", [](cDatabase& s) { return s.SetSwUpdateAutoUpdate(true); }, true,
         {IDatabase::UPID_AutomaticUpdateUpdate}, "SetSwUpdateAutoUpdate : Auto Update Status is changed to :  true", false},
        {"auto download", twice([](cDatabase& s) { return s.SetAutoDownload(true); }), false,
         {IDatabase::UPID_AutoDownloadUpdate}, "SetAutoDownload : Auto Download Status is changed to :  true", false},
        {"update available", [](cDatabase& s) { return s.SetUpdateAvailable(true); }, true, {},
         "SetUpdateAvailable : Update Available Status is changed to :  true", false},
        {"system auto download", [](cDatabase& s) { return s.SetSystemUpdateAutoDownloadEnabledStatus(true); }, true,
         {IDatabase::UPID_SystemUpdateAutoDownloadUpdate},
         "SetSystemUpdateAutoDownloadEnabledStatus : Auto Download Status is changed to :  true", false},
        {"grid min", [](cDatabase& s) { return s.SetSystemGridMinCurrentCapabilityJson(6); }, true, {},
         "SetSystemGridMinCurrentCapabilityJson : System Grid Min Current is changed to :  6", false},
        {"grid max", [](cDatabase& s) { return s.SetSystemGridMaxCurrentCapabilityJson(32); }, true, {},
         "SetSystemGridMaxCurrentCapabilityJson : System Grid Max Current is changed to :  32", false},
        {"grid net", [](cDatabase& s) { return s.SetSystemGridNetSelection(7); }, true, {},
         "SetSystemGridNetSelection : System Grid Net Selection is changed to :  7", false},
        {"norm domain", [](cDatabase& s) { return s.SetSystemNormDomain(2); }, false, {},
         "SetSystemNormDomain : System Norm Domain is changed to :  2", false},
        {"ground monitor", twice([](cDatabase& s) { return s.SetGroundMonitorStatus(true); }), false,
         {IDatabase::UPID_GroundMonitoringUpdate}, "SetGroundMonitorStatus : Ground Monitor Status is changed to :  true", false},
        {"type plate part number", twice([](cDatabase& s) { return s.SetSystemElectronicTypeplatePartNumber("P1"); }),
         true, {IDatabase::UPID_ElectronicTypeplateUpdate, IDatabase::UPID_ElectronicTypeplateUpdate},
         "SetSystemElectronicTypeplatePartNumber : System Electronic Type Plate Part Number is changed ", false},
        {"fvk", [](cDatabase& s) { return s.SetFvkVersion(3); }, false, {}, "SetFvkVersion : FVK Version is changed ", false},
        {"lock state", [](cDatabase& s) { return s.SetSocketOutletLockState(1); }, true,
         {IDatabase::UPID_SocketOutletUpdate}, "SetSocketOutletLockState : Socket Outlet Locke Status is changed to :  1", false},
        {"lock activation", [](cDatabase& s) { return s.SetSocketOutletLockActivationState(0); }, false, {},
         "SetSocketOutletLockActivationState : Socket Outlet Locke Activation Status is changed to :  0", false},
        {"update info always", twice([](cDatabase& s) { return s.SetSWUpdateInfo(cUpdateInfo()); }), true,
         {IDatabase::UPID_UpdateInfoUpdate, IDatabase::UPID_UpdateInfoUpdate}, "SetSWUpdateInfo : SW Update Info is changed ", false},
        {"led automatic", [](cDatabase& s) { return s.SetSystemLedAutomaticLuminosityEnabled(true); }, true,
         {IDatabase::UPID_LedAutomaticLuminosityEnabled},
         "SetSystemLedAutomaticLuminosityEnabled : Led Automatic Luminosity Status is changed to :  true", false},
        {"meter info", [](cDatabase& s) { return s.SetSystemEnergyMeterInfo("[]"); }, true, {IDatabase::UPID_EnergyMeterUpdate},
         "SetSystemEnergyMeterInfo : System EnergyMeter Info is changed to :  \"[]\"", false},
        {"energy empty kept", [](cDatabase& s) { return s.SetSystemEnergyImported("[]"); }, false, {},
         "SetSystemEnergyImported : System Energy is changed to :  \"[]\"", false},
        {"meter state", [](cDatabase& s) { return s.SetSystemEnergyMeterState("[{}]"); }, true,
         {IDatabase::UPID_EnergyMeterUpdate}, "SetSystemEnergyMeterState : System Energy Meter Status is changed to :  \"[{}]\"", false},
        {"emm error", [](cDatabase& s) { return s.SetSystemEmmConnectionErrorState(true); }, true,
         {IDatabase::UPID_EnergyMeterUpdate},
         "SetSystemEmmConnectionErrorState : System EMM Connection Error Status is changed to :  true", false},
        {"luminosity default", [](cDatabase& s) { return s.SetSystemLedLuminosityBritnessValue(50); }, false, {},
         "SetSystemLedLuminosityBritnessValue : Led Luminosity Britness is changed to :  50", false},
        {"distance", [](cDatabase& s) { return s.SetDistanceUnits("miles"); }, true, {},
         "SetDistanceUnits : Distance Unit is changed to :  \"miles\"", false},
        {"soc time unit default", [](cDatabase& s) { return s.SetSocTimeUnits("absolute"); }, false, {},
         "SetSocTimeUnits : SocTime Unit is changed to :  \"absolute\"", false},
        {"date format", [](cDatabase& s) { return s.SetDateFormat("dd.MM.yyyy"); }, true, {IDatabase::UPID_DateFormat},
         nullptr, false},
        {"disclaimer", [](cDatabase& s) { return s.SetIsDisclaimerConfirmed(cDisclaimer()); }, true, {},
         "SetIsDisclaimerConfirmed : Disclaimer Status is changed to :  false", false},
        {"temperatures", [](cDatabase& s) { return s.SetDeviceTemperatures("{}"); }, true,
         {IDatabase::UPID_DeviceTemperaturesUpdate},
         "virtual bool cDatabase::SetDeviceTemperatures(QString)  Device Temperatures are changed", true},
        {"device state", twice([](cDatabase& s) { return s.SetDeviceState("{}"); }), false,
         {IDatabase::UPID_DeviceStateUpdate}, nullptr, false},
        {"time source", [](cDatabase& s) { return s.SetSystemDateTimeTimeSourcesSelected("{}"); }, true,
         {IDatabase::UPID_TimeSourceUpdate},
         "virtual bool cDatabase::SetSystemDateTimeTimeSourcesSelected(QString)  DateTime & TimeSources are changed to :  \"{}\"",
         true},
        {"date time", [](cDatabase& s) { return s.SetSystemDateTimeInfo("{}"); }, true, {IDatabase::UPID_DateTimeInfo},
         "virtual bool cDatabase::SetSystemDateTimeInfo(const QString&) System Date&Time Info are changed to :  \"{}\"",
         true},
        {"calibration", [](cDatabase& s) { return s.SetSystemEnableCalibrationLawEnable(true); }, true, {},
         "SetSystemEnableCalibrationLawEnable : System Calibration Status is changed to :  true", false},
        {"ground availability", [](cDatabase& s) { return s.SetGroundMonitoringAvailability(true); }, true, {},
         "SetGroundMonitoringAvailability : Ground Monitoring Availability is changed to :  true", false},
        {"history path", twice([](cDatabase& s) { return s.SetChargingHistoryFilePath("/tmp/h.json"); }), false, {},
         nullptr, false},
        {"factory reset", [](cDatabase& s) { return s.SetFactoryResetMethod(4); }, true, {}, nullptr, false},
    };
    setServiceInfo(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cDatabase store;
        Emitted emitted(store);
        stationtest::LogCapture log;
        EXPECT_EQ(c.call(store), c.changed);
        EXPECT_EQ(emitted.ids, c.ids);
        QStringList lines;
        for (const stationtest::LogLine& line : log.records()) {
            if (line.text.contains("cDatabase::") || line.text.startsWith("Set"))
                lines.append(line.text);
        }
        if (!c.line) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(log.dump());
            continue;
        }
        ASSERT_FALSE(lines.isEmpty()) << qPrintable(log.dump());
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.line));
        const bool serviceCategory = log.contains(QString::fromLatin1(svc().categoryName()), QtInfoMsg, lines.first());
        EXPECT_EQ(serviceCategory, !c.formB) << qPrintable(log.dump());
    }
    setServiceInfo(false);
    cDatabase store;
    stationtest::LogCapture log;
    store.SetCurrentLanguage("fr");
    EXPECT_FALSE(log.contains("SetCurrentLanguage")) << "form A is silent with the service info off";
}

TEST(SystemStore, CountryAustriaEmitsOnEachChangeToIt)
{
    cDatabase store;
    Emitted emitted(store);
    for (const char* code : {"AT", "DE", "AT", "AT", "at"})
        store.SetSelectedCountry(code);
    EXPECT_EQ(emitted.ids, (QList<Id>{IDatabase::UPID_GridRegulationAvailableUpdated,
                                      IDatabase::UPID_GridRegulationAvailableUpdated}));
    EXPECT_EQ(store.GetSelectedCountryJson(), object(R"({"countryCode":"at"})"));
}

TEST(SystemStore, UpdateSettersQueueOneEventForTheFirstClient)
{
    cDatabase store;
    Emitted emitted(store);
    store.SetSwUpdateOngoing(true);
    store.SetSwUpdateProgress(10);
    store.SetSwUpdateState("downloadingFromBackend");
    store.SetSwUpdateSource("backend");
    store.SetSwUpdateProgress(10);
    EXPECT_EQ(emitted.ids, (QList<Id>{IDatabase::UPID_UpdateState, IDatabase::UPID_UpdateState, IDatabase::UPID_UpdateState, IDatabase::UPID_UpdateState})) << "the unchanged percentage emits nothing";
    EXPECT_EQ(store.GetQueuedEvents(), QList<Id>{IDatabase::UPID_UpdateState});
    EXPECT_EQ(store.GetSwUpdateStatusJson(), object(R"({"state":"downloadingFromBackend","progress":10})"));

    emitted.ids.clear();
    store.ProcessQueuedEvents();
    store.ProcessQueuedEvents();
    EXPECT_EQ(emitted.ids, QList<Id>{IDatabase::UPID_UpdateState});
    EXPECT_TRUE(store.GetQueuedEvents().isEmpty());
}

TEST(SystemStore, GettersReadTheRecords)
{
    cDatabase store;
    EXPECT_EQ(store.GetPowerSavingEnabledJson(), object(R"({"enabled":true})"));
    EXPECT_EQ(store.GetSocTimeUnitsJson(), object(R"({"value":"absolute"})"));
    EXPECT_EQ(store.GetIsDisclaimerConfirmedJson(), object(R"({"confirmed":false})"));
    EXPECT_EQ(store.GetSystemLedLuminosityJson(), object(R"({"value":50})"));
    EXPECT_EQ(store.GetApiSpecVersionJson(), object(R"({"version":"0.119.0"})"));
    EXPECT_EQ(store.GetActualDefaultTempUnitJson(), object(R"({"value":"celsiusDegree"})"));
    EXPECT_EQ(store.GetDistanceUnitsJson(), object(R"({"value":"kilometer"})"));
    EXPECT_EQ(store.GetGroundMonitoringAvailabilityJson(), object(R"({"available":false})"));
    EXPECT_EQ(store.GetSystemCalibrationLawAvailableJson(), object(R"({"available":false})"));
    EXPECT_EQ(store.GetFactoryResetMethod(), 0);

    pellworth::isOnBoarding::data::cIsOnBoarding onBoarding;
    onBoarding.onboarding = true;
    store.SetIsOnboardingStatus(onBoarding);
    EXPECT_TRUE(store.GetIsOnboardingStatus().onboarding);
    EXPECT_EQ(store.GetIsOnboardingFinishedJson(), object(R"({"finished":false})"));
    EXPECT_TRUE(store.GetIsOnboardingConfirmedJson().isEmpty());

    for (int fvk : {3, 2}) {
        store.SetFvkVersion(fvk);
        EXPECT_EQ(store.GetSystemCalibrationLawAvailableJson().value("available").toBool(), fvk == 3);
    }
    store.SetSystemEnergyMeterInfo(kIdentification);
    EXPECT_EQ(store.GetSystemEnergyMeterJson().value("serialNumber").toString(), QString("42"));

    store.SetCurrentLanguage("de");
    EXPECT_EQ(store.GetCurrentLanguageJson(), object(R"({"languageCode":"de"})"));
    store.SetAutoDownload(true);
    EXPECT_TRUE(store.GetAutoDownload());
    EXPECT_EQ(store.GetSystemUpdateAutoDownloadEnabledStatusJson(), object(R"({"enabled":false})"))
        << "the automatic-download flag keeps apart from the download record";
    store.SetChargingHistoryFilePath("/media/persistence/history.json");
    EXPECT_EQ(store.GetChargingHistoryFilePath(), QString("/media/persistence/history.json"));
    EXPECT_EQ(store.GetSystemElectronicTypeplateEventName(), QString("electronicTypeplateUpdate"));
    EXPECT_EQ(store.GetHeartBeatEventName(), QString("heartBeat"));
    EXPECT_EQ(store.GetPowerSavingAvailableEventName(), QString("EnergySavingAvailableUpdate"));
    EXPECT_EQ(store.GetTimeSourceEventName(), QString("timeSourceSelected"));
    EXPECT_EQ(store.GetDateTimeEventName(), QString("dateTimeUpdate"));
}

// ---- branding from a scratch feature list ----

TEST(SystemStore, AvailabilityFollowsTheBrandsFeatures)
{
    stationtest::ScratchRoot root;
    ASSERT_TRUE(root.makeDir("/media/persistence/config/brands/brandA"));
    ASSERT_TRUE(QFile::link("brands/brandA", root.file("/media/persistence/config/branding")));
    const auto features = [&](bool update, bool powerSaving) {
        const QByteArray list = QString(R"([{"feature":"HawkbitUpdateSettings","enabled":%1},
                                             {"feature":"PowerSaving","enabled":%2}])")
                                    .arg(update ? "true" : "false", powerSaving ? "true" : "false")
                                    .toUtf8();
        ASSERT_TRUE(root.writeFile("/media/persistence/config/brands/brandA/featurelist.json", list));
        // The brand is read once per process object: a fresh one reads the new list.
        delete cBranding::instance().data();
    };
    for (const auto& [update, powerSaving] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        features(update, powerSaving);
        cDatabase store;
        EXPECT_EQ(store.GetBrandingFeatureAvailableJson(), (QJsonObject{{"available", update}}));
        EXPECT_EQ(store.GetPowerSavingStatusJson(), (QJsonObject{{"available", powerSaving}}));
    }
    delete cBranding::instance().data();
}

} // namespace
