#pragma once
// The hub: one object holding the last known state of every peer service, written by the
// readers from their threads and read by the charge point, the device model and the
// daemon's service. One non-recursive lock guards every value; it is held only for one
// compare-and-store or one copy, never while a notice is sent.

#include "core/DeviceModelDataSource.h"
#include "core/IDatabase.h"
#include "core/MeterValueGroups.h"
#include "core/ProviderTotals.h"

#include "smartcharge/SmartChargingTypes.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CProductSetup;

Q_DECLARE_INTERFACE(devicemodel::IModelDataSource, "devicemodel::IModelDataSource")

// The peer-service readers, one thread each.
enum class EReader {
    ICan,
    V2G,
    DeviceTemperatures,
    SysCtrl,
    Cem,
    Dtc,
    Permira,
    Lte,
    Wlan,
    Ethernet,
    EEBus,
    Saltmarsh,
};
constexpr int kReaderCount = 12;

class CDatabase : public QObject, public IDatabase, public devicemodel::IModelDataSource, public IMeterValueGroups
{
    Q_OBJECT
    Q_INTERFACES(IDatabase devicemodel::IModelDataSource)

public:
    explicit CDatabase(CProductSetup& setup, QObject* parent = nullptr);
    ~CDatabase() override;

#define HUB_VALUE(Type, member, initial)
#define HUB_SET(Name, Type, member, id, emission) void Name(HubParam<Type> value) override;
#define HUB_GET(Name, Type, member) Type Name() const override;
#define HUB_OP(Result, Name, Arguments, Qualifier) Result Name Arguments Qualifier override;
#include "core/HubCatalogue.inc"
#undef HUB_VALUE
#undef HUB_SET
#undef HUB_GET
#undef HUB_OP

    bool ReadEichrechtEnabled() const override;
    double ReadMaxPower() const override;

    void SetMeasuredValues(const MeterValues& measured) override;
    void SetOfferedValues(double offeredCurrent, double offeredPower) override;

    virtual IDatabase& Database();

    // Places a reader (constructed without parent, with this hub's IDatabase) in its slot;
    // `start` runs in the reader's thread once the thread runs. Before StartSyncThreads only.
    void InstallReader(EReader slot, std::unique_ptr<QObject> reader, std::function<void()> start);

    // Moves every reader to its thread, binds, names and starts the threads, then the
    // temperature poll (first tick after one interval).
    void StartSyncThreads();
    // Asks eleven threads to quit and waits for five, each at most 2000 ms; the trouble-code
    // thread keeps running until the hub goes.
    void StopSyncThreads();

    const QThread& ReaderThread(EReader slot) const;
    const QTimer& TemperaturePollTimer() const { return m_temperatureTimer; }

    // Asks the co-processor reader to unlock the connector; the answer comes back by
    // sigIcanUnlockConnectorResult with the same message id.
    void RequestUnlockConnector(const QString& messageId);

    // The system-controller reader's flag of a running update; any thread, no hub lock.
    void SetUpdateOngoing(bool ongoing);

    // Sends the profiles to the SECC reader as one compact JSON array.
    void NotifyV2GOfChargingProfiles(const std::vector<libsmartcharge::ChargingProfile>& profiles);

signals:
    void sigUpdate(DatabaseId updateId);
    // Each change of the firmware status with its value, in order: a reader of the hub after
    // a queued notice of id 2 sees only the latest of quick successive changes.
    void sigFirmwareStatusChanged(int status);
    void sigIcanUnlockConnectorResult(QString messageId, bool bSuccess);
    void requireSendProfilesToV2G();
    void triggerUnlockConnector(QString messageId);
    void triggerNotifyV2GOfOcppProfilesChange(QString profilesListJSON);

public slots:
    void OnChargePointInitDone();

private slots:
    void SetRearangedNetworkProfilePriorityList(QVector<int> rearangedNetworkPriorityList);

private:
    enum class Emission { Change, Always, Never };

    // Compare-and-store under the lock; true when a notice is due.
    template <Emission emission, typename T>
    bool Store(T& member, const T& value);
    template <typename T>
    T Load(const T& member) const;
    // Sets one start-up mark; true when all three are set now.
    bool SetReadinessMark(quint8 mark);
    bool SetReadinessMarkLocked(quint8 mark);
    void UpdateModemInfoLocked();
    // Stores what `change` writes into the measurement record; the power rule of id 5.
    void ChangeMeterValues(const std::function<void(MeterValues&)>& change);
    // The provider-backend reader when it offers the totals; it is not touched under the lock.
    IProviderTotals* ProviderTotals() const;

    struct ReaderSlot
    {
        std::unique_ptr<QObject> reader;
        std::function<void()> start;
        QThread thread;
    };
    ReaderSlot& Slot(EReader slot) { return m_readers[static_cast<int>(slot)]; }
    void BindReader(EReader slot);

    mutable QMutex m_mutex;
    CProductSetup& m_setup;
    std::array<ReaderSlot, kReaderCount> m_readers;

#define HUB_VALUE(Type, member, initial) Type member{initial};
#define HUB_SET(Name, Type, member, id, emission)
#define HUB_GET(Name, Type, member)
#define HUB_OP(Result, Name, Arguments, Qualifier)
#include "core/HubCatalogue.inc"
#undef HUB_VALUE
#undef HUB_SET
#undef HUB_GET
#undef HUB_OP

    std::atomic<bool> m_updateOngoing{false};
    QTimer m_temperatureTimer;
    bool m_chargePointInitialized = false;
    quint8 m_readinessMarks = 0;
};
