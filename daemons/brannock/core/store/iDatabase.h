#pragma once
// The SECC daemon's store as its components see it: one signal carrying the update id of
// what changed, and a setter and getter per value (generated from DatabaseValues.h).

#include "core/store/CertificateHash.h"
#include "core/store/CountryCfg.h"
#include "core/store/DatabaseValues.h"
#include "core/store/IcanEnergy.h"
#include "core/store/StoreRecords.h"
#include "vas/buffer/iBPTCurrentStore.h"
#include "vas/records/cILFEVChargeParam.h"
#include "vas/records/cILFEVModel.h"
#include "vas/records/cILFEVPowerStatus.h"
#include "vas/records/cILFEVVin.h"

#include "clients/branding/cBranding.h"
#include "types/ican/ChargingRecords.h"
#include "types/ican/PowerBoardRecords.h"
#include "types/ocpp/ChargingCurrentLimit.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#define IDB_UPID_ALWAYS(Name, Id) UPID_##Name = Id,
#define IDB_UPID_CHANGE(Name, Id) UPID_##Name = Id,
#define IDB_UPID_OWN(Name, Id) UPID_##Name = Id,
#define IDB_UPID_NEVER(Name, Id)
#define IDB_UPID_OWN_SILENT(Name, Id)
#define IDB_UPID_V(Name, Type, Default, Guard, Mode, Id) IDB_UPID_##Mode(Name, Id)
#define IDB_UPID_D(Name, Type, Id) UPID_##Name = Id,
#define IDB_UPID_B(Name)
#define IDB_UPID_E(Op, Name, Id) UPID_##Name = Id,
#define IDB_NOTHING(...)

#define IDB_DECL_V(Name, Type, Default, Guard, Mode, Id)                                                              \
    virtual void set##Name(Type value) = 0;                                                                        \
    virtual Type get##Name() const = 0;
#define IDB_DECL_D(Name, Type, Id) virtual Type get##Name() const = 0;
#define IDB_DECL_B(Name) virtual QString get##Name() const = 0;
#define IDB_DECL_E(Op, Name, Id) virtual void Op() = 0;
#define IDB_DECL_S(Op) virtual bool Op() const = 0;

class iDatabase : public QObject, public iBPTCurrentStore
{
    Q_OBJECT
public:
    enum eDataUpdateId {
        BRANNOCK_STORE_VALUES(IDB_UPID_V, IDB_UPID_D, IDB_UPID_B)
        BRANNOCK_STORE_EVENTS(IDB_UPID_E, IDB_NOTHING)
        UPID_ChargeTimerStopped = 138,
        // Passed by setters that never notify; names no value.
        UPID_NoUpdate = 172,
    };
    Q_ENUM(eDataUpdateId)

    using QObject::QObject;
    ~iDatabase() override = default;

    BRANNOCK_STORE_VALUES(IDB_DECL_V, IDB_DECL_D, IDB_DECL_B)

    // Gives the PEID while none is stored: the SECC reads it from its certificate only when
    // first asked, since that loads OpenSSL. An empty function removes the source.
    virtual void setPEIDSource(std::function<QString()> source) = 0;

    // Forwarded to the iCAN and OCPP readers' threads; the caller never sees the result.
    virtual void SetLoadControlLimitsFromSheriff(V2G::PhaseLimit::Phase phase, double current) = 0;
    virtual void SetLoadControlLimitAllPhases(double current) = 0;
    virtual bool EVContractCertificateRequest(bool bIsUpdate, QString strSchemaVersion, QString strEXIRequestBase64,
                                              uint64_t extSessionId) = 0;

    BRANNOCK_STORE_EVENTS(IDB_DECL_E, IDB_DECL_S)

    virtual void resetChargeTimer() = 0;
    virtual void startChargeTimer() = 0;
    virtual qint64 stopChargeTimer() = 0;
    virtual qint64 getChargeTime() const = 0;
    virtual qint64 getSessionTime() const = 0;
    virtual void startSessionTimer() = 0;
    virtual void stopSessionTimer() = 0;
    virtual qint64 getPlugDuration() const = 0;
    virtual void startPlugTimer() = 0;
    virtual void stopPlugTimer() = 0;
    virtual int getCumulativeChargingDuration() const = 0;
    virtual void setCumulativeChargingDuration(int seconds) = 0;

    // Phase index 0..2; another index reads the initial entry and is refused on write.
    virtual BPTPhaseCurrent getZQBPTCurrent(int phase) const = 0;
    virtual bool setZQBPTCurrent(int phase, BPTPhaseCurrent entry) = 0;

    virtual bool checkFeature(cBranding::eFeatures feature) const = 0;
    virtual QString getFeatureValue(cBranding::eFeatures feature) const = 0;

    virtual qint64 getUptime() const = 0;

signals:
    void sigUpdatedDatabaseData(int dataUpdateId);
};
