// Vehicle schedule, external meter records, the metering test hook, the provider-backend
// totals and the update flag.

#include "HubFixture.h"

#include "stationtest/LogCapture.h"

#include <QThread>

#include <atomic>

namespace {

// The provider-backend reader as far as the hub asks it; a read may fail.
class TotalsReader : public QObject, public IProviderTotals
{
    Q_OBJECT
    Q_INTERFACES(IProviderTotals)

public:
    explicit TotalsReader(IDatabase& db) : m_db(db) {}
    std::optional<double> ReadTotalEnergy() override
    {
        m_db.GetMaxPower(); // hangs if the hub held its lock across the read
        return energy;
    }
    std::optional<double> ReadTotalChargingTime() override { return time; }

    // An empty optional stands for a failed read; the tests set both values directly.
    std::optional<double> energy;
    std::optional<double> time;

private:
    IDatabase& m_db;
};

} // namespace

TEST_F(HubFixture, ScheduleNoticesEveryAnnouncementAndClearsOnlyItsIdentity)
{
    libsmartcharge::ChargingSchedule schedule;
    schedule.id = 7;
    schedule.duration = 3600;
    schedule.minChargingRate = 6.0;
    schedule.startSchedule = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    schedule.chargingSchedulePeriod.resize(2);
    hub->SetEVChargeSchedule(schedule);
    // An equal schedule is announced again, unlike the settings that give a notice only on a
    // change.
    hub->SetEVChargeSchedule(schedule);
    EXPECT_EQ(notices, (QVector<DatabaseId>{IdEVChargeSchedule, IdEVChargeSchedule}));
    EXPECT_EQ(hub->GetEVChargeSchedule().chargingSchedulePeriod.size(), 2u);

    notices.clear();
    hub->ClearEVChargeSchedule();
    const libsmartcharge::ChargingSchedule cleared = hub->GetEVChargeSchedule();
    // Clearing resets the id to -1, drops the periods and the start time, and leaves duration and
    // minimum rate at 3600 and 6.0. It gives no notice, so receivers of sigUpdate do not hear of
    // it.
    EXPECT_EQ(cleared.id, -1);
    EXPECT_TRUE(cleared.chargingSchedulePeriod.empty());
    EXPECT_TRUE(cleared.startSchedule.isNull());
    EXPECT_EQ(cleared.duration, std::optional<std::int32_t>(3600));
    EXPECT_EQ(cleared.minChargingRate, std::optional<double>(6.0));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(HubFixture, ExternalMeterRecordsNoticeEveryReport)
{
    const auto initial = hub->GetEnergyMeterConnectionDetails();
    EXPECT_TRUE(initial.comiface.isEmpty() && initial.phaserotation.isEmpty() && initial.tag.isEmpty() &&
                initial.host.isEmpty());
    EXPECT_EQ(initial.port, 0);
    EXPECT_EQ(initial.address, 0);
    EXPECT_EQ(hub->GetEnergyMeterMeasurement().energyImportedInKilowattHours, 0.0);

    auto details = initial;
    details.host = "192.0.2.7";
    details.port = 502;
    hub->SetEnergyMeterConnectionDetails(details);
    // Both records are announced on each call, equal or not: two calls for each make the four
    // notices below.
    hub->SetEnergyMeterConnectionDetails(details);
    CEM::SharedData::ExternalConsumptionMeter::CMeasurement measurement;
    measurement.energyImportedInKilowattHours = 12.5;
    hub->SetEnergyMeterMeasurement(measurement);
    hub->SetEnergyMeterMeasurement(measurement);
    EXPECT_EQ(hub->GetEnergyMeterConnectionDetails().port, 502);
    EXPECT_EQ(hub->GetEnergyMeterMeasurement().energyImportedInKilowattHours, 12.5);
    EXPECT_EQ(notices, (QVector<DatabaseId>{IdEnergyMeterConnectionDetails, IdEnergyMeterConnectionDetails,
                                            IdEnergyMeterMeasurement, IdEnergyMeterMeasurement}));
}

TEST_F(HubFixture, FakeFvkSetsTheMeteringVariant)
{
    // external and required are the values expected in the product setup after the call, and line
    // is the second of the two log lines.
    struct Case { int fvk; const char* line; bool external; bool required; };
    // The order matters: 4 is refused and keeps what the row before it set, external on and
    // required off.
    const Case cases[] = {
        {3, "[CDatabase] enable eichrecht required and using of external EM in product setup", true, true},
        {1, "[CDatabase] disable eichrecht required and using of external EM in product setup", false, false},
        {2, "[CDatabase] disable eichrecht required and enable using of external EM in product setup", true, false},
        {4, "[CDatabase] given fvk not valid!", true, false}, // unchanged
    };
    hub->SetEichrechtEnabled(true);
    notices.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvk);
        stationtest::LogCapture log;
        hub->SetFakeFvkMajor(c.fvk);
        // Exactly two info lines in this order; the first reports the given number even when the
        // second refuses it.
        EXPECT_EQ(log.lines(QtInfoMsg),
                  (QStringList{QString("[CDatabase] changed fake fvk to %1").arg(c.fvk), c.line}));
        // The hub writes into the fixture's own setup object, so the result can be read there
        // directly.
        EXPECT_EQ(setup.UseExternalEM(), c.external);
        EXPECT_EQ(setup.RequireEichrechtEM(), c.required);
        // The meter mode follows the external flag alone: 3 and 2 differ in required, yet both
        // give mode 2.
        EXPECT_EQ(hub->GetEnergyMeterMode(), c.external ? 2 : 0);
    }
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(HubFixture, TotalEnergyKeepsTheLastReadTotal)
{
    EXPECT_EQ(hub->GetTotalEnergy(), 0.0);
    hub->RefreshTotalEnergy(); // no client: nothing read, nothing changed
    EXPECT_EQ(hub->GetTotalEnergy(), 0.0);
    EXPECT_EQ(hub->GetTotalChargingTime(), 0.0);

    auto owned = std::make_unique<TotalsReader>(*hub);
    // The hub takes ownership on the next line; this pointer stays valid as long as the hub keeps
    // the reader.
    TotalsReader* reader = owned.get();
    // No start function is passed, and the threads are not started in this test;
    // RefreshTotalEnergy() asks the reader all the same.
    hub->InstallReader(EReader::Saltmarsh, std::move(owned), {});
    reader->energy = 1234.5;
    reader->time = 7200.0;
    hub->RefreshTotalEnergy();
    EXPECT_EQ(hub->GetTotalEnergy(), 1234.5);
    EXPECT_EQ(hub->GetTotalChargingTime(), 7200.0);

    reader->energy.reset(); // the read failed: the register must not run backwards
    reader->time.reset();
    hub->RefreshTotalEnergy();
    EXPECT_EQ(hub->GetTotalEnergy(), 1234.5);
    // The charging time is treated differently from the energy: a failed read sets it back to 0,
    // while the energy stays at 1234.5.
    EXPECT_EQ(hub->GetTotalChargingTime(), 0.0);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(HubFixture, EvseIdComesFromTheProductSetup)
{
    // Set after the hub was built, so the hub has to ask the setup on each call and not keep a
    // copy from its construction.
    setup.SetEvseId("DE*ABC*E1");
    EXPECT_EQ(hub->GetEvseId(), "DE*ABC*E1");
}

TEST_F(HubFixture, UpdateOngoingIsTheSystemControllerReadersFlag)
{
    EXPECT_FALSE(hub->IsUpdateOngoing());
    // Written from a second thread, since the flag is set by a reader's thread and read from
    // others.
    QThread* writer = QThread::create([this] { hub->SetUpdateOngoing(true); });
    writer->start();
    // Deleting a QThread that still runs ends the program, so a timeout leaves the test here,
    // before the delete.
    ASSERT_TRUE(writer->wait(5000));
    delete writer;
    EXPECT_TRUE(hub->IsUpdateOngoing());
    hub->SetUpdateOngoing(false);
    EXPECT_FALSE(hub->IsUpdateOngoing());
}

#include "hub_settings_test.moc"
