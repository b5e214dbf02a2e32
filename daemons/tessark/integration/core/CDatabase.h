#pragma once
// The hub: one object holding the last known state of every peer service, written by the
// readers from their threads and read by the charge point, the device model and the
// daemon's service. One non-recursive lock guards every value; it is held only for one
// compare-and-store or one copy, never while a notice is sent.

#include "core/DeviceModelDataSource.h"
#include "core/IDatabase.h"

#include <QMutex>
#include <QObject>

class CProductSetup;

Q_DECLARE_INTERFACE(devicemodel::IModelDataSource, "devicemodel::IModelDataSource")

class CDatabase : public QObject, public IDatabase, public devicemodel::IModelDataSource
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

    virtual IDatabase& Database();

signals:
    void sigUpdate(DatabaseId updateId);

public slots:
    void OnChargePointInitDone();

private:
    enum class Emission { Change, Always, Never };

    // Compare-and-store under the lock; true when a notice is due.
    template <typename T>
    bool Store(T& member, const T& value, Emission emission);
    template <typename T>
    T Load(const T& member) const;
    // Sets one start-up mark; true when all three are set now.
    bool SetReadinessMark(quint8 mark);
    bool SetReadinessMarkLocked(quint8 mark);

    mutable QMutex m_mutex;
    CProductSetup& m_setup;

#define HUB_VALUE(Type, member, initial) Type member{initial};
#define HUB_SET(Name, Type, member, id, emission)
#define HUB_GET(Name, Type, member)
#define HUB_OP(Result, Name, Arguments, Qualifier)
#include "core/HubCatalogue.inc"
#undef HUB_VALUE
#undef HUB_SET
#undef HUB_GET
#undef HUB_OP

    bool m_chargePointInitialized = false;
    quint8 m_readinessMarks = 0;
};
