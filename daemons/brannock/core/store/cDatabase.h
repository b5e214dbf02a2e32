#pragma once
// The SECC daemon's store: values under one mutex or as atomics, each change announced
// after the lock is released, on the writer's thread.

#include "core/store/iDatabase.h"

#include <QMutex>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>

class QDBusConnection;
class cICanReader;

#define CDB_OVERRIDE_ALWAYS(Name, Type) void set##Name(Type value) override;
#define CDB_OVERRIDE_CHANGE(Name, Type) void set##Name(Type value) override;
#define CDB_OVERRIDE_NEVER(Name, Type) void set##Name(Type value) override;
#define CDB_OVERRIDE_OWN(Name, Type) void set##Name(Type value) override;
#define CDB_OVERRIDE_OWN_SILENT(Name, Type) void set##Name(Type value) override;
#define CDB_DECL_V(Name, Type, Default, Guard, Mode, Id)                                                             \
    CDB_OVERRIDE_##Mode(Name, Type) Type get##Name() const override;
#define CDB_DECL_D(Name, Type, Id) Type get##Name() const override;
#define CDB_DECL_B(Name) QString get##Name() const override;
#define CDB_DECL_E(Op, Name, Id) void Op() override;
#define CDB_DECL_S(Op) bool Op() const override;

#define CDB_MEMBER_ATOMIC(Name, Type, Default) std::atomic<Type> m_##Name{Default};
#define CDB_MEMBER_MUTEX(Name, Type, Default) Type m_##Name = Default;
#define CDB_MEMBER_LAZY(Name, Type, Default) Type m_##Name = Default;
#define CDB_MEMBER_V(Name, Type, Default, Guard, Mode, Id) CDB_MEMBER_##Guard(Name, Type, Default)
#define CDB_MEMBER_D(Name, Type, Id) Type m_##Name;
#define CDB_MEMBER_B(Name)

class cDatabase : public iDatabase
{
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock; the stopwatches and the age read it.
    using Clock = std::function<qint64()>;

    explicit cDatabase(QObject* parent = nullptr, Clock clock = {});
    ~cDatabase() override;

    BRANNOCK_STORE_VALUES(CDB_DECL_V, CDB_DECL_D, CDB_DECL_B)
    void setPEIDSource(std::function<QString()> source) override;

    void SetLoadControlLimitsFromSheriff(V2G::PhaseLimit::Phase phase, double current) override;
    void SetLoadControlLimitAllPhases(double current) override;
    bool EVContractCertificateRequest(bool bIsUpdate, QString strSchemaVersion, QString strEXIRequestBase64,
                                      uint64_t extSessionId) override;

    BRANNOCK_STORE_EVENTS(CDB_DECL_E, CDB_DECL_S)

    void resetChargeTimer() override;
    void startChargeTimer() override;
    qint64 stopChargeTimer() override;
    qint64 getChargeTime() const override;
    qint64 getSessionTime() const override;
    void startSessionTimer() override;
    void stopSessionTimer() override;
    qint64 getPlugDuration() const override;
    void startPlugTimer() override;
    void stopPlugTimer() override;
    int getCumulativeChargingDuration() const override;
    void setCumulativeChargingDuration(int seconds) override;

    BPTPhaseCurrent getZQBPTCurrent(int phase) const override;
    bool setZQBPTCurrent(int phase, BPTPhaseCurrent entry) override;
    BPTPhaseCurrent getBPTPhaseCurrent(int phase) const override { return getZQBPTCurrent(phase); }
    bool setBPTPhaseCurrent(int phase, const BPTPhaseCurrent& current) override { return setZQBPTCurrent(phase, current); }

    bool checkFeature(cBranding::eFeatures feature) const override;
    QString getFeatureValue(cBranding::eFeatures feature) const override;

    qint64 getUptime() const override;

    // Called once after the process connected to the private bus.
    void startReaders(QDBusConnection* connection);
    // The objects the forwarding setters invoke by name: the store's own iCAN reader unless
    // another is put here (likewise the store's own OCPP reader).
    void setForwardTargets(QObject* icanReader, QObject* ocppReader);
    cICanReader* icanReader() const { return m_icanReaderOwned; }

    void emitUpdate(bool changed, int mode, int dataUpdateId);

public slots:
    void onStartedThread_iCAN();
    void onStartedThread_UpdateController();
    void onStartedThread_HEMS();
    void onStartedThread_Thermo();
    void onStartedThread_OCPP();

private:
    struct Stopwatch
    {
        qint64 startedAt = -1;
        bool running() const { return startedAt >= 0; }
    };

    template <int Mode, class T> void storeAtomic(std::atomic<T>& slot, T value, int id);
    template <int Mode, class T> void storeLocked(T& slot, T value, int id);
    template <class T> T loadLocked(const T& slot) const;
    void recomputeCarMinMaxPwm();
    void forward(QObject* target, const char* method, QGenericArgument a0, QGenericArgument a1 = QGenericArgument(),
                 QGenericArgument a2 = QGenericArgument(), QGenericArgument a3 = QGenericArgument());
    void setUpReader(QObject* reader, const char* first, const char* second, const char* critical);
    qint64 now() const { return m_clock(); }

    mutable QMutex m_mutex;
    Clock m_clock;
    BRANNOCK_STORE_VALUES(CDB_MEMBER_V, CDB_MEMBER_D, CDB_MEMBER_B)
    std::function<QString()> m_PEIDSource;
    std::atomic<bool> m_simulation{false};
    std::atomic<int> m_CumulativeChargingDuration{0};
    std::atomic<qint64> m_chargeAccumulated{0};
    Stopwatch m_chargeWatch;
    Stopwatch m_sessionWatch;
    Stopwatch m_plugWatch;
    qint64 m_lastPlugDurationMs = 0;
    std::array<BPTPhaseCurrent, 3> m_zqBptCurrents{};
    qint64 m_createdAt = 0;

    QDBusConnection* m_connection = nullptr;
    cICanReader* m_icanReaderOwned = nullptr;
    QPointer<QObject> m_icanTarget;
    QPointer<QObject> m_ocppTarget;
    // iCAN, update controller, HEMS, thermal, OCPP.
    std::array<QThread*, 5> m_threads{};
    std::array<QObject*, 5> m_readers{};
};
