#pragma once
// The peripheral readers against a private bus: the outside services (energy manager,
// connection manager) from the stand-in, the HEMS manager and the thermal daemon from the
// peer fakes, and a hub that records the order of the setter calls these readers make.

#include "ReaderFixture.h"

#include <QStringList>

namespace readertest {

inline const QString kCemService = QStringLiteral("de.Velmora.CEM");
inline const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
inline const QString kHemsService = QStringLiteral("de.tolvik.HEMS_Mgr");
inline const QString kFrostlineService = QStringLiteral("de.Velmora.frostline");
inline const QString kShip = QStringLiteral("de.tolvik.HEMS_Mgr.ShipController");
inline const QString kFrostline = QStringLiteral("de.Velmora.frostline");
inline const QString kEthernet = QStringLiteral("de.Velmora.ZURovu.EthernetStatus");
inline const QString kModem = QStringLiteral("de.Velmora.ZURovu.ModemNetStatus");
inline const QString kWifi = QStringLiteral("de.Velmora.ZURovu.WifiNetStatus");
inline const QString kConfig = QStringLiteral("de.Velmora.ZURovu.ConfigSettings");

// The hub with the names of the peripheral setters in the order of their calls, each recorded
// once its value is stored.
class CPeripheralHub : public CCountingHub
{
public:
    using CCountingHub::CCountingHub;

    // Returns a copy made under the lock, so a test can compare it while reader threads go on
    // appending.
    QStringList writes() const
    {
        QMutexLocker lock(&m_writeMutex);
        return m_writes;
    }
    // Matches the whole name and counts from the last clearWrites, or from the hub's construction.
    int writeCount(const QString& setter) const { return writes().count(setter); }
    void clearWrites()
    {
        QMutexLocker lock(&m_writeMutex);
        m_writes.clear();
    }

// The qualified call reaches the real setter; an unqualified one would call this override again
// without end. #Name turns the macro argument into the list entry, so RECORDED(SetLteState, int)
// records "SetLteState". CCountingHub counts none of the setters listed here, so going straight to
// CDatabase loses no count.
#define RECORDED(Name, ...)                                                                     \
    void Name(__VA_ARGS__ value) override                                                       \
    {                                                                                           \
        CDatabase::Name(value);                                                                 \
        record(QStringLiteral(#Name));                                                          \
    }
    RECORDED(SetEnergyMeterConnected, bool)
    RECORDED(SetEnergyMeterConnectionDetails, const CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails&)
    RECORDED(SetEnergyMeterMeasurement, const CEM::SharedData::ExternalConsumptionMeter::CMeasurement&)
    RECORDED(SetEEBusAvailableServices, const QString&)
    RECORDED(SetEEBusConnectedDevice, const QString&)
    RECORDED(SetEEBusDeviceToConnect, const QString&)
    RECORDED(SetDeviceTemperatures, const QString&)
    RECORDED(SetEthernetConnected, bool)
    RECORDED(SetEthernetIpV4Address, const QString&)
    RECORDED(SetEthernetIpV4Netmask, const QString&)
    RECORDED(SetEthernetIpV4Gateway, const QString&)
    RECORDED(SetEthernetIpV6Address, const QString&)
    RECORDED(SetEthernetIpV6PrefixLength, const QString&)
    RECORDED(SetEthernetIpV6Gateway, const QString&)
    RECORDED(SetEthernetDhcpActive, bool)
    RECORDED(SetEthernetHostname, const QString&)
    RECORDED(SetEthernetNameservers, const QString&)
    RECORDED(SetLteEnabled, bool)
    RECORDED(SetLteState, int)
    RECORDED(SetLteNetworkType, int)
    RECORDED(SetLteSignalStrength, int)
    RECORDED(SetWlanSsid, const QString&)
    RECORDED(SetWlanEnabled, bool)
    RECORDED(SetHotspotEnabled, bool)
    RECORDED(SetWlanIpV4Address, const QString&)
    RECORDED(SetWlanIpV6Address, const QString&)
    RECORDED(SetWlanIpV4Netmask, const QString&)
    RECORDED(SetWlanIpV6PrefixLength, int)
    RECORDED(SetWlanIpV4Gateway, const QString&)
    RECORDED(SetWlanIpV6Gateway, const QString&)
    RECORDED(SetWlanNameservers, const QString&)
    RECORDED(SetWlanDhcpActive, bool)
    RECORDED(SetWlanHostname, const QString&)
    RECORDED(SetWlanSignalStrength, int)
    RECORDED(SetHotspotEncryption, const QString&)
#undef RECORDED
    void SetLteAccessData(const QString& imsi, const QString& imei, const QString& iccid) override
    {
        CDatabase::SetLteAccessData(imsi, imei, iccid);
        record(QStringLiteral("SetLteAccessData"));
    }
    void SetLteApnInformation(const QString& json, bool fromCsms) override
    {
        CDatabase::SetLteApnInformation(json, fromCsms);
        // The source flag becomes part of the entry: a call with fromCsms true counts under
        // "SetLteApnInformation(csms)" and not under the plain name.
        record(fromCsms ? QStringLiteral("SetLteApnInformation(csms)") : QStringLiteral("SetLteApnInformation"));
    }
    void SetLteSimPin(int pin, bool fromCsms) override
    {
        CDatabase::SetLteSimPin(pin, fromCsms);
        record(fromCsms ? QStringLiteral("SetLteSimPin(csms)") : QStringLiteral("SetLteSimPin"));
    }

private:
    void record(const QString& setter)
    {
        QMutexLocker lock(&m_writeMutex);
        m_writes.append(setter);
    }
    mutable QMutex m_writeMutex;
    QStringList m_writes;
};

class PeripheralFixture : public ReaderFixture
{
protected:
    static void SetUpTestSuite()
    {
        ReaderFixture::SetUpTestSuite();
        sim = new standin::StandinClient();
        ASSERT_TRUE(sim->start()) << sim->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
        ReaderFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        ReaderFixture::SetUp();
        for (const QString& service : {kHemsService, kFrostlineService})
            fakes->setServiceRegistered(service, false); // refused when it is off already
        // The results are ignored here too, since a service that is already off refuses the
        // request.
        for (const QString& service : {kCemService, kConnectionManager})
            sim->setServiceRegistered(service, false);
        // Removes the calls recorded during the previous test.
        ASSERT_TRUE(sim->clearCalls());
        // The base SetUp has already built a plain counting hub. It is destroyed before the
        // recording hub is constructed, so the two never exist side by side.
        hub.reset();
        auto recording = std::make_unique<CPeripheralHub>(setup);
        peripheral = recording.get();
        hub = std::move(recording);
        // The base fixture's connection ended with its hub, so the new hub needs its own. The
        // direct connection runs the lambda in whichever thread emits, hence the mutex around
        // notices.
        QObject::connect(hub.get(), &CDatabase::sigUpdate, hub.get(),
                         [this](DatabaseId id) {
                             QMutexLocker lock(&noticeMutex);
                             notices.append(id);
                         },
                         Qt::DirectConnection);
    }
    void TearDown() override
    {
        // Cleared first, because the base TearDown destroys the hub this points to.
        peripheral = nullptr;
        ReaderFixture::TearDown();
    }

    // Succeeds at count or more, so a test that must rule out extra calls also compares writes().
    bool waitForWrites(const QString& setter, int count, int timeoutMs = 5000)
    {
        return waitFor([&] { return peripheral->writeCount(setter) >= count; }, timeoutMs);
    }
    static bool registerOutside(const QString& service, bool registered)
    {
        return sim->setServiceRegistered(service, registered);
    }

    static standin::StandinClient* sim;
    // Not owning: the same object as hub, kept under its own type to reach the recording methods.
    CPeripheralHub* peripheral = nullptr;
};

inline standin::StandinClient* PeripheralFixture::sim = nullptr;

} // namespace readertest
