#pragma once
// The OCPP daemons' one client of the energy-meter service: follows its registration, mirrors
// identifications, meter states, imported energy and the latest signed readings, derives the
// meter availability and the session flag, and asks for signed (OCMF) readings. Everything
// runs in the daemon's main thread; connections into the facade are queued.
//
// Calls to the service go through the bus link, so a stuck service costs at most the link's
// give-up time (cBusLink::kGiveUpMs), not D-Bus's default of 25 s; a call that gives up
// counts as refused.

#include "ocpp/IEnergyMeterHub.h"
#include "ocpp/MeterAvailability.h"
#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"

#include <QDBusConnection>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <array>

class CEnergyMeterBuslinkInterface;
class QDBusServiceWatcher;
class cBusLink;

Q_DECLARE_METATYPE(emm::CEnergyMeterSignedSample)
Q_DECLARE_METATYPE(emm::CEnergyMeterSample)
Q_DECLARE_METATYPE(emm::CEnergyMeterState)

class CEnergyMeterFacade : public QObject
{
    Q_OBJECT
public:
    // RFID, OCPP, ISO 15118 and PLMN association; -1 means not set.
    using IdentificationFlags = std::array<int, 4>;

    // Both outlive the facade. No proxy yet: that comes with the service's registration.
    CEnergyMeterFacade(IEnergyMeterHub& hub, QDBusConnection& connection);
    ~CEnergyMeterFacade() override;

    // The types of the facade's queued signals, once at start-up.
    static void RegisterMetatypes();

    // Follows the service through the daemon's watcher; a service already on the bus is
    // taken at once.
    void WatchService(QDBusServiceWatcher& watcher);

    // Asks the service for a signed reading; true when it accepted (session id not 0).
    // Waits for the service's answer, at most the bus link's give-up time.
    bool RequestOCMFRecord(int readingReason, const IdentificationFlags& identificationFlags,
                           const QString& identificationData, int identificationType, int identificationLevel,
                           unsigned& sessionId);
    // Reads "energyImported" again when the service is there.
    void RefreshEnergyImported();
    // Sent without waiting; remembered by nobody, so the facade sends it again on registration.
    void SetDisplayStatusForEichrechtEnabled(bool enabled);
    // Allows signed readings from now on; never lowered.
    void SetMeterClockSynchronized();

    MeterAvailability GetMeterAvailability() const { return m_meterAvailability; }
    bool IsInChargingSession() const { return m_inChargingSession; }
    bool IsMeterClockSynchronized() const { return m_meterClockSynchronized; }
    bool HasInterface() const { return m_proxy != nullptr; }
    const emm::ListOf<emm::CEnergyMeterSample>& GetEnergyImported() const { return m_energyImported; }
    const emm::ListOf<emm::CEnergyMeterIdentification>& GetIdentifications() const { return m_identifications; }
    const emm::ListOf<emm::CEnergyMeterState>& GetMeterStates() const { return m_meterStates; }
    const emm::CEnergyMeterSignedSample& GetFiscalReading() const { return m_fiscalReading; }
    const emm::CEnergyMeterSignedSample& GetSessionBeginReading() const { return m_sessionBeginReading; }
    const emm::CEnergyMeterSignedSample& GetSessionEndReading() const { return m_sessionEndReading; }
    const emm::CEnergyMeterSignedSample& GetIntermediateReading() const { return m_intermediateReading; }

public Q_SLOTS:
    void onDBusServiceRegistered(const QString& serviceName);
    void onDBusServiceUnregistered(const QString& serviceName);
    void onEnergyImportedChanged(const QString& enimp);
    void onMeterIdentificationsChanged(const QString& sIdents);
    void onMeterStatesChanged(const QString& emmstates);
    void onOcmfFiscalChanged(const QString& signedSample);
    void onOcmfSessionBeginChanged(const QString& signedSample);
    void onOcmfSessionEndChanged(const QString& signedSample);
    void onOcmfSessionIntermediateChanged(const QString& signedSample);
    void onResponseOCMFRecordResult(bool success, uint sessionId, const QString& signedSample);
    void updateMeterAvailabiltiy(MeterAvailability newAvailability);
    void updateMeterInSession(bool bIsInChargingSession);

Q_SIGNALS:
    void sigEMAvailability(MeterAvailability ma);
    void sigEMIsMeasuringChargingSession(bool bInChargingSession);
    void sigOCMFReadingResult(bool success, uint sessionId, emm::CEnergyMeterSignedSample sample);
    // Every fiscal reading the meter publishes by itself (its clock-aligned readings).
    void sigFiscalReading(emm::CEnergyMeterSignedSample sample);

private:
    void EvaluateMeter(bool fromStates);
    // The property's text; false (and a warning) when the read failed.
    bool ReadText(const char* property, QString& text);
    // requestOCMFRecord; the session id, 0 when refused or unanswered.
    uint CallRequestOCMFRecord(const QString& record, int readingReason);

    IEnergyMeterHub& m_hub;
    QDBusConnection& m_connection;
    CEnergyMeterBuslinkInterface* m_proxy = nullptr;
    cBusLink* m_link = nullptr; // child of the proxy
    MeterAvailability m_meterAvailability = MeterAvailability::NoMeter;
    bool m_inChargingSession = false;
    bool m_meterClockSynchronized = false;
    emm::ListOf<emm::CEnergyMeterIdentification> m_identifications;
    emm::ListOf<emm::CEnergyMeterState> m_meterStates;
    emm::ListOf<emm::CEnergyMeterSample> m_energyImported;
    emm::CEnergyMeterSignedSample m_fiscalReading;
    emm::CEnergyMeterSignedSample m_sessionBeginReading;
    emm::CEnergyMeterSignedSample m_sessionEndReading;
    emm::CEnergyMeterSignedSample m_intermediateReading;
};
