// The charge point following its peers: what other daemons hand in (cards, contracts,
// credentials) and the hub's change notices mirrored into the device model.

#include "ChargePointFixture.h"

#include "ocpp/LedInterfaces.h"
#include "types/nfc/TagText.h"
#include "sendal/TransportUtils.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace cptest;

namespace {

// One emission of sigTokenAuthorizationRequested, flattened to plain values so that a test can
// compare each field after the handler has returned.
struct Authorization
{
    QString id;
    // The default of -1 equals none of the three type constants below, so a record that was not
    // filled in cannot pass a type check.
    int type = -1;
    bool forStop = false;
    QString pnc;
};

// The tests play the peers: they set a value in the hub or call a handler of the charge point
// directly, then look at the device model, the log and the two lists filled here by signal.
class PeerReactions : public ChargePointTest
{
protected:
    void SetUp() override
    {
        ChargePointTest::SetUp();
        profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
        make();
        // No service watcher is passed, so the handlers are driven by hand in these tests.
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        // Card handling depends on this switch: with it off, a card is refused without any
        // authorization signal, as the last test shows.
        cp->Model().AuthCtrlr.Enabled.SetValue(true, false);
        // Without a receiver object the lambda runs directly inside the emitting call. A request
        // raised by onTagInfo is therefore in the list when onTagInfo returns, and the tests can
        // check it without waiting.
        QObject::connect(cp.get(), &CChargePointImpl::sigTokenAuthorizationRequested,
                         [this](const ocpp2::type::IdToken& t, bool forStop, const QString& pnc) {
                             authorizations.push_back({t.idToken, t.type.number(), forStop, pnc});
                         });
        // The sender is a singleton that outlives the test, so the charge point is given as
        // context object: the connection ends when it is destroyed. Without that, a later event
        // would write into the list of a fixture that is gone.
        QObject::connect(&leds::CRFIDLedInterface::instance(), &leds::CAbstractLedInterface::sigSendLedEvent,
                         cp.get(), [this](int, const QString& name) { rfidLeds << name; });
        // Events of an earlier test still waiting in the queue are not this test's.
        settle();
        // The list is emptied only after settle() has delivered the leftovers. The other way round
        // they would land in the fresh list and spoil the counts.
        rfidLeds.clear();
    }

    // Builds the JSON form in which a tag can arrive, next to the bare identifier text. The
    // technologyType of 1 in here is not the token type: a tag built this way is expected to come
    // out with type 2, kIso14443.
    static QString tagJson(const QString& id, bool present)
    {
        QJsonObject tag{{"present", present}, {"id", id}, {"technologyType", 1}, {"technologyName", "ISO14443A"}};
        QJsonObject json{{"tag", tag}, {"timestamp", "2026-12-17T20:00:00Z"}};
        return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    }

    std::vector<Authorization> authorizations;
    // Names in the order in which they were emitted. Tests count them, and the last one compares
    // positions.
    QStringList rfidLeds;
};

// These are the values expected from type.number() of the token in the signal.
constexpr int kIso14443 = 2;
constexpr int kMacAddress = 6;
constexpr int kEmaid = 1;

} // namespace

TEST(TagText, KindsOfIdentifiers)
{
    using O = chargepoint::TagRead::Outcome;
    struct Case
    {
        const char* text;
        O outcome;
        const char* id;
        // Colons alone do not make an identifier something other than a card: "AB:CD" is no card,
        // while "AB:CD:EF", "AB:CDEF" and "A:BC" are. A change to the recognition has to keep
        // these neighbouring forms apart.
        bool card;
    } cases[] = {
        {"04A1B2C3", O::Token, "04A1B2C3", true},
        {"AA:BB:CC:DD:EE:FF", O::Token, "AA:BB:CC:DD:EE:FF", false},
        {"AB:CD", O::Token, "AB:CD", false},
        {"AB:CDEF", O::Token, "AB:CDEF", true},
        {"AB:CD:EF", O::Token, "AB:CD:EF", true},
        {"A:BC", O::Token, "A:BC", true},
        {"{not json", O::NotJson, "", true},
        {"{\"tag\": 5}", O::Unreadable, "", true},
    };
    for (const Case& c : cases) {
        const chargepoint::TagRead read = chargepoint::ReadTagText(QString::fromLatin1(c.text));
        EXPECT_EQ(read.outcome, c.outcome) << c.text;
        // The identifier and the card flag are compared for tokens only, so the empty text and the
        // true in the last two rows are fillers without meaning.
        if (c.outcome == O::Token) {
            EXPECT_EQ(read.id, QLatin1String(c.id)) << c.text;
            EXPECT_EQ(read.isCard, c.card) << c.text;
        }
    }
}

TEST_F(PeerReactions, TagsBecomeTokensOfTheirKindAndOnlyCardsLightTheCheck)
{
    cp->onTagInfo(QStringLiteral("04A1B2C3"));
    cp->onTagInfo(QStringLiteral("AA:BB:CC:DD:EE:FF"));
    cp->onTagInfo(tagJson(QStringLiteral("0102030405060708"), true));
    ASSERT_EQ(authorizations.size(), 3u);
    EXPECT_EQ(authorizations[0].id, QStringLiteral("04A1B2C3"));
    EXPECT_EQ(authorizations[0].type, kIso14443);
    EXPECT_FALSE(authorizations[0].forStop);
    EXPECT_TRUE(authorizations[0].pnc.isEmpty());
    // Nothing but the form of the text tells this one apart: it came through the same onTagInfo
    // call as the bare card number before it.
    EXPECT_EQ(authorizations[1].type, kMacAddress);
    EXPECT_EQ(authorizations[2].id, QStringLiteral("0102030405060708"));
    EXPECT_EQ(authorizations[2].type, kIso14443);
    // LED events may arrive later than the authorizations, hence the wait. It accepts two or more,
    // so that a surplus event fails at the exact count below and not as a timeout.
    ASSERT_TRUE(stationtest::waitFor([&] { return rfidLeds.count(QStringLiteral("RFIDChecking")) >= 2; }, 15000));
    // Gives a wrongly sent third event the time to arrive. Without this the count of 2 could be
    // checked too early and pass.
    settle();
    // Two cards, no lamp for the MAC address.
    EXPECT_EQ(rfidLeds.count(QStringLiteral("RFIDChecking")), 2);
}

TEST_F(PeerReactions, BadAndAbsentTagsAreDroppedWithTheirLines)
{
    log.clear();
    // The text breaks off after the key, so it is not JSON at all and gives the first of the two
    // log lines.
    cp->onTagInfo(QStringLiteral("{\"tag\":"));
    // Valid JSON, but the tag has no id, so it parses and then fails to become a tag: the second
    // log line.
    cp->onTagInfo(QStringLiteral("{\"tag\": {\"present\": true}}"));
    // Complete and readable; only present = false makes it drop out.
    cp->onTagInfo(tagJson(QStringLiteral("04A1B2C3"), false));
    EXPECT_TRUE(authorizations.empty());
    EXPECT_EQ(log.count(QStringLiteral("[ChargePointImpl] Invalid JSON of nfc tag")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ChargePointImpl] Failed to deserialize NFC tag from JSON")), 1);
    // The absent card leaves no line of its own.
    EXPECT_EQ(log.lines().filter(QStringLiteral("[ChargePointImpl]")).size(), 2) << qPrintable(log.dump());
    // An empty LED list proves something only once late events have had their chance to come in.
    settle();
    EXPECT_TRUE(rfidLeds.isEmpty());
}

TEST_F(PeerReactions, ContractsGoOnAsEmaidWithTheirCertificate)
{
    // The certificate comes first and the contract identifier second. Both are strings, so swapped
    // arguments would still compile; the checks on id and pnc below are what would catch it.
    cp->onNewPnCDetails(QStringLiteral("-----BEGIN CERTIFICATE-----"), QStringLiteral("DE*ABC*C12345678*9"));
    ASSERT_EQ(authorizations.size(), 1u);
    EXPECT_EQ(authorizations[0].type, kEmaid);
    EXPECT_EQ(authorizations[0].id, QStringLiteral("DE*ABC*C12345678*9"));
    EXPECT_EQ(authorizations[0].pnc, QStringLiteral("-----BEGIN CERTIFICATE-----"));
    EXPECT_FALSE(authorizations[0].forStop);
}

TEST_F(PeerReactions, CardsAndContractsAreIgnoredWhileShuttingDown)
{
    // The shutdown comes before the log is cleared, so the lines found below stem from the two
    // calls that follow. Each of them names the state that made it ignore its input.
    cp->Shutdown(0);
    log.clear();
    cp->onTagInfo(QStringLiteral("04A1B2C3"));
    cp->onNewPnCDetails(QStringLiteral("pem"), QStringLiteral("token"));
    EXPECT_TRUE(authorizations.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Ignored tag event in state ShuttingDown! Waiting for reset.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Ignored Plug-and-Charge authorization request in state ShuttingDown!")));
}

TEST_F(PeerReactions, CredentialsChangeOnlyWhatDiffersAndAreNeverLogged)
{
    auto& security = cp->Model().SecurityCtrlr;
    security.Identity.SetValue(QStringLiteral("CP-1"), false);
    log.clear();
    // An empty identity means that it stays as it is: the password is taken over while CP-1
    // remains.
    cp->onNewBasicAuthDetails(QString(), QStringLiteral("s3cret-pass-1234"));
    EXPECT_EQ(security.BasicAuthPassword.Value(), QStringLiteral("s3cret-pass-1234"));
    EXPECT_EQ(security.Identity.Value(), QStringLiteral("CP-1"));
    // The reverse case: the password is the same as before and only the identity is new.
    cp->onNewBasicAuthDetails(QStringLiteral("station-user-77"), QStringLiteral("s3cret-pass-1234"));
    EXPECT_EQ(security.Identity.Value(), QStringLiteral("station-user-77"));
    EXPECT_EQ(security.BasicAuthPassword.Value(), QStringLiteral("s3cret-pass-1234"));
    // Lines that are logged with a delay must be in the log before it is searched.
    settle();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("s3cret-pass-1234"))) << qPrintable(line);
        // The identity is held back from the log just like the password.
        EXPECT_FALSE(line.contains(QLatin1String("station-user-77"))) << qPrintable(line);
    }
}

TEST_F(PeerReactions, APriorityChangeReinitialisesTheLinkWhenIdle)
{
    // The setup may already have initialised the link, so the test counts from here and expects
    // exactly one more.
    const size_t before = inits.size();
    cp->onNetworkInterfacePriorityChanged();
    settle();
    EXPECT_EQ(inits.size(), before + 1);
}

TEST_F(PeerReactions, PhasesAndTheCustomerLimitFollowTheHub)
{
    // Two reported phases count as one: 3 gives 3, while 2 and 1 both give 1.
    struct Case
    {
        int reported;
        int phases;
    } cases[] = {{3, 3}, {2, 1}, {1, 1}};
    // The current of 16 lies within the range of 6 to 32, so it may be turned into a power limit
    // in each round below.
    hub->SetHmiCurrentMinLimit(6);
    hub->SetHmiCurrentMaxLimit(32);
    hub->SetHmiCurrent(16);
    for (const Case& c : cases) {
        hub->SetNumberOfPhases(c.reported);
        // The notice carries only an id; the value is read from the hub. The hub must therefore be
        // set before the handler is called, here and in the tests that follow.
        cp->onDatabaseDataUpdated(IdNumberOfPhases);
        EXPECT_EQ(cp->Model().Connector.SupplyPhases.Value(), c.phases) << c.reported;
        EXPECT_EQ(cp->Model().EVSE.SupplyPhases.Value(), c.phases) << c.reported;
        EXPECT_EQ(cp->Model().ChargingStation.SupplyPhases.Value(), c.phases) << c.reported;
        // A change of phases also renews the power limit in the hub, since the same 16 A give a
        // different power on one phase than on three.
        EXPECT_EQ(hub->GetHmiPowerLimit(), utils::PowerHelper::ConvertCurrentToPower(16, c.phases)) << c.reported;
    }
    // Outside the HMI's range nothing changes.
    const int limit = hub->GetHmiPowerLimit();
    // 40 is above the maximum of 32, so the limit computed from 16 must survive the notice.
    hub->SetHmiCurrent(40);
    cp->onDatabaseDataUpdated(IdHmiCurrent);
    EXPECT_EQ(hub->GetHmiPowerLimit(), limit);
    cp->onDatabaseDataUpdated(IdHmiPowerLimit);
    EXPECT_EQ(cp->Model().ChargingStation.ConfiguredCustomerLimit.Value(), unsigned(limit));
    // The SECC's limit, followed into the customer limit, is no request to write it back.
    EXPECT_FALSE(hub->TakeHmiPowerLimitRequest());
}

TEST_F(PeerReactions, LinkValuesAreMirroredInTheirForms)
{
    auto& wlan = cp->Model().DataLinkWlan;
    hub->SetWlanIpV6PrefixLength(64);
    cp->onDatabaseDataUpdated(IdWlanIpV6PrefixLength);
    // The hub holds a number, the device model its text.
    EXPECT_EQ(wlan.Addresses.ipV6Prefix.Value(), QStringLiteral("64"));

    struct Case
    {
        const char* method;
        int number;
    } cases[] = {{"wpa2", 0}, {"wpa3", 1}};
    for (const Case& c : cases) {
        hub->SetHotspotEncryption(QLatin1String(c.method));
        cp->onDatabaseDataUpdated(IdHotspotEncryption);
        EXPECT_EQ(wlan.encryptionMethod.Value().number(), c.number) << c.method;
    }
    log.clear();
    // An unknown method is answered with a log line that quotes it.
    hub->SetHotspotEncryption(QStringLiteral("wep"));
    cp->onDatabaseDataUpdated(IdHotspotEncryption);
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargePointImpl] Wrong EncryptionType wep")));

    hub->SetPvExcessMode(2);
    cp->onDatabaseDataUpdated(IdPvExcessMode);
    EXPECT_EQ(cp->Model().SmartChargingCtrlr.PVExcessMode.Value().selected.number(), 2);

    hub->SetTimeZonesList({QStringLiteral("Europe/Berlin"), QStringLiteral("UTC")});
    cp->onDatabaseDataUpdated(IdTimeZonesList);
    // The zones go, joined with commas, into the list of permitted values of the variable and not
    // into its value.
    EXPECT_EQ(cp->Model().ClockCtrlr.TimeZone.GetCharacteristics().valuesList, QStringLiteral("Europe/Berlin,UTC"));
}

TEST_F(PeerReactions, TheActiveSlotChoosesTheSecretsOfTheNextConnect)
{
    // Slot 1 stands between 2 and 3 on purpose: 2 and 3 share the same three ids, so without a
    // change in between the check for slot 3 would pass even if its notice had no effect.
    struct Case
    {
        int slot;
        int key;
        int certificate;
        int caStore;
    } cases[] = {{2, 100, 101, 102}, {1, 89, 90, 91}, {3, 100, 101, 102}};
    for (const Case& c : cases) {
        hub->SetActiveConfigurationSlot(c.slot);
        cp->onDatabaseDataUpdated(IdActiveConfigurationSlot);
        EXPECT_EQ(cp->Model().OCPPCommCtrlr.ActiveNetworkProfile.Value(), c.slot);
        EXPECT_EQ(hub->GetSecretId(QStringLiteral("Private_Key")), c.key) << c.slot;
        EXPECT_EQ(hub->GetSecretId(QStringLiteral("X509_Certificate")), c.certificate) << c.slot;
        EXPECT_EQ(hub->GetSecretId(QStringLiteral("Root_CAFile")), c.caStore) << c.slot;
    }
}

TEST_F(PeerReactions, EachSensorFlagLandsOnItsOwnSensorVariable)
{
    using Info = FrostLine::Data::CThermoSensorInformation;
    using Point = devicemodel::CTemperatureSensor::Point;
    auto& sensors = cp->Model().TemperatureSensor;
    // Pointers to members let one loop set a single flag per row and know which sensor it belongs
    // to. The names differ in places: the PwrMCU flags go to MCU.
    const struct
    {
        bool Info::*flag;
        Point* point;
        bool problem; // else Active
    } cases[] = {
        {&Info::ComCPUActive, &sensors.ComCPU, false},       {&Info::ComCPUProblem, &sensors.ComCPU, true},
        {&Info::PwrMCUActive, &sensors.MCU, false},          {&Info::PwrMCUProblem, &sensors.MCU, true},
        {&Info::InputPathActive, &sensors.InputPath, false}, {&Info::InputPathProblem, &sensors.InputPath, true},
        {&Info::OutputPathActive, &sensors.OutputPath, false},
        {&Info::OutputPathProblem, &sensors.OutputPath, true},
        {&Info::RelaisActive, &sensors.Relais, false},       {&Info::RelaisProblem, &sensors.Relais, true},
        {&Info::EMMCActive, &sensors.eMMC, false},           {&Info::EMMCProblem, &sensors.eMMC, true},
    };
    Point* const all[] = {&sensors.ComCPU, &sensors.MCU, &sensors.InputPath, &sensors.OutputPath, &sensors.Relais,
                          &sensors.eMMC};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each round starts from a new object with one flag set, so the sensor marked in the round
        // before must also fall back to false.
        Info info;
        info.*cases[i].flag = true;
        hub->SetThermoSensorInformation(info);
        cp->onDatabaseDataUpdated(IdThermoSensorInformation);
        for (Point* point : all) {
            // In case 3, PwrMCUProblem, MCU must show Problem true and Active false, and the other
            // five sensors false for both.
            const bool mine = point == cases[i].point;
            EXPECT_EQ(point->Problem.Value(), mine && cases[i].problem) << "case " << i;
            EXPECT_EQ(point->Active.Value(), mine && !cases[i].problem) << "case " << i;
        }
    }
}

TEST_F(PeerReactions, TroubleCodeListsAndTheLockFailureFollowTheHub)
{
    auto& dtc = cp->Model().DTCCtrlr;
    // The three lists hold different codes, so a list that lands in the wrong variable shows up.
    hub->SetFatalDtcList({QStringLiteral("0X100001")});
    hub->SetCriticalDtcList({QStringLiteral("0X200002"), QStringLiteral("0X200003")});
    hub->SetNonCriticalDtcList({QStringLiteral("0X300004")});
    for (DatabaseId id : {IdFatalDtcList, IdCriticalDtcList, IdNonCriticalDtcList})
        cp->onDatabaseDataUpdated(id);
    EXPECT_EQ(dtc.Fatal.Value(), QVector<QString>{QStringLiteral("0X100001")});
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces. The lists with one code have no such comma.
    EXPECT_EQ(dtc.Critical.Value(), (QVector<QString>{QStringLiteral("0X200002"), QStringLiteral("0X200003")}));
    EXPECT_EQ(dtc.NonCritical.Value(), QVector<QString>{QStringLiteral("0X300004")});

    // True comes first and false second, so the test also sees the problem being cleared again.
    for (bool failed : {true, false}) {
        hub->SetSocketOutletLockFailure(failed);
        cp->onDatabaseDataUpdated(IdSocketOutletLockFailure);
        EXPECT_EQ(cp->Model().ConnectorPlugRetentionLock.Problem.Value(), failed);
    }
}

TEST_F(PeerReactions, TemperaturesAreTruncatedAndUnreadableTextsChangeNothing)
{
    QJsonObject t;
    // Every listed key gets a number first, so that the text is complete; the two values of
    // interest then replace theirs.
    for (const char* k : {"ComCPU", "PwrMCU", "DevTempSensor", "DevHumiSensor", "HmiBoardTemp", "InputPath",
                          "OutputPath", "Relais", "EMMC", "EnergyMeter", "LTE", "ReductionPercentage"})
        t.insert(QLatin1String(k), 10);
    t.insert(QStringLiteral("ComCPU"), 41.9);
    // Negative values show the direction: cutting off gives -3, where rounding down would give -4.
    // Likewise 41.9 becomes 41 and not 42.
    t.insert(QStringLiteral("Relais"), -3.7);
    hub->SetDeviceTemperatures(QString::fromUtf8(QJsonDocument(t).toJson(QJsonDocument::Compact)));
    cp->onDatabaseDataUpdated(IdDeviceTemperatures);
    auto& sensors = cp->Model().TemperatureSensor;
    EXPECT_EQ(sensors.ComCPU.Temperature.Value(), 41);
    EXPECT_EQ(sensors.Relais.Temperature.Value(), -3);
    EXPECT_EQ(sensors.MCU.Temperature.Value(), 10);

    // A text in place of a number makes the object unreadable, so the 41 read before must stay.
    hub->SetDeviceTemperatures(QStringLiteral("{\"ComCPU\": \"hot\"}"));
    cp->onDatabaseDataUpdated(IdDeviceTemperatures);
    EXPECT_EQ(sensors.ComCPU.Temperature.Value(), 41);
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] Could not deserialize temperature object")));
}

TEST_F(PeerReactions, ExternalMeterDefaultsWhenTheEnergyManagerStopped)
{
    CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails stopped;
    // With this interface name and neither tag nor host, the meter counts as not connected.
    stopped.comiface = QStringLiteral("proprietaryUrl");
    stopped.phaserotation = QStringLiteral("RST");
    hub->SetEnergyMeterConnectionDetails(stopped);
    cp->onDatabaseDataUpdated(IdEnergyMeterConnectionDetails);
    auto& grid = cp->Model().GridConnectionPoint;
    EXPECT_FALSE(grid.Available.Value());
    EXPECT_TRUE(log.contains(QStringLiteral("Energy meter probably not connected. Set connection values to default.")));

    CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails running = stopped;
    running.comiface = QStringLiteral("modbustcp");
    running.tag = QStringLiteral("grid meter");
    running.host = QStringLiteral("192.168.1.20");
    hub->SetEnergyMeterConnectionDetails(running);
    cp->onDatabaseDataUpdated(IdEnergyMeterConnectionDetails);
    EXPECT_TRUE(grid.Available.Value());
    EXPECT_EQ(grid.Name.Value(), QStringLiteral("grid meter"));
    EXPECT_EQ(grid.ipV4.Value(), QStringLiteral("192.168.1.20"));
    // No software version was set in the details, so the variable shows its placeholder.
    EXPECT_EQ(grid.swVersion.Value(), QStringLiteral("N/A"));
}

TEST_F(PeerReactions, GridMeterFiguresAreWholeNumbersAndItsEnergyIsInWattHours)
{
    CEM::SharedData::ExternalConsumptionMeter::CMeasurement m;
    // The first figure is the voltage and the second the power, as the checks on L2 and L1 below
    // show.
    m.L1 = {230.9, 1500.7, 6.5};
    m.L2 = {231.2, 1400.2, 6.1};
    m.L3 = {229.5, 1300.9, 5.7};
    m.energyImportedInKilowattHours = 12345.6789;
    m.energyExportedInKilowattHours = 0.5;
    hub->SetEnergyMeterMeasurement(m);
    cp->onDatabaseDataUpdated(IdEnergyMeterMeasurement);
    const auto& grid = cp->Model().GridConnectionPoint;
    // The phases are added before the fraction is cut: 1500.7 + 1400.2 + 1300.9 = 4201.8, which
    // gives 4201. Cutting each phase first would give 4200.
    EXPECT_EQ(grid.Power.Value(), 4201);
    EXPECT_EQ(grid.ACPowerL1.Value(), 1500);
    EXPECT_EQ(grid.ACVoltageL2.Value(), 231);
    // Converted first and cut afterwards: 12345.6789 kWh are 12345678.9 Wh, so 12345678. In the
    // other order the 0.5 kWh exported would become 0 and not 500.
    EXPECT_EQ(grid.EnergyImport.Value(), 12345678);
    EXPECT_EQ(grid.EnergyExport.Value(), 500);
    EXPECT_EQ(grid.EnergyImport.GetCharacteristics().unit, QStringLiteral("Wh"));
}

TEST_F(PeerReactions, UnpluggingCarriesOutAScheduledChangeToInoperative)
{
    V2GStatus plugged;
    plugged.v2gState = 1;
    hub->SetV2GStatus(plugged);
    // This notice makes the charge point take up the plug state from the hub; state 1 counts as
    // plugged in, state 0 as unplugged.
    cp->onDatabaseDataUpdated(IdChargePointInitDone);
    EXPECT_TRUE(cp->CarPluggedIn());
    EXPECT_TRUE(cp->Model().Connector.Enabled.Value());

    // Plugged in without authorization: the card is asked for.
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargePointImpl] AuthCtrlr is Enabled Checking RFID Led Status")));
    ASSERT_TRUE(stationtest::waitFor([&] { return rfidLeds.contains(QStringLiteral("RFIDNeeded")); }, 5000));

    // Scheduled while the car is plugged in; the connector is expected to be disabled once the
    // unplugged state below has been taken up.
    cp->ScheduleAvailabilityChange();
    V2GStatus unplugged;
    unplugged.v2gState = 0;
    hub->SetV2GStatus(unplugged);
    cp->onDatabaseDataUpdated(IdChargePointInitDone);
    EXPECT_FALSE(cp->CarPluggedIn());
    EXPECT_FALSE(cp->Model().Connector.Enabled.Value());
    EXPECT_TRUE(log.contains(QStringLiteral("[CChargePointImpl] v2g state = Unplugged")));
}

TEST_F(PeerReactions, AnEEBusServiceStateIsSentSkippedOnceForTheSameSkiThenSentAgain)
{
    hub->SetEEBusAvailableServices(
        QStringLiteral(R"([{"ski":"ab12","state":"Connected","brand":"Maker","name":"HEMS"}])"));
    // The device gives only its ski and state. The brand checked below can come only from the
    // entry with the same ski in the list of services.
    hub->SetEEBusConnectedDevice(QStringLiteral(R"({"ski":"ab12","state":"Connected"})"));
    const QString ski = QStringLiteral("ski");
    QStringList sent;
    for (int i = 0; i < 3; ++i) {
        cp->onDatabaseDataUpdated(IdEEBusConnectedDevice);
        // A skipped message shows up here as an empty ski, which makes the pattern of the three
        // rounds visible in one list.
        sent << cp->LastEEBusServiceMessage().data[ski].toString();
    }
    // The second notice for the same ski is skipped, but the skip lasts for one notice only, so
    // the third is sent again.
    EXPECT_EQ(sent, (QStringList{"ab12", "", "ab12"}));
    EXPECT_EQ(cp->LastEEBusServiceMessage().data[QStringLiteral("brand")].toString(), QStringLiteral("Maker"));

    log.clear();
    hub->SetEEBusConnectedDevice(QStringLiteral(R"({"ski":"ab12"})"));
    cp->onDatabaseDataUpdated(IdEEBusConnectedDevice);
    // Completed from the list, whose entry has a state.
    EXPECT_FALSE(log.contains(QStringLiteral("Can't Send EEBusService req")));
    // Without a ski there is nothing to find the list entry by, so the message cannot be completed
    // and is refused.
    hub->SetEEBusConnectedDevice(QStringLiteral(R"({"state":"Connected"})"));
    cp->onDatabaseDataUpdated(IdEEBusConnectedDevice);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[CChargePointImpl]  Can't Send EEBusService req cause Ski is Empty or State is Empty !")));
}

TEST_F(PeerReactions, ACardDuringATransactionStopsItUnlessTheTransactionWasFree)
{
    struct Case
    {
        const char* startedBy;
        bool forStop;
    } cases[] = {{"ISO14443", true}, {"NoAuthorization", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(startPluggedTransaction(*hub, *cp, c.startedBy));
        // Starting the transaction may have raised requests of its own, which must not be counted
        // with the card's.
        authorizations.clear();
        cp->onTagInfo(QStringLiteral("04A1B2C3"));
        ASSERT_EQ(authorizations.size(), 1u);
        EXPECT_EQ(authorizations[0].forStop, c.forStop) << c.startedBy;
        // The card has only raised a request; the transaction still runs and is ended here, so
        // that the next round can start a new one.
        ASSERT_TRUE(cp->Connector().StopTransaction(ocpp2_enum_decl::TriggerReasonEnum::StopAuthorized,
                                                    ocpp2_enum_decl::ReasonEnum::Local, std::nullopt));
        // The end may come after StopTransaction has returned, and the next start needs a
        // connector without a transaction.
        ASSERT_TRUE(stationtest::waitFor([&] { return !cp->Connector().HasTransaction(); }, 3000));
    }
}

// The vehicle's MAC address that comes while a card's transaction runs is not sent for
// authorization: it neither stops nor replaces the card's; a free transaction still takes it.
TEST_F(PeerReactions, AVehiclesMacAddressDuringACardsTransactionIsNotSent)
{
    struct Case
    {
        const char* startedBy;
        size_t asked;
    } cases[] = {{"ISO14443", 0u}, {"NoAuthorization", 1u}};
    for (const Case& c : cases) {
        ASSERT_TRUE(startPluggedTransaction(*hub, *cp, c.startedBy));
        authorizations.clear();
        log.clear();
        cp->onTagInfo(QStringLiteral("02:00:00:00:00:E5"));
        EXPECT_EQ(authorizations.size(), c.asked) << c.startedBy;
        // The log line must appear exactly when no request was raised: with the card's
        // transaction, and not with the free one.
        EXPECT_EQ(log.contains(QStringLiteral("[ChargePointImpl] Ignored the vehicle's MAC address: the connector is authorized already")),
                  c.asked == 0)
            << c.startedBy;
        ASSERT_TRUE(cp->Connector().StopTransaction(ocpp2_enum_decl::TriggerReasonEnum::StopAuthorized,
                                                    ocpp2_enum_decl::ReasonEnum::Local, std::nullopt));
        ASSERT_TRUE(stationtest::waitFor([&] { return !cp->Connector().HasTransaction(); }, 3000));
    }
}

TEST_F(PeerReactions, CalibrationLawModeGovernsRemoteStartAuthorization)
{
    // Both directions are tried, so a variable that merely stays at its default fails in one of
    // the rounds.
    for (bool flag : {true, false}) {
        hub->SetEichrechtEnabled(flag);
        cp->onDatabaseDataUpdated(IdEichrechtEnabled);
        EXPECT_EQ(cp->Model().AuthCtrlr.AuthorizeRemoteStart.Value(), flag);
    }
}

// Last in this file: the refusal's LED holds the card queue for a while.
TEST_F(PeerReactions, WithoutAuthorizationEnabledACardIsRefusedAsFreeCharging)
{
    // Takes back what SetUp switched on, for this test's charge point.
    cp->Model().AuthCtrlr.Enabled.SetValue(false, false);
    cp->onTagInfo(QStringLiteral("04A1B2C3"));
    EXPECT_TRUE(authorizations.empty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("[CChargePointImpl] Could not (de-)authorize. AuthCtrlr is not enabled (free charging is active).")));
    // Waits for the later of the two events, so the earlier one must already be in the list when
    // the order is checked.
    ASSERT_TRUE(stationtest::waitFor([&] { return rfidLeds.contains(QStringLiteral("RFIDCheckNok")); }, 5000));
    const int checking = rfidLeds.indexOf(QStringLiteral("RFIDChecking"));
    // indexOf gives -1 for a missing name, and -1 would pass the comparison below, so presence is
    // checked first.
    EXPECT_GE(checking, 0);
    EXPECT_LT(checking, rfidLeds.indexOf(QStringLiteral("RFIDCheckNok")));
}
