/*
 * Gathers the last known state of the daemon's peers in one object and tells listeners which value
 * changed. Readers and components write through the setters; sigUpdate then carries only a
 * DatabaseId, and a listener fetches the value with the matching getter, so it sees the state at
 * the time of reading, not at the time of the change. StartSyncThreads has to run before the
 * readers work in their threads, and StopSyncThreads ends them. Components need only the IDatabase
 * side; signals, slots and thread control belong to the concrete class.
 */
#pragma once
// The data store: the six peer readers in their named threads, the values they and the
// daemon's components write under one mutex, the update signal by DatabaseId, the values
// kept in or mirrored into the charge point configuration, and the merged current limits.

#include "store/IDatabase.h"

#include "types/ocpp/ChargingCurrentLimit.h"

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <memory>

// Forward declarations are enough for the unique_ptr members and the pointer accessors below.
// Deleting a reader needs its full type, though, so the constructor and destructor have to be
// defined in a source file that includes the reader headers.
class CDBV2GSync;
class CDBICanSync;
class CDBSysCtrlSync;
class CDBZURovuSync;
class CDBPermiraSync;
class CDBSaltmarshSync;

namespace PersClient {
class iVaultClient;
}

// QObject has to stay the first base, as moc requires it. The IDatabase part therefore lies at
// another address than the QObject part, and a pointer to one must be converted to the other by a
// C++ cast, never by way of void*.
class CDatabase : public QObject, public IDatabase
{
    Q_OBJECT
public:
    // The class has members for setup and configuration but none for vault, so vault is at hand
    // only while the constructor runs; whatever needs it later must be given it there.
    CDatabase(CProductSetup* setup, ocpp::CChargePointConfiguration* configuration, PersClient::iVaultClient* vault,
              QObject* parent = nullptr);
    ~CDatabase() override;

    // Returns the same object seen as IDatabase, not a copy, so the pointer is valid only as long
    // as the store lives.
    virtual IDatabase* GetDatabaseInterface() { return this; }

    // Moves the readers to their threads, wires them and starts the threads. The connection is
    // the daemon's; the store does not use it.
    void StartSyncThreads(QDBusConnection* connection = nullptr);
    // Asks the reader threads to end: five waited for (2 s each), the provider backend's not.
    void StopSyncThreads();

    CProductSetup* GetProductSetup() override { return m_setup; }
    ocpp::CChargePointConfiguration* GetChargePointConfiguration() override { return m_configuration; }
    // Stores the tag and emits nothing. The setters for the auth type, the auth token, the shared
    // text, the meter availability and the identification do the same, so a component that depends
    // on one of them has to read it when needed and can't wait for sigUpdate.
    void SetLastIdTag(const QString& idTag) override { m_lastIdTag = idTag; }
    QString GetLastIdTag() override { return m_lastIdTag; }
    void SetAuthType(const int& type) override { m_authType = type; }
    int GetAuthType() override { return m_authType; }
    void SetAuthIdToken(const ocpp::type::IdTokenType& token) override { m_authIdToken = token; }
    ocpp::type::IdTokenType GetAuthIdToken() override { return m_authIdToken; }
    void SetAuthCause(const QString& json) override;
    int GetAuthCause() override { return m_authCause; }
    void SetV2GStatus(const V2GStatus& status) override;
    V2GStatus GetV2GStatus() override;
    void SetDischargeMode(int mode) override;
    int GetDischargeMode() override { return m_dischargeMode; }
    void SetVehicleConnectionTimeout(unsigned int seconds) override;
    // Neither this timeout nor the remote charging flag has a member in the class, so their
    // getters can't simply return a field as most inline ones do.
    unsigned int GetVehicleConnectionTimeout() override;
    void SetFakeFvk(int fvkMajor) override;
    bool SetChargingAllowed(bool allowed) override;
    bool IsChargingAllowed() override { return m_chargingAllowed; }
    void SetSharedText(const QString& text) override { m_sharedText = text; }
    QString GetSharedText() override { return m_sharedText; }
    void SetOcppConnected(bool connected) override;
    bool IsOcppConnected() override { return m_ocppConnected; }
    void SetEichrechtEnabled(bool enabled) override;
    bool IsEichrechtEnabled() override { return m_eichrechtEnabled; }
    void SetRemoteChargingEnabled(bool enabled) override;
    bool IsRemoteChargingEnabled() override;
    void SetIcanMeterValues(const IcanMeterValues& values) override;
    IcanMeterValues GetIcanMeterValues() override;
    void SetChargePointIdentification(const DeviceIdentificationData& identification) override;
    DeviceIdentificationData GetChargePointIdentification() override;
    void SetUpdateState(int state) override;
    int GetUpdateState() override { return m_updateState; }
    void SetUpdateDownloadProgress(const int& progress) override;
    int GetUpdateDownloadProgress() override;
    void SetLastUpdate(const sysCtrl::update::data::CUpdateHistoryEntry& entry) override;
    sysCtrl::update::data::CUpdateHistoryEntry GetLastUpdate() override;
    void SetElectricalMeasurand(const MeasurandPhases& entry) override;
    void SetObservedText(const QString& text) override;
    void SetPowerSaving(bool powerSaving) override;
    bool IsPowerSaving() override { return m_powerSaving; }
    bool SetChargingCurrentLimit(const QJsonObject& limit) override;
    // Builds a fresh JSON object from the limit on each call; changing the result leaves the
    // stored limit as it was.
    QJsonObject GetChargingCurrentLimit() override { return m_chargingLimit.Serialize(); }
    void ResetChargingCurrentLimit() override;
    QJsonObject GetProfileCurrentLimit() override { return m_profileLimit.Serialize(); }
    bool SetAllCurrentLimits(const QJsonObject& limit) override;
    void ResetProfileCurrentLimit() override;
    QString GetMaxCurrentLimitsJson() override;
    void SetMaxCurrentLimits(const QJsonObject& limits) override;
    void MergeCurrentLimits() override;
    int GetAccessMode() override { return m_accessMode; }
    void SetAccessMode(int mode) override;
    int GetFvkValue() override { return m_fvkValue; }
    void SetFvkValue(int fvk) override;
    void SetConnectedCarDetails(const scc::data::CConnectedCarDetails& car) override;
    scc::data::CConnectedCarDetails GetConnectedCarDetails() override;
    void SetSocketLockConfig(unsigned int config) override;
    bool CheckBrandingFeature(int feature) override;
    // Taken from the last V2GStatus record and not stored separately, so it changes with
    // SetV2GStatus and is 0 until the first record arrives.
    int GetPowerLimitL1() override { return m_v2gStatus.PowerLimitL1; }
    std::optional<double> GetMaxCurrentLimit() override;
    void AddPowerMeasurands() override;
    QList<MeasurandPhases> GetSupportedMeasurands() override { return m_supportedMeasurands; }
    void SetCarCableState(bool state) override;
    bool GetCarCableState() override { return m_carCableState; }
    void SetConnectorEvseIds(const QString& ids) override;
    QString GetConnectorEvseIds() override { return m_connectorEvseIds; }
    void SetNetworkConnectionProfile(const ocpp::type::NetworkConnectionProfileType& profile) override;
    ocpp::type::NetworkConnectionProfileType GetNetworkConnectionProfile() override { return m_networkProfile; }
    void SetOcppConnectionDetails(const ocpp::data::OcppConnectionDetails& details) override;
    ocpp::data::OcppConnectionDetails GetOcppConnectionDetails() override { return m_connectionDetails; }
    QList<int> GetNetworkProfilePriorityList() override { return m_priorityList; }
    void SetAutoDownloadEnabled(bool enabled) override;
    bool IsAutoDownloadEnabled() override { return m_autoDownload; }
    void SetAutoUpdateEnabled(bool enabled) override;
    bool IsAutoUpdateEnabled() override { return m_autoUpdate; }
    void SetMeterAvailability(const MeterAvailability& availability) override { m_meterAvailability = availability; }
    // Returns a reference to the member, not a copy: a caller that keeps it sees later writes, and
    // must not use it after the store is gone.
    const MeterAvailability& GetMeterAvailability() override { return m_meterAvailability; }
    void SetIdentification(const IdentificationInfo& identification) override { m_identification = identification; }
    IdentificationInfo GetIdentification() override { return m_identification; }
    void SetServiceStatus(int status) override;
    // Any status other than 0 counts, negative ones included; 0 is also the value at start.
    bool HasServiceStatus() override { return m_serviceStatus != 0; }
    void ResetConnectedCarDetails() override;
    QString GetSeccLeafSubjectCountry() override { return m_leafCountry; }
    QString GetSeccLeafSubjectOrganization() override { return m_leafOrganization; }
    bool IsUpdateOngoing() override;
    // Only sends the notice. No state is kept, so a listener connected later never learns of an
    // earlier request, and two calls give two notices.
    void RequestNginxRestart() override { emit sigUpdate(eNginxRestartRequest); }
    void SetSuspendEVSE(bool suspend) override;
    bool IsSuspendEVSE() override { return m_suspendEvse; }
    void SetPersistenceOverflow(bool overflow) override;
    bool IsPersistenceOverflow() override { return m_persistenceOverflow; }
    void SetOcppInitialized(bool initialized) override;
    bool IsOcppInitialized() override { return m_ocppInitialized; }
    void UpdateSecureKeyPaths() override;
    int GetSecureKeyPath(const QString& name) override;
    void SetCurrentOcppProfileId(int id) override;
    int GetCurrentOcppProfileId() override { return m_currentProfileId; }
    void SetSocketOutletLockState(unsigned int state) override;
    unsigned int GetSocketOutletLockState() override { return m_socketOutletLockState; }
    void SetMeterValuesStartFromZero(bool fromZero) override;
    bool GetMeterValuesStartFromZero() override { return m_meterValuesFromZero; }
    void UpdateCumulativeEnergy() override;
    double GetCumulativeEnergy() override { return m_cumulativeEnergy; }

    // The readers, for tests and the daemon's own wiring.
    CDBV2GSync* v2gReader() const { return m_v2g.get(); }
    // The store keeps ownership of the readers: callers must not delete the pointer or hold it
    // beyond the store's life. A plain call on a reader runs in the caller's thread, not in the
    // reader's own; only a queued call or signal crosses over.
    CDBICanSync* icanReader() const { return m_ican.get(); }
    CDBSysCtrlSync* sysCtrlReader() const { return m_sysCtrl.get(); }
    CDBZURovuSync* modemReader() const { return m_modem.get(); }
    CDBPermiraSync* permiraReader() const { return m_permira.get(); }
    CDBSaltmarshSync* saltmarshReader() const { return m_saltmarsh.get(); }

signals:
    // Carries the id without the value. With a queued connection the value may have changed again
    // before the slot runs, so two notices can both lead to the same, latest value.
    void sigUpdate(DatabaseId updateId);
    // Each change of the update state with its value, in order: a reader of the store after a
    // queued notice of eUpdateState sees only the latest of quick successive changes.
    void sigUpdateStateChanged(int state);
    void sigStopCharging();
    // Both arguments are ints, so swapping them still compiles; the certificate comes first and
    // the private key second.
    void sigUpdatePaths(int X509_Certificate_Path, int Private_Key_Path);

public slots:
    // Gives signals a slot to connect to, since SetFvkValue itself is a plain virtual method; both
    // ways end in the same setter.
    void OnSetFvkValue(int fvk) { SetFvkValue(fvk); }
    void SetSeccLeafSubjectCountry(QString seccLeafSubjectCountry) override;
    void SetSeccLeafSubjectOrganization(QString SeccLeafSubjectOrganization) override;

private slots:
    // IDatabase has a getter for the priority list but no setter: the list comes in through these
    // private slots. A connect by member pointer can name them only from inside the class.
    void SetNetworkProfilePriorityList(QList<int> profile);
    void SetRearangedNetworkProfilePriorityList(QList<int> profile);

private:
    // Stores under the lock; the notice after it when the value changed.
    template <typename T>
    void setOnChange(T& member, const T& value, DatabaseId id);
    // The same with the notice still under the lock.
    template <typename T>
    void setOnChangeLocked(T& member, const T& value, DatabaseId id);
    // Takes the member by reference, so one helper can serve both the country and the
    // organization; the key tells the two apart.
    void writeThroughLeafSubject(QString& member, const QString& text, int key);

    // QDBusConnection has no default constructor, so the constructor must set this in its
    // initializer list.
    QDBusConnection m_connection;
    // A default QMutex is not recursive. A slot that runs directly from a notice sent under the
    // lock, as setOnChangeLocked does, must not call a method that locks again, or the thread
    // waits for itself forever. setOnChange sends its notice after unlocking and has no such
    // limit.
    QMutex m_mutex;
    CProductSetup* m_setup;
    ocpp::CChargePointConfiguration* m_configuration;
    // Each reader is declared before its thread. Members are destroyed in reverse order, so the
    // thread object goes first and the reader after it. Qt aborts the program when a QThread is
    // destroyed while still running, so keep this order and end the threads beforehand.
    std::unique_ptr<CDBV2GSync> m_v2g;
    QThread m_v2gThread;
    std::unique_ptr<CDBICanSync> m_ican;
    QThread m_icanThread;
    std::unique_ptr<CDBSysCtrlSync> m_sysCtrl;
    QThread m_sysCtrlThread;
    std::unique_ptr<CDBZURovuSync> m_modem;
    QThread m_modemThread;
    std::unique_ptr<CDBPermiraSync> m_permira;
    QThread m_permiraThread;
    std::unique_ptr<CDBSaltmarshSync> m_saltmarsh;
    QThread m_saltmarshThread;

    V2GStatus m_v2gStatus;
    int m_dischargeMode = 0;
    scc::data::CConnectedCarDetails m_connectedCar;
    bool m_suspendEvse = false;
    IcanMeterValues m_meterValues;
    DeviceIdentificationData m_identificationData;
    // Starts as true, so GetCarCableState reports true until the first SetCarCableState.
    bool m_carCableState = true;
    unsigned int m_socketLockConfig = 2;
    unsigned int m_socketOutletLockState = 0;
    QString m_leafCountry = QStringLiteral("");
    QString m_leafOrganization = QStringLiteral("");
    int m_updateState = 0;
    // Starts at -1 and not 0, so a reported progress of 0 differs from the value before any
    // report.
    int m_updateDownloadProgress = -1;
    sysCtrl::update::data::CUpdateHistoryEntry m_lastUpdate;
    bool m_powerSaving = false;
    bool m_autoDownload = false;
    bool m_autoUpdate = false;
    ocpp::data::OcppConnectionDetails m_connectionDetails;
    int m_currentProfileId = 0;
    // These three are integers, not file names, like the arguments of sigUpdatePaths. They hold
    // 91, 90 and 89 from construction on.
    int m_rootCaPath = 91;
    int m_certificatePath = 90;
    int m_privateKeyPath = 89;
    QList<int> m_priorityList;
    bool m_eichrechtEnabled = false;
    double m_cumulativeEnergy = 0.0;
    bool m_chargingAllowed = false;
    bool m_ocppConnected = false;
    bool m_ocppInitialized = false;
    // GetAuthType returns 3 until a component sets another type.
    int m_authType = 3;
    ocpp::type::IdTokenType m_authIdToken;
    int m_authCause = 0;
    QString m_lastIdTag;
    IdentificationInfo m_identification;
    MeterAvailability m_meterAvailability = MeterAvailability::SimpleMeter;
    int m_serviceStatus = 0;
    bool m_persistenceOverflow = false;
    bool m_meterValuesFromZero = false;
    ocpp::type::NetworkConnectionProfileType m_networkProfile;
    int m_fvkValue = 0;
    int m_accessMode = 0;
    QString m_connectorEvseIds;
    QString m_sharedText;
    QString m_observedText = QStringLiteral("");
    // Kept apart from the profile limit, so each has its own getter and its own reset method.
    ocpp::data::CChargingCurrentLimit m_chargingLimit;
    ocpp::data::CChargingCurrentLimit m_profileLimit;
    // Held as JSON, while callers can ask for it as text with GetMaxCurrentLimitsJson or for a
    // single optional number with GetMaxCurrentLimit.
    QJsonObject m_maxCurrentLimits;
    QList<MeasurandPhases> m_supportedMeasurands;
};
