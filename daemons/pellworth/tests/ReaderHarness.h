/*
 * Lets a test drive a single reader against the real store and then check which setters it called
 * and with what. cRecordingDatabase passes each overridden setter on to cDatabase and appends a
 * line of text to its list, and cReaderThread runs the reader beside the test thread. sharedPeers
 * and setServiceOnBus control the other side of the bus, and linesOfInvalidStart covers the case
 * where that side is absent. The reader is handed a pointer to the database, so the database must
 * outlive the cReaderThread: declare it first.
 */
#pragma once
// What the reader tests share: a store that records the setters the readers call (and still
// stores through the real one), a reader running in its own thread as the store runs it, and
// the stand-in program that plays the peers.

#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <memory>
#include <ostream>

// Failures show texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The real store without readers of its own; every recorded setter is logged as
// "Name(argument)" in call order once the store holds the value.
class cRecordingDatabase : public cDatabase
{
public:
    cRecordingDatabase() : cDatabase(kHeartBeatIntervalMs, tReaderTable{}) {}

    // Returns a copy taken under the lock, so a test can walk through it while the reader's thread
    // goes on recording.
    QStringList calls() const
    {
        QMutexLocker lock(&m_callsMutex);
        return m_calls;
    }
    // The opening parenthesis belongs to the prefix, so that "SetEthIpV4" does not also match
    // "SetEthIpV4Subnetmask(...)". The filter works on the copy from the other overload and takes
    // no lock itself; the mutex is not recursive.
    QStringList calls(const QString& setter) const
    {
        QStringList matching;
        for (const QString& call : calls())
            if (call.startsWith(setter + QLatin1Char('(')))
                matching << call;
        return matching;
    }
    int count() const { return calls().size(); }
    // Empties the log only. The store keeps its values, so setting the same value again may count
    // as no change there and is still recorded here.
    void clear()
    {
        QMutexLocker lock(&m_callsMutex);
        m_calls.clear();
    }

// Defines an override that stores first and records afterwards, so a test that sees an entry can
// already read the value from the store. The qualified cDatabase:: call bypasses virtual dispatch;
// without it the override would call itself. The entry is written whatever the store returned, so
// repeated values show up as well. The text argument is an expression over the parameter named by
// value: SetFvkVersion with 7 records "SetFvkVersion(7)".
#define RECORD(name, type, value, text)                                                                                \
    bool name(type value) override                                                                                     \
    {                                                                                                                  \
        const bool stored = cDatabase::name(value);                                                                    \
        record(QStringLiteral(#name "(") + (text) + QLatin1Char(')'));                                                 \
        return stored;                                                                                                 \
    }
    // The parameter type must match the base declaration exactly, or override stops the build. A
    // setter that is not listed here still reaches the store but leaves no entry, so a test cannot
    // conclude from the log that it was not called. Record types are reduced to a single flag or
    // number in the log; their other members have to be checked through the store.
    RECORD(SetActualChargingState, int, v, QString::number(v))
    RECORD(SetChargingUserLimitCurrent, int, v, QString::number(v))
    RECORD(SetChargingMaxCurrent, int, v, QString::number(v))
    RECORD(SetChargingRestrictions, const QString&, v, v)
    RECORD(SetConnectionPlcEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSystemGridMinCurrentCapabilityJson, int, v, QString::number(v))
    RECORD(SetSystemGridMaxCurrentCapabilityJson, int, v, QString::number(v))
    RECORD(SetConnectedCarDetails, const QString&, v, v)
    RECORD(SetCountryCodeListDefaults, const QString&, v, v)
    RECORD(SetV2GCountryInfo, const QString&, v, v)
    RECORD(SetV2GGridConfiguration, const QString&, v, v)
    RECORD(SetV2GEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetPvOptimizationMode, int, v, QString::number(v))
    RECORD(SetV2gGridRegulationsSettings, const QString&, v, v)
    RECORD(SetRelaisSwitchState, const QString&, v, v)
    RECORD(SetSystemEnergyMeterInfo, QString, v, v)
    RECORD(SetSystemEnergyImported, QString, v, v)
    RECORD(SetSystemEnergyMeterState, QString, v, v)
    RECORD(SetDeviceTemperatures, QString, v, v)
    RECORD(SetFreeCharging, const pellworth::freeCharging::data::cChargingFreeCharging&, v,
           QLatin1String(v.enabled ? "true" : "false"))
    RECORD(SetChargingDirectAuthorizationState, int, v, QString::number(v))
    RECORD(SetSystemEnableCalibrationLawEnable, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetVehicleList, const QString&, v, v)
    RECORD(SetConnectedCarWhitelistItem, const QString&, v, v)
    RECORD(SetRfidCardsList, const QString&, v, v)
    RECORD(SetRfidCardsReadingStatusString, const QString&, v, v)
    RECORD(SetChargingCurve, const QString&, v, v)
    RECORD(SetChargingCurvePoint, const QString&, v, v)
    RECORD(SetLastStartedSession, const QString&, v, v)
    RECORD(SetChargingHistoryString, const QString&, v, v)
    RECORD(SetChargingLifetimeStats, const QString&, v, v)
    RECORD(SetChargingHistoryFilePath, QString, v, v)
    RECORD(SetConnectionLteStatusJson, QString, v, v)
    RECORD(SetSystemEmmConnectionErrorState, bool, v, QLatin1String(v ? "true" : "false"))
    // The co-processor's values.
    RECORD(SetSystemGridNetSelection, unsigned int, v, QString::number(v))
    RECORD(SetSystemElectronicTypeplatePartNumber, QString, v, v)
    RECORD(SetSystemElectronicTypeplateSerialNumber, QString, v, v)
    RECORD(SetSystemElectronicTypeplateHWVersion, QString, v, v)
    RECORD(SetSystemElectronicTypeplateBundleNumber, QString, v, v)
    RECORD(SetSystemElectronicTypeplatePwrSwVersion, QString, v, v)
    RECORD(SetSystemElectronicTypeplateComSwVersion, QString, v, v)
    RECORD(SetGroundMonitorStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSocketOutletLockState, int, v, QString::number(v))
    RECORD(SetSocketOutletLockActivationState, int, v, QString::number(v))
    RECORD(SetDipSwitch, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetRotarySwitch, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSystemNormDomain, int, v, QString::number(v))
    RECORD(SetGroundMonitoringAvailability, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetFvkVersion, int, v, QString::number(v))
    RECORD(SetRvkMajorVersion, int, v, QString::number(v))
    RECORD(SetRvkMinorVersion, int, v, QString::number(v))
    void SetRootCertificate(QString source, QString certificate) override
    {
        // Written out because the base method returns void and takes two arguments, which the
        // macro cannot express. The order is the same: store, then record.
        cDatabase::SetRootCertificate(source, certificate);
        // The two-argument form of arg fills both markers in one pass, so a "%2" inside the source
        // text is not replaced by the certificate.
        record(QStringLiteral("SetRootCertificate(%1,%2)").arg(source, certificate));
    }
    void SetLeafCertificate(QString source, QString certificate) override
    {
        cDatabase::SetLeafCertificate(source, certificate);
        record(QStringLiteral("SetLeafCertificate(%1,%2)").arg(source, certificate));
    }
    // The power controller's values.
    RECORD(SetFactoryResetMethod, int, v, QString::number(v))
    RECORD(SetPowerSavingStatus, const pellworth::powerSaving::data::cPowerSaving&, v,
           QLatin1String(v.enabled ? "true" : "false"))
    RECORD(SetIsOnboardingStatus, const pellworth::isOnBoarding::data::cIsOnBoarding&, v,
           QLatin1String(v.onboarding ? "true" : "false"))
    RECORD(SetSystemElectronicTypeplateBrand, QString, v, v)
    RECORD(SetIsDisclaimerConfirmed, const pellworth::disclaimer::data::cDisclaimer&, v,
           QLatin1String(v.confirmed ? "true" : "false"))
    RECORD(SetDeviceState, QString, v, v)
    RECORD(SetRelaisSwitchEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetRelaisSwitchPhaseMode, unsigned int, v, QString::number(v))
    RECORD(SetChargingPhaseTypeSelected, const QString&, v, v)
    RECORD(SetChargingMaxCurrentPerPhaseSelected, int, v, QString::number(v))
    // The OCPP values of the configuration controller and the OCPP daemons.
    RECORD(SetOcppEnabledStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetOcppSettings, QString, v, v)
    RECORD(SetOcppStandardVersions, QString, v, v)
    RECORD(SetOcppConnectionStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetOcppStartRemoteChargingStatus, const pellworth::remoteCharging::data::cOcppRemoteCharging&, v,
           QLatin1String(v.enabled ? "true" : "false"))
    RECORD(SetVehicleConnectionTimeout, const pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout&, v,
           QString::number(v.timeout))
    RECORD(SetEthDhcpActive, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetEthernetConnectionstate, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetConnectionWlanEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetWifiScanPendingState, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetHotspotStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetConnectionLteEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetConnectionLteAutoNetworkConnectionsEnabledJason, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetScanPendingState, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetEthIpV4GatewayAddress, QString, v, v)
    RECORD(SetEthIpV4, QString, v, v)
    RECORD(SetEthIpV6, QString, v, v)
    RECORD(SetEthIpV6GatewayAddress, QString, v, v)
    RECORD(SetEthIpV6PrefixLength, QString, v, v)
    RECORD(SetEthMacAddress, QString, v, v)
    RECORD(SetEthDnsServerAddress, QString, v, v)
    RECORD(SetEthIpV4Subnetmask, QString, v, v)
    RECORD(SetEthHostname, QString, v, v)
    RECORD(SetWlanApAvailableString, QString, v, v)
    RECORD(SetWifiConfig, QString, v, v)
    RECORD(SetHotspotInfo, QString, v, v)
    RECORD(SetLteOperatorName, QString, v, v)
    RECORD(SetConnectionLteNetworkTypeJason, QString, v, v)
    RECORD(SetConnectionLteAPNInformationJson, QString, v, v)
    RECORD(SetConnectionLteNetworkConnectionsAvailableJson, QString, v, v)
    RECORD(SetNewWlanStatusConnected, int, v, QString::number(v))
    RECORD(SetLteRssi, unsigned int, v, QString::number(v))
    bool SetErrorList(const tErrorList& errors) override
    {
        // Each error becomes dtc/status/category/timestamp, with the status as its number, and the
        // entries are joined by blanks in list order. An empty list is recorded as
        // "SetErrorList()", which tells a cleared list from a setter that was never called.
        QStringList entries;
        for (const auto& error : errors)
            entries << QStringLiteral("%1/%2/%3/%4")
                           .arg(error.dtc())
                           .arg(int(error.status()))
                           .arg(error.category())
                           .arg(error.timestamp().toString(QStringLiteral("dd.MM.yyyy-hh:mm:ss")));
        const bool stored = cDatabase::SetErrorList(errors);
        record(QStringLiteral("SetErrorList(") + entries.join(QLatin1Char(' ')) + QLatin1Char(')'));
        return stored;
    }
    bool SetRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid, int result) override
    {
        const bool stored = cDatabase::SetRfidCardParamString(id, shortName, uuid, result);
        // The first arg call fills %1 to %3 and the second puts the number into the remaining %4:
        // "7", "blue", "u1" and 0 give "SetRfidCardParamString(7,blue,u1,0)".
        record(QStringLiteral("SetRfidCardParamString(%1,%2,%3,%4)").arg(id, shortName, uuid).arg(result));
        return stored;
    }
    bool SetWlanAccessPointConnectionFailed() override
    {
        const bool stored = cDatabase::SetWlanAccessPointConnectionFailed();
        // The empty parentheses keep the common form, so calls() with the setter's name finds this
        // entry too.
        record(QStringLiteral("SetWlanAccessPointConnectionFailed()"));
        return stored;
    }
    bool SetConnectionLteAccessData(QString imsi, QString imei, QString iccid) override
    {
        const bool stored = cDatabase::SetConnectionLteAccessData(imsi, imei, iccid);
        // The values are joined by plain commas without quoting; an empty one leaves its place
        // empty, as in "SetConnectionLteAccessData(1,,3)".
        record(QStringLiteral("SetConnectionLteAccessData(%1,%2,%3)").arg(imsi, imei, iccid));
        return stored;
    }
    bool SetConnectionLteNetworkConnectionsSelected(QString name, QString type) override
    {
        const bool stored = cDatabase::SetConnectionLteNetworkConnectionsSelected(name, type);
        record(QStringLiteral("SetConnectionLteNetworkConnectionsSelected(%1,%2)").arg(name, type));
        return stored;
    }
    // Update, regional settings, time, EEBus, LEDs and the energy-manager and Modbus switches.
    RECORD(SetSwUpdateOngoing, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSwUpdateProgress, int, v, QString::number(v))
    RECORD(SetSwUpdateState, QString, v, v)
    RECORD(SetSwUpdateSource, QString, v, v)
    RECORD(SetSwUpdateAutoUpdate, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSystemUpdateAutoDownloadEnabledStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetUpdateAvailable, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSWUpdateInfo, const cUpdateInfo&, v,
           QStringList({v.availableUpdate.version, v.availableUpdate.changeLog, v.lastUpdate.version,
                        v.lastUpdate.dateTime, v.lastUpdate.changeLog})
               .join(QLatin1Char('|')))
    RECORD(SetActualDefaultTempUnit, QString, v, v)
    RECORD(SetCurrentLanguage, QString, v, v)
    RECORD(SetSelectedCountry, QString, v, v)
    RECORD(SetCountryList, QString, v, v)
    RECORD(SetDistanceUnits, QString, v, v)
    RECORD(SetSocTimeUnits, QString, v, v)
    RECORD(SetDateFormat, QString, v, v)
    RECORD(SetSystemDateTimeTimeSourcesSelected, QString, v, v)
    RECORD(SetSystemDateTimeInfo, const QString&, v, v)
    RECORD(SetEEBusName, QString, v, v)
    RECORD(SetEEBusSKI, QString, v, v)
    RECORD(SetAvailableEEBusDevicesList, QList<sEEBusDevice>, v, devicesText(v))
    RECORD(SetPairedEEBusDevicesList, QList<sEEBusPairedDevice>, v, devicesText(v))
    RECORD(SetSystemLedAutomaticLuminosityEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSystemLedLuminosityBritnessValue, int, v, QString::number(v))
    RECORD(SetCemEnabledStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetFieldBridgeEnabledStatus, bool, v, QLatin1String(v ? "true" : "false"))
#undef RECORD

    // "ski/name" per device, "ski/name/1" for a paired one connected now, blank-separated.
    static QString devicesText(const QList<sEEBusDevice>& devices)
    {
        // The type of the list selects the overload, so both device setters can use the same
        // expression in RECORD. An empty list gives an empty text and so an entry with empty
        // parentheses.
        QStringList entries;
        for (const auto& device : devices)
            entries << device.ski + QLatin1Char('/') + device.name;
        return entries.join(QLatin1Char(' '));
    }
    static QString devicesText(const QList<sEEBusPairedDevice>& devices)
    {
        QStringList entries;
        // The last part is written in both cases: a device "a1" named "Box" gives "a1/Box/1" when
        // connected and "a1/Box/0" when not.
        for (const auto& device : devices)
            entries << device.ski + QLatin1Char('/') + device.name + QLatin1Char('/') + QLatin1Char(device.connected ? '1' : '0');
        return entries.join(QLatin1Char(' '));
    }

private:
    // Runs after the store's setter has returned, so m_callsMutex is not held during a call into
    // the store. If setters come from several threads, the log shows the order in which they got
    // this lock.
    void record(const QString& call)
    {
        QMutexLocker lock(&m_callsMutex);
        m_calls << call;
    }

    // Mutable because the const calls() has to lock it.
    mutable QMutex m_callsMutex;
    QStringList m_calls;
};

// The reader in a thread of its own, Init run by the thread's start as the store does it.
template <typename Reader>
class cReaderThread
{
public:
    // Extra arguments are taken by value and follow the database and the parent in the reader's
    // constructor. The parent is null because moveToThread refuses an object that has one.
    template <typename... Extra>
    explicit cReaderThread(IDatabase& database, Extra... extra)
        : m_reader(std::make_unique<Reader>(&database, nullptr, extra...))
    {
        m_reader->moveToThread(&m_thread);
        // started() is emitted in the new thread, where the reader now lives, so Init runs there
        // directly and before the event loop starts. The constructor may return earlier, but an
        // invoke() that follows is handled by that loop and so finds Init completed. The
        // connection is made by name: a Reader without an Init slot still compiles and only gives
        // a warning at run time.
        QObject::connect(&m_thread, SIGNAL(started()), m_reader.get(), SLOT(Init()));
        m_thread.start();
    }
    // The order matters: the event loop is told to end, the thread is joined, and only then is the
    // reader deleted, so none of its slots can be running at that point. The wait has no time
    // limit, so a slot that never returns also blocks the test here.
    ~cReaderThread()
    {
        m_thread.quit();
        m_thread.wait();
        m_reader.reset();
    }
    cReaderThread(const cReaderThread&) = delete;
    cReaderThread& operator=(const cReaderThread&) = delete;

    // Runs a slot without arguments in the reader's thread and waits until it returned.
    bool invoke(const char* slot)
    {
        // Must not be called from the reader's own thread, which would then wait for itself. The
        // slot is named without parentheses. The result tells whether the slot was found and
        // invoked, not what it returned.
        return QMetaObject::invokeMethod(m_reader.get(), slot, Qt::BlockingQueuedConnection);
    }

    // The same with the slot's arguments (Q_ARG).
    template <typename... Args>
    bool invoke(const char* slot, Args... args)
    {
        // Q_ARG keeps only a pointer to its value; that suffices because the caller, and with it
        // the value, stays in place until the slot has returned. The type names given must match
        // the slot's signature.
        return QMetaObject::invokeMethod(m_reader.get(), slot, Qt::BlockingQueuedConnection, args...);
    }

private:
    QThread m_thread;
    std::unique_ptr<Reader> m_reader;
};

// The stand-in program of this test binary, started at the first call: the stand-in of the
// outside services by default, or another program of its engine (the peer fakes) with its
// control name. One program per binary; later arguments are not looked at.
inline standin::StandinClient& sharedPeers(const QStringList& arguments = {}, const QString& program = {},
                                           const QString& controlService = {})
{
    // The static is initialised by the first call alone, and a second thread arriving meanwhile
    // waits for it. The client then lives until the program exits. The station is requested before
    // the client is created and started.
    static std::unique_ptr<standin::StandinClient> client = [&] {
        stationtest::station();
        // With an empty program the control name is ignored, so the two have to be given together.
        auto c = program.isEmpty() ? std::make_unique<standin::StandinClient>(arguments)
                                   : std::make_unique<standin::StandinClient>(arguments, program, controlService);
        // A failed start marks the current test as failed and shows the program's output, but does
        // not end it: the client is returned all the same, and later calls get that same client.
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// Puts the service name on the bus or takes it off, and waits until the bus says so.
inline bool setServiceOnBus(standin::StandinClient& peers, const QString& service, bool on)
{
    // Nothing is sent if the name is already in the wanted state, so the call can be repeated
    // freely.
    if (stationtest::busNameOwned(service) == on)
        return true;
    // The request alone is not enough, as ownership on the bus may change a little later. The
    // result is false if the request is refused or if the bus does not show the change within 5000
    // ms.
    return peers.setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

// A service start while the peer is off the bus, so that the new proxy is invalid: the lines
// the reader writes that hold the tag, in order.
template <typename Reader>
QStringList linesOfInvalidStart(IDatabase& store, const QString& tag)
{
    // Starts before the reader is built, so that lines from its constructor are caught as well.
    stationtest::LogCapture log;
    {
        // The inner scope destroys the reader before the log is read, which includes lines written
        // by its destructor.
        Reader reader(&store);
        // Called directly, so the start runs in the calling thread and is finished when the call
        // returns; no cReaderThread or event loop takes part.
        reader.onDBUSSig_serviceStarted();
    }
    // Objects released with deleteLater would otherwise wait for an event loop. This deletes those
    // of the current thread now, while the capture is still active, so they do not linger into the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Keeps the lines that contain the tag anywhere, matched with regard to case and left in the
    // order they were written.
    return log.lines().filter(tag);
}
